#pragma once
// An in-process HTTP or HTTPS server on 127.0.0.1 with an ephemeral port.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "net/HttpClient.h"

namespace brenmark::test {

class TestServer {
  public:
    enum class Scheme { Http, Https };
    explicit TestServer(Scheme scheme = Scheme::Http);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Register handlers here, then Start().
    httplib::Server& Routes() { return *server_; }
    void Start();
    void Stop();

    int Port() const { return port_; }
    // "http(s)://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path = "/") const;

    // For handlers that must never answer: blocks until the server stops.
    void Hang();

  private:
    Scheme scheme_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    int port_ = 0;
    std::mutex lock_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

// Client options that trust the test certificate authority, with a connect time-out that no loaded
// machine reaches.
HttpClient::Options ClientOptions();

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

}  // namespace brenmark::test
