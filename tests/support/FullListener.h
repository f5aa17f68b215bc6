#pragma once
#include <string>

#include "model/FileIo.h"

namespace brenmark::test {

// A port on 127.0.0.1 whose accept queue is full: the system drops further connection requests, so
// a client's connect hangs until its own time-out (a server that does not answer at all).
class FullListener {
  public:
    FullListener();

    std::string Url(const std::string& path = "/") const;

  private:
    int port_ = 0;
    FileIo::UniqueFd listener_;
    FileIo::UniqueFd filler_;
};

}  // namespace brenmark::test
