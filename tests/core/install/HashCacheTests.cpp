/*
 * Tests the cache that spares installed files from being hashed again. File digests and
 * modification times are checked first, then Verify, which compares a file with an expected size
 * and hash and records what it read, and finally saving and loading the cache as a state file in
 * the game folder. An entry is believed as long as the file's size and time are unchanged, so many
 * tests set the time explicitly to make the cache hit or miss. The saving tests also cover what
 * may stand in the way on disk: locks, links, leftovers, folders and pipes.
 */
#include "install/HashCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "OrdinaryUser.h"
#include "PipeFeeder.h"
#include "TempDir.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;

// Known digests of the texts `abc`, the empty text and `xyz`, written out so that the results are
// not compared with another hash computation.
const std::string kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string kXyzSha256 = "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282";

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Sets access and modification time together. A failed ASSERT leaves only this helper, not the
// calling test.
void SetMtime(const fs::path& path, time_t sec, long nsec) {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct stat StatOf(const fs::path& path) {
    struct stat info {};
    // An ASSERT can't be used in a function that returns a value. On failure the zeroed struct is
    // returned and the test is marked as failed.
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

TEST(HashFileTest, DigestsAreLowerCaseHexOfTheWholeFile) {
    test::TempDir dir;
    test::WriteFile(dir / "abc", "abc");
    test::WriteFile(dir / "empty", "");
    // Larger than one 64 KiB read, and not a multiple of it.
    test::WriteFile(dir / "million", std::string(1'000'000, 'a'));

    EXPECT_EQ(Content::Sha256OfFile((dir / "abc").string()), kAbcSha256);
    EXPECT_EQ(Content::Sha1OfFile((dir / "abc").string()), kAbcSha1);
    EXPECT_EQ(Content::Sha256OfFile((dir / "empty").string()), kEmptySha256);
    EXPECT_EQ(Content::Sha1OfFile((dir / "empty").string()), kEmptySha1);
    // 1,000,000 bytes are 15 full reads of 65,536 and a last one of 16,960. Hashing the whole
    // buffer after the short read would change the digest.
    EXPECT_EQ(Content::Sha256OfFile((dir / "million").string()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(Content::Sha1OfFile((dir / "million").string()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

    // The expected hash's length picks the digest: 40 characters SHA-1, anything else SHA-256.
    EXPECT_EQ(Content::HashOfFile((dir / "abc").string(), std::string(40, 'F')), kAbcSha1);
    EXPECT_EQ(Content::HashOfFile((dir / "abc").string(), std::string(64, 'f')), kAbcSha256);
    EXPECT_EQ(Content::HashOfFile((dir / "abc").string(), "x"), kAbcSha256);

    try {
        Content::Sha256OfFile((dir / "missing").string());
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    // A pipe that took a file's place is refused, not read (nor waited on without a writer).
    const test::PipeFeeder pipe(dir / "pipe", "abc");
    try {
        Content::Sha256OfFile((dir / "pipe").string());
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::invalid_argument);
    }
}

TEST(HashFileTest, MtimeIsWholeUtcMillisecondsSinceTheEpoch) {
    test::TempDir dir;
    const fs::path file = dir / "f";
    test::WriteFile(file, "x");
    SetMtime(file, 1'700'000'000, 987'654'321);
    // The last 654,321 nanoseconds are cut off, not rounded.
    EXPECT_EQ(Content::MtimeOf(StatOf(file)), 1'700'000'000'987);
    // Before 1970 the cut goes towards the earlier millisecond.
    SetMtime(file, -2, 500'600'000);
    // The time is -2 s + 0.5006 s = -1499.4 ms. Rounding down gives -1500, where cutting towards
    // zero would give -1499.
    EXPECT_EQ(Content::MtimeOf(StatOf(file)), -1'500);
}

// Keeps one cache through all the Verify calls of a test, so a later call sees what an earlier one
// stored. The cache starts empty.
class VerifyTest : public ::testing::Test {
  protected:
    // The default size of 3 fits both `abc` and `xyz`, so those contents can be swapped without
    // the size giving it away.
    bool Verify(const std::string& expectedHash, std::int64_t size = 3, bool force = false) {
        return Content::Verify("mods/a.jar", file.string(), size, expectedHash, cache, force);
    }
    std::int64_t Mtime() { return Content::MtimeOf(StatOf(file)); }

    test::TempDir dir;
    fs::path file = dir / "mods" / "a.jar";
    HashCache cache;
};

TEST_F(VerifyTest, MissingWrongSizeOrDirectoryIsFalseWithoutTouchingTheCache) {
    EXPECT_FALSE(Verify(kAbcSha256));
    fs::create_directories(file);
    // A folder is not accepted as a file, whatever size is expected.
    EXPECT_FALSE(Verify(kAbcSha256, 0));
    fs::remove(file);
    test::WriteFile(file, "abcd");
    // Four bytes where three are expected: the size settles it before any hashing, which is why
    // the cache stays empty.
    EXPECT_FALSE(Verify(kAbcSha256));
    EXPECT_TRUE(cache.Files.empty());
}

TEST_F(VerifyTest, AHashedFileIsRememberedAndJudgedBySizeAndTime) {
    test::WriteFile(file, "abc");
    SetMtime(file, 1'700'000'000, 0);
    EXPECT_TRUE(Verify(kAbcSha256));
    EXPECT_EQ(cache.Files.at("mods/a.jar"), (Known{3, 1'700'000'000'000, kAbcSha256}));

    // Same size and time, other content: the remembered hash decides unless forced.
    test::WriteFile(file, "xyz");
    // Writing gave the file a new time. Putting the old one back is what makes the cache entry
    // look current.
    SetMtime(file, 1'700'000'000, 0);
    EXPECT_TRUE(Verify(kAbcSha256));
    EXPECT_TRUE(Verify(Upper(kAbcSha256)));
    EXPECT_FALSE(Verify(kAbcSha256, 3, /*force=*/true));
    // The actual hash is stored even though it differs, so checking against it needs no new read.
    EXPECT_EQ(cache.Files.at("mods/a.jar").Sha256, kXyzSha256);
    EXPECT_TRUE(Verify(kXyzSha256));

    // Touched (new time, same content): hashed once more, matches, and the entry takes the time.
    SetMtime(file, 1'700'000'100, 5'000'000);
    EXPECT_TRUE(Verify(Upper(kXyzSha256)));
    // 1,700,000,100 s and 5,000,000 ns make 1,700,000,100,005 ms.
    EXPECT_EQ(cache.Files.at("mods/a.jar"), (Known{3, 1'700'000'100'005, kXyzSha256}));
}

TEST_F(VerifyTest, TheExpectedHashsLengthPicksTheDigest) {
    test::WriteFile(file, "abc");
    EXPECT_TRUE(Verify(Upper(kAbcSha1)));
    EXPECT_EQ(cache.Files.at("mods/a.jar").Sha256, kAbcSha1);
    // An entry made with SHA-1 never matches an expected SHA-256 of the unchanged file.
    EXPECT_FALSE(Verify(kAbcSha256));
    // Forcing replaces the stored SHA-1 with a SHA-256, so the SHA-1 check after it fails although
    // the content never changed.
    EXPECT_TRUE(Verify(kAbcSha256, 3, /*force=*/true));
    EXPECT_FALSE(Verify(kAbcSha1));

    // A zero-length file is hashed like any other.
    test::WriteFile(file, "");
    EXPECT_TRUE(Verify(kEmptySha256, 0));
    EXPECT_EQ(cache.Files.at("mods/a.jar"), (Known{0, Mtime(), kEmptySha256}));
    // Size and time fit here, so it is the fresh hash that gives the refusal.
    EXPECT_FALSE(Verify(kAbcSha256, 0, /*force=*/true));
}

TEST_F(VerifyTest, ADeniedReadPropagates) {
    test::WriteFile(file, "abc");
    // The folders must stay open to other users, so that the denial comes from the file and not
    // from the path to it.
    fs::permissions(dir.Path(), fs::perms(0755));
    fs::permissions(dir / "mods", fs::perms(0755));
    fs::permissions(file, fs::perms::none);
    bool threw = false;
    // Root may read a file whatever its mode, so the check has to run as another user to be denied
    // at all.
    const bool ran = test::RunAsOrdinaryUser([&] {
        try {
            Verify(kAbcSha256);
        } catch (const std::system_error& e) {
            threw = e.code() == std::errc::permission_denied;
        }
    });
    if (!ran) GTEST_SKIP() << "running as root without the right to change the file-system user id";
    EXPECT_TRUE(threw);
    // A failed read must leave no entry behind, or a later check could believe a hash that was
    // never computed.
    EXPECT_TRUE(cache.Files.empty());
}

TEST(HashCacheFileTest, SavesCompactlyAndLoadsWhatItSaved) {
    test::TempDir dir;
    HashCache cache;
    cache.Files["mods/a.jar"] = Known{5, 1'700'000'000'123, kAbcSha256};
    Content::SaveCache(dir.Str(), cache, Content::StateFile);
    // The exact text matters here: no blanks, and the time as a plain number of milliseconds.
    EXPECT_EQ(
        test::ReadFile(dir / ".brenmark" / "state.json"),
        R"({"files":{"mods/a.jar":{"size":5,"mtime":1700000000123,"sha256":")" + kAbcSha256 + R"("}}})");

    // A size of zero, a time before 1970 and a SHA-1 must all survive saving and loading.
    cache.Files["saves/w/level.dat"] = Known{0, -5, kEmptySha1};
    // Nobody holds a lock on this leftover, so the next save takes the name over and leaves no
    // temporary file behind.
    test::WriteFile(dir / ".brenmark" / "mojang-state.json.tmp", "left over from an interrupted save");
    Content::SaveCache(dir.Str(), cache, Content::MojangStateFile);
    EXPECT_EQ(Content::LoadCache(dir.Str(), Content::MojangStateFile), cache);
    EXPECT_FALSE(fs::exists(dir / ".brenmark" / "mojang-state.json.tmp"));
    EXPECT_EQ(Content::StateFile, ".brenmark/state.json");
    EXPECT_EQ(Content::MojangStateFile, ".brenmark/mojang-state.json");
}

TEST(HashCacheFileTest, ASaveInProgressElsewhereIsLeftAlone) {
    test::TempDir dir;
    const fs::path tmp = dir / ".brenmark" / "state.json.tmp";
    test::WriteFile(tmp, "another run's half-written cache");
    const int held = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the opened file, so it blocks a second open even within the same
    // process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    HashCache cache;
    cache.Files["a"] = Known{1, 2, kAbcSha256};
    // The save gives up with an error instead of waiting for the lock, and the other run's text
    // stays untouched.
    EXPECT_THROW(Content::SaveCache(dir.Str(), cache, Content::StateFile), std::system_error);
    EXPECT_EQ(test::ReadFile(tmp), "another run's half-written cache");
    ::close(held);

    // A link at the temporary name is replaced, not written through.
    fs::remove(tmp);
    test::WriteFile(dir / "outside.json", "keep");
    // Opening this name for writing in the usual way would follow the link and overwrite
    // outside.json.
    fs::create_symlink(dir / "outside.json", tmp);
    Content::SaveCache(dir.Str(), cache, Content::StateFile);
    EXPECT_EQ(test::ReadFile(dir / "outside.json"), "keep");
    EXPECT_EQ(Content::LoadCache(dir.Str(), Content::StateFile), cache);
}

TEST(HashCacheFileTest, AMissingNullOrBrokenStateFileLoadsAsEmpty) {
    test::TempDir dir;
    EXPECT_TRUE(Content::LoadCache(dir.Str(), Content::StateFile).Files.empty());
    // Covers null, cut-off and empty text, wrong types, and extra text after a complete document.
    // Each loads as an empty cache without an exception, at the cost of hashing the files again.
    for (const char* text : {"null", R"({"files":null})", "{\"files\":{\"a\":", "", R"({"files":[]})",
                             R"({"files":{"a":{"size":"3"}}})", "\xEF\xBB\xBF{\"files\":{}} trailing"}) {
        test::WriteFile(dir / ".brenmark" / "state.json", text);
        EXPECT_TRUE(Content::LoadCache(dir.Str(), Content::StateFile).Files.empty()) << text;
    }
    // Text with a byte-order mark is read like any other.
    test::WriteFile(dir / ".brenmark" / "state.json", "\xEF\xBB\xBF{\"files\":{\"a\":{\"size\":1}}}");
    // The entry has only a size, yet it loads; missing fields do not make the file broken.
    EXPECT_EQ(Content::LoadCache(dir.Str(), Content::StateFile).Files.size(), 1u);
    // Here a folder stands where the state file should be, which also loads as empty.
    fs::create_directories(dir / "folder-as-file" / ".brenmark" / "state.json");
    EXPECT_TRUE(Content::LoadCache((dir / "folder-as-file").string(), Content::StateFile).Files.empty());
    // The pipe offers a valid cache with one entry, so an empty result shows that it was not read.
    const test::PipeFeeder pipe(dir / "pipe" / ".brenmark" / "state.json",
                                "{\"files\":{\"a\":{\"size\":1}}}");
    EXPECT_TRUE(Content::LoadCache((dir / "pipe").string(), Content::StateFile).Files.empty());
}

}  // namespace
}  // namespace brenmark
