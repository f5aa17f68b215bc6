#include "model/FileIo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace brenmark::FileIo {

void Throw(int err, const std::string& path) {
    throw FileError(err, std::generic_category(), "'" + path + "'");
}

void UniqueFd::Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void UniqueFd::Close(const std::string& path) {
    if (::close(Release()) != 0) Throw(errno, path);
}

Folder::Folder(std::string path)
    : path_(std::move(path)), fd_(::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

bool Folder::Stat(const std::string& relative, struct stat& info, bool follow) const {
    const std::size_t start = relative.find_first_not_of('/');
    if (start == std::string::npos) return false;
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (fd_) return ::fstatat(fd_.Get(), relative.c_str() + start, &info, flags) == 0;
    const std::string full = path_ + "/" + relative.substr(start);
    return ::fstatat(AT_FDCWD, full.c_str(), &info, flags) == 0;
}

std::size_t Read(int fd, void* buffer, std::size_t size, const std::string& path) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) Throw(errno, path);
    }
}

void WriteAll(int fd, std::string_view data, const std::string& path, std::size_t* written) {
    if (written) *written = 0;
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            Throw(errno, path);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        if (written) *written += static_cast<std::size_t>(n);
    }
}

void Empty(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) Throw(errno, path);
    if (info.st_size != 0 && ::ftruncate(fd, 0) != 0) Throw(errno, path);
}

void LockExclusive(int fd, const std::string& path) {
    // A file system without locks (ENOLCK, EOPNOTSUPP) is written to unlocked, not refused.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) Throw(EBUSY, path);
}

bool IsFile(const std::string& path, struct stat* info) {
    struct stat st {};
    // A name holding NUL would stat only its beginning.
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (info) *info = st;
    return true;
}

UniqueFd OpenRegular(const std::string& path, struct stat* info, bool follow) {
    // Non-blocking: opening a named pipe for reading would otherwise wait for a writer. A regular
    // file ignores the flag.
    UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    if (!file) Throw(errno, path);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) Throw(errno, path);
    if (S_ISDIR(st.st_mode)) Throw(EISDIR, path);
    if (!S_ISREG(st.st_mode)) Throw(EINVAL, path);
    if (info) *info = st;
    return file;
}

std::string ReadAll(const std::string& path, std::size_t maxBytes, bool follow) {
    struct stat st {};
    const UniqueFd file = OpenRegular(path, &st, follow);
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) Throw(EFBIG, path);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (const std::size_t n = Read(file.Get(), buf, sizeof buf, path)) {
        if (n > maxBytes - out.size()) Throw(EFBIG, path);
        out.append(buf, n);
    }
    return out;
}

std::string_view StripBom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `tmpPath` as our own locked, regular temporary file that the name still refers to. Something
// else under that name (a link, a pipe, a device) is removed, never opened through.
UniqueFd OpenTemporary(const std::string& tmpPath, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        struct stat named {};
        if (::lstat(tmpPath.c_str(), &named) == 0) {
            if (S_ISDIR(named.st_mode)) Throw(EISDIR, tmpPath);
            if (!S_ISREG(named.st_mode) && ::unlink(tmpPath.c_str()) != 0 && errno != ENOENT) {
                Throw(errno, tmpPath);
            }
        } else if (errno != ENOENT) {
            Throw(errno, tmpPath);
        }
        // Non-blocking and without following a link, for whatever may have been put there since.
        UniqueFd file(::open(tmpPath.c_str(),
                             O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
        if (!file) {
            if ((errno == ELOOP || errno == ENXIO) && attempt < 3) continue;
            Throw(errno, tmpPath);
        }
        struct stat opened {};
        if (::fstat(file.Get(), &opened) != 0) Throw(errno, tmpPath);
        if (!S_ISREG(opened.st_mode)) {
            if (attempt < 3) continue;
            Throw(EINVAL, tmpPath);
        }
        LockExclusive(file.Get(), tmpPath);
        // A writer that had this file open may have moved it into place and unlocked it since we
        // opened it: then the name means another file (or none) and ours is the live target.
        if (::lstat(tmpPath.c_str(), &named) == 0 && SameFile(named, opened)) return file;
        if (attempt >= 3) Throw(EBUSY, tmpPath);
    }
}

}  // namespace

void WriteAtomic(const std::string& path, std::string_view data, const std::string& tmpPath,
                 WriteOptions options) {
    UniqueFd file = OpenTemporary(tmpPath, options.Mode);
    // From here the temporary file is ours until it has been moved: the lock stays held through the
    // move (by `lock`, which shares it), so a second writer cannot open and truncate it in between.
    UniqueFd lock(::dup(file.Get()));
    if (!lock) Throw(errno, tmpPath);
    try {
        Empty(file.Get(), tmpPath);
        // A temporary file left by an earlier run keeps its old mode on open; set ours.
        if (::fchmod(file.Get(), options.Mode) != 0) Throw(errno, tmpPath);
        WriteAll(file.Get(), data, tmpPath);
        if (options.Sync && ::fsync(file.Get()) != 0) Throw(errno, tmpPath);
        file.Close(tmpPath);  // reports a late write error before the file goes into place
        if (::rename(tmpPath.c_str(), path.c_str()) != 0) Throw(errno, path);
    } catch (...) {
        // Removed while still locked: once unlocked, the name may be another writer's.
        ::unlink(tmpPath.c_str());
        throw;
    }
    if (options.Sync) {
        // The move itself reaches the disk with the folder.
        const std::string folder =
            path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
        const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir) ::fsync(dir.Get());
    }
}

std::string UserHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

}  // namespace brenmark::FileIo
