#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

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
}

TestServer::~TestServer() { Stop(); }

void TestServer::Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
}

void TestServer::Hang() {
    std::unique_lock guard(lock_);
    stopped_.wait(guard, [&] { return stopping_; });
}

HttpClient::Options ClientOptions() {
    HttpClient::Options options;
    options.CaFile = TestCa::Instance().CaFile;
    return options;
}

int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace brenmark::test
