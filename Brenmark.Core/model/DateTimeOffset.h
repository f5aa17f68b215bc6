#pragma once
#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace brenmark {

// An instant together with the UTC offset it was written with. Equality and order compare the
// instant only: 10:00+03:00 equals 07:00Z.
struct DateTimeOffset {
    std::chrono::sys_time<std::chrono::microseconds> Utc{};
    int OffsetMinutes = 0;

    friend bool operator==(const DateTimeOffset& a, const DateTimeOffset& b) { return a.Utc == b.Utc; }
    friend auto operator<=>(const DateTimeOffset& a, const DateTimeOffset& b) { return a.Utc <=> b.Utc; }

    // ISO 8601 extended form: a date alone, or a date, 'T' and hh:mm[:ss[.fraction]] with an
    // optional 'Z', ±hh:mm or ±hh. A value without offset is taken in the machine's local time zone.
    static std::optional<DateTimeOffset> Parse(std::string_view text);
    // "2026-01-02T03:04:05.123456+03:00" (fraction only when present).
    std::string ToString() const;
};

}  // namespace brenmark
