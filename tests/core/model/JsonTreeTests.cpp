#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "model/JsonTree.h"

namespace brenmark {
namespace {

TEST(JsonTree, WritesMembersInOrderWithEitherEscaping) {
    const auto value = JsonTree::Parse(R"({"z":1,"a":[true,null,-2,1.5,"é<'>&"],"m":{"\u0001":"\"\\"}})");
    ASSERT_TRUE(value);
    EXPECT_EQ(
        JsonTree::Write(*value, JsonTree::Escaping::Default),
        R"({"z":1,"a":[true,null,-2,1.5E0,"\u00E9\u003C\u0027\u003E\u0026"],"m":{"\u0001":"\u0022\\"}})");
    EXPECT_EQ(JsonTree::Write(*value, JsonTree::Escaping::Minimal),
              R"({"z":1,"a":[true,null,-2,1.5E0,"é<'>&"],"m":{"\u0001":"\"\\"}})");

    std::string out;
    JsonTree::AppendString(out, "\t\n\r\b\f\x7F\xC2\x85 ж😀 \xFF", JsonTree::Escaping::Minimal);
    EXPECT_EQ(out, "\"\\t\\n\\r\\b\\f\\u007F\\u0085 ж😀 \xEF\xBF\xBD\"");
    EXPECT_NO_THROW(boost::json::parse(out));
}

TEST(JsonTree, ParseIsStrictAndIntegersAreWhole) {
    for (const char* bad : {"{\"a\":1,}", "// c\n{}", "{\"a\":\"\xFF\"}", "", "{"}) {
        EXPECT_FALSE(JsonTree::Parse(bad)) << bad;
    }
    std::string deep(64, '[');
    deep += std::string(64, ']');
    EXPECT_TRUE(JsonTree::Parse(deep));
    EXPECT_FALSE(JsonTree::Parse("[" + deep + "]"));

    const auto object =
        JsonTree::Parse(R"({"a":7,"b":7.0,"c":"7","d":18446744073709551615,"e":-9223372036854775808})");
    ASSERT_TRUE(object);
    const auto& o = object->as_object();
    EXPECT_EQ(JsonTree::Int64Or0(o, "a"), 7);
    EXPECT_EQ(JsonTree::Int64Or0(o, "b"), 0);
    EXPECT_EQ(JsonTree::Int64Or0(o, "c"), 0);
    EXPECT_EQ(JsonTree::Int64Or0(o, "d"), 0);
    EXPECT_EQ(JsonTree::Int64Or0(o, "e"), INT64_MIN);
    EXPECT_EQ(JsonTree::Int64Or0(o, "missing"), 0);
}

}  // namespace
}  // namespace brenmark
