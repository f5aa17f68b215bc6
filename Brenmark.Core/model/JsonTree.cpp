/*
 * Turns JSON text into a Boost.JSON value tree and writes such trees back as text. On the way in,
 * a push parser calls a handler that builds the tree bottom-up on a value stack, which is released
 * only once the whole text has been accepted. Numbers become plain values or, on request, strings
 * holding a mark byte and their source text. The writer walks the tree recursively and puts such
 * marked strings out as bare numbers again, so a spelling the parsed value would lose survives a
 * round trip. One entry point reports bad input as an empty result, the other as an exception.
 */
#include "model/JsonTree.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <limits>

#include "model/FileIo.h"
#include "model/JsonCtx.h"
#include "model/Text.h"

namespace brenmark::JsonTree {

namespace {

// Marks a number kept as its source text. No parsed string can start with it (the parser refuses
// invalid UTF-8), and the writer checks the rest against the number grammar before it trusts it.
constexpr std::string_view kAsWritten = "\xFF";

// Builds the tree as Boost.JSON's own parser does, except for numbers.
class Handler {
  public:
    // The parser reads these four limits from its handler and reports an error when a document
    // exceeds one. Taking them from the Boost.JSON containers means nothing reaches the stack that
    // its container could not hold.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    explicit Handler(Numbers numbers) : numbers_(numbers) {}

    // Public because `ParseWhole` resets it before the first event and takes the finished tree
    // from it afterwards.
    boost::json::value_stack Stack;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) { return true; }
    bool on_object_end(std::size_t n, boost::system::error_code&) {
        // The `n` keys and values already on top of the stack are replaced by one object. Of
        // members with equal keys, the last one stays.
        Stack.push_object(n);
        return true;
    }
    bool on_array_begin(boost::system::error_code&) { return true; }
    bool on_array_end(std::size_t n, boost::system::error_code&) {
        Stack.push_array(n);
        return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        // Pieces gather on the stack until `push_key` or `push_string` adds the last one and
        // closes the text.
        Stack.push_chars(s);
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        Stack.push_key(s);
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        Stack.push_chars(s);
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        Stack.push_string(s);
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t v, boost::json::string_view s, boost::system::error_code&) {
        const std::string_view text = Complete(s);
        // Only a spelling that the value would not reproduce is kept as text: 42 stays an int64
        // even with `Numbers::AsWritten`, while -0 would come back as 0 and is therefore marked.
        if (numbers_ == Numbers::AsWritten && text != Text::Format(v)) {
            KeepAsWritten(text);
        } else {
            Stack.push_int64(v);
        }
        // Cleared only now, because `text` may be a view into `number_`.
        number_.clear();
        return true;
    }
    // Reached for whole numbers too large for an int64, such as 9223372036854775808. With
    // `Numbers::AsWritten` they are kept as text without comparing spellings.
    bool on_uint64(std::uint64_t v, boost::json::string_view s, boost::system::error_code&) {
        const std::string_view text = Complete(s);
        if (numbers_ == Numbers::AsWritten) {
            KeepAsWritten(text);
        } else {
            Stack.push_uint64(v);
        }
        number_.clear();
        return true;
    }
    bool on_double(double v, boost::json::string_view s, boost::system::error_code&) {
        const std::string_view text = Complete(s);
        if (numbers_ == Numbers::AsWritten) {
            KeepAsWritten(text);
        } else {
            // The parser's own conversion is not always correctly rounded and turns 0e400 into NaN;
            // beyond a double's range its infinity or zero stands.
            double exact = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), exact);
            Stack.push_double(ec == std::errc() && end == text.data() + text.size() ? exact : v);
        }
        number_.clear();
        return true;
    }
    bool on_bool(bool b, boost::system::error_code&) {
        Stack.push_bool(b);
        return true;
    }
    bool on_null(boost::system::error_code&) {
        Stack.push_null();
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

  private:
    // A number arrives in parts when it spans two pieces of input; the last part completes it.
    std::string_view Complete(boost::json::string_view last) {
        // An empty buffer means the number came in one piece, so the parser's own text is used
        // without a copy. The returned view lasts only until `number_` changes or the event ends.
        if (number_.empty()) return {last.data(), last.size()};
        number_.append(last.data(), last.size());
        return number_;
    }
    void KeepAsWritten(std::string_view text) {
        std::string marked(kAsWritten);
        marked += text;
        Stack.push_string(marked);
    }

    Numbers numbers_;
    // Must be empty between numbers, or `Complete` would put leftover digits in front of the next
    // one.
    std::string number_;
};

// Nesting beyond 64 levels is a parse error, the same depth the record reader documents. The other
// options keep their defaults, so comments and trailing commas are refused.
boost::json::parse_options Options() {
    boost::json::parse_options options;
    options.max_depth = 64;
    return options;
}

