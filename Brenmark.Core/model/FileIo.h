#pragma once
// File helpers over POSIX calls. Failures are FileError carrying the errno and the path.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace brenmark::FileIo {

// A failure of a file or folder operation. Other system errors (a thread that did not start, a
// lock) are plain std::system_error; std::filesystem_error is the other file failure.
class FileError : public std::system_error {
  public:
    using std::system_error::system_error;
};

// Owns one open file descriptor and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int Release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held (a failure of that close is ignored) and takes `fd`.
    void Reset(int fd = -1) noexcept;
    // Closes now and reports a failure of the close itself, such as a late write error.
    void Close(const std::string& path);

  private:
    int fd_ = -1;
};

// A folder opened to look paths up inside it: the kernel walks only the part below it, not the
// folder's own path again. When it cannot be opened, lookups go through the full path.
class Folder {
  public:
    explicit Folder(std::string path);

    const std::string& Path() const noexcept { return path_; }
    // The descriptor for the *at() calls; AT_FDCWD when the folder is not open (pass full paths then).
    int Fd() const noexcept { return fd_ ? fd_.Get() : AT_FDCWD; }
    // The status of `relative`, a checked relative path below the folder, into `info`. Links are
    // followed only with `follow`.
    bool Stat(const std::string& relative, struct stat& info, bool follow = true) const;

  private:
    std::string path_;
    UniqueFd fd_;
};

// Reads at most `size` bytes; 0 at the end of the file. Retried when a signal interrupts it.
std::size_t Read(int fd, void* buffer, std::size_t size, const std::string& path);
// Writes all of `data`, however many calls that takes. `written`, when given, counts the bytes that
// reached the file, also when a later call fails.
void WriteAll(int fd, std::string_view data, const std::string& path, std::size_t* written = nullptr);

// Empties the open file. A file that is empty already is left alone: on ext4 a truncation to zero
// makes the next close write the file out to the disk (a guard for programs that rewrite a file in
// place), and the caller waits for it.
void Empty(int fd, const std::string& path);

// Takes an exclusive lock on the open file without waiting, so that a second writer of the same file
// fails (std::system_error EBUSY) instead of interleaving its bytes with ours. Where the file system
// has no locks, nothing is locked.
void LockExclusive(int fd, const std::string& path);

// A regular file exists at `path` (symbolic links followed): not a folder, pipe, socket or device.
// Its status goes to `info` when given.
bool IsFile(const std::string& path, struct stat* info = nullptr);

// Opens a regular file for reading (symbolic links followed). Anything else fails at once and is
// never waited on: EISDIR for a folder, EINVAL for a named pipe, socket or device. Its status goes
// to `info` when given. Reads from it block on disk I/O only. Without `follow`, a link fails (ELOOP).
UniqueFd OpenRegular(const std::string& path, struct stat* info = nullptr, bool follow = true);

// The default bound of ReadAll: far above any file of ours that is read whole.
inline constexpr std::size_t MaxSmallFile = 64 * 1024 * 1024;

// The whole of a regular file (links followed) as bytes; a leading UTF-8 byte-order mark is kept
// (see StripBom). The one way to read a small file: anything but a regular file fails at once
// (EISDIR for a folder, EINVAL for a named pipe, socket or device, none of which is waited on),
// and so does a file of more than `maxBytes` (EFBIG), however much it grows while being read.
// Blocks on disk I/O only.
std::string ReadAll(const std::string& path, std::size_t maxBytes = MaxSmallFile, bool follow = true);
std::string_view StripBom(std::string_view text);

struct WriteOptions {
    mode_t Mode = 0644;  // permission bits of the temporary file
    bool Sync = false;   // flush the data to the storage device before the move
};
// Writes `data` to `tmpPath` and moves it over `path`: a reader sees either the old or the new
// complete file, never an empty or partial one. The temporary file is locked (see LockExclusive)
// from before it is truncated until after the move, so a second writer using the same temporary
// name fails with EBUSY instead of truncating ours. A link, pipe or other non-regular file at
// `tmpPath` is removed, never written through; `path` itself is replaced, not followed. A failure after
// the temporary file became ours removes it; callers never remove it themselves. Blocks on disk I/O only
// (with Sync, until the data is on disk).
void WriteAtomic(const std::string& path, std::string_view data, const std::string& tmpPath,
                 WriteOptions options = {});

// Throws FileError for `err` naming `path`.
[[noreturn]] void Throw(int err, const std::string& path);

// The user's home folder: $HOME, or the user database's entry.
std::string UserHome();

}  // namespace brenmark::FileIo
