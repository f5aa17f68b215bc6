/*
 * Checks the untyped JSON tree: parsing text into Boost.JSON values, looking up integers and
 * writing the values back. Each test parses or builds a value and compares the written text, often
 * passing it to Boost's own parser to prove it is valid JSON. Numbers are covered in two modes,
 * converted to values or kept as written, because the mode decides both what lookups see and what
 * is written.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <limits>

#include "model/JsonTree.h"

namespace brenmark {
namespace {

TEST(JsonTree, WritesMembersInOrderWithEitherEscaping) {
    const auto value = JsonTree::Parse(R"({"z":1,"a":[true,null,-2,1.5,"é<'>&"],"m":{"\u0001":"\"\\"}})");
    ASSERT_TRUE(value);
    EXPECT_EQ(JsonTree::Write(*value, JsonTree::Escaping::Default),
              R"({"z":1,"a":[true,null,-2,1.5,"\u00E9\u003C\u0027\u003E\u0026"],"m":{"\u0001":"\u0022\\"}})");
    EXPECT_EQ(JsonTree::Write(*value, JsonTree::Escaping::Minimal),
              R"({"z":1,"a":[true,null,-2,1.5,"é<'>&"],"m":{"\u0001":"\"\\"}})");

    std::string out;
    // Even Minimal escapes DEL and U+0085, and replaces the invalid byte FF with U+FFFD.
    JsonTree::AppendString(out, "\t\n\r\b\f\x7F\xC2\x85 ж😀 \xFF", JsonTree::Escaping::Minimal);
    EXPECT_EQ(out, "\"\\t\\n\\r\\b\\f\\u007F\\u0085 ж😀 \xEF\xBF\xBD\"");
    EXPECT_NO_THROW(boost::json::parse(out));
}

TEST(JsonTree, NumbersKeptAsWrittenGoBackUnchanged) {
    // Most of these would change if converted: 2.50 would lose its zero, 1e400 is too large for a
    // double, and 18446744073709551616 is one past the unsigned 64-bit range.
    const std::string text =
        R"({"big":1e400,"nan":0e400,"half":1.5,"trail":2.50,"neg":-0,"exp":1E2,"tiny":-1e-400,)"
        R"("u":18446744073709551616,"int":-12,"list":[0.1,-3.25e+5,{"deep":7E-1}]})";
    const auto value = JsonTree::Parse(text, JsonTree::Numbers::AsWritten);
    ASSERT_TRUE(value);
    for (const auto escaping : {JsonTree::Escaping::Default, JsonTree::Escaping::Minimal}) {
        EXPECT_EQ(JsonTree::Write(*value, escaping), text);
    }
    // To readers only the plain 64-bit integers are numbers.
    const auto& o = value->as_object();
    EXPECT_EQ(JsonTree::Int64Or0(o, "int"), -12);
    for (const char* key : {"big", "half", "neg", "exp", "u"}) {
        EXPECT_FALSE(o.at(key).is_number()) << key;
        EXPECT_EQ(JsonTree::Int64Or0(o, key), 0) << key;
    }
}

TEST(JsonTree, WrittenNumbersAreAlwaysJson) {
    // Parsed as values, numbers are correctly rounded; beyond range they are infinite or zero.
    const auto value =
        JsonTree::Parse(R"([1.5,2.0,1e400,-1e400,0e400,1e-400,0.1,123456789012345678901234,-0])");
    ASSERT_TRUE(value);
    const auto& a = value->as_array();
    EXPECT_EQ(a[2].as_double(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(a[4].as_double(), 0.0);
    EXPECT_EQ(a[6].as_double(), 0.1);
    const std::string written = JsonTree::Write(*value, JsonTree::Escaping::Default);
    // Infinite values become null, a whole double keeps its .0, and -0 is read as the integer 0.
    EXPECT_EQ(written, "[1.5,2.0,null,null,0.0,0.0,0.1,1.2345678901234569e+23,0]");
    EXPECT_NO_THROW(boost::json::parse(written));

    // Numbers made by code: no JSON text for infinity and NaN, so null.
    const boost::json::value made = {std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::infinity(), 1e300, -2.0,
                                     std::uint64_t{18446744073709551615u}};
    EXPECT_EQ(JsonTree::Write(made, JsonTree::Escaping::Minimal),
              "[null,null,1e+300,-2.0,18446744073709551615]");
    // A string that merely looks like a kept number stays a string unless it is one.
    EXPECT_EQ(JsonTree::Write(boost::json::value(std::string("\xFF") + "1x"), JsonTree::Escaping::Default),
              R"("\uFFFD1x")");
}

TEST(JsonTree, ParseIsStrictAndIntegersAreWhole) {
    for (const char* bad : {"{\"a\":1,}", "// c\n{}", "{\"a\":\"\xFF\"}", "", "{"}) {
        EXPECT_FALSE(JsonTree::Parse(bad)) << bad;
    }
    // A leading byte-order mark is skipped, nowhere else.
    EXPECT_EQ(JsonTree::Parse("\xEF\xBB\xBF{\"a\":1}"), boost::json::parse(R"({"a":1})"));
    EXPECT_EQ(JsonTree::Read("\xEF\xBB\xBF[]"), boost::json::array());
    for (const char* bad : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF{}", " \xEF\xBB\xBF{}", "\xEF\xBB{}"}) {
        EXPECT_FALSE(JsonTree::Parse(bad)) << bad;
    }
    // Exactly 64 nested lists are accepted; wrapping them in one more makes 65 and fails.
    std::string deep(64, '[');
    deep += std::string(64, ']');
    EXPECT_TRUE(JsonTree::Parse(deep));
    EXPECT_FALSE(JsonTree::Parse("[" + deep + "]"));

    const auto object =
        JsonTree::Parse(R"({"a":7,"b":7.0,"c":"7","d":18446744073709551615,"e":-9223372036854775808})");
    ASSERT_TRUE(object);
    const auto& o = object->as_object();
    EXPECT_EQ(JsonTree::Int64Or0(o, "a"), 7);
    // 7.0 is whole but held as a double, so it counts as no integer. 18446744073709551615 does not
    // fit a signed 64-bit value and gives 0 as well.
    EXPECT_EQ(JsonTree::Int64Or0(o, "b"), 0);
    EXPECT_EQ(JsonTree::Int64Or0(o, "c"), 0);
    EXPECT_EQ(JsonTree::Int64Or0(o, "d"), 0);
    EXPECT_EQ(JsonTree::Int64Or0(o, "e"), INT64_MIN);
    // A missing key and a stored 0 give the same result, so callers cannot tell them apart.
    EXPECT_EQ(JsonTree::Int64Or0(o, "missing"), 0);
}

}  // namespace
}  // namespace brenmark
