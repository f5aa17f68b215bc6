/*
 * Checks typed JSON reading and writing on small sample records and on the program's own manifest,
 * hash cache and settings types. Compile-time assertions first settle which types the reader and
 * writer accept, then the read tests compare parsed values or expect JsonError. The stream tests
 * feed the same kind of text in pieces, calling Feed repeatedly and Finish once, and hold the
 * outcome against a whole read. The write tests compare exact output text and, where the input
 * allows it, read that text back. Date-time parsing and the readable text form of records are
 * tested at the end, with a fixture that changes the process time zone and puts it back.
 */
#include "model/JsonCtx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "install/ContentManifest.h"
#include "install/HashCache.h"
#include "model/Settings.h"

namespace brenmark {

namespace json_test {

// The defaulted comparison lets the tests compare whole lists, maps and optional children in one
// EXPECT_EQ. A default Inner, with A zero and B absent, is also what a null list element reads as.
struct Inner {
    std::int32_t A = 0;
    std::optional<std::string> B;
    bool operator==(const Inner&) const = default;
};
BRENMARK_RECORD(Inner, (A, B))

// One member of every kind the context knows.
struct Sample {
    std::optional<std::string> Text;
    std::int32_t Count = 0;
    std::int64_t Big = 0;
    bool Flag = false;
    std::optional<DateTimeOffset> When;
    std::optional<Inner> Child;
    std::optional<std::vector<Inner>> Items;
    std::optional<std::unordered_map<std::string, Inner>> Map;
    std::optional<std::string> ReleaseName;
};
BRENMARK_RECORD(Sample, (Text, Count, Big, Flag, When, Child, Items, Map, ReleaseName))
constexpr std::string_view JsonKeyOverride(const Sample*, std::string_view member) {
    // The pointer parameter has no name and serves only to pick the overload by record type. An
    // empty result means no override, so the other members keep their usual key, which is the
    // member name with a small first letter: Count is read from "count".
    return member == "ReleaseName" ? "release_name" : "";
}

// Described to Boost.Describe but left out of the BRENMARK_JSON lines below. The negative
// assertions thus show that a description alone does not make a type readable or writable.
struct Unregistered {
    std::int32_t A = 0;
};
BOOST_DESCRIBE_STRUCT(Unregistered, (), (A))

// Registered, but one member's type is not.
struct HoldsUnregistered {
    std::optional<Unregistered> X;
};
BOOST_DESCRIBE_STRUCT(HoldsUnregistered, (), (X))

struct HoldsDouble {
    // The struct is registered, so its rejection below can only come from the member: double is
    // not a JsonType.
    double X = 0;
};
BOOST_DESCRIBE_STRUCT(HoldsDouble, (), (X))

}  // namespace json_test

// These lines stand outside json_test and name the types with their namespace. Adding Unregistered
// here would break the negative assertions further down.
BRENMARK_JSON(json_test::Inner)
BRENMARK_JSON(json_test::Sample)
BRENMARK_JSON(json_test::HoldsUnregistered)
BRENMARK_JSON(json_test::HoldsDouble)

namespace {

using json_test::Inner;
using json_test::Sample;

// A requires-expression turns false only when the call itself cannot be formed. Read and Write
// must therefore reject a type through constraints in their declarations; an error inside their
// bodies would stop the build instead of making this concept false.
template <class T>
concept Readable = requires(std::string_view s) {
    JsonCtx::Read<T>(s);
};
template <class T>
concept Writable = requires(const T& v) {
    JsonCtx::Write(v);
};

// Only registered types (and containers of them) can be read or written.
static_assert(Readable<Settings> && Writable<Settings>);
static_assert(Readable<Manifest> && Readable<std::vector<RemoteFile>> && Readable<HashCache>);
static_assert(Readable<std::unordered_map<std::string, Known>> && Readable<std::optional<DateTimeOffset>>);
static_assert(!Readable<json_test::Unregistered> && !Writable<json_test::Unregistered>);
// The check has to look through containers: a vector is no more acceptable than its element type.
static_assert(!Readable<std::vector<json_test::Unregistered>> &&
              !Writable<std::vector<json_test::Unregistered>>);
static_assert(!Readable<json_test::HoldsUnregistered> && !Writable<json_test::HoldsUnregistered>);
static_assert(!Readable<json_test::HoldsDouble> && !Writable<json_test::HoldsDouble>);
static_assert(!JsonType<double> && !JsonType<PlanFile> && !JsonType<Plan>);

// A document that is null records a failure here and yields a default Sample, so the caller's
// later checks still run. A JsonError is not caught and ends the calling test.
Sample ReadSample(std::string_view json) {
    auto value = JsonCtx::Read<Sample>(json);
    EXPECT_TRUE(value.has_value()) << json;
    return value.value_or(Sample{});
}

// Builds the expected instant from UTC calendar fields, with an offset of 0 minutes. Comparing it
// with a parsed time works for other offsets too, because equality of DateTimeOffset goes by the
// instant.
DateTimeOffset Utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    using namespace std::chrono;
    return DateTimeOffset{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s}, 0};
}

