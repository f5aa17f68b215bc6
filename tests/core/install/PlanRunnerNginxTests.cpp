/*
 * Installs a generated 300-file build from a local nginx into an empty game folder, then damages
 * the install and repairs it. Each stage makes a fresh plan from the same manifest and the current
 * state of the folder, so the stages must run in this order. File hashes show that the content is
 * right, and the server's access log shows how the repair fetched it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "GeneratedBuild.h"
#include "NginxServer.h"
#include "TempDir.h"
#include "TestServer.h"
#include "install/BuildPlan.h"
#include "install/HashCache.h"
#include "install/PlanRunner.h"
#include "net/HttpClient.h"

namespace brenmark {

namespace fs = std::filesystem;
using test::TempDir;

// The whole road against a real static server: install, re-plan, repair.
TEST(PlanRunnerNginxTest, InstallsAGeneratedBuildAndRepairsIt) {
    ASSERT_TRUE(test::NginxServer::Available()) << test::NginxServer::Program << " is missing";
    TempDir served;
    TempDir game;
    std::vector<test::GeneratedBuild::Entry> entries = {
        {"big/a.bin", 8 << 20},     {"big/b.bin", 5 << 20},
        {"big/c.bin", 3 << 20},     {"config/my file+1.cfg", 4000},
        {"config/Жёлтый.txt", 100}, {"bin/tool", 300, true},
        {"empty.dat", 0},
    };
    // The seven entries above plus 293 made here give the 300 that the checks below expect. Sizes
    // stay under 64 KiB: i = 1 gives 7919, i = 9 gives 71271 % 65536 = 5735, and i = 0 adds a
    // second empty file.
    for (int i = 0; entries.size() < 300; ++i) {
        entries.push_back({"assets/" + std::to_string(i % 17) + "/f" + std::to_string(i) + ".bin",
                           static_cast<std::int64_t>((i * 7919) % 65536)});
    }
    const Manifest manifest = test::GeneratedBuild::Write(served.Path(), entries);
    test::NginxServer nginx(served.Path(), true);
    HttpClient http(test::ClientOptions());
    const std::string base = nginx.Url("/files/");
    // The default stop token can never be cancelled, and up to 8 files download in parallel.
    const auto run = [&](const Plan& plan) {
        return Content::RunPlanAsync(
            http, base, game.Str(), plan, [](const Progress&) {}, {}, Content::StateFile, 8);
    };

    Plan plan = Content::MakePlan(game.Str(), manifest, false, Engine::Varnesk);
    ASSERT_EQ(plan.Files.size(), entries.size());
    ASSERT_TRUE(plan.Skipped.empty());
    const Progress done = run(plan);
    EXPECT_EQ(done.DoneFiles, 300);
    EXPECT_EQ(done.DoneBytes, plan.DownloadBytes);
    for (const RemoteFile& f : manifest.Files) {
        ASSERT_EQ(Content::Sha256OfFile((game / f.TargetRelativePath).string()), f.Sha256)
            << f.TargetRelativePath;
    }
    struct stat info {};
    ASSERT_EQ(::stat((game / "bin/tool").c_str(), &info), 0);
    // Only the execute bits are compared, since the read and write bits depend on the umask.
    EXPECT_EQ(info.st_mode & 0111, 0111u);

    plan = Content::MakePlan(game.Str(), manifest, false, Engine::Varnesk);
    EXPECT_TRUE(plan.Files.empty());
    EXPECT_EQ(plan.UpToDate, 300);

    // One installed file broken in place, another lost with half of it left in a partial file.
    const test::GeneratedBuild::Entry& broken = entries[1];
    const test::GeneratedBuild::Entry& lost = entries[0];
    std::string bytes = test::GeneratedBuild::Content(broken);
    // Flipping bits keeps the length, so a comparison of sizes alone would miss this damage.
    bytes[12345] ^= 0x55;
    test::WriteFile(game / broken.Path, bytes);
    fs::remove(game / lost.Path);
    const std::size_t half = static_cast<std::size_t>(lost.Size / 2);
    test::WriteFile(game / (lost.Path + ".part"), test::GeneratedBuild::Content(lost).substr(0, half));

    plan = Content::MakePlan(game.Str(), manifest, false, Engine::Varnesk);
    ASSERT_EQ(plan.Files.size(), 2u);
    EXPECT_EQ(plan.Files[0].Path, lost.Path);
    EXPECT_EQ(plan.Files[1].Path, broken.Path);
    run(plan);
    // Indexes 0 and 1 rely on the manifest keeping the order of the entries.
    EXPECT_EQ(Content::Sha256OfFile((game / lost.Path).string()), manifest.Files[0].Sha256);
    EXPECT_EQ(Content::Sha256OfFile((game / broken.Path).string()), manifest.Files[1].Sha256);
    EXPECT_FALSE(fs::exists(game / (lost.Path + ".part")));
    // The hash would match after a full download too; only the log proves the resume, with a 206
    // for "bytes=4194304-", half of 8 MiB.
    EXPECT_NE(nginx.AccessLog().find("206 bytes=" + std::to_string(half) + "- /files/client/" + lost.Path),
              std::string::npos)
        << nginx.AccessLog().substr(0, 2000);
    EXPECT_TRUE(Content::MakePlan(game.Str(), manifest, false, Engine::Varnesk).Files.empty());
}

}  // namespace brenmark
