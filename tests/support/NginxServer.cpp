/*
 * Runs one nginx process per object from a configuration written to a temporary folder. The
 * constructor repeats TryStart, which picks a port, writes the configuration, spawns the process
 * and polls until it accepts connections or exits; Stop ends and reaps it. AccessLog sends a
 * marked request through the same server and reads the log until that mark shows up. These steps
 * share pid_, which is above zero only while there is a child to stop.
 */
#include "NginxServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Loopback.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TestServer.h"

namespace brenmark::test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Lies under /files/, so nginx answers it itself even when other requests go to an upstream. The
// same text later picks the mark lines out of the log.
constexpr const char* kMark = "/files/.log-mark-";

bool Accepts(int port) {
    return static_cast<bool>(ConnectToLoopback(port));
}

std::string Locations(const std::string& upstream) {
    if (upstream.empty()) return "        location / { }\n";
    // nginx prefers a matching regular expression to a plain prefix, so /files/client/slow/a.jar
    // gets the rate limit although /files/ matches too.
    return "        location /files/ { }\n"
           "        location ~ ^/files/.*/slow/ { limit_rate_after " +
           std::to_string(NginxServer::SlowHead) +
           "; limit_rate 2k; }\n"
           "        location / {\n"
           "            proxy_pass " +
           upstream +
           ";\n"
           "            proxy_http_version 1.1;\n"
           "            proxy_set_header Connection \"\";\n"
           "            proxy_buffering off;\n"
           "            proxy_request_buffering off;\n"
           "        }\n";
}

std::string Config(const std::filesystem::path& prefix, const std::filesystem::path& root, int port,
                   bool accessLog, const std::string& upstream) {
    const std::string p = prefix.string();
    // Without daemon and master process, the spawned pid is the one process that serves, so
    // signalling and reaping that pid is enough.
    return "daemon off;\n"
           "master_process off;\n"
           "pid " +
           p +
           "/nginx.pid;\n"
           "error_log " +
           p +
           "/error.log warn;\n"
           "events { worker_connections 1024; }\n"
           "http {\n"
           "    log_format brief '$status $http_range $uri';\n" +
           (accessLog ? "    access_log " + p + "/access.log brief;\n"
                      : std::string("    access_log off;\n")) +
           "    client_body_temp_path " + p +
           "/client_body;\n"
           "    proxy_temp_path " +
           p +
           "/proxy;\n"
           "    fastcgi_temp_path " +
           p +
           "/fastcgi;\n"
           "    uwsgi_temp_path " +
           p +
           "/uwsgi;\n"
           "    scgi_temp_path " +
           p +
           "/scgi;\n"
           "    default_type application/octet-stream;\n"
           "    sendfile on;\n"
           "    tcp_nopush on;\n"
           "    keepalive_requests 100000;\n"
           "    keepalive_timeout 60s;\n"
           "    server {\n"
           "        listen 127.0.0.1:" +
           std::to_string(port) +
           ";\n"
           "        server_name localhost;\n"
           "        root " +
           root.string() + ";\n" + Locations(upstream) +
           "    }\n"
           "}\n";
}

}  // namespace

bool NginxServer::SlowHeadLanded(const std::filesystem::path& part) {
    std::error_code error;
    // On failure file_size returns the largest uintmax_t, which would pass the comparison; the
    // error check turns a file that does not exist yet into false.
    return std::filesystem::file_size(part, error) >= SlowHead && !error;
}

bool NginxServer::Available() {
    return ::access(Program, X_OK) == 0;
}

NginxServer::NginxServer(std::filesystem::path root, bool accessLog, std::string upstream)
    : root_(std::filesystem::absolute(std::move(root))),
      accessLog_(accessLog),
      upstream_(std::move(upstream)) {
    // The free port may be taken by someone else before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (TryStart()) return;
    }
    throw std::runtime_error("nginx did not start: " + ErrorLog());
}

NginxServer::~NginxServer() {
    Stop();
}

std::string NginxServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string NginxServer::ErrorLog() const {
    return ReadFile(prefix_ / "error.log");
}
std::string NginxServer::AccessLog() const {
    const fs::path path = prefix_ / "access.log";
    if (!accessLog_) return ReadFile(path);
    // The one nginx process logs a request in the step that sends the last of its answer or sees its
    // client gone, before it even reads the next request: the mark's line follows every line that was
    // due when the mark was asked for.
    const std::string mark = std::string(kMark) + std::to_string(++marks_);
    httplib::Client(Url("")).Get(mark);
    std::string log;
    if (!WaitUntil([&] {
            log = ReadFile(path);
            // The number is new for each call, so an older mark cannot end the wait. The newline
            // keeps mark 1 from matching mark 10 and shows that the line is complete.
            return log.find(" " + mark + "\n") != std::string::npos;
        })) {
        throw std::runtime_error("nginx did not log " + mark);
    }
    std::istringstream lines(log);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(kMark) == std::string::npos) out += line + "\n";
    }
    return out;
}

bool NginxServer::TryStart() {
    port_ = ClosedPort();
    // A pid file left by an earlier attempt would make this one look ready too soon.
    std::filesystem::remove(prefix_ / "nginx.pid");
    const std::string conf = (prefix_ / "nginx.conf").string();
    WriteFile(conf, Config(prefix_.Path(), root_, port_, accessLog_, upstream_));

    const std::string prefix = prefix_.Str() + "/";
    const std::string errorLog = (prefix_ / "error.log").string();
    // Startup messages on the standard streams go to the same file as nginx's own error log, so
    // the constructor's exception can quote them.
    pid_ = ProcessRun::Start({Program, "-p", prefix, "-c", conf, "-e", errorLog}, errorLog);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has just reaped the child, so its pid may be reused and must not be
            // signalled later.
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
    // Makes a second call harmless. It also matters for -1, since kill would then signal every
    // process this one is permitted to.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    // Zero means still running. After 5 seconds SIGKILL follows, and the blocking wait then reaps
    // the child so that no zombie stays.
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
