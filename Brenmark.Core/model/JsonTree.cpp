#include "model/JsonTree.h"

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#include "model/JsonCtx.h"
#include "model/Text.h"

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
    if (escaping == Escaping::Default) {
        json_detail::AppendEscaped(out, text);
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t start = i;
            const char32_t cp = Text::DecodeUtf8(text, i);
            if (cp == 0xFFFD && i - start == 1) {
                Text::AppendUtf8(out, cp);  // a byte that starts no UTF-8 sequence
            } else if (Text::IsControl(cp)) {
                out += "\\u00";
                out += hex[cp >> 4];
                out += hex[cp & 0xF];
            } else {
                out.append(text.substr(start, i - start));
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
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
