#pragma once
#include <string>
#include <string_view>

namespace brenmark::Url {

// Resolves a reference against an absolute http(s) base by the URI rules: a base that ends in "/"
// gets the path appended, otherwise its last segment is replaced. Throws std::invalid_argument
// when the base is not an absolute http(s) address or the result is not one.
std::string Resolve(std::string_view base, std::string_view reference);

}  // namespace brenmark::Url
