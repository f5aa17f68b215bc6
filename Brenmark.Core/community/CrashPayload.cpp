/*
 * Prepares what a crash upload carries and judges the reply, as functions on texts and values.
 * Redact hides the account name, while Truncate and ExitText hold a text to a byte limit.
 * BuildPayload packs a text with its hash and the system description into JSON; it neither redacts
 * nor cuts, so those steps must come before it. ParseOutcome then sorts the reply into sent,
 * rejected or retry. The one value kept between calls is the system description, built on first
 * use.
 */
#include "community/CrashPayload.h"

#include <sys/utsname.h>
#include <algorithm>
#include <boost/json/object.hpp>
#include <cstdio>

#include "install/BuildPlan.h"
#include "model/Hasher.h"
#include "model/JsonTree.h"
#include "model/Settings.h"
#include "model/Text.h"

namespace brenmark::CrashReports {

namespace {

constexpr std::string_view kUser = "<user>";

// Home-folder prefixes, tried in this order at every position.
constexpr std::string_view kHomePrefixes[] = {
    "/Users/", "\\\\Users\\\\", "\\Users\\", "/home/", "\\\\home\\\\", "\\home\\",
};

// Characters that end the user name after a home prefix. A space is not one of them, so "/home/a
// b/x" becomes "/home/<user>/x" with no half of the name left over.
bool EndsUserName(char c) {
    switch (c) {
        case '/':
        case '\\':
        case '"':
        case '\'':
        case '\n':
        case '\r':
        case ')':
        case ']':
        case ',':
        case ';':
            return true;
        default:
            return false;
    }
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string RedactHomeFolders(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Each home prefix begins with a slash or backslash, so the search can jump from one
        // separator to the next and copy what lies between.
        const std::size_t sep = text.find_first_of("/\\", i);
        if (sep == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, sep - i));
        i = sep;
        std::string_view prefix;
        // The doubled-backslash form has to match at its first backslash. Otherwise the single
        // form would match one byte later, stop at the second closing backslash and find an empty
        // name, leaving the real one in the text.
        for (std::string_view candidate : kHomePrefixes) {
            if (text.substr(i).starts_with(candidate)) {
                prefix = candidate;
                break;
            }
        }
        if (prefix.empty()) {
            // Just one separator is passed over, since the next may start a prefix: in "//home/x"
            // the match begins at the second slash.
            out += text[i++];
            continue;
        }
        out.append(prefix);
        i += prefix.size();
        std::size_t end = i;
        while (end < text.size() && !EndsUserName(text[end]))
            ++end;
        // An empty name, as in "/home//x", gets no placeholder.
        if (end > i) out.append(kUser);
        i = end;  // the stop character may begin the next prefix
    }
    return out;
}

// Replaces `name` where separators stand on both sides: for "abc", "/srv/abc/x" changes while
// "/abcd/x" and a bare "abc" stay. `name` must not be empty, or the search would not advance;
// Redact ensures this with its minimum of 3.
std::string RedactName(std::string_view text, std::string_view name) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + name.size())) {
        const std::size_t after = at + name.size();
        if (at > 0 && after < text.size() && IsSeparator(text[at - 1]) && IsSeparator(text[after])) {
            out.append(text.substr(copied, at - copied));
            out.append(kUser);
            // `copied` moves only on a replacement, so a match that was passed over goes out with
            // the next stretch of text.
            copied = after;
        }
    }
    out.append(text.substr(copied));
    return out;
}

// The longest beginning of `text` of at most `limit` bytes that splits no character.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    // text[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
    // lies inside a character: "a€" with limit 2 is cut back to "a".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

}  // namespace

std::string Redact(std::string_view text, const std::optional<std::string>& name) {
    std::string out = RedactHomeFolders(text);
    if (!name) return out;
    const std::string_view trimmed = Text::Trim(*name);
    // A name of one or two characters would also hit ordinary short folder names.
    if (Text::Utf16Length(trimmed) < 3) return out;
    return RedactName(out, trimmed);
}

std::string Truncate(std::string_view text, std::size_t budget) {
    if (text.size() <= budget) return std::string(text);
    static constexpr std::string_view suffix = "\n[truncated by uploader]";
    // The suffix takes 24 bytes, so a budget of 100 leaves 76 for the text. With a budget of 24 or
    // less the target is 0 and the suffix is returned alone.
    const std::size_t target = budget > suffix.size() ? budget - suffix.size() : 0;

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t nl = text.find('\n', start);
        // Each line keeps its newline, so the line sizes add up to text.size() and `total` stays
        // exact as lines are dropped.
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    std::vector<bool> kept(lines.size(), true);
    std::size_t total = text.size();

    // What follows the first "-- Last " line (the log tail) goes first, nearest to it first.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("-- Last ")) continue;
        // The heading itself stays, and dropping stops as soon as the rest fits, so the end of the
        // log tail survives longest.
        for (std::size_t j = i + 1; j < lines.size() && total > target; ++j) {
            kept[j] = false;
            total -= lines[j].size();
        }
        break;
    }
    // Then stack-frame lines, from the end.
    for (std::size_t i = lines.size(); i-- > 0 && total > target;) {
        // A frame already dropped with the log tail must not be subtracted from `total` a second
        // time.
        if (kept[i] && lines[i].starts_with("\tat ")) {
            kept[i] = false;
            total -= lines[i].size();
        }
    }

    std::string out;
    out.reserve(std::min(total, target) + suffix.size());
    // When the kept lines are still too long, they are added until the target is reached and the
    // last one is cut at a character boundary.
    for (std::size_t i = 0; i < lines.size() && out.size() < target; ++i) {
        if (kept[i]) out.append(lines[i]);
    }
    out.resize(CutAtCharacter(out, target).size());
    out.append(suffix);
    return out;
}

