#pragma once
#include <filesystem>
#include <string>
#include <thread>

namespace brenmark::test {

// A named pipe at `path` whose writer, on a thread of its own, hands `content` to the first reader
// that opens it and then closes. A reader that opens the pipe and waits for its end gets `content`
// and the end; one that refuses the pipe leaves the writer waiting until this object goes, which
// releases it. No timing involved either way.
class PipeFeeder {
  public:
    PipeFeeder(std::filesystem::path path, std::string content);
    ~PipeFeeder();
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

  private:
    std::filesystem::path path_;
    std::filesystem::path keep_;
    std::thread writer_;
};

}  // namespace brenmark::test
