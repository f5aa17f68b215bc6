/*
 * Finds crash reports and stored exit records in the game's crash folder and keeps a JSON state
 * file there with the outcome of each report and the wait after failures. Pending takes a loaded
 * state and names the reports still to send; MarkDone or Failed then records the result through
 * UpdateState, which loads, changes and rewrites the whole file. FindReport picks the report
 * belonging to a run from its log or, failing that, from the folder. Exit records live outside the
 * state file: SaveExit stores each as its own file, and PendingExits lists and prunes them by
 * modification time.
 */
#include "community/CrashReports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "model/FileIo.h"
#include "model/JsonTree.h"
#include "model/Saturating.h"
#include "model/Text.h"

namespace brenmark::CrashReports {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBanner = "---- Varnesk Crash Report ----";
constexpr std::string_view kSavedLine = "Varnesk: crash report saved to ";
// Shared by SaveExit, which builds names from it, and PendingExits, which looks for them. Records
// stored under an older prefix would be neither listed nor pruned.
constexpr std::string_view kExitPrefix = ".brenmark-exit-";

std::string Join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

// Keeps the part below a second, so that records stored within the same second can still be told
// apart by time.
TimePoint MtimeOf(const struct stat& info) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MatchesGlob(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // The length test stops prefix and suffix from sharing characters: "abc" does not match prefix
    // "ab" with suffix "bc".
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

struct Listed {
    std::string Name;
    struct stat Info {};
};

// Files (not folders) of `folder` whose names `keep` accepts. An enumeration that fails part-way
// returns what it had, with `complete` false.
template <class Keep>
std::vector<Listed> ListFiles(const std::string& folder, Keep keep, bool& complete) {
    std::vector<Listed> out;
    std::error_code ec;
    // The error_code forms of the constructor and of increment end the loop on failure instead of
    // throwing.
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!keep(std::string_view(name))) continue;
        Listed entry{std::move(name), {}};
        // The file data gathered here is what the callers later compare for size and age.
        if (FileIo::IsFile(Join(folder, entry.Name), &entry.Info)) out.push_back(std::move(entry));
    }
    complete = !ec;
    return out;
}

boost::json::object FreshState() {
    return boost::json::object{{"v", 1}, {"done", boost::json::object()}, {"failures", 0}, {"retryAt", 0}};
}

// The state's "done" object, put in place when the state has none.
boost::json::object& Done(boost::json::object& state) {
    // operator[] adds a null member when "done" is absent, so one test covers both a missing and a
    // mistyped value. The reference points into `state`; adding members to `state` may invalidate
    // it, so take it after such additions, as SaveState does.
    boost::json::value& done = state["done"];
    if (!done.is_object()) done = boost::json::object();
    return done.get_object();
}

void ResetBackoff(boost::json::object& state) {
    state["failures"] = 0;
    state["retryAt"] = 0;
}

void AppendUtf16(std::string& out, std::string_view bytes, bool bigEndian) {
    auto unit = [&](std::size_t i) -> char32_t {
        const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        // A high surrogate followed by a low one forms one character: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600. Four bytes must remain for the pair to be read.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                Text::AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low half; the loop's own step skips the high one.
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD, and the unit after it is read afresh.
        Text::AppendUtf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
    }
    // A single byte left at the end is shown as one U+FFFD instead of vanishing.
    if (i < bytes.size()) Text::AppendUtf8(out, 0xFFFD);
}

void AppendUtf32(std::string& out, std::string_view bytes, bool bigEndian) {
    std::size_t i = 0;
    for (; i + 3 < bytes.size(); i += 4) {
        char32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
            // Takes the most significant byte first in either order: the little-endian bytes 41 00
            // 00 00 are read from the last to the first and give U+0041.
            const auto b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
            cp = cp << 8 | b;
        }
        // Surrogates and values above U+10FFFF are not characters and have no valid UTF-8 form.
        Text::AppendUtf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp);
    }
    if (i < bytes.size()) Text::AppendUtf8(out, 0xFFFD);
}

}  // namespace

std::int64_t UnixSeconds(TimePoint time) {
    // Rounds down rather than toward zero, so half a second before 1970 gives -1, not 0.
    return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

std::string CrashFolder(const std::string& gameDir) {
    return Join(gameDir, FolderName);
}

std::string DecodeText(std::string_view bytes) {
    std::string out;
    // The UTF-32 little-endian mark begins with the UTF-16 one, so it must be tested first. The
    // explicit length 4 is needed because a plain literal would end at its first zero byte; the
    // mark tested next would then be empty and match everything.
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
        AppendUtf32(out, bytes.substr(4), false);
    } else if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
        AppendUtf32(out, bytes.substr(4), true);
    } else if (bytes.starts_with("\xFF\xFE")) {
        AppendUtf16(out, bytes.substr(2), false);
    } else if (bytes.starts_with("\xFE\xFF")) {
        AppendUtf16(out, bytes.substr(2), true);
    } else {
        out = Text::ToValidUtf8(FileIo::StripBom(bytes));
    }
    return out;
}