TEST(JsonCtxRead, EveryKind) {
    // The numbers sit on the limits of their types: the lowest 32-bit value in count, the highest
    // 64-bit value in big and the highest 32-bit value in the child. The map holds two keys that
    // differ only in case, and an empty one.
    const Sample v = ReadSample(
        R"({"text":"a\u0418\n","count":-2147483648,"big":9223372036854775807,"flag":true,)"
        R"("when":"2026-01-02T10:00:00+03:00","child":{"a":2147483647,"b":"x"},"items":[{"a":2},null,{}],)"
        R"("map":{"K":{"a":3},"k":{"a":4},"":{}},"release_name":"r"})");
    EXPECT_EQ(v.Text, "a\xD0\x98\n");
    EXPECT_EQ(v.Count, -2147483648);
    EXPECT_EQ(v.Big, 9223372036854775807);
    EXPECT_TRUE(v.Flag);
    // 10:00 at +03:00 is 07:00 UTC. The two sides carry offsets of 180 and 0 minutes and still
    // compare equal, which is why the offset needs its own check on the next line.
    EXPECT_EQ(v.When, Utc(2026, 1, 2, 7, 0));
    EXPECT_EQ(v.When->OffsetMinutes, 180);
    EXPECT_EQ(v.Child, (Inner{2147483647, "x"}));
    // Both the null element and the empty object become a default Inner, so the list keeps three
    // elements and their positions.
    EXPECT_EQ(v.Items, (std::vector<Inner>{{2, {}}, {}, {}}));
    ASSERT_TRUE(v.Map);
    EXPECT_EQ(v.Map->size(), 3u);
    EXPECT_EQ(v.Map->at("K").A, 3);  // map keys are taken as they are, no case folding
    EXPECT_EQ(v.Map->at("k").A, 4);
    EXPECT_EQ(v.ReleaseName, "r");
}

TEST(JsonCtxRead, MissingKeysKeepDefaultsAndNullMakesAbsent) {
    const Sample empty = ReadSample("{}");
    EXPECT_EQ(empty.Text, std::nullopt);
    EXPECT_EQ(empty.Count, 0);
    EXPECT_FALSE(empty.Flag);
    EXPECT_EQ(empty.Items, std::nullopt);

    // Only optional members appear here. A null for count, big or flag fails the read instead, as
    // the list of failures below shows.
    const Sample nulls =
        ReadSample(R"({"text":null,"when":null,"child":null,"items":null,"map":null,"release_name":null})");
    EXPECT_EQ(nulls.Text, std::nullopt);
    EXPECT_EQ(nulls.When, std::nullopt);
    EXPECT_EQ(nulls.Child, std::nullopt);
    EXPECT_EQ(nulls.Items, std::nullopt);
    EXPECT_EQ(nulls.Map, std::nullopt);
    EXPECT_EQ(nulls.ReleaseName, std::nullopt);
}

TEST(JsonCtxRead, KeysAreExactAndCaseSensitive) {
    // Members whose key differs only in case, or the property name behind an override, are unknown.
    const Sample v = ReadSample(R"({"Text":"a","COUNT":1,"Count":2,"releaseName":"x","ReleaseName":"y"})");
    // The wrongly cased keys carry values of the right kind, so a reader that ignored case would
    // fill Text and Count, and these checks would notice.
    EXPECT_EQ(v.Text, std::nullopt);
    EXPECT_EQ(v.Count, 0);
    EXPECT_EQ(v.ReleaseName, std::nullopt);
}

TEST(JsonCtxRead, UnknownMembersAreSkippedWhole) {
    // Unknown values of every shape, between known members; their insides would fail if read.
    const Sample v = ReadSample(
        R"({"x":{"count":"no","y":[1,{"z":[[[{"flag":1}]]]}],"text":5},"text":"a","n":null,"s":"s",)"
        R"("arr":[[1,2],{"text":"no"},[]],"count":5,"num":-1.5e300,"obj":{},"flag":true,"t":true})");
    // The nested "text" holds a number and the nested "count" a string. Had the skipping lost
    // track of depth, one of them would have been taken for the real member and the read would
    // have thrown.
    EXPECT_EQ(v.Text, "a");
    EXPECT_EQ(v.Count, 5);
    EXPECT_TRUE(v.Flag);
    // Inside a nested record and inside list elements too.
    const Sample nested = ReadSample(R"({"child":{"q":{"a":"x"},"a":7},"items":[{"q":[{}],"a":1}]})");
    EXPECT_EQ(nested.Child->A, 7);
    EXPECT_EQ(nested.Items->at(0).A, 1);
}

