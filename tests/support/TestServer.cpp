#include "TestServer.h"

#include <stdexcept>

#include "Loopback.h"
#include "Programs.h"
#include "TestCa.h"

namespace brenmark::test {

TestServer::TestServer(Scheme scheme) : scheme_(scheme) {
    if (scheme == Scheme::Https) {
        const TestCa& ca = TestCa::Instance();
        server_ = std::make_unique<httplib::SSLServer>(ca.CertFile.c_str(), ca.KeyFile.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->set_tcp_nodelay(true);
    // Stop() waits for idle keep-alive connections; keep that wait short.
    server_->set_keep_alive_timeout(1);
    // The library gives up on a socket it cannot read or write for 5 s, which a client on a loaded
    // machine can take to drain a large body; only a broken test leaves a socket for a minute.
    server_->set_read_timeout(60);
    server_->set_write_timeout(60);
}

TestServer::~TestServer() {
    Stop();
}

void TestServer::Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind");
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    if (!WaitUntil([this] { return server_->is_running() || listenEnded_; }) || !server_->is_running()) {
        throw std::runtime_error("test server: did not start listening");
    }
}

void TestServer::Stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string TestServer::Url(std::string_view path) const {
    return std::string(scheme_ == Scheme::Https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestServer::Hang() {
    std::unique_lock guard(lock_);
    stopped_.wait(guard, [&] { return stopping_; });
}

HttpClient::Options ClientOptions() {
    HttpClient::Options options;
    options.CaFile = TestCa::Instance().CaFile;
    // A test server on this machine is reached at once or refuses at once; only load slows a TLS
    // handshake, and that must not pass for a server that cannot be reached.
    options.ConnectTimeout = std::chrono::seconds(60);
    return options;
}

int ClosedPort() {
    int port = 0;
    ListenOnLoopback(1, port);  // closed again at once
    return port;
}

}  // namespace brenmark::test
