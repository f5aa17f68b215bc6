#include "model/FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brenmark::FileIo {

void Throw(int err, const std::string& path) {
    throw std::system_error(err, std::generic_category(), "'" + path + "'");
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string ReadAll(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) Throw(errno, path);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) Throw(errno, path);
    if (S_ISDIR(st.st_mode)) Throw(EISDIR, path);
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            Throw(errno, path);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string_view StripBom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

void WriteAtomic(const std::string& path, std::string_view data, const std::string& tmpPath,
                 WriteOptions options) {
    Fd f{::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.Mode)};
    if (f.fd < 0) Throw(errno, tmpPath);
    // A temporary file left by an earlier run keeps its old mode on open; set ours.
    if (::fchmod(f.fd, options.Mode) != 0) Throw(errno, tmpPath);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(f.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Throw(errno, tmpPath);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (options.Sync && ::fsync(f.fd) != 0) Throw(errno, tmpPath);
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) Throw(errno, tmpPath);
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) Throw(errno, path);
}

std::string UserHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

}  // namespace brenmark::FileIo
