#include "model/FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brenmark::FileIo {

void Throw(int err, const std::string& path) {
    throw std::system_error(err, std::generic_category(), "'" + path + "'");
}

void UniqueFd::Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void UniqueFd::Close(const std::string& path) {
    if (::close(Release()) != 0) Throw(errno, path);
}

std::size_t Read(int fd, void* buffer, std::size_t size, const std::string& path) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) Throw(errno, path);
    }
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            Throw(errno, path);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void LockExclusive(int fd, const std::string& path) {
    // A file system without locks (ENOLCK, EOPNOTSUPP) is written to unlocked, not refused.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) Throw(EBUSY, path);
}

bool IsFile(const std::string& path, struct stat* info) {
    struct stat st {};
    // A name holding NUL would stat only its beginning.
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    if (info) *info = st;
    return true;
}

std::string ReadAll(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) Throw(errno, path);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) Throw(errno, path);
    if (S_ISDIR(st.st_mode)) Throw(EISDIR, path);
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (const std::size_t n = Read(file.Get(), buf, sizeof buf, path)) out.append(buf, n);
    return out;
}

std::string_view StripBom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

void WriteAtomic(const std::string& path, std::string_view data, const std::string& tmpPath,
                 WriteOptions options) {
    // Truncated only once it is ours: another writer's half-written file stays as it is.
    UniqueFd file(::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, options.Mode));
    if (!file) Throw(errno, tmpPath);
    LockExclusive(file.Get(), tmpPath);
    if (::ftruncate(file.Get(), 0) != 0) Throw(errno, tmpPath);
    // A temporary file left by an earlier run keeps its old mode on open; set ours.
    if (::fchmod(file.Get(), options.Mode) != 0) Throw(errno, tmpPath);
    WriteAll(file.Get(), data, tmpPath);
    if (options.Sync && ::fsync(file.Get()) != 0) Throw(errno, tmpPath);
    file.Close(tmpPath);
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) Throw(errno, path);
}

std::string UserHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

}  // namespace brenmark::FileIo
