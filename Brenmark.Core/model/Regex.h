#pragma once
// A compiled PCRE2 pattern, case-sensitive, with Unicode classes (\s is any Unicode white space)
// and line feed as the only line end.
#include <pcre2.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace brenmark {

class Regex {
  public:
    // `options`: PCRE2 compile options beyond UTF and UCP, such as PCRE2_MULTILINE. Throws
    // std::logic_error for a bad pattern.
    Regex(std::string_view pattern, std::uint32_t options);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Group `group` of the first match in valid UTF-8 text; none without a match. Shared read-only
    // by every thread.
    std::optional<std::string_view> Find(std::string_view text, std::uint32_t group = 0) const;

  private:
    pcre2_code* code_ = nullptr;
};

}  // namespace brenmark
