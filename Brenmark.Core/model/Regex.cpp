/*
 * Compiles a pattern once and then runs searches against it. The constructor owns the compiled
 * code until the destructor frees it, while Find allocates its own match data per call, so
 * concurrent searches share nothing they write to.
 */
#include "model/Regex.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace brenmark {

Regex::Regex(std::string_view pattern, std::uint32_t options) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!context) throw std::bad_alloc();
    // Set explicitly because the library's default newline is chosen when PCRE2 is built.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          options | PCRE2_UTF | PCRE2_UCP, &error, &offset, context.get());
    if (!code_) throw std::logic_error("bad pattern: " + std::string(pattern));
}

Regex::~Regex() {
    pcre2_code_free(code_);
}

std::optional<std::string_view> Regex::Find(std::string_view text, std::uint32_t group) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!match) throw std::bad_alloc();
    const int found = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                  match.get(), nullptr);
    // The result is one more than the highest group that matched, or negative on no match or
    // error: a result of 2 means groups 0 and 1, so asking for group 2 gives none.
    if (found <= static_cast<int>(group)) return std::nullopt;
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match.get());
    // A group can be skipped while a later one matched, as group 1 in (a)|(b) on "b".
    if (offsets[2 * group] == PCRE2_UNSET) return std::nullopt;
    // The view points into the caller's text and is valid only as long as that text.
    return text.substr(offsets[2 * group], offsets[2 * group + 1] - offsets[2 * group]);
}

}  // namespace brenmark
