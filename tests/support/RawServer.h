#pragma once
// A bare TCP server on 127.0.0.1 that answers every connection with fixed bytes and closes it:
// for replies a real HTTP server would never send (a body shorter than declared, a reset).
#include <atomic>
#include <string>
#include <thread>

#include "model/FileIo.h"

namespace brenmark::test {

class RawServer {
  public:
    explicit RawServer(std::string reply);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path = "/") const;

  private:
    void Serve();

    std::string reply_;
    int port_ = 0;
    FileIo::UniqueFd listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace brenmark::test
