/*
 * Checks the small-file helpers against real files, links, folders and pipes in a temporary
 * folder. WriteAtomic is tested for replacing a file whole through a temporary name, both with
 * competing writers and with awkward things already standing at that name. ReadAll and IsFile are
 * tested for which kinds of path they accept, with links followed to their target.
 */
#include "model/FileIo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "PipeFeeder.h"
#include "TempDir.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;

// Several writers save their own complete version of one file through the same temporary name
// while a reader loads it over and over: every read is one whole version, every failed save is a
// clean "busy".
TEST(FileIoWriteAtomic, RacingWritersNeverExposeAPartialFile) {
    test::TempDir dir;
    const std::string path = (dir / "launcher.json").string();
    const std::string tmp = path + ".tmp";
    // Each version is 200,002 bytes built from a single letter, so a cut-off read or a mix of two
    // versions equals none of them.
    std::vector<std::string> versions;
    for (char c : std::string("ABCD"))
        versions.push_back(std::string(1, c) + std::string(200'000, c) + "\n");
    // Saved before any thread starts, so the reader always finds a file. The reader has no
    // handler, and an exception leaving its thread would end the whole test program.
    FileIo::WriteAtomic(path, versions[0], tmp);

    std::atomic<bool> stop{false};
    std::atomic<int> saved{0};
    std::atomic<int> badReads{0};
    std::atomic<int> otherFailures{0};
    std::vector<std::jthread> threads;
    for (const std::string& version : versions) {
        // The version is copied into the thread; everything else is shared by reference and is
        // declared before the threads, so it outlives them.
        threads.emplace_back([&, version] {
            while (!stop) {
                try {
                    FileIo::WriteAtomic(path, version, tmp);
                    ++saved;
                } catch (const std::system_error& e) {
                    // EBUSY is the expected answer when another writer holds the temporary name;
                    // any other error counts against the test.
                    if (e.code().value() != EBUSY) ++otherFailures;
                }
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            const std::string text = FileIo::ReadAll(path);
            if (std::find(versions.begin(), versions.end(), text) == versions.end()) ++badReads;
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The flag has to be set before clear(), which joins the threads: their loops watch only this
    // flag and would otherwise never end.
    stop = true;
    threads.clear();

    EXPECT_EQ(badReads, 0);
    EXPECT_EQ(otherFailures, 0);
    // Without this the test could pass with every save refused as busy.
    EXPECT_GT(saved, 0);
    EXPECT_NE(std::find(versions.begin(), versions.end(), test::ReadFile(path)), versions.end());
}

// Whatever stands at the temporary name is replaced, never written through or waited on.
TEST(FileIoWriteAtomic, NeverWritesThroughOrWaitsOnTheTemporaryName) {
    test::TempDir dir;
    const fs::path outside = dir / "outside.txt";
    test::WriteFile(outside, "keep");
    const std::string path = (dir / "state.json").string();
    const std::string tmp = path + ".tmp";

    // Creating a link or pipe fails if the name is taken, so each step also relies on the save
    // before it having cleared the temporary name.
    fs::create_symlink(outside, tmp);
    FileIo::WriteAtomic(path, "one", tmp);
    EXPECT_EQ(test::ReadFile(outside), "keep");
    EXPECT_EQ(test::ReadFile(path), "one");
    // Renaming the planted link into place would have made the saved path a link.
    EXPECT_FALSE(fs::is_symlink(path));

    fs::create_symlink(dir / "missing.txt", tmp);  // a dangling link would be created through
    FileIo::WriteAtomic(path, "two", tmp);
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));
    EXPECT_EQ(test::ReadFile(path), "two");

    ASSERT_EQ(::mkfifo(tmp.c_str(), 0644), 0);  // opening a pipe for writing would wait for a reader
    FileIo::WriteAtomic(path, "three", tmp);
    EXPECT_EQ(test::ReadFile(path), "three");
    EXPECT_FALSE(fs::exists(tmp));

    // Longer than the new text on purpose: writing over it without truncating would leave its tail
    // after "four".
    test::WriteFile(tmp, "a longer leftover of a crashed save");
    FileIo::WriteAtomic(path, "four", tmp);
    EXPECT_EQ(test::ReadFile(path), "four");
}

// Only a regular file is read, and only up to the bound; nothing else is waited on.
TEST(FileIoReadAll, ReadsOnlyBoundedRegularFiles) {
    test::TempDir dir;
    test::WriteFile(dir / "file", "12345");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_directory(dir / "folder");
    const test::PipeFeeder pipe(dir / "pipe", "from a pipe");
    // The limit is inclusive: five bytes pass with a limit of 5 and are refused below with a limit
    // of 4.
    EXPECT_EQ(FileIo::ReadAll((dir / "file").string(), 5), "12345");
    EXPECT_EQ(FileIo::ReadAll((dir / "link").string()), "12345");

    const struct {
        const char* name;
        std::size_t limit;
        std::errc error;
    } refused[] = {
        {"file", 4, std::errc::file_too_large},
        {"folder", FileIo::MaxSmallFile, std::errc::is_a_directory},
        {"pipe", FileIo::MaxSmallFile, std::errc::invalid_argument},
        {"missing", FileIo::MaxSmallFile, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : refused) {
        try {
            FileIo::ReadAll((dir / c.name).string(), c.limit);
            // Needed because a call that returns normally would otherwise skip the check in the
            // handler and pass unnoticed.
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), c.error) << c.name;
        }
    }
}

TEST(FileIoIsFile, OnlyRegularFilesThroughLinks) {
    test::TempDir dir;
    test::WriteFile(dir / "file", "12345");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    // The last path has a zero byte after "file". Handed to the system as a C string it would end
    // there and name the existing file, so it must be refused. "/dev/null" exists but is a device,
    // not a regular file.
    const struct {
        std::string path;
        bool file;
    } cases[] = {
        {(dir / "file").string(), true},
        {(dir / "link").string(), true},
        {(dir / "dangling").string(), false},
        {(dir / "missing").string(), false},
        {(dir / "folder").string(), false},
        {(dir / "pipe").string(), false},
        {"/dev/null", false},
        {(dir / "file").string() + std::string(1, '\0') + "x", false},
    };
    for (const auto& c : cases) {
        struct stat info {};
        EXPECT_EQ(FileIo::IsFile(c.path, &info), c.file) << c.path;
        if (c.file) {
            // Five bytes is the size of the target, so for the link this shows that the details
            // describe the file and not the link itself.
            EXPECT_EQ(info.st_size, 5) << c.path;
        }
    }
}

}  // namespace
}  // namespace brenmark
