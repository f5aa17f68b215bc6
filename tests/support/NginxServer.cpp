#include "NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestServer.h"

extern char** environ;

namespace brenmark::test {

namespace {

using namespace std::chrono_literals;

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string Config(const std::filesystem::path& prefix, const std::filesystem::path& root, int port) {
    const std::string p = prefix.string();
    return "daemon off;\n"
           "master_process off;\n"
           "pid " + p + "/nginx.pid;\n"
           "error_log " + p + "/error.log warn;\n"
           "events { worker_connections 1024; }\n"
           "http {\n"
           "    access_log off;\n"
           "    client_body_temp_path " + p + "/client_body;\n"
           "    proxy_temp_path " + p + "/proxy;\n"
           "    fastcgi_temp_path " + p + "/fastcgi;\n"
           "    uwsgi_temp_path " + p + "/uwsgi;\n"
           "    scgi_temp_path " + p + "/scgi;\n"
           "    default_type application/octet-stream;\n"
           "    sendfile on;\n"
           "    tcp_nopush on;\n"
           "    keepalive_requests 100000;\n"
           "    keepalive_timeout 60s;\n"
           "    server {\n"
           "        listen 127.0.0.1:" + std::to_string(port) + ";\n"
           "        server_name localhost;\n"
           "        root " + root.string() + ";\n"
           "        location / { }\n"
           "    }\n"
           "}\n";
}

}  // namespace

bool NginxServer::Available() { return ::access(Program, X_OK) == 0; }

NginxServer::NginxServer(std::filesystem::path root) : root_(std::filesystem::absolute(std::move(root))) {
    // The free port may be taken by someone else before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (TryStart()) return;
    }
    throw std::runtime_error("nginx did not start: " + ErrorLog());
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string NginxServer::ErrorLog() const { return ReadFile(prefix_ / "error.log"); }

bool NginxServer::TryStart() {
    port_ = ClosedPort();
    std::filesystem::remove(prefix_ / "nginx.pid");
    const std::string conf = (prefix_ / "nginx.conf").string();
    WriteFile(conf, Config(prefix_.Path(), root_, port_));

    const std::string prefix = prefix_.Str() + "/";
    const std::string errorLog = (prefix_ / "error.log").string();
    std::vector<std::string> args = {"nginx", "-p", prefix, "-c", conf, "-e", errorLog};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = ::posix_spawn(&pid_, Program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start nginx: " + std::to_string(rc));
    }

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // The pid file appears once nginx holds its listening socket.
        if (std::filesystem::exists(prefix_ / "nginx.pid") && Accepts(port_)) return true;
        std::this_thread::sleep_for(5ms);
    }
    Stop();
    return false;
}

void NginxServer::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
}

}  // namespace brenmark::test