TEST(JsonCtxRead, DocumentNullIsNone) {
    // A null document is a successful read without a value, distinct from an empty or broken
    // document, which throws. Callers must check the optional before using it.
    EXPECT_EQ(JsonCtx::Read<Sample>("null"), std::nullopt);
    EXPECT_EQ(JsonCtx::Read<Sample>(" \r\n\tnull \n"), std::nullopt);
    EXPECT_EQ(JsonCtx::Read<std::vector<RemoteFile>>("null"), std::nullopt);
    EXPECT_EQ(JsonCtx::Read<Settings>("null"), std::nullopt);
}

TEST(JsonCtxRead, EscapedAndPlainTextReadAlike) {
    EXPECT_EQ(ReadSample(R"({"text":"\u0418\u0433\u0440\u044b \ud83d\ude00 \/\"\\"})").Text,
              ReadSample("{\"text\":\"Игры 😀 /\\\"\\\\\"}").Text);
}

TEST(JsonCtxRead, FailuresFailTheWholeRead) {
    // Integers must be written as plain digits: 1.0 and 1e3 are refused although their values are
    // whole. The range cases lie just one past the limits, such as 2147483648 for count. Malformed
    // text inside an unknown member fails too, so skipping a value still validates it.
    const char* const cases[] = {
        // not well-formed
        "",
        " ",
        "\n\t",
        "{",
        "{\"text\":\"a\"",
        "{\"text\":\"a}",
        "{'text':'a'}",
        "{text:\"a\"}",
        "{\"text\":\"a\",}",
        "{\"x\":[1,2,]}",
        "[1,]",
        "{\"x\":1 /* c */}",
        "// c\n{}",
        "/* c */{}",
        "{\"x\":1} // c",
        "{}{}",
        "{} {}",
        "{}x",
        "{\"text\":\"a\"}\nnull",
        "{\"count\":01}",
        "{\"count\":+1}",
        "{\"count\":.5}",
        "{\"count\":NaN}",
        "{\"count\":Infinity}",
        "{\"count\":-}",
        "{\"text\":\"a\x01\"}",
        "{\"text\":\"\\x41\"}",
        // invalid UTF-8 or UTF-16, in values, unknown values and keys
        "{\"text\":\"\xff\"}",
        "{\"text\":\"\xc3\"}",
        "{\"text\":\"\xc0\xaf\"}",
        "{\"text\":\"\xed\xa0\x80\"}",
        "{\"text\":\"\xf4\x90\x80\x80\"}",
        "{\"x\":\"\xfe\"}",
        "{\"te\xc3xt\":1}",
        "{\"text\":\"\\ud800\"}",
        "{\"text\":\"\\udc00\\ud800\"}",
        // wrong kinds
        "{\"count\":\"1\"}",
        "{\"count\":1.5}",
        "{\"count\":1.0}",
        "{\"count\":1e3}",
        "{\"count\":1E0}",
        "{\"count\":2147483648}",
        "{\"count\":-2147483649}",
        "{\"big\":9223372036854775808}",
        "{\"big\":-9223372036854775809}",
        "{\"big\":18446744073709551616}",
        "{\"count\":null}",
        "{\"big\":null}",
        "{\"count\":true}",
        "{\"count\":[]}",
        "{\"flag\":null}",
        "{\"flag\":1}",
        "{\"flag\":\"true\"}",
        "{\"text\":1}",
        "{\"text\":true}",
        "{\"text\":{}}",
        "{\"text\":[]}",
        "{\"child\":[]}",
        "{\"child\":1}",
        "{\"child\":\"x\"}",
        "{\"child\":{\"a\":\"1\"}}",
        "{\"items\":{}}",
        "{\"items\":[1]}",
        "{\"items\":[{\"a\":null}]}",
        "{\"map\":[]}",
        "{\"map\":{\"k\":1}}",
        "{\"when\":1}",
        "{\"when\":\"02.01.2026\"}",
        "{\"when\":\"\"}",
        "[]",
        "\"x\"",
        "1",
        "true",
    };
    for (const char* json : cases) {
        // Each text is broken in one respect, and the message prints it so that a failing entry
        // can be found in the list.
        EXPECT_THROW(JsonCtx::Read<Sample>(json), JsonError) << json;
    }
}

TEST(JsonCtxRead, AtMost64Levels) {
    // manifest (1) > files (2) > entry (3) > an unknown member nested up to the given total
    auto manifestNested = [](int levels) {
        // The manifest object, the files list and the entry take three levels, so the brackets
        // supply the rest: for 64 levels there are 61 opening and 61 closing brackets.
        return "{\"files\":[{\"x\":" + std::string(levels - 3, '[') + std::string(levels - 3, ']') + "}]}";
    };
    EXPECT_NO_THROW(JsonCtx::Read<Manifest>(manifestNested(64)));
    EXPECT_THROW(JsonCtx::Read<Manifest>(manifestNested(65)), JsonError);
    // Known containers count alike: list (1) > list (2) > ... of lists of records.
    using Lists = std::vector<std::vector<std::vector<Inner>>>;
    // The plain document comes first, to show that the nested list type itself reads well before
    // the depth limit is tried on it.
    EXPECT_NO_THROW(JsonCtx::Read<Lists>("[[[{\"b\":\"x\"}]]]"));
    // Three lists and the record make four levels here, one more than in the manifest. With 61
    // brackets the total is 65 and the read fails; with 60 it is 64 and passes.
    EXPECT_THROW(JsonCtx::Read<Lists>("[[[{\"x\":" + std::string(61, '[') + std::string(61, ']') + "}]]]"),
                 JsonError);
    EXPECT_NO_THROW(
        JsonCtx::Read<Lists>("[[[{\"x\":" + std::string(60, '[') + std::string(60, ']') + "}]]]"));
}

