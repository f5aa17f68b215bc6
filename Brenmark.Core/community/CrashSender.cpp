/*
 * Posts crash reports and exit reports to one endpoint and turns each reply or network failure
 * into a verdict. SendPendingAsync works through what lies on disk, crash reports before stored
 * exit bodies, while SendExitAsync sends the report of a single run and stores its body when the
 * verdict is Retry. Both go through PostAsync, and both record a Retry in the crash folder's
 * state, which holds back later passes that are not forced. That folder carries the progress from
 * one pass to the next; the sender itself changes nothing in its own members.
 */
#include "community/CrashSender.h"

#include <unistd.h>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "model/Cancellation.h"
#include "model/FileIo.h"
#include "model/Hasher.h"
#include "model/JsonTree.h"
#include "model/Text.h"

namespace brenmark {

namespace {

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

// Only a reference to the client is kept, so it must outlive the sender.
CrashSender::CrashSender(HttpClient& http, std::string endpoint, std::optional<std::string> accessToken,
                         std::optional<std::string> nickname, std::optional<std::string> userName,
                         std::chrono::milliseconds bound)
    : Http(http),
      Endpoint(std::move(endpoint)),
      AccessToken(std::move(accessToken)),
      Nickname(std::move(nickname)),
      UserName(std::move(userName)),
      bound_(bound) {}

// Just the three exception types caught below become Retry. The invalid_argument for a bad token
// is thrown before anything is sent and reaches the caller, as does any other exception.
CrashOutcome CrashSender::PostAsync(const std::string& payload, std::stop_token cancel) const {
    HttpRequest request;
    request.Method = "POST";
    request.Url = Endpoint;
    request.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    if (AccessToken) {
        // A line break would smuggle further headers into the request.
        if (AccessToken->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            throw std::invalid_argument("The access token is not a valid header value.");
        }
        request.Headers.emplace_back("Authorization", "Bearer " + *AccessToken);
    }
    request.Body = payload;

    // One token for the exchange: signalled by the caller or when the bound runs out.
    std::stop_source exchange;
    // If cancel is already signalled, the callback runs during this construction and Fetch starts
    // with a stopped token.
    std::stop_callback forward(cancel, [&] { exchange.request_stop(); });
    // Must stay declared after exchange: locals are destroyed in reverse order, so the thread is
    // told to stop, which ends its sleep, and is joined before the stop source it refers to goes
    // away.
    std::jthread timer([&exchange, bound = bound_](std::stop_token finished) {
        try {
            SleepFor(bound, finished);
            exchange.request_stop();
        } catch (const OperationCanceled&) {
            // The exchange ended first.
        }
    });

    const char* why = nullptr;
    try {
        const HttpResponse response = Http.Fetch(request, exchange.get_token());
        return CrashReports::ParseOutcome(response.Status, response.Body);
    } catch (const OperationCanceled&) {
        why = "OperationCanceled";  // the bound or the client's own time-out, unless the caller asked
    } catch (const HttpResponseEndedEarly&) {
        why = "HttpResponseEndedEarly";
    } catch (const HttpRequestError&) {
        why = "HttpRequestError";
    }
    // Tells the caller's cancellation from the time-out, as both arrive through the same token. A
    // reply that was parsed has already been returned, even if cancel was signalled meanwhile.
    if (cancel.stop_requested()) throw OperationCanceled(true, true);
    return {CrashResult::Retry, std::nullopt, false, why};
}

// Redaction comes before the cut: cutting first could split a user name at the edge and leave a
// piece that no longer matches.
std::string CrashSender::ReportText(std::string_view text) const {
    return CrashReports::Truncate(CrashReports::Redact(text, UserName), CrashReports::TextBudget);
}

std::vector<UploadResult> CrashSender::SendPendingAsync(const std::string& gameDir,
                                                        CrashReports::TimePoint now, bool force,
                                                        std::stop_token cancel) const {
    std::vector<UploadResult> results;
    if (!CrashReports::UploadEnabled(gameDir)) return results;
    const std::string crash = CrashReports::CrashFolder(gameDir);
    const boost::json::object state = CrashReports::LoadState(crash);
    const std::int64_t seconds = CrashReports::UnixSeconds(now);
    // With retryAt at 1000, an unforced pass at 999 returns empty and one at 1000 goes ahead.
    if (!force && seconds < JsonTree::Int64Or0(state, "retryAt")) return results;

    for (const std::string& path : CrashReports::Pending(crash, state, now)) {
        std::string bytes;
        try {
            // A report that cannot be read adds no result and no back-off, and the pass moves on
            // to the next.
            bytes = FileIo::ReadAll(path, CrashReports::MaxReportBytes);
        } catch (const std::system_error&) {
            continue;  // tried again next pass
        }
        std::string name = FileName(path);
        // Taken over the raw bytes, before UTF-8 repair, redaction and truncation, so it
        // identifies the file on disk and not the text sent.
        std::string hash = Hasher::Of(Hasher::Kind::Sha256, bytes);
        const std::string payload = CrashReports::BuildPayload("crash", ReportText(Text::ToValidUtf8(bytes)),
                                                               name, hash, Nickname, std::nullopt);
        const CrashOutcome outcome = PostAsync(payload, cancel);
        results.push_back({name, outcome});
        if (outcome.Result == CrashResult::Retry) {
            // Both loops return right after this call, so a pass counts as one failure however
            // many files remain. The Retry is the last entry in the results.
            CrashReports::Failed(crash, seconds);
            return results;
        }
        CrashReports::MarkDone(crash, name, hash, seconds, outcome);
    }

    // Reached only when no crash report gave Retry. The bodies are posted as stored, without a
    // second redaction, and deleting the file is what keeps it out of later passes.
    for (const std::string& path : CrashReports::PendingExits(crash, now)) {
        std::string payload;
        try {
            payload = CrashReports::DecodeText(FileIo::ReadAll(path));
        } catch (const std::system_error&) {
            continue;
        }
        const CrashOutcome outcome = PostAsync(payload, cancel);
        results.push_back({FileName(path), outcome});
        if (outcome.Result == CrashResult::Retry) {
            CrashReports::Failed(crash, seconds);
            return results;
        }
        ::unlink(path.c_str());
        CrashReports::ClearBackoff(crash);
    }
    return results;
}

// Consults neither the upload switch nor retryAt, so a caller that must honour them checks
// beforehand.
CrashOutcome CrashSender::SendExitAsync(const std::string& gameDir, std::int32_t exitCode,
                                        const std::vector<std::string>& lines, CrashReports::TimePoint now,
                                        const std::optional<std::string>& fileName,
                                        std::stop_token cancel) const {
    const std::string payload = CrashReports::BuildPayload(
        "exit", ReportText(CrashReports::ExitText(exitCode, lines)),
        CrashReports::ValidFileName(fileName) ? fileName : std::nullopt, std::nullopt, Nickname, exitCode);
    // When cancel makes this throw, the report is not stored.
    const CrashOutcome outcome = PostAsync(payload, cancel);
    if (outcome.Result == CrashResult::Retry) {
        const std::string crash = CrashReports::CrashFolder(gameDir);
        // Stores the very body just posted, so a later pass needs neither the log lines nor the
        // exit code.
        CrashReports::SaveExit(crash, payload, now);
        CrashReports::Failed(crash, CrashReports::UnixSeconds(now));
    }
    return outcome;
}

}  // namespace brenmark
