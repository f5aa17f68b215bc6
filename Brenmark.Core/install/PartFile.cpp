#include "install/PartFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "model/Hasher.h"
#include "model/SafePath.h"

namespace brenmark::Content {

namespace {

// Written in blocks of this size (the network hands out smaller pieces, and each write costs the
// file system far more than a copy).
constexpr std::size_t kBlock = 64 * 1024;

// Every look at what a partial file's name holds and the rename or removal that acts on it happen
// under this lock, so that no other worker puts its own file under the name in between.
std::mutex& NameLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string PartialPath(const std::string& target, unsigned variant) {
    constexpr std::string_view suffix = ".part";
    const std::size_t start = target.rfind('/') + 1;  // 0 without a folder
    const std::string_view name = std::string_view(target).substr(start);
    if (variant == 0 && name.size() + suffix.size() <= SafePath::NameMax) return target + std::string(suffix);
    const std::string digest =
        Hasher::Of(Hasher::Kind::Sha256,
                   variant == 0 ? std::string(name) : std::string(name) + "~" + std::to_string(variant))
            .substr(0, 16);
    std::size_t cut = std::min(name.size(), SafePath::NameMax - suffix.size() - digest.size() - 1);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 sequence
    return target.substr(0, start + cut) + "~" + digest + std::string(suffix);
}

PartFile::PartFile(std::string path, std::string& block) : path_(std::move(path)), block_(block) {
    block_.clear();
    for (int tries = 0;; ++tries) {
        struct stat info {};
        // A link or a special file in its place is not ours to write through.
        if (::lstat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            ::unlink(path_.c_str());
        }
        FileIo::UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd) FileIo::Throw(errno, path_);
        FileIo::LockExclusive(fd.Get(), path_);
        // The name may have been removed or replaced while we waited for the lock. Something else
        // that took the name after the look above (a pipe, never drained) is removed on the next try.
        if (::fstat(fd.Get(), &mine_) == 0 && S_ISREG(mine_.st_mode) && NameHoldsMine()) {
            fd_ = std::move(fd);
            length_ = mine_.st_size;
            return;
        }
        if (tries == 3) FileIo::Throw(EBUSY, path_);
    }
}

PartFile::~PartFile() {
    struct stat info {};
    if (fd_ && ::fstat(fd_.Get(), &info) == 0 && info.st_size == 0) Remove();
}

void PartFile::Truncate() {
    block_.clear();
    if (Length() == 0) return;
    FileIo::Empty(fd_.Get(), path_);
    if (::lseek(fd_.Get(), 0, SEEK_SET) != 0) FileIo::Throw(errno, path_);
    length_ = 0;
}

void PartFile::HashInto(Hasher& hasher) {
    Flush();
    if (::lseek(fd_.Get(), 0, SEEK_SET) != 0) FileIo::Throw(errno, path_);
    hasher.UpdateFromFd(fd_.Get(), path_);
}

// The head of a piece completes the block held back, whole blocks go straight to the file, the tail
// waits.
void PartFile::Write(std::string_view data) {
    if (!block_.empty()) {
        const std::size_t n = std::min(kBlock - block_.size(), data.size());
        block_.append(data.substr(0, n));
        data.remove_prefix(n);
        if (block_.size() < kBlock) return;
        Flush();
    }
    const std::size_t whole = data.size() / kBlock * kBlock;
    if (whole > 0) {
        std::size_t written = 0;
        Append(data.substr(0, whole), written);
    }
    if (whole == data.size()) return;
    if (block_.capacity() < kBlock) block_.reserve(kBlock);
    block_.append(data.substr(whole));
}

void PartFile::Flush() {
    if (block_.empty()) return;
    std::size_t written = 0;
    try {
        Append(block_, written);
    } catch (...) {
        block_.erase(0, written);
        throw;
    }
    block_.clear();
}

void PartFile::FlushAfterFailure() noexcept {
    try {
        if (fd_) Flush();
    } catch (...) {
        block_.clear();
    }
}

void PartFile::Remove() {
    block_.clear();
    if (!fd_) return;
    {
        const std::lock_guard guard(NameLock());
        if (NameHoldsMine()) ::unlink(path_.c_str());
    }
    fd_.Reset();
}

int PartFile::MoveTo(const std::string& target) {
    Flush();
    {
        const std::lock_guard guard(NameLock());
        if (!NameHoldsMine()) FileIo::Throw(EBUSY, path_);
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    }
    fd_.Reset();
    return 0;
}

bool PartFile::NameHoldsMine() const {
    struct stat info {};
    return ::lstat(path_.c_str(), &info) == 0 && info.st_dev == mine_.st_dev && info.st_ino == mine_.st_ino;
}

// The bytes that reached the file count even when a later write fails (a disk full for a moment),
// so that they are never written twice; `written` tells the caller how far it got.
void PartFile::Append(std::string_view data, std::size_t& written) {
    try {
        FileIo::WriteAll(fd_.Get(), data, path_, &written);
    } catch (...) {
        length_ += static_cast<std::int64_t>(written);
        throw;
    }
    length_ += static_cast<std::int64_t>(written);
}

}  // namespace brenmark::Content
