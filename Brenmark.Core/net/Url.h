#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace brenmark::Url {

// Resolves a reference against an absolute http(s) base by the URI rules: a base that ends in "/"
// gets the path appended, otherwise its last segment is replaced. Throws std::invalid_argument
// when the base is not an absolute http(s) address or the result is not one.
std::string Resolve(std::string_view base, std::string_view reference);

// The scheme in lower case when the text parses as an absolute address ("scheme://..."); none otherwise.
std::optional<std::string> SchemeOf(std::string_view url);

// The path part of an absolute address ("/" when it has none), without host, query or fragment.
// Throws std::invalid_argument when the text is not an absolute address.
std::string PathOf(std::string_view url);

}  // namespace brenmark::Url
