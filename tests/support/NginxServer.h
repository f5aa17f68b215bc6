#pragma once
// A real static file server: nginx serving a folder on 127.0.0.1, started from a temporary
// configuration (logs, pid and temporary files inside its own folder) and stopped at the end.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "TempDir.h"

namespace brenmark::test {

class NginxServer {
  public:
    static constexpr const char* Program = "/usr/sbin/nginx";

    // Serves `root` at "/" on a free port; throws std::runtime_error (with nginx's error log) when
    // it does not come up. With `accessLog`, each request is logged as
    // "<status> <Range header or -> <uri>" (see AccessLog()).
    // With `upstream` ("http://127.0.0.1:<port>"), only "/files/" is served from `root`; every other
    // request is passed to that server unbuffered, and a file in a folder named "slow" sends its
    // first SlowHead bytes at once and the rest at 2 KiB/s: a transfer that is still running when a
    // test acts.
    explicit NginxServer(std::filesystem::path root, bool accessLog = false, std::string upstream = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    static bool Available();

    // What a file in a "slow" folder sends at once.
    static constexpr std::uintmax_t SlowHead = 64 * 1024;
    // True once the partial file `part` holds a slow file's head: its transfer runs, and will for
    // many seconds.
    static bool SlowHeadLanded(const std::filesystem::path& part);

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path = "/") const;
    std::string ErrorLog() const;
    // Every request answered so far or left by its client, one line each: nginx writes a line only
    // after the answer has gone out, so this waits until a request of its own has been logged.
    std::string AccessLog() const;

  private:
    bool TryStart();
    void Stop();

    std::filesystem::path root_;
    bool accessLog_;
    std::string upstream_;
    TempDir prefix_;
    int port_ = 0;
    pid_t pid_ = -1;
    mutable std::atomic<int> marks_{0};
};

}  // namespace brenmark::test
