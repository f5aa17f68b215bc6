/*
 * Turns ISO 8601 text into an instant plus an offset, and back. Parse walks the text from left to
 * right with one position, reads fixed-width numbers through Digits and refuses the whole text at
 * the first departure from the form. When no offset is written, LocalOffset asks the C library for
 * the machine's own. Utc holds the instant and ToString adds the offset again, so the written
 * wall-clock time comes back.
 */
#include "model/DateTimeOffset.h"

#include <cstdio>
#include <ctime>

namespace brenmark {

namespace {

// Needs exactly `count` digits at `pos`; a sign or a space is refused, and `out` keeps its value
// on failure.
bool Digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Offset of local time from UTC, in seconds, for a local wall-clock time.
std::optional<long> LocalOffset(int y, int mo, int d, int h, int mi, int sec) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // -1 makes mktime itself decide whether summer time applies at that moment.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && !(y == 1969 && mo == 12 && d == 31)) return std::nullopt;
    return tm.tm_gmtoff;
}

}  // namespace

std::optional<DateTimeOffset> DateTimeOffset::Parse(std::string_view s) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    long micros = 0;
    // The length test stands before s[4] and s[7] are read; Digits checks its own bounds.
    if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
        !Digits(s, 8, 2, d)) {
        return std::nullopt;
    }
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || y < 1) return std::nullopt;
    std::size_t pos = 10;
    bool hasOffset = false;
    int offsetMinutes = 0;
    if (pos < s.size()) {
        if (s[pos] != 'T' || !Digits(s, pos + 1, 2, h) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !Digits(s, pos + 4, 2, mi)) {
            return std::nullopt;
        }
        pos += 6;
        if (pos < s.size() && s[pos] == ':') {
            if (!Digits(s, pos + 1, 2, sec)) return std::nullopt;
            pos += 3;
            if (pos < s.size() && s[pos] == '.') {
                ++pos;
                std::size_t digits = 0;
                long scale = 100000;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                    // Digits after the sixth are read but dropped: ".5" gives 500000 and
                    // ".1234567" gives 123456 microseconds.
                    if (digits < 6) micros += (s[pos] - '0') * scale, scale /= 10;
                    ++digits, ++pos;
                }
                if (digits == 0 || digits > 16) return std::nullopt;
            }
        }
        if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
        if (pos < s.size()) {
            if (s[pos] == 'Z') {
                hasOffset = true;
                ++pos;
            } else if (s[pos] == '+' || s[pos] == '-') {
                const int sign = s[pos] == '-' ? -1 : 1;
                int oh = 0, om = 0;
                if (!Digits(s, pos + 1, 2, oh)) return std::nullopt;
                pos += 3;
                if (pos < s.size()) {  // ±hh:mm; ±hh alone is allowed too
                    if (s[pos] != ':' || !Digits(s, pos + 1, 2, om) || om > 59) return std::nullopt;
                    pos += 3;
                }
                // "+14:00" passes and "+14:01" does not. The sign then covers hours and minutes
                // together: "-03:30" gives -210.
                if (oh * 60 + om > 14 * 60) return std::nullopt;
                offsetMinutes = sign * (oh * 60 + om);
                hasOffset = true;
            }
            if (pos != s.size()) return std::nullopt;
        }
    }
    if (!hasOffset) {
        const auto local = LocalOffset(y, mo, d, h, mi, sec);
        if (!local) return std::nullopt;
        // The offset is kept in whole minutes: 10800 seconds become 180.
        offsetMinutes = static_cast<int>(*local / 60);
    }
    const auto wall = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + microseconds{micros};
    // A wall-clock time of 10:00 with offset 180 is stored as 07:00 UTC.
    return DateTimeOffset{wall - minutes{offsetMinutes}, offsetMinutes};
}

std::string DateTimeOffset::ToString() const {
    using namespace std::chrono;
    const auto wall = Utc + minutes{OffsetMinutes};
    // floor rounds down before 1970 as well, so the time of day never turns negative.
    const auto day = floor<days>(wall);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> t{wall - day};
    char buf[64];
    // The sign is printed on its own, since -210 / 60 and -210 % 60 would each carry one; the text
    // is "-03:30".
    const int off = OffsetMinutes < 0 ? -OffsetMinutes : OffsetMinutes;
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(t.hours().count()), static_cast<int>(t.minutes().count()),
                          static_cast<int>(t.seconds().count()));
    if (t.subseconds().count() != 0) {
        n += std::snprintf(buf + n, sizeof buf - n, ".%06ld", static_cast<long>(t.subseconds().count()));
    }
    std::snprintf(buf + n, sizeof buf - n, "%c%02d:%02d", OffsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
    return buf;
}

}  // namespace brenmark
