#include "install/PartFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FileSizeLimit.h"
#include "TempDir.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using test::FileSizeLimit;
using test::ReadFile;

std::string Bytes(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7919) >> 5);
    return out;
}

// A disk full for a moment: the write that reaches the limit stops short, the next one is refused,
// the one after that works again. Whatever reached the file stays, and nothing is written twice.
TEST(PartFile, AWriteThatStopsShortLeavesAnExactPrefix) {
    const std::string data = Bytes(400'000);
    const struct {
        const char* name;
        std::size_t piece;  // how the network hands the body out
    } cases[] = {{"pieces smaller than a block", 10'000}, {"pieces of several blocks", 200'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = (dir / "f.bin.part").string();
        std::string block;
        {
            Content::PartFile part(path, block);
            {
                const FileSizeLimit full(100'000, true);
                EXPECT_THROW(
                    {
                        for (std::size_t at = 0; at < data.size(); at += c.piece)
                            part.Write(std::string_view(data).substr(at, c.piece));
                    },
                    std::system_error);
                ASSERT_EQ(FileSizeLimit::Refusals(), 1) << "the disk was never full";
            }
            part.FlushAfterFailure();
            const std::string kept = ReadFile(path);
            EXPECT_GE(kept.size(), 100'000u);
            EXPECT_EQ(part.Length(), static_cast<std::int64_t>(kept.size()));
            EXPECT_TRUE(kept == data.substr(0, kept.size())) << "not a prefix of the download";
        }
        // Opened again, as by the next attempt: it resumes at the end of what is there.
        Content::PartFile again(path, block);
        EXPECT_EQ(again.Length(), static_cast<std::int64_t>(fs::file_size(path)));
    }
}

TEST(PartFile, EveryTargetNameHasAPartialFileBesideIt) {
    const std::string longest(250, 'a');  // 250 + ".part" = 255 bytes
    EXPECT_EQ(Content::PartialPath("/g/mods/x.jar"), "/g/mods/x.jar.part");
    EXPECT_EQ(Content::PartialPath("x.jar"), "x.jar.part");
    EXPECT_EQ(Content::PartialPath("/g/" + longest), "/g/" + longest + ".part");

    // No room for the suffix: a name of its own within the limit that keeps whole UTF-8 characters
    // of the head, the same each time, and different for different targets.
    std::string cyrillic;
    for (int i = 0; i < 127; ++i)
        cyrillic += "ж";
    for (const std::string& name :
         {std::string(251, 'a'), std::string(255, 'a'), "ж" + std::string(252, 'b'), cyrillic + "y"}) {
        SCOPED_TRACE(name.size());
        const std::string part = Content::PartialPath("/g/" + name);
        ASSERT_TRUE(part.starts_with("/g/"));
        const std::string partName = part.substr(3);
        EXPECT_LE(partName.size(), 255u);
        EXPECT_TRUE(partName.ends_with(".part"));
        const std::string head = partName.substr(0, partName.find('~'));
        EXPECT_TRUE(name.starts_with(head));
        EXPECT_NE(static_cast<unsigned char>(name[head.size()]) & 0xC0, 0x80) << "cut inside a character";
        EXPECT_EQ(Content::PartialPath("/g/" + name), part);
    }
    EXPECT_NE(Content::PartialPath("/g/" + std::string(255, 'a')),
              Content::PartialPath("/g/" + std::string(254, 'a') + "b"));
}

}  // namespace
}  // namespace brenmark
