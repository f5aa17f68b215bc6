#pragma once
// The file-system side of crash reporting: the upload switch, the sent-state file with its
// back-off, which crash reports are still to send, the report of the run that just ended, and the
// exit records kept for a later attempt. Disk failures are contained where noted, so crash
// reporting never stops the launcher.
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "community/CrashPayload.h"

namespace brenmark::CrashReports {

using TimePoint = std::chrono::system_clock::time_point;

inline constexpr std::string_view FolderName = "crash-reports";
inline constexpr std::string_view StateFileName = ".brenmark-sent.json";
inline constexpr std::int64_t MaxAgeSeconds = 1'209'600;  // 14 days
inline constexpr std::int64_t MaxReportBytes = 1'048'576;

// Whole seconds since 1970-01-01T00:00:00Z.
std::int64_t UnixSeconds(TimePoint time);
// `gameDir`/crash-reports.
std::string CrashFolder(const std::string& gameDir);

// False when VARNESK_CRASH_UPLOAD says off/none/0/false, else what varnesk-extras.txt says (its last
// "brenmarkCrashReports: true|false" line), else true.
bool UploadEnabled(const std::string& gameDir);

// The sent-state object; a fresh one when the file is missing, unreadable, not JSON or not an object.
boost::json::object LoadState(const std::string& crash);
// Drops "done" entries whose report is gone and writes the file atomically; throws on disk failures.
void SaveState(const std::string& crash, boost::json::object state);
// Load, change, save; a disk failure loses the change silently.
void UpdateState(const std::string& crash, const std::function<void(boost::json::object&)>& change);

// Recorded as "sent" or "duplicate".
bool IsSent(const std::string& crash, std::string_view name);
// Seconds to wait after `failures` consecutive failed passes: 60, doubling, at most one day.
std::int64_t Backoff(std::int64_t failures);
void Failed(const std::string& crash, std::int64_t now);
void MarkDone(const std::string& crash, const std::string& name, const std::string& sha256, std::int64_t now,
              const CrashOutcome& outcome);
void ClearBackoff(const std::string& crash);

// Up to 5 full paths of reports still to upload, greatest name first; a name that is not valid
// UTF-8 is never pending.
std::vector<std::string> Pending(const std::string& crash, const boost::json::object& state, TimePoint now);
// The file starts with the crash-report banner line.
bool IsReport(const std::string& path);
// The file name of the latest "Varnesk: crash report saved to " line, if it names one.
std::optional<std::string> ReportNameFromLog(const std::vector<std::string>& lines);
// The report the run wrote: the one its log names, else the greatest-named report written since `since`.
std::optional<std::string> FindReport(const std::vector<std::string>& lines, const std::string& crash,
                                      TimePoint since);

// Keeps an exit report's upload body for a later pass; disk failures are swallowed.
void SaveExit(const std::string& crash, std::string_view body, TimePoint now);
// Up to 5 full paths of exit records, newest first; older or surplus records are deleted.
std::vector<std::string> PendingExits(const std::string& crash, TimePoint now);

// A text file's content as UTF-8: a leading byte-order mark selects UTF-8, UTF-16 or UTF-32 and is dropped.
std::string DecodeText(std::string_view bytes);

}  // namespace brenmark::CrashReports
