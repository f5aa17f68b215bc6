// Crash report texts as the game leaves them (any encoding, any size), the game's log lines, and
// the intake's replies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "FuzzSupport.h"
#include "community/CrashPayload.h"
#include "community/CrashReports.h"
#include "model/JsonTree.h"

using namespace brenmark;

namespace {

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::AsText(data, size);
    const std::string text = CrashReports::DecodeText(bytes);

    const std::string redacted = CrashReports::Redact(text, std::string("player"));
    CrashReports::Redact(text, std::nullopt);

    // A budget taken from the text's length, so that cutting is reached with small inputs too.
    for (const std::size_t budget : {size / 2, size / 3 + 24, CrashReports::TextBudget}) {
        const std::string cut = CrashReports::Truncate(redacted, budget);
        if (redacted.size() <= budget) FUZZ_CHECK(cut == redacted, cut);
        if (budget >= 24) FUZZ_CHECK(cut.size() <= budget, cut);
    }

    const std::vector<std::string> lines = Lines(bytes);
    CrashReports::ReportNameFromLog(lines);
    const std::string exitText = CrashReports::ExitText(-1, lines);

    // The upload body is always JSON, whatever the report holds.
    for (const std::string& body :
         {CrashReports::BuildPayload("crash", CrashReports::Truncate(redacted, CrashReports::TextBudget),
                                     std::string("crash-2026-01-01_00.00.00-client.txt"),
                                     std::string(64, 'a'), std::string("player"), std::nullopt),
          CrashReports::BuildPayload("exit", exitText, std::nullopt, std::nullopt, std::nullopt, 1)}) {
        const std::optional<boost::json::value> parsed = JsonTree::Parse(body);
        FUZZ_CHECK(parsed && parsed->is_object(), body);
    }

    // The intake's reply, under the statuses that mean something different.
    for (const int status : {200, 201, 400, 409, 413, 429, 500, 503}) {
        const CrashOutcome outcome = CrashReports::ParseOutcome(status, std::string(bytes));
        FUZZ_CHECK(!outcome.Id || outcome.Result == CrashResult::Sent, std::string(bytes));
        FUZZ_CHECK(!outcome.Duplicate || outcome.Result == CrashResult::Sent, std::string(bytes));
        FUZZ_CHECK(!outcome.Why || outcome.Result == CrashResult::Retry, std::string(bytes));
    }
    CrashReports::ParseOutcome(200, std::nullopt);
    return 0;
}
