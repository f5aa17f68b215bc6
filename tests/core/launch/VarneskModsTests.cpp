/*
 * Checks how the mods of a build are found, read and kept switched on for Varnesk. The first tests
 * cover which manifest entries name mods; then come the reading of descriptors from folders and
 * packages, and the text of the state file varnesk-mods.txt. Apply joins these steps: it compares
 * the manifest with the mods folder, rewrites the state file, moves impostors aside and returns
 * what it did, which Describe turns into log lines. The hand-written descriptor scan is also
 * compared with pattern-based versions from the test helpers, over fixed texts, random texts and a
 * wide range of characters.
 */
#include "launch/VarneskMods.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "DescriptorPatterns.h"
#include "TempDir.h"
#include "TestArchive.h"
#include "install/ContentManifest.h"
#include "model/Text.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(VarneskModsTest, IsModsRootTrimsSlashesAndIgnoresAsciiCase) {
    // Slashes are trimmed at both ends, however many there are, but a space is not. A path below
    // the root is not the root.
    const std::pair<const char*, bool> cases[] = {
        {"varnesk-mods", true},
        {"/Varnesk-Mods/", true},
        {"//VARNESK-MODS", true},
        {"varnesk-mods//", true},
        {"varnesk", false},
        {"varnesk-mods/x", false},
        {" varnesk-mods", false},
        {"/", false},
        {"", false},
        {"mods", false},
    };
    for (const auto& [root, expected] : cases) {
        EXPECT_EQ(Content::IsModsRoot(root), expected) << root;
    }
}

// The tests vary the root and the target; the other fields hold the same filler in each entry.
RemoteFile Entry(std::string root, std::string target) {
    return RemoteFile{std::move(root), "x", std::move(target), 1, std::string(64, 'a'), std::nullopt, false};
}

// The id stands below a comment and a name line, so a reader has to search for it. The
// capabilities text is pasted in as it is, and the caller supplies the quotes.
std::string Toml(const std::string& id, const std::string& capabilities = "") {
    std::string text = "# mod descriptor\nname = \"Some mod\"\nid = \"" + id + "\"\nversion = \"1.0\"\n";
    if (!capabilities.empty()) text += "capabilities = [" + capabilities + "]\n";
    return text;
}

TEST(VarneskModsTest, FromManifestKeepsValidPackagesOfTheModsRoot) {
    Manifest manifest;
    // The root ignores case, as the first entry shows, while the target does not: the one starting
    // with VARNESK-MODS is dropped. An id may have 64 characters but not 65, no upper case and no
    // empty name, and the extension must be in lower case. The last entry repeats the first and
    // adds no second pair.
    manifest.Files = {
        Entry("/VARNESK-MODS/", "varnesk-mods/alpha.qmod"),
        Entry("varnesk-mods", "/varnesk-mods/beta_2.qmod"),
        Entry("varnesk-mods", "VARNESK-MODS/gamma.qmod"),
        Entry("varnesk-mods", "varnesk-mods/sub/delta.qmod"),
        Entry("varnesk-mods", "varnesk-mods/Upper.qmod"),
        Entry("varnesk-mods", "varnesk-mods/epsilon.QMOD"),
        Entry("varnesk-mods", "varnesk-mods/../zeta.qmod"),
        Entry("varnesk-mods", "varnesk-mods/.qmod"),
        Entry("varnesk-mods", "varnesk-mods/" + std::string(65, 'a') + ".qmod"),
        Entry("varnesk-mods", "varnesk-mods/" + std::string(64, 'a') + ".qmod"),
        Entry("varnesk-mods", ""),
        Entry("game", "varnesk-mods/eta.qmod"),
        Entry("varnesk-mods", "varnesk-mods//alpha.qmod"),
        Entry("Varnesk-Mods", "varnesk-mods/alpha.qmod"),
    };
    EXPECT_EQ(VarneskMods::FromManifest(manifest),
              (Pairs{{"varnesk-mods/alpha.qmod", "alpha"},
                     {"varnesk-mods/beta_2.qmod", "beta_2"},
                     {"varnesk-mods/" + std::string(64, 'a') + ".qmod", std::string(64, 'a')}}));
}

class VarneskModsFolder : public ::testing::Test {
  protected:
    fs::path Mods() const { return dir / "varnesk-mods"; }