std::string ExitText(std::int32_t code, const std::vector<std::string>& lines) {
    // Eight digits and the terminating zero. The cast to unsigned makes a code of -1 print as
    // FFFFFFFF.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    const std::string header = "Process exited with code " + Text::Format(std::int64_t{code}) + " (0x" + hex +
                               ") without a crash report\n\n";

    std::size_t first = lines.size() > 200 ? lines.size() - 200 : 0;
    std::size_t total = 0;
    for (std::size_t i = first; i < lines.size(); ++i)
        total += lines[i].size() + 1;
    // 64 bytes below TextBudget. The drop note adds 36 bytes, so header, lines and note come to at
    // most 262,116 of the 262,144 allowed.
    const std::size_t limit = 262'080 - header.size();
    bool dropped = false;
    // Drops whole lines, oldest first. If even the last line exceeds the limit it goes too,
    // leaving the header and the note.
    while (total > limit && first < lines.size()) {
        total -= lines[first++].size() + 1;
        dropped = true;
    }

    std::string out = header;
    out.reserve(header.size() + total + 40);
    if (dropped) out += "[earlier lines dropped by uploader]\n";
    for (std::size_t i = first; i < lines.size(); ++i) {
        out += lines[i];
        out += '\n';
    }
    return out;
}

bool ValidFileName(const std::optional<std::string>& name) {
    if (!name || name->empty() || name->size() > 96) return false;
    for (const char c : *name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string BuildPayload(std::string_view kind, std::string_view text,
                         const std::optional<std::string>& fileName,
                         const std::optional<std::string>& fileSha256,
                         const std::optional<std::string>& player, std::optional<std::int32_t> exitCode) {
    boost::json::object payload;
    payload["schema"] = 1;
    payload["source"] = "launcher";
    payload["kind"] = kind;
    // An absent optional value leaves its member out instead of writing null.
    if (fileName) payload["fileName"] = *fileName;
    if (fileSha256) payload["fileSha256"] = *fileSha256;
    // The hash must cover exactly the UTF-8 that the intake receives.
    const std::string valid = Text::ToValidUtf8(text);
    payload["sha256"] = Hasher::Of(Hasher::Kind::Sha256, valid);
    if (player) payload["player"] = *player;
    if (exitCode) payload["exitCode"] = *exitCode;
    payload["launcherVersion"] = Settings::LauncherVersion();
    payload["os"] = OsDescription();
    payload["text"] = valid;
    return JsonTree::Write(payload, JsonTree::Escaping::Minimal);
}

CrashOutcome ParseOutcome(int status, const std::optional<std::string>& body) {
    std::optional<boost::json::value> parsed;
    if (body) parsed = JsonTree::Parse(*body);
    // With no body, bad JSON or a value that is not an object, `reply` is null and the member
    // tests give false, so the status alone decides.
    const boost::json::object* reply = parsed ? parsed->if_object() : nullptr;
    auto isTrue = [&](std::string_view key) {
        const boost::json::value* member = reply ? reply->if_contains(key) : nullptr;
        return member && member->is_bool() && member->get_bool();
    };

    // Tested before the status: a 200 reply whose body says "rejected": true is a refusal, not a
    // success.
    if (isTrue("rejected")) return {CrashResult::Rejected, std::nullopt, false, std::nullopt};
    if (status >= 200 && status <= 299) {
        std::optional<std::int64_t> id;
        if (const boost::json::value* member = reply ? reply->if_contains("id") : nullptr;
            member && member->is_number()) {
            // A number not held as a 64-bit integer, such as 7.5, gives id 0; a string such as "7"
            // gives no id.
            id = member->is_int64() ? member->get_int64() : 0;
        }
        return {CrashResult::Sent, id, isTrue("duplicate"), std::nullopt};
    }
    // These refusals are final. Other statuses outside 200–299, such as 429 or 500, fall through
    // to Retry with the status as the reason.
    if (status == 400 || status == 413 || status == 422)
        return {CrashResult::Rejected, std::nullopt, false, std::nullopt};
    return {CrashResult::Retry, std::nullopt, false, "HTTP " + Text::Format(std::int64_t{status})};
}

const std::string& OsDescription() {
    // Built once, on the first call; C++ makes that initialisation safe between threads, and the
    // returned reference stays valid while the program runs.
    static const std::string description = [] {
        struct utsname info {};
        if (::uname(&info) != 0) return std::string("Linux (unknown)");
        return std::string(info.sysname) + " " + info.release + " " + info.version + " (" +
               Content::LocalArchitecture() + ")";
    }();
    return description;
}

}  // namespace brenmark::CrashReports
