#include "model/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

namespace brenmark {
namespace {

TEST(Text, TrimUnicodeWhiteSpace) {
    struct Case {
        std::string in, trimmed;
    };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r a \r\n", "a"},
        {"\xc2\xa0"
         "a\xe3\x80\x80",
         "a"},  // U+00A0, U+3000
        {"\xe2\x80\xa8"
         "a\xc2\x85\xe2\x80\xa9",
         "a"},  // U+2028, U+0085, U+2029
        {"\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a"
         "a\xe2\x80\xaf\xe2\x81\x9f",
         "a"},  // U+1680, U+2000, U+200A, U+202F, U+205F
        {"\xe2\x80\x8b"
         "a\xe2\x80\x8b",
         "\xe2\x80\x8b"
         "a\xe2\x80\x8b"},  // U+200B is not white space
        {"\xe1\xa0\x8e"
         "a",
         "\xe1\xa0\x8e"
         "a"},  // nor U+180E
        {"\x1f"
         "a\x7f",
         "\x1f"
         "a\x7f"},  // control characters are not blanks
        {"", ""},
        {" \xc2\xa0\t", ""},
        {"я ", "я"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::Trim(c.in), c.trimmed) << c.in;
        EXPECT_EQ(Text::IsBlank(c.in), c.trimmed.empty()) << c.in;
    }
    EXPECT_EQ(Text::TrimStart("  a  "), "a  ");
    EXPECT_EQ(Text::TrimEnd("  a  "), "  a");
}

TEST(Text, Utf16Length) {
    EXPECT_EQ(Text::Utf16Length(""), 0u);
    EXPECT_EQ(Text::Utf16Length("abc"), 3u);
    EXPECT_EQ(Text::Utf16Length("Игры"), 4u);
    EXPECT_EQ(Text::Utf16Length("€\xef\xbf\xbf"), 2u);  // U+20AC, U+FFFF
    EXPECT_EQ(Text::Utf16Length("a😀b"), 4u);            // astral characters count twice
    EXPECT_EQ(Text::Utf16Length("\xf4\x8f\xbf\xbf"), 2u);
    EXPECT_EQ(Text::Utf16Length("\xff\xc3"), 2u);  // each ill-formed subsequence counts as one
    EXPECT_EQ(Text::Utf16Length("\xf0\x9f\x98"), 1u);
}

TEST(Text, DecodeUtf8) {
    struct Case {
        std::string in;
        char32_t cp;
        std::size_t next;
    };
    const Case cases[] = {
        {"a", U'a', 1},
        {"\xc3\xa9", 0xE9, 2},
        {"\xe2\x82\xac", 0x20AC, 3},
        {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\xef\xbf\xbd", 0xFFFD, 3},  // a real U+FFFD
        // An ill-formed sequence is passed over by its maximal subpart.
        {"\xff", 0xFFFD, 1},
        {"\x80", 0xFFFD, 1},
        {"\xf5\x80", 0xFFFD, 1},  // not a lead byte
        {"\xc3", 0xFFFD, 1},
        {"\xe2\x82", 0xFFFD, 2},
        {"\xf0\x9f\x98z", 0xFFFD, 3},  // cut short
        {"\xc3z", 0xFFFD, 1},
        {"\xe2\x82z", 0xFFFD, 2},  // bad continuation
        {"\xc0\xaf", 0xFFFD, 1},
        {"\xe0\x80\xaf", 0xFFFD, 1},  // overlong
        {"\xf0\x8f\xbf\xbf", 0xFFFD, 1},
        {"\xed\xa0\x80", 0xFFFD, 1},
        {"\xed\x9f\xbf", 0xD7FF, 3},  // surrogate, and the last before
        {"\xf4\x90\x80\x80", 0xFFFD, 1},
        {"\xf4\x8f\xbf", 0xFFFD, 3},  // above U+10FFFF, cut U+10FFFF
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        bool invalid = false;
        EXPECT_EQ(Text::DecodeUtf8(c.in, pos, &invalid), c.cp) << c.in;
        EXPECT_EQ(pos, c.next) << c.in;
        EXPECT_EQ(invalid, c.cp == 0xFFFD && c.in != "\xef\xbf\xbd") << c.in;
    }
    std::string out;
    for (char32_t cp : {U'a', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}})
        Text::AppendUtf8(out, cp);
    EXPECT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST(Text, ToValidUtf8ReplacesEachMaximalSubpartOnce) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"ok ж \xEF\xBF\xBD 😀", "ok ж " + r + " 😀"},  // valid text, a real U+FFFD included
        {"ok ж \xFF end \xE2\x82", "ok ж " + r + " end " + r},
        // The example of the Unicode standard, with other letters: F1 80 80, E1 80 and C2 are
        // three cut sequences; 80 and BF stray bytes.
        {"a\xF1\x80\x80\xE1\x80\xC2x\x80y\x80\xBFz", "a" + r + r + r + "x" + r + "y" + r + r + "z"},
        {"\xF0\x9F\x98x\xF0\x9F\x98", r + "x" + r},   // a cut emoji, twice
        {"\xED\xA0\x80\xC0\xAF", r + r + r + r + r},  // surrogate, overlong: byte by byte
        {"\xF4\x90\x80\x80", r + r + r + r},          // above U+10FFFF
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Text::ToValidUtf8(in), out) << in;
}