    // The descriptor is the second entry of the archive, so a reader that stops at the first one
    // fails.
    std::string Package(const std::string& name, const std::string& toml) const {
        const fs::path path = Mods() / name;
        test::WriteArchive(path, test::ArchiveFormat::Zip,
                           {test::ArchiveItem::File("assets/readme.txt", "readme"),
                            test::ArchiveItem::File("varnesk-mod.toml", toml)});
        return path.string();
    }
    std::string Folder(const std::string& name, const std::string& toml) const {
        test::WriteFile(Mods() / name / "varnesk-mod.toml", toml);
        return (Mods() / name).string();
    }
    // Fills the manifest anew, with one entry outside the mods root in front. Even an empty list
    // of ids therefore gives a manifest that is not empty.
    void Build(const std::vector<std::string>& ids) {
        manifest.Files.clear();
        manifest.Files.push_back(Entry("game", "options.txt"));
        for (const std::string& id : ids) {
            manifest.Files.push_back(Entry("varnesk-mods", "varnesk-mods/" + id + ".qmod"));
        }
    }
    std::string State() const { return test::ReadFile(dir / "varnesk-mods.txt"); }
    // Replacing a file by renaming another over it changes the inode number, so an equal number
    // before and after shows that no such replacement took place. 0 stands for a file that cannot
    // be examined.
    ino_t StateInode() const {
        struct stat info {};
        return ::stat((dir / "varnesk-mods.txt").c_str(), &info) == 0 ? info.st_ino : 0;
    }

    VarneskModsResult Apply() { return VarneskMods::Apply(dir.Str(), manifest); }

    test::TempDir dir;
    Manifest manifest;
};