TEST(JsonCtxRead, ErrorNamesTheProblem) {
    try {
        // The first entry is valid, so the reported index must be that of the second one. Counting
        // from zero, the path to the string given as a size is files[1].size.
        JsonCtx::Read<Manifest>(R"({"files":[{"size":1},{"size":"2"}]})");
        // Reached only if the read did not throw. FAIL records the failure and returns from the
        // test.
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_NE(std::string(e.what()).find("files[1].size"), std::string::npos) << e.what();
    }
    try {
        JsonCtx::Read<Manifest>(R"({"files":[)");
        FAIL();
    } catch (const JsonError& e) {
        // A document that breaks off need not name a member, so only a message of some kind is
        // required.
        EXPECT_NE(std::string(e.what()), "");
    }
}

TEST(JsonCtxRead, ManifestEntries) {
    const auto m = JsonCtx::Read<Manifest>(
        R"({"minecraftVersion":"1.21.1","loaderName":"neoforge","loaderVersion":"21.1.1","buildNumber":42,)"
        R"("files":[{"contentRoot":"client","sourceRelativePath":"mods/a.jar","targetRelativePath":"mods/a.jar",)"
        R"("size":10,"sha256":"AB","os":"linux-x64","exec":true},{"size":0,"os":null}]})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->MinecraftVersion, "1.21.1");
    EXPECT_EQ(m->BuildNumber, 42);
    ASSERT_EQ(m->Files.size(), 2u);
    // The aggregate lists the fields in the order of declaration, so a change to the order of
    // RemoteFile's members has to be followed here.
    EXPECT_EQ(m->Files[0], (RemoteFile{"client", "mods/a.jar", "mods/a.jar", 10, "AB", "linux-x64", true}));
    EXPECT_EQ(m->Files[1].Os, std::nullopt);  // null and missing alike
    EXPECT_FALSE(m->Files[1].Exec);

    for (const char* bad :
         {R"({"files":[{"size":"10"}]})", R"({"files":[{"size":1.5}]})", R"({"files":[{"size":null}]})",
          R"({"files":[{"exec":null}]})", R"({"buildNumber":"1"})", R"({"files":{}})"}) {
        // The kinds are enforced inside list entries as well as at the top level, and one bad
        // entry fails the whole manifest.
        EXPECT_THROW(JsonCtx::Read<Manifest>(bad), JsonError) << bad;
    }
}

TEST(JsonCtxRead, SettingsDocuments) {
    const auto noToken = JsonCtx::Read<Settings>(R"({"gameDir":"/g"})");
    EXPECT_EQ(noToken->ClientToken->size(), 32u);  // the constructor's token stays
    EXPECT_EQ(noToken->GameDir, "/g");
    // An explicit null replaces the token made by the constructor with an absent one, whereas a
    // missing key leaves it alone.
    EXPECT_EQ(JsonCtx::Read<Settings>(R"({"clientToken":null})")->ClientToken, std::nullopt);
    const auto engine = JsonCtx::Read<Settings>(R"({"Engine":"Java","engineName":"Java"})");
    // "Engine" has the wrong case and "engineName" is the member's name, not its key, so both are
    // skipped and the default name remains.
    EXPECT_EQ(engine->EngineName, "Varnesk");
    // The stored name is matched to an engine without needing a capital letter, although SetEngine
    // stores it as "Java".
    EXPECT_EQ(JsonCtx::Read<Settings>(R"({"engine":"java"})")->Engine(), Engine::Java);
    EXPECT_THROW(JsonCtx::Read<Settings>(R"({"minMemoryMb":null})"), JsonError);
}

TEST(JsonCtxRead, HashCacheMap) {
    const auto cache =
        JsonCtx::Read<HashCache>(R"({"files":{"a/B.jar":{"size":1,"mtime":2,"sha256":"ab"}}})");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->Files.at("a/B.jar"), (Known{1, 2, "ab"}));
    // Files is a plain map, not an optional one, so it has no absent state: null reads as an empty
    // map.
    EXPECT_TRUE(JsonCtx::Read<HashCache>(R"({"files":null})")->Files.empty());
}

