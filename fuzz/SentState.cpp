// The crash folder's sent-state file and the upload switch file, as found in the game folder.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "FuzzSupport.h"
#include "community/CrashReports.h"
#include "model/FileIo.h"
#include "model/JsonTree.h"

using namespace brenmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::AsText(data, size);
    const std::string gameDir = fuzz::FreshDir("game");
    const std::string crash = CrashReports::CrashFolder(gameDir);
    fuzz::FreshDir("game/crash-reports");
    fuzz::WriteFile(crash + "/" + std::string(CrashReports::StateFileName), bytes);
    fuzz::WriteFile(gameDir + "/varnesk-extras.txt", bytes);
    const std::string report = "crash-2026-01-01_00.00.00-client.txt";
    fuzz::WriteFile(crash + "/" + report, "---- Varnesk Crash Report ----\nboom\n");

    CrashReports::UploadEnabled(gameDir);

    const auto now = std::chrono::system_clock::now();
    const std::int64_t seconds = CrashReports::UnixSeconds(now);
    const boost::json::object state = CrashReports::LoadState(crash);
    const std::vector<std::string> pending = CrashReports::Pending(crash, state, now);
    FUZZ_CHECK(pending.size() <= 5, std::string(bytes));
    CrashReports::IsSent(crash, report);

    // A pass that failed, then one that sent the report: each leaves a file that reads back, and
    // the report counts as sent afterwards.
    const std::string stateFile = crash + "/" + std::string(CrashReports::StateFileName);
    CrashReports::Failed(crash, seconds);
    const std::string afterFailure = FileIo::ReadAll(stateFile);
    FUZZ_CHECK(JsonTree::Parse(afterFailure).has_value(), afterFailure);
    CrashReports::MarkDone(crash, report, std::string(64, 'a'), seconds,
                           CrashOutcome{CrashResult::Sent, 7, false, std::nullopt});
    const std::string written = FileIo::ReadAll(stateFile);
    FUZZ_CHECK(JsonTree::Parse(written).has_value(), written);
    FUZZ_CHECK(CrashReports::IsSent(crash, report), written);
    FUZZ_CHECK(CrashReports::Pending(crash, CrashReports::LoadState(crash), now).empty(), written);

    // Saving what was loaded changes nothing more.
    const boost::json::object loaded = CrashReports::LoadState(crash);
    CrashReports::SaveState(crash, loaded);
    FUZZ_CHECK(CrashReports::LoadState(crash) == loaded, written);
    return 0;
}
