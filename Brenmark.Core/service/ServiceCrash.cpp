// Crash and exit reports: the start-up upload of pending reports and the report of an abnormal
// end of the native client, one upload at a time.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "community/CrashReports.h"
#include "service/LauncherService.h"
#include "service/ServiceInternals.h"

namespace brenmark {

namespace {

// The name of the account the launcher runs as; empty when the user database has no entry.
std::string EffectiveUserName() {
    // The strings of the entry point into this buffer, so the name must be copied into the
    // returned string before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing user is not an error for getpwuid_r: it returns 0 and leaves found null, so both
    // are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name) {
        return {};
    }
    return found->pw_name;
}

}  // namespace

CrashSender LauncherService::NewCrashSender() {
    // One snapshot supplies both token and nickname, so they come from the same state of the
    // settings.
    const auto snapshot = Settings();
    // The sender keeps a reference to the client; the service's client lives as long as the service.
    return CrashSender(Network()->Http, CrashReportsUri, snapshot.AccessToken, snapshot.Nickname,
                       EffectiveUserName());
}

// Returns how many reports were sent in this call. Zero also stands for no installed build, a
// running game or any failure, so callers can't tell these apart.
std::int32_t LauncherService::SendCrashReportsAsync() noexcept {
    try {
        const auto dir = GameDir();
        if (!dir || runner_.IsRunning()) return 0;
        const auto net = Network();
        // Shared with ReportExitAsync: whichever comes second waits here until the first upload
        // has ended.
        Gate::Hold hold(crashLock_);
        const auto results = NewCrashSender().SendPendingAsync(*dir, std::chrono::system_clock::now(), false);
        return static_cast<std::int32_t>(
            std::count_if(results.begin(), results.end(),
                          [](const UploadResult& r) { return r.Outcome.Result == CrashResult::Sent; }));
    } catch (...) {
        return 0;
    }
}

// Filters out ends that need no report, then passes the runner's log lines on. True means that the
// report was delivered.
bool LauncherService::ReportExit(std::int32_t exitCode) noexcept {
    try {
        const auto last = LastLaunch();
        if (!last || last->Engine == Engine::Java) return false;
        if (runner_.Killed()) return false;
        // Codes 0 and 2 are not reported; 1, for instance, goes on to the upload.
        if (exitCode == 0 || exitCode == 2) return false;
        std::vector<std::string> lines;
        for (const LogLine& line : runner_.Snapshot())
            lines.push_back(line.Text);
        return ReportExitAsync(last->GameDir, last->StartUtc, exitCode, lines);
    } catch (...) {
        return false;
    }
}

bool LauncherService::ReportExitAsync(const std::string& gameDir,
                                      std::chrono::system_clock::time_point startUtc, std::int32_t exitCode,
                                      const std::vector<std::string>& lines) noexcept {
    try {
        const auto net = Network();
        Gate::Hold hold(crashLock_);
        if (!CrashReports::UploadEnabled(gameDir)) return false;
        const CrashSender sender = NewCrashSender();
        const std::string crash = CrashReports::CrashFolder(gameDir);
        std::optional<std::string> reportName;
        // A crash report found for this run goes out with the pending ones, and its own result
        // decides the answer. If it is missing from the results, it either was sent before, which
        // counts as success, or its name goes into the exit report below.
        if (const auto report = CrashReports::FindReport(lines, crash, startUtc)) {
            const std::string name = std::filesystem::path(*report).filename().string();
            const auto results = sender.SendPendingAsync(gameDir, std::chrono::system_clock::now(), true);
            const auto it = std::find_if(results.begin(), results.end(),
                                         [&](const UploadResult& r) { return r.File == name; });
            if (it != results.end()) return it->Outcome.Result == CrashResult::Sent;
            if (CrashReports::IsSent(crash, name)) return true;
            reportName = name;
        } else {
            reportName = CrashReports::ReportNameFromLog(lines);
        }
        // Reached when no crash report was found, or when the one found was neither in the results
        // nor marked as sent.
        const CrashOutcome outcome =
            sender.SendExitAsync(gameDir, exitCode, lines, std::chrono::system_clock::now(), reportName);
        return outcome.Result == CrashResult::Sent;
    } catch (...) {
        return false;
    }
}

}  // namespace brenmark
