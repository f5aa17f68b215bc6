/*
 * Handles text as UTF-8 bytes, independent of the locale. DecodeUtf8 is the core: validation,
 * repair, trimming, the control-character test and the UTF-16 count step through a string by
 * handing it a position, which it moves past one character or one ill-formed piece, so those loops
 * make progress on bad input too. Case-insensitive comparison works bytewise through LowerAscii,
 * and the number, duration and hex conversions stand alone. No state is kept between calls, and
 * trimmed results are views that must not outlive the caller's text.
 */
#include "model/Text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace brenmark::Text {

// `pos` must be below `s.size()`, since the first byte is read unchecked; callers test this before
// each call.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos, bool* invalid) {
    if (invalid) *invalid = false;
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    // The well-formed sequences: the lead byte fixes the length and the range of the second byte,
    // which excludes overlong forms, surrogates and code points above U+10FFFF.
    int extra = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        // E0 9F BF would be U+07FF, which fits in two bytes, so the second byte after E0 starts at
        // A0.
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    }
    // Keeps the payload bits of the lead byte. For E2 82 AC that is 2, which the loop turns into
    // 0x82 and then 0x20AC.
    char32_t cp = extra == 1 ? b0 & 0x1F : extra == 2 ? b0 & 0x0F : b0 & 0x07;
    for (int k = 1; k <= extra; ++k) {
        const std::size_t at = pos + static_cast<std::size_t>(k);
        // Past the end a 0 stands in; it is below `low`, so a truncated sequence takes the same
        // path as a wrong byte.
        const unsigned char b = at < s.size() ? static_cast<unsigned char>(s[at]) : 0;
        if (b < low || b > high) {
            // The sequence breaks off here: its maximal subpart, the bytes before this one,
            // becomes one U+FFFD.
            pos = at;
            if (invalid) *invalid = true;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
        // The narrowed range holds for the second byte only.
        low = 0x80, high = 0xBF;
    }
    // Reached without entering the loop, for a stray continuation byte or a lead byte outside the
    // ranges above.
    if (extra == 0) {
        ++pos;  // a byte that starts no sequence
        if (invalid) *invalid = true;
        return 0xFFFD;
    }
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Does not check `cp`: the caller passes a code point up to U+10FFFF that is no surrogate. U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string ToValidUtf8(std::string_view bytes) {
    std::string out;
    // Only an estimate: one bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII are copied whole.
        const std::size_t ascii = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
                                  bytes.begin();
        out.append(bytes.substr(i, ascii - i));
        i = ascii;
        // The ASCII run may have reached the end, where DecodeUtf8 has no byte to read.
        if (i == bytes.size()) break;
        const std::size_t start = i;
        bool invalid = false;
        const char32_t cp = DecodeUtf8(bytes, i, &invalid);
        if (invalid) {
            AppendUtf8(out, cp);
        } else {
            out.append(bytes.substr(start, i - start));
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        bool invalid = false;
        // The flag decides, not the result, because a genuine U+FFFD in the text is valid.
        DecodeUtf8(bytes, i, &invalid);
        if (invalid) return false;
    }
    return true;
}

bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool IsControl(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool HasControl(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Tests decoded characters because bytes 0x80 to 0x9F also occur inside ordinary ones,
        // such as C3 80 for U+00C0.
        if (IsControl(DecodeUtf8(text, i))) return true;
    }
    return false;
}

std::string_view TrimStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Decodes on a copy, so `i` still marks the start of the first character to keep.
        std::size_t next = i;
        if (!IsWhiteSpace(DecodeUtf8(text, next))) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view TrimEnd(std::string_view text) {
    // Walk forward, remembering where the last non-space character ended.
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!IsWhiteSpace(DecodeUtf8(text, i))) end = i;
    }
    return text.substr(0, end);
}

std::string_view Trim(std::string_view text) {
    return TrimEnd(TrimStart(text));
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        // Compares addresses, not contents, so repeated or empty parts keep their separators: "a",
        // "", "b" with "," give "a,,b".
        if (&part != &parts.front()) out += separator;
        out += part;
    }
    return out;
}

std::string_view TrimChar(std::string_view text, char c) {
    const std::size_t first = text.find_first_not_of(c);
    // Empty text or nothing but `c`; returning here keeps npos out of the arithmetic below.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(c) - first + 1);
}

bool IsBlank(std::string_view text) {
    return Trim(text).empty();
}

std::size_t Utf16Length(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();)
        n += DecodeUtf8(text, i) >= 0x10000 ? 2 : 1;
    return n;
}

static char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    // Folding ASCII case never changes the length, so differing sizes settle it.
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // the common case of hashes and names, at memcmp speed
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreAsciiCase(std::string_view text, std::string_view suffix) {
    // The size test must come first, or the subtraction would wrap around.
    return text.size() >= suffix.size() &&
           EqualsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string Format(std::int64_t value) {
    // The longest value, the minimum with its sign, takes 20 characters; to_chars adds no
    // terminator.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, end);
}

std::string Format(double value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, end);
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be the number: "12a", " 5", "+5", empty text and out-of-range values
    // give nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string FormatDuration(std::chrono::nanoseconds value) {
    // Division truncates towards zero, so -50 ns prints without a sign. It also leaves room to
    // negate even the smallest count.
    std::int64_t ticks = value.count() / 100;
    const bool negative = ticks < 0;
    if (negative) ticks = -ticks;
    constexpr std::int64_t perSecond = 10'000'000;
    const std::int64_t fraction = ticks % perSecond;
    std::int64_t seconds = ticks / perSecond;
    const std::int64_t days = seconds / 86400;
    seconds %= 86400;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%s", negative ? "-" : "");
    // `n` tracks the write position; 90061 seconds gives "1.01:01:01".
    if (days) n += std::snprintf(buf + n, sizeof buf - n, "%lld.", static_cast<long long>(days));
    n +=
        std::snprintf(buf + n, sizeof buf - n, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    // Padded to seven digits to keep the place value: 5000 ticks, half a millisecond, print as
    // ".0005000".
    if (fraction) std::snprintf(buf + n, sizeof buf - n, ".%07lld", static_cast<long long>(fraction));
    return buf;
}

std::string ToHex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(size * 2, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: 0xA3 becomes "a3".
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0xF];
    }
    return out;
}

}  // namespace brenmark::Text
