/*
 * Serves one connection at a time on a background thread: it reads up to the blank line that ends
 * a request head, sends the fixed reply and closes. The destructor sets a flag that the thread
 * checks between connections, then joins it.
 */
#include "RawServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Loopback.h"

namespace brenmark::test {

// port_ is declared before listener_, so its default 0 is in place before ListenOnLoopback stores
// the real port there.
RawServer::RawServer(std::string reply) : reply_(std::move(reply)), listener_(ListenOnLoopback(16, port_)) {
    thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    stop_ = true;
    thread_.join();
}

std::string RawServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawServer::Serve() {
    while (!stop_) {
        pollfd p{listener_.Get(), POLLIN, 0};
        // The short wait lets the loop notice stop_ within about 20 ms when no client comes.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Read the request head, then answer and close.
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd c{fd, POLLIN, 0};
            // A client that stays silent for two seconds still gets the reply.
            if (::poll(&c, 1, 2000) <= 0) break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        const char* data = reply_.data();
        size_t left = reply_.size();
        while (left > 0) {
            const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
            if (n <= 0) break;
            data += n;
            left -= static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

}  // namespace brenmark::test