bool UploadEnabled(const std::string& gameDir) {
    if (const char* env = std::getenv("VARNESK_CRASH_UPLOAD")) {
        const std::string value = Text::ToLowerAscii(Text::Trim(env));
        // The variable can switch uploading off but not on: another value, "on" included, leaves
        // the decision to the settings file.
        if (value == "off" || value == "none" || value == "0" || value == "false") return false;
    }
    std::string text;
    try {
        text = DecodeText(FileIo::ReadAll(Join(gameDir, "varnesk-extras.txt")));
    } catch (const std::system_error&) {
        // A settings file that cannot be read leaves uploading enabled.
        return true;
    }
    bool enabled = true;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || Text::Trim(line.substr(0, colon)) != "brenmarkCrashReports")
            continue;
        const std::string_view value = Text::Trim(line.substr(colon + 1));
        // Later lines override earlier ones. A value other than exactly "true" or "false" changes
        // nothing.
        if (value == "true") enabled = true;
        if (value == "false") enabled = false;
    }
    return enabled;
}

boost::json::object LoadState(const std::string& crash) {
    std::string text;
    try {
        text = FileIo::ReadAll(Join(crash, StateFileName));
    } catch (const std::system_error&) {
        return FreshState();
    }
    // Numbers it does not know are written back as they were read.
    std::optional<boost::json::value> parsed = JsonTree::Parse(text, JsonTree::Numbers::AsWritten);
    // Text that is not a JSON object is treated like an absent file: no report counts as done and
    // no wait is recorded.
    if (!parsed || !parsed->is_object()) return FreshState();
    return std::move(parsed->get_object());
}

void SaveState(const std::string& crash, boost::json::object state) {
    // Repairs a missing or non-positive version; a higher one is kept. It comes before Done
    // because adding a member could invalidate the reference taken there.
    if (JsonTree::Int64Or0(state, "v") <= 0) state["v"] = 1;

    // Keep only the entries whose report still exists; rebuilt, since erasing would reorder members.
    boost::json::object& done = Done(state);
    boost::json::object kept;
    for (auto& member : done) {
        if (FileIo::IsFile(Join(crash, member.key()))) kept.emplace(member.key(), std::move(member.value()));
    }
    done = std::move(kept);

    const std::string path = Join(crash, StateFileName);
    // The process id gives each running launcher its own temporary file.
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    FileIo::WriteAtomic(path, JsonTree::Write(state, JsonTree::Escaping::Default), tmp);
}

// `change` edits the loaded state in place between reading and writing. File errors end here, so a
// failed write does not disturb MarkDone, Failed or ClearBackoff.
void UpdateState(const std::string& crash, const std::function<void(boost::json::object&)>& change) {
    try {
        boost::json::object state = LoadState(crash);
        change(state);
        SaveState(crash, std::move(state));
    } catch (const std::system_error&) {
        // The change is lost; the next pass works from the file as it is.
    }
}

// Reads the state file anew on each call. A "rejected" entry gives false here, although Pending
// treats such a report as finished.
bool IsSent(const std::string& crash, std::string_view name) {
    const boost::json::object state = LoadState(crash);
    const boost::json::value* done = state.if_contains("done");
    const boost::json::value* entry =
        done && done->is_object() ? done->get_object().if_contains(name) : nullptr;
    const boost::json::value* result =
        entry && entry->is_object() ? entry->get_object().if_contains("result") : nullptr;
    return result && result->is_string() &&
           (result->get_string() == "sent" || result->get_string() == "duplicate");
}

