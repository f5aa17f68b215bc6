#include "model/JsonTree.h"

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#include "model/JsonCtx.h"

namespace brenmark::JsonTree {

namespace {

boost::json::parse_options Options() {
    boost::json::parse_options options;
    options.max_depth = 64;
    return options;
}

}  // namespace

std::optional<boost::json::value> Parse(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text, ec, {}, Options());
    if (ec) return std::nullopt;
    return value;
}

boost::json::value Read(std::string_view text) {
    boost::json::parser parser({}, Options());
    boost::system::error_code ec;
    const std::size_t consumed = parser.write(text.data(), text.size(), ec);
    if (ec) throw JsonError(ec.message() + " at byte " + std::to_string(consumed));
    return parser.release();
}

void AppendString(std::string& out, std::string_view text, Escaping escaping) {
    json_detail::AppendEscaped(out, text, escaping == Escaping::Minimal);
}

namespace {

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
        case boost::json::kind::string:
            AppendString(out, value.get_string(), escaping);
            break;
        default:  // numbers, booleans and null have one spelling whatever the escaping
            out += boost::json::serialize(value);
    }
}

}  // namespace

std::string Write(const boost::json::value& value, Escaping escaping) {
    std::string out;
    AppendValue(out, value, escaping);
    return out;
}

std::int64_t Int64Or0(const boost::json::object& object, std::string_view key) {
    const boost::json::value* member = object.if_contains(key);
    return member && member->is_int64() ? member->get_int64() : 0;
}

}  // namespace brenmark::JsonTree
