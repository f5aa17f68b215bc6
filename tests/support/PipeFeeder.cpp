#include "PipeFeeder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace brenmark::test {

PipeFeeder::PipeFeeder(std::filesystem::path path, std::string content) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    if (::mkfifo(path_.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << path_;
    // A second name, so that the pipe can still be opened when the code under test replaced it.
    keep_ = std::filesystem::temp_directory_path() / ("pipe-feeder-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    if (::link(path_.c_str(), keep_.c_str()) != 0) keep_ = path_;
    writer_ = std::thread([path = path_, content = std::move(content)] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
        if (fd < 0) return;
        // A reader that has gone already makes this fail with EPIPE (SIGPIPE is ignored).
        [[maybe_unused]] const ssize_t n = ::write(fd, content.data(), content.size());
        ::close(fd);
    });
}

PipeFeeder::~PipeFeeder() {
    // Opening for reading without waiting lets a writer still waiting in open() go on.
    const int fd = ::open(keep_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (fd >= 0) ::close(fd);
    if (keep_ != path_) ::unlink(keep_.c_str());
}

}  // namespace brenmark::test