std::int64_t Backoff(std::int64_t failures) {
    // The wait doubles from 60 seconds: 1 failure gives 60, 2 give 120, 11 give 61,440, and from
    // 12 on the limit of 86,400 holds. Capping k at 20 keeps the shift in range however large the
    // count grows.
    const std::int64_t k = failures <= 1 ? 0 : std::min<std::int64_t>(failures - 1, 20);
    return std::min<std::int64_t>(60LL << k, 86'400);
}

void Failed(const std::string& crash, std::int64_t now) {
    UpdateState(crash, [&](boost::json::object& state) {
        // Saturating, because the count comes from a file and may already be at its maximum. A
        // third failure at time 1000 stores 3 and a retryAt of 1240.
        const std::int64_t failures = SaturatingAdd(JsonTree::Int64Or0(state, "failures"), 1);
        state["failures"] = failures;
        state["retryAt"] = SaturatingAdd(now, Backoff(failures));
    });
}

// `name` is the bare file name, not a path: Pending and IsSent look entries up by it, and
// SaveState joins it to the folder to see whether the report still exists.
void MarkDone(const std::string& crash, const std::string& name, const std::string& sha256, std::int64_t now,
              const CrashOutcome& outcome) {
    UpdateState(crash, [&](boost::json::object& state) {
        boost::json::object entry;
        entry["sha256"] = sha256;
        entry["at"] = now;
        // A refusal is recorded as done as well, so that Pending does not offer the report again.
        // Duplicate matters just for accepted reports.
        entry["result"] = outcome.Result == CrashResult::Rejected ? "rejected"
                          : outcome.Duplicate                     ? "duplicate"
                                                                  : "sent";
        if (outcome.Id) entry["id"] = *outcome.Id;
        Done(state)[name] = std::move(entry);
        // A final answer, even a refusal, ends the run of failures, so the next failure starts
        // again at the shortest wait.
        ResetBackoff(state);
    });
}

void ClearBackoff(const std::string& crash) {
    UpdateState(crash, ResetBackoff);
}

bool IsReport(const std::string& path) {
    // Non-blocking, so that a pipe of that name cannot stall us.
    const FileIo::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) return false;
    // The banner has 30 bytes, so 32 are just enough to see it together with a CR LF.
    char head[32];
    std::size_t got = 0;
    try {
        // One read may return fewer bytes than asked for, so reading goes on until the buffer is
        // full or the file ends.
        while (got < sizeof head) {
            const std::size_t n = FileIo::Read(file.Get(), head + got, sizeof head - got, path);
            if (n == 0) break;
            got += n;
        }
    } catch (const std::system_error&) {
        return false;
    }
    const std::string_view bytes(head, got);
    if (!bytes.starts_with(kBanner)) return false;
    const std::string_view rest = bytes.substr(kBanner.size());
    // The banner must be the whole first line: further text on that line disqualifies the file,
    // while a file ending right after the banner passes.
    return rest.empty() || rest.starts_with('\n') || rest.starts_with("\r\n");
}

std::vector<std::string> Pending(const std::string& crash, const boost::json::object& state, TimePoint now) {
    if (!IsFolder(crash)) return {};
    const boost::json::value* doneValue = state.if_contains("done");
    const boost::json::object* done = doneValue ? doneValue->if_object() : nullptr;
    const TimePoint oldest = now - std::chrono::seconds(MaxAgeSeconds);

    bool complete = true;
    std::vector<Listed> files = ListFiles(
        crash,
        [&](std::string_view name) {
            // A name that is not UTF-8 cannot be recorded as it is (the state file is JSON), so it
            // would stay pending and be sent again on every pass.
            return MatchesGlob(name, "crash-", ".txt") &&
                   (name.ends_with("-client.txt") || name.ends_with("-server.txt")) &&
                   Text::IsValidUtf8(name) && !(done && done->contains(name));
        },
        complete);
    // The checks on stored file data run first, so files that are too large or too old are not
    // opened.
    std::erase_if(files, [&](const Listed& f) {
        return f.Info.st_size > MaxReportBytes || MtimeOf(f.Info) < oldest || !IsReport(Join(crash, f.Name));
    });
    // Descending by name, so the cut to five below keeps the highest names. The others get their
    // turn once these are recorded as done. A partial listing is acceptable here, since a later
    // pass lists the folder again.
    std::sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) { return a.Name > b.Name; });

    std::vector<std::string> out;
    for (std::size_t i = 0; i < files.size() && i < 5; ++i)
        out.push_back(Join(crash, files[i].Name));
    return out;
}

std::optional<std::string> ReportNameFromLog(const std::vector<std::string>& lines) {
    // Searches from the end, so the last report mentioned in the log wins.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!it->starts_with(kSavedLine)) continue;
        std::string_view path = Text::Trim(std::string_view(*it).substr(kSavedLine.size()));
        // Drops the folder the log gives; FindReport looks for the bare name in the crash folder
        // it was handed.
        if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos)
            path.remove_prefix(slash + 1);
        if (path.empty()) return std::nullopt;
        return std::string(path);
    }
    return std::nullopt;
}

