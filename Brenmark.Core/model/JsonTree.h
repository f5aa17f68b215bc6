#pragma once
// Ad-hoc JSON documents kept as Boost.JSON trees: parsing with the context's limits and compact
// writing with a choice of string escaping. Object members keep their order.
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenmark::JsonTree {

enum class Escaping {
    // As the serializer context writes: everything outside ASCII and the HTML-sensitive characters
    // as \u escapes.
    Default,
    // Only the quotation mark, the reverse solidus and control characters; other text as plain UTF-8.
    Minimal,
};

enum class Numbers {
    // Numbers are values: 64-bit integers, or doubles (correctly rounded; beyond range, infinite or 0).
    Values,
    // For documents that are written back: a number that is not a 64-bit integer in its plain
    // spelling (a fraction, an exponent, -0, one beyond 64 bits) keeps its source text. Readers see
    // it as no number at all; Write writes it as it was read.
    AsWritten,
};

// Strict JSON (no comments, no trailing commas), depth at most 64, after a leading UTF-8 byte-order
// mark if there is one; none when the text is not JSON.
std::optional<boost::json::value> Parse(std::string_view text, Numbers numbers = Numbers::Values);
// The same parse; a text that is not JSON throws JsonError with the parser's description.
boost::json::value Read(std::string_view text);

// Compact text of `value`, always valid JSON. Invalid UTF-8 inside strings is written as U+FFFD; a
// number kept as written is written as it was read; a double that is not finite is written as null.
std::string Write(const boost::json::value& value, Escaping escaping);
void AppendString(std::string& out, std::string_view text, Escaping escaping);

// The member as a 64-bit integer: 0 when it is missing, not a number, or not a whole number that fits.
std::int64_t Int64Or0(const boost::json::object& object, std::string_view key);

}  // namespace brenmark::JsonTree