TEST_F(VarneskModsFolder, ReadsDirectoriesAndPackages) {
    EXPECT_EQ(VarneskMods::ReadMod(Folder("plain", Toml("plain"))), (LocalMod{"plain", false}));
    EXPECT_EQ(VarneskMods::ReadMod(Package("pkg.qmod", Toml("pkg", "\"registries\""))),
              (LocalMod{"pkg", true}));

    // The name, the equals sign and the value may stand on separate lines, and of two ids the
    // first is taken. The quotes need not match: "mixed' is accepted. The capability has to be the
    // whole quoted word inside the capabilities list, so neither "registries_extra" nor
    // 'registries' in a note counts. A line break inside the value or a byte that is not UTF-8
    // leaves no mod.
    const struct {
        std::string toml;
        std::optional<LocalMod> mod;
    } cases[] = {
        {"\xEF\xBB\xBFid='bom'\n", LocalMod{"bom", false}},
        {"name = 'x'\n  id\n=\n  'spaced'\nid = 'second'\n", LocalMod{"spaced", false}},
        {"\u3000\u00a0id\u2003=\u2003\"unicode_space\"", LocalMod{"unicode_space", false}},
        {"id = \"mixed'", LocalMod{"mixed", false}},
        {"id = 'caps'\ncapabilities = [\n  \"render\",\n  'registries'\n]\n", LocalMod{"caps", true}},
        {"id = 'other_caps'\ncapabilities = [\"render\", \"registries_extra\"]\n",
         LocalMod{"other_caps", false}},
        {"id = 'late'\nnote = \"'registries'\"\n", LocalMod{"late", false}},
        {"id = 'Upper'\n", std::nullopt},
        {"id = ''\n", std::nullopt},
        {"id = '" + std::string(65, 'a') + "'\n", std::nullopt},
        {"myid = 'x'\n", std::nullopt},
        {"id = 'broken\nline'\n", std::nullopt},
        {"id = x\n", std::nullopt},
        {"id = 'bad\xff'\n", std::nullopt},
        {"", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh name for each case, so that no descriptor of an earlier one is read by mistake.
        // Each text is tried both as a folder and as a package, and both must give the same
        // answer.
        const std::string name = "case" + std::to_string(n++);
        EXPECT_EQ(VarneskMods::ReadMod(Folder(name, c.toml)), c.mod) << c.toml;
        EXPECT_EQ(VarneskMods::ReadMod(Package(name + ".qmod", c.toml)), c.mod) << c.toml;
    }
}

TEST_F(VarneskModsFolder, DescriptorLimitAndBrokenPackages) {
    const std::string head = "id = 'big'\n";
    // The head has 11 bytes, and the # signs fill the rest up to exactly MaxDescriptorBytes, which
    // is still accepted.
    const std::string fits = head + std::string(VarneskMods::MaxDescriptorBytes - head.size(), '#');
    EXPECT_EQ(VarneskMods::ReadMod(Folder("fits", fits)), (LocalMod{"big", false}));
    EXPECT_EQ(VarneskMods::ReadMod(Package("fits.qmod", fits)), (LocalMod{"big", false}));
    // One byte more is refused. The id stands at the very start, so a reader that cut the text at
    // the limit would still find "big" and fail here.
    EXPECT_EQ(VarneskMods::ReadMod(Folder("over", fits + "#")), std::nullopt);
    EXPECT_EQ(VarneskMods::ReadMod(Package("over.qmod", fits + "#")), std::nullopt);

    // The name alone does not make a package: this one is plain text, and the one further down is
    // a tar archive. In a real zip the descriptor must lie at the top level, not in a folder.
    test::WriteFile(Mods() / "text.qmod", "id = 'text'\n");
    EXPECT_EQ(VarneskMods::ReadMod((Mods() / "text.qmod").string()), std::nullopt);
    test::WriteArchive(Mods() / "nested.qmod", test::ArchiveFormat::Zip,
                       {test::ArchiveItem::File("inner/varnesk-mod.toml", "id = 'nested'\n")});
    EXPECT_EQ(VarneskMods::ReadMod((Mods() / "nested.qmod").string()), std::nullopt);
    test::WriteArchive(Mods() / "tar.qmod", test::ArchiveFormat::TarGz,
                       {test::ArchiveItem::File("varnesk-mod.toml", "id = 'tar'\n")});
    EXPECT_EQ(VarneskMods::ReadMod((Mods() / "tar.qmod").string()), std::nullopt);
    fs::create_directories(Mods() / "empty");
    EXPECT_EQ(VarneskMods::ReadMod((Mods() / "empty").string()), std::nullopt);
    EXPECT_EQ(VarneskMods::ReadMod((Mods() / "absent.qmod").string()), std::nullopt);
}

// Where a value lies in its text: the scan must find the same match, not only the same characters.
std::optional<std::pair<std::size_t, std::size_t>> Span(std::string_view text,
                                                        std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    // The subtraction has a meaning only while value points into text, so the functions compared
    // must return views of the text they were given and not of a copy.
    return std::pair{static_cast<std::size_t>(value->data() - text.data()), value->size()};
}

// Compares position and length for both fields. PrintToString escapes control characters, so a
// failing text can be read and copied from the message.
void ExpectSameAsPatterns(const std::string& text) {
    EXPECT_EQ(Span(text, VarneskMods::DescriptorId(text)), Span(text, test::PatternId(text)))
        << testing::PrintToString(text);
    EXPECT_EQ(Span(text, VarneskMods::DescriptorCapabilities(text)),
              Span(text, test::PatternCapabilities(text)))
        << testing::PrintToString(text);
}

TEST(VarneskModsDescriptor, ScanFindsWhatThePatternsFind) {
    // No expected results are listed; the patterns decide. The hard spots are a candidate that
    // fails with a good one after it, line breaks between the name, the equals sign and the value,
    // quotes and brackets left open, and blanks outside ASCII. U+180E and U+200B are borderline,
    // since neither has Unicode's White_Space property today.
    const char* const cases[] = {
        "id='a'",
        " id = 'a' # note",
        "\n\n  \n\tid=\"a\"\n",
        "\r\nid = 'a'\r\n",
        "x\nid='a'",
        "xid='a'\nx id='b'",
        "x\rid='a'",
        "id\n=\n'a'",
        "id\r\n=\r\n\t'a'",
        "id = \"a'",
        "id = 'a",
        "id = ''",
        "id == 'a'\nid = ='b'\nid = 'c'",
        "i d='a'\nID='b'\nid 'c'",
        "id='a'id='b'",
        "name = 'id'\nid = 'b'",
        "id = 'first'\nid = 'second'",
        "id = 'a\nb'\nid='c'",
        "id = 'a\r'\nid='c'",
        "id = '\nid = 'b'",
        "id\n id = 'b'",
        "id =\nid = 'b'",
        "id = \n'a'\nid = 'b'",
        "id = x\n  id = 'y'",
        "id = 'é'\n",
        "\u3000\u00a0id\u2003=\u2003\"u\"",
        "\u180eid\u180e=\u180e'mvs'",
        "\u200bid='zero_width'\nid='b'",
        "\u2028id='ls'",
        "x\u2028id='a'\nid='b'",
        "\u0085id='nel'",
        "x\u0085id='a'",
        "\f\vid='a'",
        "capabilities = ['registries']",
        "capabilities=[\n  'a',\n  'b'\n]",
        "capabilities = [",
        "capabilities = [\ncapabilities = ['x']",
        "capabilities = [a]b]",
        "capabilities = []\ncapabilities = [b]",
        "x capabilities = [a]\ncapabilities=[b]",
        "capabilities\n=\n[\n]",
        "capabilities = ('a')\n capabilities = ['b']",
        "capabilities = ['a'\n]\nid='x'",
        "id = 'a'\ncapabilities = [\n\"registries\"\n]\n",
        "",
        "\n",
        "id",
        "id=",
        "id='",
    };
    for (const char* text : cases) {
        ExpectSameAsPatterns(text);
    }

    // Short texts over the characters that matter, several candidates among them.
    const char* const pieces[] = {
        "\n",  "\r", "\r\n", " ", "\t", "\u00a0", "\u180e",       "\u2028", "\u3000", "i", "d", "id",
        " id", "=",  " = ",  "'", "\"", "x",      "capabilities", "[",      "]",      "é", "#"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated. The standard
    // fixes the generator's numbers but not how the distributions use them, so another standard
    // library may produce other texts.
    std::mt19937 random(20240917);
    // From 0 to 24 pieces, so the empty text can occur too. The upper end of piece is the last
    // valid index, because this distribution includes both of its bounds.
    std::uniform_int_distribution<std::size_t> length(0, 24), piece(0, std::size(pieces) - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (std::size_t k = length(random); k > 0; --k) {
            text += pieces[piece(random)];
        }
        ExpectSameAsPatterns(text);
    }
}

TEST(VarneskModsDescriptor, WhiteSpaceIsWhatThePatternsCallWhiteSpace) {
    // Every character of the first plane, where all white space lies, and a sample of the others.
    std::vector<std::uint32_t> differ;
    // Steps by 1 below 0x10000 and by 0x3F, which is 63, above it, so the large remaining range is
    // only sampled.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 0x3F) {
        // Surrogates are not characters of their own and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string c;
        Text::AppendUtf8(c, cp);
        // The character stands in the three places where blanks may occur: before the name, before
        // the equals sign and after it.
        const std::string text = c + "id" + c + "=" + c + "'v'";
        // Differences are collected and not reported one at a time, so a failure lists all the
        // code points concerned.
        if (VarneskMods::DescriptorId(text) != test::PatternId(text)) differ.push_back(cp);
    }
    EXPECT_EQ(differ, std::vector<std::uint32_t>{});
}

TEST_F(VarneskModsFolder, LongBlankStretchesAreReadInOnePass) {
    // The filler is repeated between head and tail until the size limit is reached. A scan that
    // starts over at each blank or each failed candidate would need time that grows with the
    // square of the length. The repeated "id = '" lines are such candidates, as their values run
    // into a line break, and the bracket repeated after "capabilities =" is not closed.
    const struct {
        std::string head, filler, tail;
        std::optional<LocalMod> mod;
    } cases[] = {
        {"", "\n", "id x=", std::nullopt},
        {"", "\n", "id = 'late'", LocalMod{"late", false}},
        {"", "\r\n", "id x=", std::nullopt},
        {"", "\r\n", "id = 'late'", LocalMod{"late", false}},
        {"", " ", "id x=", std::nullopt},
        {"", " ", "id = 'late'", LocalMod{"late", false}},
        {"", "\n", "", std::nullopt},
        {"id", "\n", "", std::nullopt},
        {"id =", "\n", "", std::nullopt},
        {"id = 'a'\n", "\n", "capabilities x=]", LocalMod{"a", false}},
        {"id = 'a'\n", "\r\n", "capabilities = ['registries']", LocalMod{"a", true}},
        {"id = 'a'\n", "capabilities = [\n", "", LocalMod{"a", false}},
        {"", "id = '\n", "id = 'last'", LocalMod{"last", false}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string text = c.head;
        // The tail is counted in advance, so the finished text stays within MaxDescriptorBytes;
        // with a filler of one byte it reaches the limit exactly.
        while (text.size() + c.filler.size() + c.tail.size() <= VarneskMods::MaxDescriptorBytes) {
            text += c.filler;
        }
        text += c.tail;
        EXPECT_EQ(VarneskMods::ReadMod(Folder("long" + std::to_string(n++), text)), c.mod)
            << testing::PrintToString(c.head) << " " << testing::PrintToString(c.filler) << " "
            << testing::PrintToString(c.tail);
    }
}

TEST_F(VarneskModsFolder, ScanLooksOnlyAtDirectEntries) {
    const std::string a = Package("a.qmod", Toml("a"));
    const std::string b = Folder("b", Toml("b", "'registries'"));
    // The next four entries must not appear: an extension in upper case, a package one folder too
    // deep, a folder without a descriptor and a descriptor whose id has a capital letter.
    Package("upper.QMOD", Toml("upper"));
    Package("sub/deep.qmod", Toml("deep"));
    // Folder writes a descriptor to create the folder, and the next line removes it again, which
    // leaves the folder empty.
    Folder("nodescriptor", "");
    fs::remove(Mods() / "nodescriptor" / "varnesk-mod.toml");
    Folder("bad", Toml("Bad"));
    ::mkfifo((Mods() / "pipe.qmod").c_str(), 0644);  // must not hang the scan
    // Opening a named pipe for reading normally blocks until a writer appears, and none does here,
    // so a scan that opened it like a file would not return.
    const auto mods = VarneskMods::Scan(dir.Str());
    EXPECT_EQ(mods, (std::map<std::string, LocalMod, VarneskMods::PathComparer>{{a, {"a", false}},
                                                                                {b, {"b", true}}}));
    EXPECT_TRUE(VarneskMods::Scan((dir / "nowhere").string()).empty());
}

TEST(VarneskModsState, ParseAndRewrite) {
    // The later line for a wins, so a is false. Blanks around the key and the value are trimmed,
    // and so is the \r. TRUE is not taken as true, which drops c; modx and key.d lack the "mod."
    // prefix; "mod." alone gives an empty id.
    const std::string text =
        "mod.a:true\n  mod.b :  false \r\nmod.c:TRUE\nmodx:true\nmod.a:false\nmod.:true\nkey.d:true\nno "
        "colon\n";
    EXPECT_EQ(VarneskMods::Parse(text),
              (std::map<std::string, bool, std::less<>>{{"a", false}, {"b", false}, {"", true}}));
    EXPECT_TRUE(VarneskMods::Parse(std::nullopt).empty());
    // ModKey looks at the key and not at the value, so "whatever" is accepted, but a line without
    // a colon has no key. This lets Rewrite recognise lines that Parse ignores.
    EXPECT_EQ(VarneskMods::ModKey(" mod.x y : whatever"), "x y");
    EXPECT_EQ(VarneskMods::ModKey("mod.x"), std::nullopt);

    // Without an old text the enabled ids come first and then the disabled ones, both in the order
    // given. The id a is in both lists; it is written once, as true.
    EXPECT_EQ(VarneskMods::Rewrite(std::nullopt, {"b", "a"}, {"z", "a", "y"}),
              "mod.b:true\nmod.a:true\nmod.z:false\nmod.y:false\n");
    // The lines for a and z are taken out of the old text and written anew at the top. The others
    // follow in their old order: mod.q keeps its TRUE, foreign loses its trailing \r characters,
    // blank lines go, and the last line gains a line end.
    EXPECT_EQ(
        VarneskMods::Rewrite("foreign\r\r\n\n   \nmod.a:TRUE\nmod.q:TRUE\nmod.z:true\nlast", {"a"}, {"z"}),
        "mod.a:true\nmod.z:false\nforeign\nmod.q:TRUE\nlast\n");
}

TEST_F(VarneskModsFolder, NoBuildModsTouchesNothing) {
    Build({});
    test::WriteFile(dir / "varnesk-mods.txt", "mod.x:true\r\n\r\n");
    // Outside a build without mods, a mod like this, with the registries capability and not in the
    // manifest, would be switched off. Here its line must stay, along with the \r\n and the blank
    // line.
    Package("x.qmod", Toml("x", "'registries'"));
    EXPECT_EQ(Apply(), VarneskModsResult{});
    EXPECT_EQ(State(), "mod.x:true\r\n\r\n");
    fs::remove(dir / "varnesk-mods.txt");
    // With no state file present, none is created either.
    Apply();
    EXPECT_FALSE(fs::exists(dir / "varnesk-mods.txt"));
}

TEST_F(VarneskModsFolder, ReenablesTheBuildModAndKeepsForeignLines) {
    // The local mod lacks the registries capability, so it is left to the player and its line
    // stays as it was.
    Build({"buildmod"});
    Package("buildmod.qmod", Toml("buildmod", "'registries'"));
    Folder("localplain", Toml("localplain"));
    test::WriteFile(dir / "varnesk-mods.txt", "mod.buildmod:false\nforeign line\nmod.localplain:true\n");

    const VarneskModsResult result = Apply();
    EXPECT_EQ(State(), "mod.buildmod:true\nforeign line\nmod.localplain:true\n");
    EXPECT_EQ(result.Enabled, Ids{"buildmod"});
    // Listed because the old line said false. Enabled, by contrast, names the build's mods
    // whatever their earlier state.
    EXPECT_EQ(result.Reenabled, Ids{"buildmod"});
    EXPECT_TRUE(result.Disabled.empty() && result.Missing.empty() && result.MovedAside.empty());
    // No temporary file may stay behind next to the state file.
    EXPECT_FALSE(fs::exists(dir / "varnesk-mods.txt.tmp"));

    // Nothing changed: the file is not written again.
    const ino_t inode = StateInode();
    const VarneskModsResult again = Apply();
    EXPECT_EQ(StateInode(), inode);
    // The first call already wrote true, so the second has nothing to switch on and nothing to
    // report.
    EXPECT_TRUE(again.Reenabled.empty());
}

TEST_F(VarneskModsFolder, RewritesLineEndsAndDropsBlankLines) {
    Build({"m"});
    Package("m.qmod", Toml("m"));
    // A byte-order mark, \r\n line ends and a blank line, though the mod itself is already on. The
    // cleaned text differs from the old one, so the file is written even without a change of
    // state.
    test::WriteFile(dir / "varnesk-mods.txt", "\xEF\xBB\xBFmod.m:true\r\n\r\nkeep\r\n");
    Apply();
    EXPECT_EQ(State(), "mod.m:true\nkeep\n");
    // A byte-order mark alone does not make the text differ.
    test::WriteFile(dir / "varnesk-mods.txt", "\xEF\xBB\xBFmod.m:true\nkeep\n");
    const ino_t inode = StateInode();
    Apply();
    EXPECT_EQ(StateInode(), inode);
}

TEST_F(VarneskModsFolder, DescriptorIdWinsAndMissingPackagesAreReported) {
    // Unsorted and with pkg twice, while the result is sorted and names each id once.
    Build({"zeta", "pkg", "absent", "pkg"});
    Package("pkg.qmod", Toml("real_id"));
    // The package is there, but its descriptor has no id, so the name from the manifest is used
    // and the mod is not reported missing. An absent package is switched on by its manifest name
    // as well, but is reported.
    Package("zeta.qmod", "no descriptor id here");
    const VarneskModsResult result = Apply();
    EXPECT_EQ(result.Enabled, (Ids{"absent", "real_id", "zeta"}));
    EXPECT_EQ(result.Missing, Ids{"absent"});
    EXPECT_EQ(State(), "mod.absent:true\nmod.real_id:true\nmod.zeta:true\n");
}

TEST_F(VarneskModsFolder, ImpostorsAreMovedAsideUnderFreeNames) {
    Build({"a"});
    Package("a.qmod", Toml("a"));
    // The same names are moved three times. Round 0 gives evil.qmod, round 1 gives 1-evil.qmod and
    // round 2 gives 2-evil.qmod, so a file moved earlier is not overwritten.
    for (int round = 0; round < 3; ++round) {
        // An impostor is an entry that the build does not list but whose descriptor carries the id
        // of a build mod.
        Package("evil.qmod", Toml("a"));
        Folder("evil_dir", Toml("a", "'registries'"));
        const VarneskModsResult result = Apply();
        const std::string prefix = round == 0 ? "" : std::to_string(round) + "-";
        EXPECT_EQ(result.MovedAside, (Pairs{{"evil.qmod", "a"}, {"evil_dir", "a"}}));
        EXPECT_TRUE(fs::is_regular_file(Mods() / ".disabled" / (prefix + "evil.qmod"))) << round;
        EXPECT_TRUE(fs::is_regular_file(Mods() / ".disabled" / (prefix + "evil_dir") / "varnesk-mod.toml"))
            << round;
        EXPECT_FALSE(fs::exists(Mods() / "evil.qmod"));
        EXPECT_FALSE(fs::exists(Mods() / "evil_dir"));
        EXPECT_EQ(State(), "mod.a:true\n");
    }
    // The build's own package has the same id as the impostors and must stay in its place.
    EXPECT_TRUE(fs::exists(Mods() / "a.qmod"));
}

TEST_F(VarneskModsFolder, AnImpostorThatCannotMoveIsAConflict) {
    Build({"a"});
    Package("a.qmod", Toml("a"));
    Package("evil.qmod", Toml("a"));
    // With a regular file under this name the folder cannot be created, so the move has no target.
    // That must end as an entry in Conflicts and not as an exception, and the state file is still
    // written.
    test::WriteFile(Mods() / ".disabled", "a file where the folder should be");
    const VarneskModsResult result = Apply();
    EXPECT_TRUE(result.MovedAside.empty());
    EXPECT_EQ(result.Conflicts, (Pairs{{"evil.qmod", "a"}}));
    EXPECT_TRUE(fs::exists(Mods() / "evil.qmod"));
    EXPECT_EQ(State(), "mod.a:true\n");
}

TEST_F(VarneskModsFolder, ContentModsOutsideTheBuildAreSwitchedOff) {
    Build({"core"});
    Package("core.qmod", Toml("core"));
    // Three mods outside the build with different pasts: quoted has the registries capability and
    // no line yet, was_on has it and is on, and the cosmetic ones lack it.
    Folder("quoted", Toml("quoted", "'registries'"));
    Folder("was_on", Toml("was_on", "\"registries\""));
    Folder("cosmetic", Toml("cosmetic", "\"render\""));
    Folder("cosmetic2", Toml("cosmetic2"));
    test::WriteFile(dir / "varnesk-mods.txt", "mod.cosmetic:false\nmod.was_on:true\nmod.gone:TRUE\n");

    const VarneskModsResult result = Apply();
    // quoted and was_on are written as false. cosmetic keeps its own line, cosmetic2 gets none,
    // and the line for gone, which has no mod in the folder, is carried over unchanged.
    EXPECT_EQ(State(),
              "mod.core:true\nmod.quoted:false\nmod.was_on:false\nmod.cosmetic:false\nmod.gone:TRUE\n");
    // Lists what this call switched off. quoted is missing from it because no line had it switched
    // on before.
    EXPECT_EQ(result.Disabled, Ids{"was_on"});
    EXPECT_TRUE(result.Reenabled.empty());
}

TEST(VarneskModsDescribe, LinesInOrder) {
    // All six lists are filled, so the expected lines show the fixed order of the groups. The
    // lines about a missing mod and a conflict, which ask the player to act, are marked as errors;
    // the rest are plain.
    VarneskModsResult result;
    result.Enabled = {"a", "b"};
    result.Reenabled = {"a"};
    result.Disabled = {"x"};
    result.Missing = {"b"};
    result.MovedAside = {{"evil.qmod", "a"}};
    result.Conflicts = {{"bad", "b"}};
    EXPECT_EQ(
        VarneskMods::Describe(result),
        (std::vector<LogLine>{
            {false, "Моды Varnesk сборки: a, b"},
            {false,
             "Мод a был выключен в «Настройки → Моды» Varnesk — лаунчер включил его снова: без него сервер "
             "Brenmark не пускает"},
            {false, "Мод x выключен: его нет в сборке, а сервер Brenmark пускает только с модами сборки"},
            {true, "Мод b сборки не установлен — нажмите «Проверить файлы»"},
            {false,
             "Файл varnesk-mods/evil.qmod перенесён в varnesk-mods/.disabled/: он подменял мод сборки a"},
            {true, "Удалите varnesk-mods/bad: он подменяет мод сборки b, и сервер Brenmark не пустит"},
        }));
    // An empty result gives no lines at all, not even the one that lists the mods of the build.
    EXPECT_TRUE(VarneskMods::Describe(VarneskModsResult{}).empty());
}

}  // namespace
}  // namespace brenmark