// A document fed one byte at a time reads exactly as when fed whole: texts, keys, escapes,
// multi-byte characters and numbers that span pieces.
TEST(JsonCtxStreamReader, ValuesSplitAcrossPieces) {
    // Long runs of x and y make texts that stretch over many pieces, and the leading and trailing
    // spaces show that blanks around the document are accepted in pieces too.
    const std::string json =
        "  {\"unknown\\u0041\":{\"deep\":[1,2.5e10,\"\\ud83d\\ude00\",{\"k\":[true,false,null]}]},"
        "\"text\":\"Игры 😀 \\u0418\\ud83d\\ude00\\n\\\"tail\\\"" +
        std::string(300, 'x') +
        "\",\"count\":-123456789,\"big\":-9223372036854775808,\"flag\":false,"
        "\"when\":\"2026-03-04T05:06:07.891+05:30\",\"child\":{\"a\":1,\"b\":\"€\"},"
        "\"items\":[{\"a\":10},{\"a\":20,\"b\":\"" +
        std::string(70, 'y') +
        "\"}],"
        "\"map\":{\"ключ\":{\"a\":5}},\"release_name\":\"r\"}  ";
    // The whole read is the reference for the fed one. Checking two of its values first guards
    // against both reads agreeing on something empty.
    const Sample whole = ReadSample(json);
    EXPECT_EQ(whole.Count, -123456789);
    EXPECT_EQ(whole.Map->at("ключ").A, 5);

    JsonCtx::StreamReader<Sample> reader;
    // Each view points at the loop variable, which changes after the call. The reader must
    // therefore copy whatever it needs from an unfinished value before Feed returns.
    for (char c : json)
        reader.Feed(std::string_view(&c, 1));
    const auto fed = reader.Finish();
    // Stops the test here when no value came back, since the lines below dereference the optional.
    ASSERT_TRUE(fed);
    EXPECT_EQ(fed->Text, whole.Text);
    EXPECT_EQ(fed->Count, whole.Count);
    EXPECT_EQ(fed->Big, whole.Big);
    EXPECT_EQ(fed->When, whole.When);
    EXPECT_EQ(fed->Child, whole.Child);
    EXPECT_EQ(fed->Items, whole.Items);
    EXPECT_EQ(fed->Map, whole.Map);
    EXPECT_EQ(fed->ReleaseName, whole.ReleaseName);
}

TEST(JsonCtxStreamReader, FailuresSplitAcrossPieces) {
    // The exception may come from any Feed call or from Finish, and the helper does not tell them
    // apart. Finish is needed for documents that are valid so far but end too early.
    auto feedBytes = [](std::string_view json) {
        JsonCtx::StreamReader<Sample> reader;
        for (char c : json)
            reader.Feed(std::string_view(&c, 1));
        return reader.Finish();
    };
    EXPECT_THROW(feedBytes("{\"text\":\"\xd0\"}"), JsonError);            // truncated character
    EXPECT_THROW(feedBytes("{\"text\":\"\xd0\xd0\"}"), JsonError);        // bad continuation byte
    EXPECT_THROW(feedBytes("{\"text\":\"\\ud83d\\u0041\"}"), JsonError);  // broken surrogate pair
    EXPECT_THROW(feedBytes("{\"count\":12.5}"), JsonError);
    EXPECT_THROW(feedBytes("{\"count\":1"), JsonError);  // incomplete at the end
    EXPECT_THROW(feedBytes("{} {}"), JsonError);
    EXPECT_EQ(feedBytes(" null "), std::nullopt);

    // A wrong kind is reported by the Feed call that completes the value.
    JsonCtx::StreamReader<Sample> reader;
    // An unfinished member is no error yet, so this call must return normally.
    reader.Feed("{\"count\":");
    EXPECT_THROW(reader.Feed("\"1\"}"), JsonError);
}

// Replies and files may start with a UTF-8 byte-order mark; it is skipped however it arrives,
// and only at the very start.
TEST(JsonCtxStreamReader, LeadingByteOrderMarkIsSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string json = mark + R"({"count":5,"text":")" + mark + R"("})";
    EXPECT_EQ(ReadSample(json).Count, 5);
    EXPECT_EQ(ReadSample(json).Text, mark);  // inside a text it is text
    // The mark is three bytes long. The cuts fall before it, twice inside it, right after it and
    // after the opening brace; a cut of 0 makes the first piece empty.
    for (std::size_t cut = 0; cut <= 4; ++cut) {
        JsonCtx::StreamReader<Sample> reader;
        reader.Feed(std::string_view(json).substr(0, cut));
        reader.Feed(std::string_view(json).substr(cut));
        EXPECT_EQ(reader.Finish().value().Count, 5) << cut;
    }
    // Covers a doubled mark, a mark after a space, a mark with no document behind it, a cut-off
    // mark and one that follows the document.
    for (const std::string& bad : {mark + mark + "{}", " " + mark + "{}", mark, mark + " ",
                                   std::string("\xEF\xBB{}"), std::string("\xEF\xBB"), "{}" + mark}) {
        EXPECT_THROW(JsonCtx::Read<Sample>(bad), JsonError) << bad;
        JsonCtx::StreamReader<Sample> reader;
        // Feeding and finishing stand in one block because the failure may show at either step: a
        // lone mark is only known to lack a document once Finish is called.
        EXPECT_THROW(
            {
                for (char c : bad)
                    reader.Feed(std::string_view(&c, 1));
                reader.Finish();
            },
            JsonError)
            << bad;
    }
    EXPECT_EQ(JsonCtx::Read<Sample>(mark + "null"), std::nullopt);
}

