#pragma once
// The mod descriptor's patterns as regular expressions: the reference that the reader's own scan
// must agree with (same first match, same value).
#include <optional>
#include <string_view>

#include "model/Regex.h"

namespace brenmark::test {

inline std::optional<std::string_view> PatternId(std::string_view text) {
    static const Regex regex(R"(^\s*id\s*=\s*["']([^"'\r\n]*)["'])", PCRE2_MULTILINE);
    return regex.Find(text, 1);
}

inline std::optional<std::string_view> PatternCapabilities(std::string_view text) {
    static const Regex regex(R"(^\s*capabilities\s*=\s*\[([^\]]*)\])", PCRE2_MULTILINE);
    return regex.Find(text, 1);
}

}  // namespace brenmark::test
