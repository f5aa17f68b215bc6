#pragma once
// Delivers crash reports and exit reports to the community's crash-report intake.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "community/CrashReports.h"
#include "model/Record.h"
#include "net/HttpClient.h"

namespace brenmark {

// One upload of a pass: the report's or exit record's file name and the intake's verdict.
struct UploadResult {
    std::string File;
    CrashOutcome Outcome;
    bool operator==(const UploadResult&) const = default;
};
BRENMARK_RECORD(UploadResult, (File, Outcome))

class CrashSender {
  public:
    // Each exchange, reading of the reply included, is cut off after `bound`.
    CrashSender(HttpClient& http, std::string endpoint, std::optional<std::string> accessToken,
                std::optional<std::string> nickname, std::optional<std::string> userName,
                std::chrono::milliseconds bound = std::chrono::seconds(15));

    // Sends one upload body. Network failures and time-outs give Retry; a signalled `cancel` throws
    // OperationCanceled.
    CrashOutcome PostAsync(const std::string& payload, std::stop_token cancel = {}) const;

    // Sends the pending crash reports of the game folder, then the stored exit records, stopping at
    // the first Retry. Without `force`, nothing is sent before the back-off's "retryAt".
    std::vector<UploadResult> SendPendingAsync(const std::string& gameDir, CrashReports::TimePoint now,
                                               bool force, std::stop_token cancel = {}) const;

    // Sends the exit report of an abnormal run; on Retry it is stored for a later pass.
    CrashOutcome SendExitAsync(const std::string& gameDir, std::int32_t exitCode,
                               const std::vector<std::string>& lines, CrashReports::TimePoint now,
                               const std::optional<std::string>& fileName, std::stop_token cancel = {}) const;

    HttpClient& Http;
    const std::string Endpoint;
    const std::optional<std::string> AccessToken;
    const std::optional<std::string> Nickname;
    const std::optional<std::string> UserName;

  private:
    std::string ReportText(std::string_view text) const;

    std::chrono::milliseconds bound_;
};

}  // namespace brenmark