// A known length only changes how the list grows: the values are the same, also when the
// length given is wrong, and a right one sizes a long list about once.
TEST(JsonCtxStreamReader, ExpectedSizeSizesLongLists) {
    std::string json = R"({"buildNumber":7,"files":[)";
    constexpr int kEntries = 20000;
    for (int i = 0; i < kEntries; ++i) {
        // The comma goes before each entry but the first, since a trailing one would make the
        // document invalid.
        if (i) json += ',';
        json += R"({"contentRoot":"client","sourceRelativePath":"mods/m)" + std::to_string(i) +
                R"(.jar","targetRelativePath":"mods/m.jar","size":)" + std::to_string(i) +
                R"(,"sha256":"ab"})";
    }
    json += "]}";
    // Keeps the sample above 2 MiB, so that it is spread over more than 32 pieces of 65536 bytes
    // and growth of the list really matters.
    ASSERT_GT(json.size(), 2u << 20);
    // The expected size is given before the first Feed, so it is known while the list grows.
    // Passing 0 stands for an unknown length and gives the reference result.
    auto read = [&](std::uint64_t expected) {
        JsonCtx::StreamReader<Manifest> reader;
        reader.ExpectSize(expected);
        for (std::size_t at = 0; at < json.size(); at += 65536)
            reader.Feed(std::string_view(json).substr(at, 65536));
        return reader.Finish().value();
    };
    const Manifest unknown = read(0);
    ASSERT_EQ(unknown.Files.size(), std::size_t{kEntries});
    EXPECT_EQ(unknown.Files.back().Size, kEntries - 1);
    for (std::uint64_t expected :
         {std::uint64_t{json.size()}, std::uint64_t{json.size() / 3}, std::uint64_t{json.size() * 3}}) {
        const Manifest m = read(expected);
        EXPECT_EQ(m, unknown) << expected;
    }
    const Manifest sized = read(json.size());
    // For 20000 entries the capacity may be at most 25000. Growth by doubling from one would end
    // at 32768 and fail, so the given length must have been used.
    EXPECT_LE(sized.Files.capacity(), sized.Files.size() * 5 / 4);

    // A length that overstates the body 30 times reserves no more than a small multiple of what
    // arrived (it used to reserve for the announced length).
    const Manifest overstated = read(64u << 20);
    EXPECT_EQ(overstated, unknown);
    // Capacity is turned into bytes because the limit is counted in reserved bytes per byte of
    // JSON that arrived.
    EXPECT_LE(overstated.Files.capacity() * sizeof(RemoteFile),
              json.size() * json_detail::Reader::kReservePerByte);
}

// The strings are std::string because one input contains a zero byte, where a C string would end.
// The second one is the escaped text without its surrounding quotes.
struct EscapeCase {
    std::string in;
    std::string out;
};

