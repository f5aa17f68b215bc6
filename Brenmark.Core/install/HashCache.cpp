/*
 * Decides whether files on disk match an expected size and hash, reading their content only when
 * the remembered result cannot answer. A caller loads a cache, passes it through a series of
 * Verify calls, which change it in memory only, and then saves it, or the fresh hashes are lost.
 * An entry counts only while both size and modification time still agree with the file.
 */
#include "install/HashCache.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "model/FileIo.h"
#include "model/Hasher.h"
#include "model/SafePath.h"
#include "model/Text.h"

namespace brenmark::Content {

std::int64_t MtimeOf(const struct stat& info) {
    // Fractions of a millisecond are cut off: 12 s and 345,678,901 ns give 12345. Cached times are
    // compared for equality, so changing this rounding would make existing entries miss and their
    // files be hashed again.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

namespace {

// The read-ahead advice is only a hint for reading front to back, so its result is ignored.
std::string Digest(const std::string& path, Hasher::Kind kind) {
    // Only a regular file: whatever took its place since it was looked at is not waited on.
    const FileIo::UniqueFd file = FileIo::OpenRegular(path);
    ::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Hasher hasher(kind);
    hasher.UpdateFromFd(file.Get(), path);
    return hasher.Finish();
}

std::string StatePath(const std::string& gameDir, std::string_view relativeName) {
    return (std::filesystem::path(gameDir) / relativeName).string();
}

}  // namespace

std::string Sha256OfFile(const std::string& path) {
    return Digest(path, Hasher::Kind::Sha256);
}
std::string Sha1OfFile(const std::string& path) {
    return Digest(path, Hasher::Kind::Sha1);
}

std::string HashOfFile(const std::string& path, std::string_view expectedHash) {
    return Digest(path, Hasher::KindFor(expectedHash));
}

HashCache LoadCache(const std::string& gameDir, std::string_view relativeName) {
    try {
        const std::string text = FileIo::ReadAll(StatePath(gameDir, relativeName));
        auto cache = JsonCtx::Read<HashCache>(text);
        return cache ? std::move(*cache) : HashCache{};
    } catch (const std::exception&) {
        // Losing the cache costs only time: with no entries, Verify hashes each file of the right
        // size again.
        return HashCache{};
    }
}

void SaveCache(const std::string& gameDir, const HashCache& cache, std::string_view relativeName) {
    const std::string path = StatePath(gameDir, relativeName);
    // Never write through a linked state folder to somewhere outside the game folder (which may
    // itself be a link).
    std::error_code ec;
    // A linked game folder is resolved first, so that the check below objects only to links
    // beneath it. If resolving fails, the path is used as given.
    std::string root = gameDir;
    if (std::filesystem::is_symlink(gameDir, ec)) {
        const auto target = std::filesystem::canonical(gameDir, ec);
        if (!ec) root = target.string();
    }
    // This must come before the folders are created, or a linked state folder could already cause
    // changes elsewhere.
    if (!SafePath::IsInside(root, StatePath(root, relativeName))) FileIo::Throw(ELOOP, path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FileIo::WriteAtomic(path, JsonCtx::Write(cache), path + ".tmp");
}

bool Verify(const std::string& key, const std::string& fullPath, std::int64_t expectedSize,
            std::string_view expectedHash, HashCache& cache, bool force, bool* stored, int folder) {
    struct stat info {};
    const int found =
        folder == AT_FDCWD ? ::stat(fullPath.c_str(), &info) : ::fstatat(folder, key.c_str(), &info, 0);
    // Both lookups follow symbolic links, so a link to a regular file is judged by its target. A
    // wrong size settles the answer without any reading.
    if (found != 0 || !S_ISREG(info.st_mode) || info.st_size != expectedSize) {
        return false;
    }
    const std::int64_t mtime = MtimeOf(info);
    if (!force) {
        auto it = cache.Files.find(key);
        if (it != cache.Files.end() && it->second.Size == expectedSize && it->second.Mtime == mtime) {
            // A remembered mismatch also answers at once, so an unchanged bad file is not read
            // again unless forced.
            return Text::EqualsIgnoreAsciiCase(it->second.Sha256, expectedHash);
        }
    }
    std::string actual;
    try {
        actual = HashOfFile(fullPath, expectedHash);
    } catch (const std::system_error& e) {
        // A file that may not be read is passed on as an error, since its content is unknown;
        // other system errors, such as the file vanishing meanwhile, count as no match.
        if (e.code() == std::errc::permission_denied || e.code() == std::errc::operation_not_permitted) throw;
        return false;
    }
    const bool match = Text::EqualsIgnoreAsciiCase(actual, expectedHash);
    // The hash is stored even when it does not match. The time was taken before reading, so a
    // later write normally leaves a different time and the entry is not reused. The comparison
    // comes first because the hash is moved away here.
    cache.Files.insert_or_assign(key, Known{expectedSize, mtime, std::move(actual)});
    if (stored) *stored = true;
    return match;
}

}  // namespace brenmark::Content
