// A request that is not idempotent reaches the server at most once, also when the pooled
// connection it would have used turns out dead.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "TestServer.h"
#include "model/Text.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

// Keeps each connection open after its first answer (as a server does until its idle time-out)
// and closes it without a word when a second request comes on it: the request then looks lost on
// a stale connection. "/drop" is never answered at all.
class DroppingServer {
  public:
    DroppingServer() : listener_(test::ListenOnLoopback(16, port_)) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~DroppingServer() {
        stop_ = true;
        thread_.join();
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // "METHOD path" of each request that arrived.
    std::vector<std::string> Arrived() {
        std::lock_guard guard(lock_);
        return arrived_;
    }

  private:
    struct Connection {
        FileIo::UniqueFd fd;
        std::string buffer;
        int requests = 0;
    };

    void Serve() {
        std::vector<Connection> connections;
        while (!stop_) {
            std::vector<pollfd> polls{{listener_.Get(), POLLIN, 0}};
            for (const Connection& c : connections)
                polls.push_back({c.fd.Get(), POLLIN, 0});
            if (::poll(polls.data(), polls.size(), 20) <= 0) continue;
            if (polls[0].revents & POLLIN) {
                const int fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) connections.push_back({FileIo::UniqueFd(fd), {}, 0});
            }
            for (std::size_t i = 1; i < polls.size(); ++i) {
                if (polls[i].revents && !Read(connections[i - 1])) connections[i - 1].fd.Reset();
            }
            std::erase_if(connections, [](const Connection& c) { return !c.fd; });
        }
    }

    // False when the connection is to be closed.
    bool Read(Connection& c) {
        char data[4096];
        const ssize_t n = ::read(c.fd.Get(), data, sizeof data);
        if (n <= 0) return false;
        c.buffer.append(data, static_cast<std::size_t>(n));
        for (;;) {
            const std::size_t end = c.buffer.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            std::size_t length = 0;
            const std::string head = c.buffer.substr(0, end);
            for (std::size_t at = 0; at < head.size();) {
                std::size_t next = head.find("\r\n", at);
                if (next == std::string::npos) next = head.size();
                const std::string_view line = std::string_view(head).substr(at, next - at);
                if (Text::StartsWithIgnoreAsciiCase(line, "Content-Length:")) {
                    length =
                        static_cast<std::size_t>(Text::ParseInt64(Text::Trim(line.substr(15))).value_or(0));
                }
                at = next + 2;
            }
            if (c.buffer.size() < end + 4 + length) return true;
            c.buffer.erase(0, end + 4 + length);
            const std::string request = head.substr(0, head.find(" HTTP/"));
            {
                std::lock_guard guard(lock_);
                arrived_.push_back(request);
            }
            if (++c.requests > 1 || request.ends_with(" /drop")) return false;
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
            if (::send(c.fd.Get(), reply.data(), reply.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(reply.size())) {
                return false;
            }
        }
    }

    int port_ = 0;
    FileIo::UniqueFd listener_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> arrived_;
    std::thread thread_;
};

TEST(HttpClientResend, ARequestThatIsNotIdempotentIsNeverSentTwice) {
    struct Case {
        const char* method;
        const char* path;
        int arrivals;  // of the second request
        bool answered;
    };
    const Case cases[] = {
        {"GET", "/b", 2, true},   // the transfer library sends it again on a fresh connection
        {"POST", "/b", 1, true},  // never on a connection that may be stale
        {"PUT", "/b", 2, true},      {"PATCH", "/b", 1, true},
        {"POST", "/drop", 1, false},  // lost: the caller hears of it, the server saw it once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        DroppingServer server;
        HttpClient client(test::ClientOptions());
        EXPECT_EQ(client.Fetch(HttpRequest{"GET", server.Url("/a"), {}, std::nullopt}).Body, "ok");
        HttpRequest second{
            c.method, server.Url(c.path), {{"Content-Type", "text/plain"}}, std::string("body")};
        if (c.answered) {
            EXPECT_EQ(client.Fetch(second).Body, "ok");
        } else {
            EXPECT_THROW(client.Fetch(second), HttpRequestError);
        }
        const std::vector<std::string> arrived = server.Arrived();
        EXPECT_EQ(std::count(arrived.begin(), arrived.end(), std::string(c.method) + " " + c.path),
                  c.arrivals);
    }
}

}  // namespace
}  // namespace brenmark