TEST(JsonCtxWrite, Escaping) {
    const EscapeCase cases[] = {
        {"plain ASCII 09 azAZ -_.,:;/!?#$%^*()=[]{}|~@", "plain ASCII 09 azAZ -_.,:;/!?#$%^*()=[]{}|~@"},
        {"\"&'+<>`", "\\u0022\\u0026\\u0027\\u002B\\u003C\\u003E\\u0060"},
        {"a\\b", "a\\\\b"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\0\x01\x1f\x7f", 4), "\\u0000\\u0001\\u001F\\u007F"},
        {"\xc2\x80\xc3\xa9", "\\u0080\\u00E9"},  // U+0080, é
        {"Игры", "\\u0418\\u0433\\u0440\\u044B"},
        {"\xe2\x82\xac\xef\xbf\xbf", "\\u20AC\\uFFFF"},  // €, U+FFFF
        {"😀", "\\uD83D\\uDE00"},                         // U+1F600 as a surrogate pair
        {"\xf4\x8f\xbf\xbf", "\\uDBFF\\uDFFF"},          // U+10FFFF
        {"a\xff"
         "b",
         "a\\uFFFDb"},                             // invalid UTF-8
        {"a\xf0\x9f\x98\xff", "a\\uFFFD\\uFFFD"},  // one U+FFFD per ill-formed run
    };
    for (const auto& c : cases) {
        Sample s;
        s.Text = c.in;
        // Only Text is set, so the other optional members are left out, while numbers and the flag
        // are written even at zero and false.
        EXPECT_EQ(JsonCtx::Write(s), "{\"text\":\"" + c.out + "\",\"count\":0,\"big\":0,\"flag\":false}")
            << c.in;
        // Inputs with the byte FF were written with replacement characters, so the original bytes
        // are gone and cannot come back.
        if (c.in.find('\xff') == std::string::npos) {  // valid UTF-8 reads back as it was
            EXPECT_EQ(ReadSample(JsonCtx::Write(s)).Text, c.in);
        }
    }
}

TEST(JsonCtxWrite, CompactInDeclarationOrderWithoutAbsentValues) {
    Sample s;
    s.Count = -1;
    s.Big = 0;
    s.Child = Inner{1, std::nullopt};
    s.Items = std::vector<Inner>{{2, "b"}, {}};
    // One entry only: the iteration order of an unordered_map is unspecified, so with two the
    // exact text could not be compared.
    s.Map = std::unordered_map<std::string, Inner>{{"Ключ", {3, {}}}};
    s.ReleaseName = "r";
    s.When = Utc(2026, 1, 2, 3, 4, 5);  // nothing writes date-times, but they have a form
    EXPECT_EQ(
        JsonCtx::Write(s),
        R"({"count":-1,"big":0,"flag":false,"when":"2026-01-02T03:04:05\u002B00:00","child":{"a":1},)"
        R"("items":[{"a":2,"b":"b"},{"a":0}],"map":{"\u041A\u043B\u044E\u0447":{"a":3}},"release_name":"r"})");
    EXPECT_EQ(JsonCtx::Write(std::optional<Sample>()), "null");
    // An absent element in a list is written as null, which keeps the positions of the others; in
    // a record the member is dropped.
    EXPECT_EQ(JsonCtx::Write(std::vector<std::optional<Inner>>{Inner{}, std::nullopt}), "[{\"a\":0},null]");
}

TEST(JsonCtxWrite, SettingsFile) {
    Settings s;
    // Replaces the token made by the constructor, so that the output can be compared as fixed
    // text.
    s.ClientToken = "0123456789abcdef0123456789abcdef";
    // Zero is a value and not an absence, so it must appear in the output.
    s.MinMemoryMb = 0;
    s.GameDir = "/home/u/Игры";
    s.SetEngine(Engine::Java);
    EXPECT_EQ(
        JsonCtx::Write(s),
        R"({"gameDir":"/home/u/\u0418\u0433\u0440\u044B","clientToken":"0123456789abcdef0123456789abcdef",)"
        R"("minMemoryMb":0,"maxMemoryMb":4096,"width":1280,"height":720,"closeOnLaunch":false,)"
        R"("connectToServer":true,"engine":"Java"})");
    EXPECT_EQ(JsonCtx::Read<Settings>(JsonCtx::Write(s)), s);
}

// The offset is checked apart from the instant because comparing two DateTimeOffset values would
// not notice a wrong one.
struct DateCase {
    const char* text;
    DateTimeOffset utc;
    int offsetMinutes;
};

TEST(DateTimeOffsetParse, Iso8601WithOffsets) {
    using namespace std::chrono;
    // UTC is the local time minus the offset: 02:00 at -05:00 is 07:00. The case at -14:00 crosses
    // midnight, since 23:00 on January 1 is 13:00 on January 2.
    const DateCase cases[] = {
        {"2026-01-02T10:00:00+03:00", Utc(2026, 1, 2, 7, 0), 180},
        {"2026-01-02T07:00:00Z", Utc(2026, 1, 2, 7, 0), 0},
        {"2026-01-02T07:00Z", Utc(2026, 1, 2, 7, 0), 0},
        {"2026-01-02T02:00-05:00", Utc(2026, 1, 2, 7, 0), -300},
        {"2026-01-02T12:30:00+05:30", Utc(2026, 1, 2, 7, 0), 330},
        {"2026-01-02T10:00:00+03", Utc(2026, 1, 2, 7, 0), 180},
        {"2026-01-01T23:00:00-14:00", Utc(2026, 1, 2, 13, 0), -840},
        {"2024-02-29T00:00:00Z", Utc(2024, 2, 29, 0, 0), 0},
    };
    for (const auto& c : cases) {
        const auto v = DateTimeOffset::Parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->Utc, c.utc.Utc) << c.text;
        EXPECT_EQ(v->OffsetMinutes, c.offsetMinutes) << c.text;
    }
    // Digits beyond microseconds are cut off, not rounded: .1234567 gives 123456, where rounding
    // would give 123457.
    EXPECT_EQ(DateTimeOffset::Parse("2026-01-02T07:00:00.1234567Z")->Utc,
              Utc(2026, 1, 2, 7, 0).Utc + microseconds{123456});
    EXPECT_EQ(DateTimeOffset::Parse("2026-01-02T10:00:00+03:00"),
              DateTimeOffset::Parse("2026-01-02T07:00:00Z"));

    // The offset may not go beyond 14:00, so +14:01 is refused. T and Z must be capitals,
    // fractions need seconds before them, and a date without a time takes no Z.
    for (const char* bad : {"",
                            "02.01.2026",
                            "2026-1-2",
                            "2026-01-02 10:00",
                            "2026-01-02t10:00",
                            "2026-01-02T10",
                            "2026-01-02T10:00:00z",
                            "2026-01-02T10:00:00+3",
                            "2026-01-02T10:00:00+03:0",
                            "2026-01-02T10:00:00+0300",
                            "2026-01-02T10:00:00+15:00",
                            "2026-01-02T10:00:00+14:01",
                            "2026-01-02T10:00:00+03:60",
                            "2026-01-02T24:00",
                            "2026-01-02T10:60",
                            "2026-01-02T10:00:60",
                            "2026-02-30",
                            "2025-02-29",
                            "2026-13-01",
                            "0000-01-01",
                            "2026-01-02T10:00.5",
                            "2026-01-02T10:00:00.",
                            "2026-01-02T10:00:00.12345678901234567",
                            "2026-01-02Z",
                            "2026-01-02T10:00:00Z ",
                            " 2026-01-02",
                            "2026-01-02T10:00:00+03:00Z"}) {
        EXPECT_FALSE(DateTimeOffset::Parse(bad)) << bad;
    }
}

