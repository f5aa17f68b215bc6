#pragma once
// The pure text and data steps of crash reporting: cleaning and cutting report texts, the upload
// body and the intake's verdict. No files, no network.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Record.h"

namespace brenmark {

// The intake's verdict on one upload.
enum class CrashResult { Sent = 0, Rejected = 1, Retry = 2 };
BOOST_DESCRIBE_ENUM(CrashResult, Sent, Rejected, Retry)

struct CrashOutcome {
    CrashResult Result = CrashResult::Retry;
    std::optional<std::int64_t> Id;  // only with Sent, when the intake returned one
    bool Duplicate = false;          // only with Sent
    std::optional<std::string> Why;  // only with Retry
    bool operator==(const CrashOutcome&) const = default;
};
BRENMARK_RECORD(CrashOutcome, (Result, Id, Duplicate, Why))

namespace CrashReports {

// Every text sent to the intake is at most this many UTF-8 bytes.
inline constexpr std::size_t TextBudget = 262'144;

// Hides the account name: after every home-folder prefix (/Users/, /home/ and their Windows forms,
// single or doubled backslashes), and, when `name` has at least 3 characters, wherever it stands
// between two path separators.
std::string Redact(std::string_view text, const std::optional<std::string>& name);

// The text itself when it has at most `budget` bytes; otherwise a shortened text followed by
// "\n[truncated by uploader]", at most `budget` bytes in all unless the budget is under 24.
// Lines after a "-- Last " line go first, then stack-frame lines from the end, then characters.
std::string Truncate(std::string_view text, std::size_t budget);

// The text of an exit report: a header naming the exit code and the run's last lines.
std::string ExitText(std::int32_t code, const std::vector<std::string>& lines);

// 1 to 96 characters of ASCII letters, digits, '.', '_' and '-'.
bool ValidFileName(const std::optional<std::string>& name);

// The upload body, compact JSON with plain UTF-8 text. `kind` is "crash" or "exit".
std::string BuildPayload(std::string_view kind, std::string_view text,
                         const std::optional<std::string>& fileName,
                         const std::optional<std::string>& fileSha256,
                         const std::optional<std::string>& player, std::optional<std::int32_t> exitCode);

// The verdict of a reply of `status` with `body`; never fails.
CrashOutcome ParseOutcome(int status, const std::optional<std::string>& body);

// "<kernel name> <release> <version> (<architecture>)", the architecture as x64, arm64 and so on.
const std::string& OsDescription();

}  // namespace CrashReports

}  // namespace brenmark