std::optional<std::string> FindReport(const std::vector<std::string>& lines, const std::string& crash,
                                      TimePoint since) {
    // The name from the log is only a hint: it must start with "crash-", exist and carry the
    // banner, or the search of the folder takes over.
    if (const auto name = ReportNameFromLog(lines); name && name->starts_with("crash-")) {
        const std::string path = Join(crash, *name);
        if (FileIo::IsFile(path) && IsReport(path)) return path;
    }
    if (!IsFolder(crash)) return std::nullopt;

    bool complete = true;
    const std::vector<Listed> files = ListFiles(
        crash, [](std::string_view name) { return MatchesGlob(name, "crash-", ".txt"); }, complete);
    // A partial listing could lack the right report and make an older one look like the best, so
    // no answer is given.
    if (!complete) return std::nullopt;
    const Listed* best = nullptr;
    for (const Listed& f : files) {
        // Takes the highest name among files modified at or after `since`. The banner test stands
        // last because it opens the file, and so runs just for a candidate that would replace the
        // current best.
        if (MtimeOf(f.Info) >= since && (!best || f.Name > best->Name) && IsReport(Join(crash, f.Name)))
            best = &f;
    }
    if (!best) return std::nullopt;
    return Join(crash, best->Name);
}

void SaveExit(const std::string& crash, std::string_view body, TimePoint now) {
    try {
        fs::create_directories(crash);
        const std::string seconds = std::to_string(UnixSeconds(now));
        std::string path;
        FileIo::UniqueFd file;
        // O_EXCL takes the first free name even against another launcher storing at the same moment.
        for (long n = 0; !file; ++n) {
            // The first try has no counter: at second 1000 the names are
            // ".brenmark-exit-1000.json", then ".brenmark-exit-1000-1.json", and so on.
            std::string name = std::string(kExitPrefix) + seconds;
            if (n) {
                name += '-';
                name += std::to_string(n);
            }
            path = Join(crash, name + ".json");
            file.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            // Only a taken name is worth another try. Any other error, such as a full disk, would
            // repeat for each n and keep the loop running.
            if (!file && errno != EEXIST) FileIo::Throw(errno, path);
        }
        try {
            FileIo::WriteAll(file.Get(), body, path);
            const auto since = now.time_since_epoch();
            // Rounding down leaves a remainder from 0 to 999,999,999 nanoseconds, the range
            // futimens accepts, even for times before 1970.
            const auto secs = std::chrono::floor<std::chrono::seconds>(since);
            const timespec times[2] = {
                {0, UTIME_OMIT},
                {static_cast<time_t>(secs.count()),
                 static_cast<long>(
                     std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count())},
            };
            // PendingExits orders and ages records by modification time, so it is set to `now`.
            // This must follow WriteAll, which would otherwise replace it with the time of
            // writing; the access time is left alone.
            if (::futimens(file.Get(), times) != 0) FileIo::Throw(errno, path);
            file.Close(path);
        } catch (const std::system_error&) {
            ::unlink(path.c_str());  // a half-written record would only be refused later
            throw;
        }
        // Called for its pruning, with the list ignored: the new record may be the sixth.
        PendingExits(crash, now);
    } catch (const std::system_error&) {
        // The record is lost; the upload's outcome stands as it was.
    }
}

// Returns at most five records, newest first, and deletes the others it lists, so even a call that
// just wants the list changes the folder.
std::vector<std::string> PendingExits(const std::string& crash, TimePoint now) {
    if (!IsFolder(crash)) return {};
    bool complete = true;
    std::vector<Listed> files = ListFiles(
        crash, [](std::string_view name) { return MatchesGlob(name, kExitPrefix, ".json"); }, complete);
    std::sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) {
        const TimePoint ta = MtimeOf(a.Info), tb = MtimeOf(b.Info);
        // Equal times fall back to the name, which gives a fixed order and so a definite choice of
        // the five to keep.
        return ta != tb ? ta > tb : a.Name > b.Name;
    });

    const TimePoint oldest = now - std::chrono::seconds(MaxAgeSeconds);
    std::vector<std::string> kept;
    for (const Listed& f : files) {
        std::string path = Join(crash, f.Name);
        // Relies on the sort above: once five are kept, what remains is no newer than they are and
        // can go.
        if (MtimeOf(f.Info) < oldest || kept.size() == 5) {
            ::unlink(path.c_str());  // a record that cannot be deleted now goes at the next pruning
        } else {
            kept.push_back(std::move(path));
        }
    }
    return kept;
}

}  // namespace brenmark::CrashReports
