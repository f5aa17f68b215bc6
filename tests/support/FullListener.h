#pragma once
#include <string>

namespace brenmark::test {

// A port on 127.0.0.1 whose accept queue is full: the system drops further connection requests, so
// a client's connect hangs until its own time-out (a server that does not answer at all).
class FullListener {
  public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::string Url(const std::string& path = "/") const;

  private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

}  // namespace brenmark::test