TEST(Text, ControlCharacters) {
    EXPECT_TRUE(Text::IsControl(0));
    EXPECT_TRUE(Text::IsControl(0x1F));
    EXPECT_FALSE(Text::IsControl(0x20));
    EXPECT_TRUE(Text::IsControl(0x7F));
    EXPECT_TRUE(Text::IsControl(0x9F));
    EXPECT_FALSE(Text::IsControl(0xA0));
    EXPECT_TRUE(Text::HasControl("a\xc2\x85"));
    EXPECT_FALSE(Text::HasControl("Игры 😀"));
}

TEST(Text, AsciiCaseInsensitive) {
    EXPECT_TRUE(Text::EqualsIgnoreAsciiCase("JAVA", "java"));
    EXPECT_TRUE(Text::EqualsIgnoreAsciiCase("", ""));
    EXPECT_FALSE(Text::EqualsIgnoreAsciiCase("java", "javaa"));
    EXPECT_FALSE(Text::EqualsIgnoreAsciiCase("Я", "я"));  // only ASCII letters fold
    EXPECT_FALSE(Text::EqualsIgnoreAsciiCase("@", "`"));  // 0x40 and 0x60 are not letters
    EXPECT_EQ(Text::ToLowerAscii("AbZ[Я]"), "abz[Я]");
    EXPECT_TRUE(Text::StartsWithIgnoreAsciiCase("MODS/a.jar", "mods/"));
    EXPECT_FALSE(Text::StartsWithIgnoreAsciiCase("mod", "mods/"));
    EXPECT_TRUE(Text::EndsWithIgnoreAsciiCase("jre.ZIP", ".zip"));
    EXPECT_FALSE(Text::EndsWithIgnoreAsciiCase("zip", ".zip"));
}

TEST(Text, InvariantFormatting) {
    // Where a locale with a decimal comma is installed, it must not change the output.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(Text::Format(std::int64_t{0}), "0");
    EXPECT_EQ(Text::Format(std::int64_t{-1234567}), "-1234567");
    EXPECT_EQ(Text::Format(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(Text::Format(1.5), "1.5");
    EXPECT_EQ(Text::Format(0.1), "0.1");
    EXPECT_EQ(Text::Format(-2.0), "-2");
    EXPECT_EQ(Text::ParseInt64("-42"), -42);
    EXPECT_EQ(Text::ParseInt64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(Text::ParseInt64("1 "), std::nullopt);
    EXPECT_EQ(Text::ParseInt64(""), std::nullopt);
    if (german) std::setlocale(LC_ALL, "C");
    const unsigned char bytes[] = {0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(Text::ToHex(bytes, sizeof bytes), "000fabff");
}

TEST(Text, FormatDuration) {
    using namespace std::chrono;
    EXPECT_EQ(Text::FormatDuration(nanoseconds{0}), "00:00:00");
    EXPECT_EQ(Text::FormatDuration(milliseconds{62500}), "00:01:02.5000000");
    EXPECT_EQ(Text::FormatDuration(hours{25} + nanoseconds{100}), "1.01:00:00.0000001");
    EXPECT_EQ(Text::FormatDuration(-seconds{90}), "-00:01:30");
}

}  // namespace
}  // namespace brenmark