// The whole text as one document; `error` and the bytes consumed tell why it is not JSON.
std::optional<boost::json::value> ParseWhole(std::string_view text, Numbers numbers,
                                             boost::system::error_code& error, std::size_t& consumed) {
    // Some servers and editors put a UTF-8 byte-order mark before the document.
    const std::string_view document = FileIo::StripBom(text);
    // Arguments after the options go to the `Handler` constructor.
    boost::json::basic_parser<Handler> parser(Options(), numbers);
    parser.handler().Stack.reset();
    // `false` says no more input follows, so an empty or cut-off text is an error instead of a
    // pause.
    consumed = parser.write_some(false, document.data(), document.size(), error);
    // Counts the skipped mark too, so positions refer to the caller's text: an error 10 bytes into
    // the document after a 3-byte mark is reported as 13.
    consumed += text.size() - document.size();
    if (error) return std::nullopt;
    // `write_some` stops without an error after one complete value and its trailing white space;
    // in `[1] 2` the left-over 2 makes the text invalid here.
    if (consumed < text.size()) {
        error = boost::json::error::extra_data;
        return std::nullopt;
    }
    return parser.handler().Stack.release();
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < s.size() && s[i] == '-') ++i;
    if (i < s.size() && s[i] == '0') {
        // Nothing but a fraction or exponent may follow a leading zero, so 01 stops at index 1 and
        // fails the final length test.
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

// A literal beyond a double's range, such as 1e400, is read as infinity with `Numbers::Values` and
// therefore written as null.
void AppendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";  // JSON has no spelling for them
        return;
    }
    const std::string text = Text::Format(value);
    out += text;
    // Keep it a fraction for readers that tell whole numbers from others: 2.0, not 2.
    if (text.find_first_of(".e") == std::string::npos) out += ".0";
}

}  // namespace

// An empty result means the text is not valid JSON; the document `null` gives a value of kind null
// instead.
std::optional<boost::json::value> Parse(std::string_view text, Numbers numbers) {
    boost::system::error_code ec;
    std::size_t consumed = 0;
    return ParseWhole(text, numbers, ec, consumed);
}

boost::json::value Read(std::string_view text) {
    boost::system::error_code ec;
    std::size_t consumed = 0;
    std::optional<boost::json::value> value = ParseWhole(text, Numbers::Values, ec, consumed);
    if (!value) throw JsonError(ec.message() + " at byte " + std::to_string(consumed));
    return std::move(*value);
}

void AppendString(std::string& out, std::string_view text, Escaping escaping) {
    json_detail::AppendEscaped(out, text, escaping == Escaping::Minimal);
}

namespace {

// Writes without any white space and calls itself once per nesting level, so the depth of the tree
// is the depth of the recursion.
void AppendValue(std::string& out, const boost::json::value& value, Escaping escaping) {
    switch (value.kind()) {
        case boost::json::kind::object: {
            out += '{';
            bool first = true;
            for (const auto& member : value.get_object()) {
                if (!first) out += ',';
                first = false;
                AppendString(out, member.key(), escaping);
                out += ':';
                AppendValue(out, member.value(), escaping);
            }
            out += '}';
            break;
        }
        case boost::json::kind::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value.get_array()) {
                if (!first) out += ',';
                first = false;
                AppendValue(out, element, escaping);
            }
            out += ']';
            break;
        }
        case boost::json::kind::string: {
            const std::string_view text = value.get_string();
            // Both tests are needed: a string that has the mark but no valid number after it, even
            // nothing at all, is written as an ordinary quoted string and cannot break the
            // output's syntax.
            if (text.starts_with(kAsWritten) && IsJsonNumber(text.substr(kAsWritten.size()))) {
                out += text.substr(kAsWritten.size());
            } else {
                AppendString(out, text, escaping);
            }
            break;
        }
        case boost::json::kind::int64:
            out += Text::Format(value.get_int64());
            break;
        case boost::json::kind::uint64:
            out += std::to_string(value.get_uint64());
            break;
        case boost::json::kind::double_:
            AppendDouble(out, value.get_double());
            break;
        case boost::json::kind::bool_:
            out += value.get_bool() ? "true" : "false";
            break;
        case boost::json::kind::null:
            out += "null";
            break;
    }
}

}  // namespace

std::string Write(const boost::json::value& value, Escaping escaping) {
    std::string out;
    AppendValue(out, value, escaping);
    return out;
}

// Gives 0 for a missing member and for one of another kind, so callers cannot tell these from a
// real 0. No conversion takes place: 5.0, the string "5" and a number above the int64 range all
// give 0.
std::int64_t Int64Or0(const boost::json::object& object, std::string_view key) {
    const boost::json::value* member = object.if_contains(key);
    return member && member->is_int64() ? member->get_int64() : 0;
}

}  // namespace brenmark::JsonTree
