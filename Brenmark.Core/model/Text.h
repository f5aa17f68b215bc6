#pragma once
// Small culture-invariant text helpers shared by the whole core.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmark::Text {

// Decodes one UTF-8 sequence at `pos`; advances `pos`. An ill-formed sequence decodes as U+FFFD
// and `pos` passes its maximal subpart (the longest start of a well-formed sequence, at least one
// byte), as Unicode recommends; `invalid`, when given, tells it from a real U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos, bool* invalid = nullptr);
void AppendUtf8(std::string& out, char32_t cp);
// The bytes as UTF-8 with each maximal ill-formed subsequence replaced by one U+FFFD.
std::string ToValidUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// Unicode white space as the platform's trim knows it (Zs, Zl, Zp, tab..carriage return, U+0085).
bool IsWhiteSpace(char32_t cp);
// Control characters: U+0000..U+001F and U+007F..U+009F.
bool IsControl(char32_t cp);
bool HasControl(std::string_view text);

std::string_view Trim(std::string_view text);
std::string_view TrimStart(std::string_view text);
std::string_view TrimEnd(std::string_view text);
// The parts with `separator` between each two.
std::string Join(const std::vector<std::string>& parts, std::string_view separator);
// Without every leading and trailing `c`.
std::string_view TrimChar(std::string_view text, char c);
// True when the text is empty or only white space.
bool IsBlank(std::string_view text);

// Length in UTF-16 code units, the unit in which the launcher's limits are counted.
std::size_t Utf16Length(std::string_view text);

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreAsciiCase(std::string_view text, std::string_view suffix);
std::string ToLowerAscii(std::string_view text);
bool Contains(std::string_view text, std::string_view part);

// Invariant decimal formatting.
std::string Format(std::int64_t value);
std::string Format(double value);  // shortest round-trip form, '.' as decimal point
std::optional<std::int64_t> ParseInt64(std::string_view text);
// "[-][d.]hh:mm:ss[.fffffff]", in 100-nanosecond digits.
std::string FormatDuration(std::chrono::nanoseconds value);

std::string ToHex(const unsigned char* data, std::size_t size);  // lower case

}  // namespace brenmark::Text