// Times without an offset are local: the zone is set through TZ for the test.
class LocalZone : public testing::Test {
  protected:
    void SetUp() override {
        // The value is copied because the pointer from getenv may no longer be valid after setenv.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    // Runs after a failed check as well, so later tests in the process get their zone back.
    // Without tzset the C library could go on using the zone of the test.
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Changes the zone for the whole process, so it belongs only in tests of this fixture, whose
    // TearDown undoes it.
    static void Use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    // Absent means that TZ was not set at all, which differs from being set to an empty value and
    // is restored by unsetenv.
    std::optional<std::string> saved_;
};

TEST_F(LocalZone, TimeWithoutOffsetIsLocal) {
    // In a POSIX zone text the sign is reversed: a negative number lies east of UTC.
    Use("XYZ-3");  // three hours east of UTC, no daylight saving
    auto t = DateTimeOffset::Parse("2026-01-02T10:00:00");
    EXPECT_EQ(t->Utc, Utc(2026, 1, 2, 7, 0).Utc);
    EXPECT_EQ(t->OffsetMinutes, 180);
    // A date alone means local midnight, which is 21:00 UTC on the day before.
    EXPECT_EQ(DateTimeOffset::Parse("2026-01-02")->Utc, Utc(2026, 1, 1, 21, 0).Utc);

    Use("EST5EDT,M3.2.0,M11.1.0");  // the offset follows daylight saving of that date
    EXPECT_EQ(DateTimeOffset::Parse("2026-01-15T12:00")->OffsetMinutes, -300);
    EXPECT_EQ(DateTimeOffset::Parse("2026-07-15T12:00")->OffsetMinutes, -240);
    // In July the offset is -240 minutes, so local noon is 16:00 UTC.
    EXPECT_EQ(DateTimeOffset::Parse("2026-07-15T12:00")->Utc, Utc(2026, 7, 15, 16, 0).Utc);
}

TEST(RecordText, TypeNameAndFields) {
    const RemoteFile f{"client", "mods/a.jar", "mods/b.jar", 5, "ab", std::nullopt, false};
    // The absent Os prints as nothing after its equals sign, and the flag as False with a capital.
    EXPECT_EQ(ToString(f),
              "RemoteFile { ContentRoot = client, SourceRelativePath = mods/a.jar, TargetRelativePath = "
              "mods/b.jar, "
              "Size = 5, Sha256 = ab, Os = , Exec = False }");
    Manifest m;
    m.Files = {f, f};
    // A list prints only its number of items, which keeps the text of a large manifest short.
    EXPECT_EQ(ToString(m),
              "Manifest { MinecraftVersion = , LoaderName = , LoaderVersion = , BuildNumber = 0, "
              "Files = [2 items] }");
    // 62500 milliseconds are one minute and 2.5 seconds, printed with seven fraction digits as
    // 00:01:02.5000000.
    const Progress p{1, 2, 3, 4, "x", std::chrono::milliseconds{62500}, 0};
    std::ostringstream os;
    os << p;
    EXPECT_EQ(os.str(),
              "Progress { DoneFiles = 1, TotalFiles = 2, DoneBytes = 3, TotalBytes = 4, Current = x, "
              "Elapsed = 00:01:02.5000000, Removed = 0 }");
    Sample s;
    s.Child = Inner{1, "b"};
    EXPECT_TRUE(ToString(s).starts_with("Sample { Text = , Count = 0, Big = 0, Flag = False, When = , "))
        << ToString(s);
    // A nested record prints in full inside its parent, under its own type name.
    EXPECT_NE(ToString(s).find("Child = Inner { A = 1, B = b }"), std::string::npos);
}

}  // namespace

}  // namespace brenmark
