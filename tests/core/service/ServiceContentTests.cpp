#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <stop_token>
#include <thread>

#include "CancelledCall.h"
#include "Digest.h"
#include "FileSizeLimit.h"
#include "NginxServer.h"
#include "Programs.h"
#include "ServiceFixture.h"
#include "install/HashCache.h"
#include "install/PartFile.h"
#include "install/PartialRecord.h"
#include "launch/Varnesk.h"
#include "model/Cancellation.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using test::LauncherMessage;
using test::ServiceTest;

constexpr std::int64_t MiB = 1024 * 1024;
const auto kIgnore = [](const Progress&) {};

// A build with the Java client's files, a shared file, and (optionally) the native client.
class ServiceBuildTest : public ServiceTest {
  protected:
    Manifest Publish(bool native) {
        Manifest manifest = community.PublishBuild({{"BrenmarkNeoLauncher.jar", 3000},
                                                    {"authlib-injector.jar", 1000},
                                                    {"config/brenmark.toml", 70'000},
                                                    {"mods/neo.jar", 200'000}});
        if (native) {
            community.AddFile("varnesk", "varnesk/linux-x64/varnesk-client", "client", true, "linux-x64");
            manifest = community.AddFile("varnesk", "varnesk/linux-x64/varnesk-prepare", "prepare", true,
                                         "linux-x64");
        }
        return manifest;
    }

    std::string Folder() const { return (home / "Games" / "Brenmark").string(); }

    static std::vector<std::string> Paths(const Plan& plan) {
        std::vector<std::string> out;
        for (const auto& file : plan.Files)
            out.push_back(file.Path);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ServiceBuildTest, StatusReusesTheManifestForSixtySeconds) {
    Publish(false);
    Start();
    const ServerStatus online = service->StatusAsync(false);
    EXPECT_EQ(online, (ServerStatus{true, 1, "1.21.4", "neoforge 21.4.1"}));
    EXPECT_EQ(community.ManifestRequests(), 1);

    clockSeconds = 10;
    EXPECT_EQ(service->StatusAsync(false), online);
    EXPECT_EQ(community.ManifestRequests(), 1);

    clockSeconds = 61;
    service->StatusAsync(false);
    EXPECT_EQ(community.ManifestRequests(), 2);

    service->StatusAsync(true);
    service->StatusAsync(true);
    EXPECT_EQ(community.ManifestRequests(), 4);
}

TEST_F(ServiceBuildTest, StatusLoaderText) {
    Start();
    const struct {
        std::optional<std::string> Name, Version, Expected;
    } cases[] = {
        {"neoforge", std::nullopt, "neoforge"},
        {std::nullopt, "21.4.1", "21.4.1"},
        {std::nullopt, std::nullopt, ""},
        {" neoforge ", "21.4.1 ", "neoforge  21.4.1"},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        manifest.LoaderName = c.Name;
        manifest.LoaderVersion = c.Version;
        community.SetManifest(manifest);
        EXPECT_EQ(service->StatusAsync(true).Loader, c.Expected);
    }
}

TEST_F(ServiceBuildTest, OfflineServerGivesAnOfflineStatusAndAnErrorStatusIsRaised) {
    Publish(false);
    {
        auto options = Options();
        options.ContentBase = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
        LauncherService offline(options);
        EXPECT_EQ(offline.StatusAsync(true), ServerStatus{});
    }

    Start();
    service->StatusAsync(false);
    community.FailManifest(500);
    EXPECT_EQ(LauncherMessage([&] { service->StatusAsync(true); }), "Сервер ответил 500");
    // The failed fetch left the cache alone.
    clockSeconds = 30;
    EXPECT_TRUE(service->StatusAsync(false).Online);
    EXPECT_EQ(community.ManifestRequests(), 2);
}

TEST_F(ServiceBuildTest, WaitingForTheManifestGateHonoursCancellation) {
    Publish(false);
    Start();
    community.ManifestGate().Close();
    auto first = std::async(std::launch::async, [&] { return service->ManifestAsync(true); });
    ASSERT_TRUE(community.ManifestGate().WaitForArrivals(1));

    // The second caller waits behind the held fetch, which ends only when the gate opens.
    test::CancelledCall second;
    second.Start([&](std::stop_token token) { service->ManifestAsync(false, token); });
    second.Cancel();
    ASSERT_TRUE(second.EndsInTime([&] { community.ManifestGate().Open(); }));
    EXPECT_THROW(second.Get(), OperationCanceled);

    community.ManifestGate().Open();
    EXPECT_EQ(first.get().BuildNumber, 1);
    // A caller behind a fetch gets the manifest just fetched.
    EXPECT_EQ(service->ManifestAsync(false).BuildNumber, 1);
    EXPECT_EQ(community.ManifestRequests(), 1);
}

TEST_F(ServiceBuildTest, PreviewWritesNothing) {
    Publish(false);
    freeBytes = 123 * MiB;
    Start();
    const std::string target = Folder() + "/";
    const InstallPreview preview = service->PreviewInstallAsync("  " + target);
    EXPECT_EQ(preview, (InstallPreview{Folder(), 274'000, 4, 123 * MiB}));
    EXPECT_FALSE(fs::exists(Folder()));
    // An empty folder stays empty, so the install that follows goes into it and not a subfolder.
    fs::create_directories(Folder());
    EXPECT_EQ(service->PreviewInstallAsync(Folder()).Files, 4);
    EXPECT_TRUE(fs::is_empty(Folder()));
    freeBytes = -1;
    service->SyncAsync(Folder(), false, kIgnore);
    EXPECT_EQ(service->GameDir(), Folder());
    EXPECT_EQ(LauncherMessage([&] { service->PreviewInstallAsync("Games/Brenmark"); }),
              "Укажите полный путь к папке");
}

TEST_F(ServiceBuildTest, EngineChoiceOfPreviewUpdateCheckAndSync) {
    const std::vector<std::string> java{"BrenmarkNeoLauncher.jar", "authlib-injector.jar",
                                        "config/brenmark.toml", "mods/neo.jar"};
    const std::vector<std::string> native{"config/brenmark.toml", "varnesk/linux-x64/varnesk-client",
                                          "varnesk/linux-x64/varnesk-prepare"};
    const struct {
        bool NativeInManifest;
        Engine Setting;
        std::vector<std::string> Expected;
    } cases[] = {
        {true, Engine::Varnesk, native},
        {true, Engine::Java, java},
        {false, Engine::Varnesk, java},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.NativeInManifest ? "native client in the manifest" : "no native client");
        test::TempDir games;
        Publish(c.NativeInManifest);
        Start();
        service->Update([&](Settings& settings) { settings.SetEngine(c.Setting); });
        auto expected = c.Expected;
        std::sort(expected.begin(), expected.end());

        const fs::path dir = games / "build";
        EXPECT_EQ(service->PreviewInstallAsync(dir.string()).Files,
                  static_cast<std::int32_t>(expected.size()));
        service->SyncAsync(dir.string(), false, kIgnore);
        std::vector<std::string> present;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string rel = fs::relative(entry.path(), dir).generic_string();
            if (entry.is_regular_file() && !rel.starts_with(".brenmark")) present.push_back(rel);
        }
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, expected);
        EXPECT_TRUE(service->CheckUpdatesAsync(false).Files.empty());
    }
}

TEST_F(ServiceBuildTest, InstallStoresTheFolderAndUpdatesFetchAfresh) {
    Publish(true);
    Start();
    EXPECT_EQ(LauncherMessage([&] { service->CheckUpdatesAsync(false); }), "Сборка ещё не установлена");
    EXPECT_EQ(LauncherMessage([&] { service->SyncAsync(std::nullopt, false, kIgnore); }),
              "Сборка ещё не установлена");
    EXPECT_EQ(LauncherMessage([&] { service->SyncAsync("relative/dir", false, kIgnore); }),
              "Укажите полный путь к папке");

    std::vector<Progress> seen;
    std::mutex seenLock;
    const Progress done = service->SyncAsync(Folder(), false, [&](const Progress& p) {
        std::lock_guard guard(seenLock);
        seen.push_back(p);
    });
    EXPECT_EQ(done.DoneFiles, 3);
    EXPECT_EQ(done.DoneBytes, done.TotalBytes);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(service->GameDir(), Folder());
    EXPECT_TRUE(fs::is_regular_file(fs::path(Folder()) / ".brenmark" / "state.json"));
    EXPECT_TRUE(fs::status(Varnesk::ClientPath(Folder())).permissions() == fs::perms::owner_exec ||
                (fs::status(Varnesk::ClientPath(Folder())).permissions() & fs::perms::owner_exec) !=
                    fs::perms::none);

    // Updates force a fresh manifest and leave the settings alone.
    const int before = community.ManifestRequests();
    const auto settings = SettingsText();
    EXPECT_TRUE(service->CheckUpdatesAsync(false).Files.empty());
    service->SyncAsync(std::nullopt, false, kIgnore);
    EXPECT_EQ(community.ManifestRequests(), before + 2);
    EXPECT_EQ(SettingsText(), settings);
}

TEST_F(ServiceBuildTest, DiskMarginOfFiveHundredMebibytes) {
    // The plan claims 200 MiB that the server does not have: the check comes before any download.
    Manifest manifest = Publish(false);
    manifest.Files.resize(1);
    manifest.Files[0].Size = 200 * MiB;
    community.SetManifest(manifest);
    Start();
    const auto settings = SettingsText();

    freeBytes = 600 * MiB;
    EXPECT_EQ(LauncherMessage([&] { service->SyncAsync(Folder(), false, kIgnore); }),
              "Недостаточно места на диске");
    EXPECT_EQ(SettingsText(), settings);
    EXPECT_EQ(service->Settings().GameDir, std::nullopt);

    freeBytes = 700 * MiB;
    const std::string message = LauncherMessage([&] { service->SyncAsync(Folder(), false, kIgnore); });
    EXPECT_NE(message, "Недостаточно места на диске");
    EXPECT_NE(message, "(no failure)");

    // Exactly the plan plus the margin is enough.
    Publish(false);
    freeBytes = 274'000 + 500 * MiB;
    const std::string other = (home / "other").string();
    service->SyncAsync(other, false, kIgnore);
    EXPECT_EQ(service->GameDir(), other);
}

// A first install cut off in three ways before the native client (the file that marks a build) was
// in place, then tried again with the same folder: the retry goes back into that folder and asks
// the server only for the bytes that are missing.
TEST_F(ServiceBuildTest, ARetriedInstallResumesInTheSameFolder) {
    enum class Cut { Cancel, MissingFile, FullDisk };
    for (const Cut cut : {Cut::Cancel, Cut::MissingFile, Cut::FullDisk}) {
        SCOPED_TRACE(static_cast<int>(cut));
        test::TempDir games;
        const std::string folder = (games / "Brenmark").string();
        Manifest manifest = Publish(false);
        // The client is served slowly for the cancel, so that the cancel finds it half done.
        const std::string source = cut == Cut::Cancel ? "slow/varnesk-client" : "bin/varnesk-client";
        const std::string client(100'000, 'c');
        const fs::path served = community.ServedRoot() / "files" / "varnesk" / source;
        test::WriteFile(served, client);
        manifest.Files.push_back(RemoteFile{"varnesk", source, "varnesk/linux-x64/varnesk-client",
                                            static_cast<std::int64_t>(client.size()), test::Sha256Hex(client),
                                            "linux-x64", true});
        community.SetManifest(manifest);
        manifest =
            community.AddFile("varnesk", "varnesk/linux-x64/varnesk-prepare", "prepare", true, "linux-x64");
        Start();
        freeBytes = -1;

        std::string message;
        switch (cut) {
            case Cut::Cancel: {
                // Cancelled well before the slow file's last bytes, which take many seconds.
                const fs::path part = Content::PartialPath(Varnesk::ClientPath(folder));
                test::CancelledCall sync;
                sync.Start([&](std::stop_token) {
                    message = LauncherMessage([&] {
                        service->SyncAsync(folder, false, [&](const Progress&) {
                            if (!test::NginxServer::SlowHeadLanded(part)) return;
                            sync.Cancelling();
                            service->Cancel();
                        });
                    });
                });
                ASSERT_TRUE(sync.EndsInTime({}));
                EXPECT_EQ(message, "Отменено");
                break;
            }
            case Cut::MissingFile:
                fs::rename(served, served.string() + ".away");
                message = LauncherMessage([&] { service->SyncAsync(folder, false, kIgnore); });
                EXPECT_TRUE(message.starts_with("varnesk/linux-x64/varnesk-client: Файл не найден"))
                    << message;
                fs::rename(served.string() + ".away", served);
                break;
            case Cut::FullDisk: {
                const test::FileSizeLimit full(60'000, false);
                message = LauncherMessage([&] { service->SyncAsync(folder, false, kIgnore); });
                EXPECT_GT(test::FileSizeLimit::Refusals(), 0) << "the disk was never full";
                EXPECT_TRUE(message.starts_with("Ошибка диска")) << message;
                break;
            }
        }
        ASSERT_FALSE(fs::exists(Varnesk::ClientPath(folder)));
        EXPECT_EQ(service->GameDir(), std::nullopt);

        // What the retry must ask for: nothing of an installed file, the rest of a partial one.
        std::multiset<std::string> expected;
        std::int64_t missing = 0;
        for (const RemoteFile& file : service->ManifestAsync(false).Files) {
            const fs::path target = fs::path(folder) / file.TargetRelativePath;
            if (file.TargetRelativePath.ends_with(".jar") || fs::exists(target)) continue;  // Java's only
            std::error_code ec;
            const auto part =
                static_cast<std::int64_t>(fs::file_size(Content::PartialPath(target.string()), ec));
            const std::int64_t kept = ec || part > file.Size ? 0 : part;
            missing += file.Size - kept;
            if (kept == file.Size) continue;
            expected.insert((kept > 0 ? "bytes=" + std::to_string(kept) + "-" : std::string("-")) +
                            " /files/" + file.ContentRoot + "/" + file.SourceRelativePath);
        }
        // Room for the missing bytes only: the partial files are not fetched again.
        if (cut == Cut::FullDisk) freeBytes = LauncherService::DiskMargin + missing;

        const std::size_t before = community.FilesLog().size();
        service->SyncAsync(folder, false, kIgnore);
        EXPECT_EQ(service->GameDir(), folder);
        EXPECT_FALSE(fs::exists(fs::path(folder) / "Brenmark"));
        std::multiset<std::string> requested;
        std::istringstream lines(community.FilesLog().substr(before));
        for (std::string line; std::getline(lines, line);)
            requested.insert(line.substr(line.find(' ') + 1));
        EXPECT_EQ(requested, expected);
    }
}

TEST_F(ServiceBuildTest, OneOperationAtATime) {
    Publish(false);
    Start();
    SignIn();
    community.ManifestGate().Close();
    auto first = std::async(std::launch::async, [&] { return service->SyncAsync(Folder(), false, kIgnore); });
    ASSERT_TRUE(community.ManifestGate().WaitForArrivals(1));

    EXPECT_EQ(LauncherMessage([&] { service->SyncAsync(Folder(), false, kIgnore); }), "Загрузка уже идёт");
    const int authRequests = static_cast<int>(community.Accounts().Requests().size());
    EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), "Дождитесь окончания загрузки");
    EXPECT_EQ(community.Accounts().Requests().size(), static_cast<std::size_t>(authRequests));

    community.ManifestGate().Open();
    EXPECT_EQ(first.get().DoneFiles, 4);
    EXPECT_EQ(service->GameDir(), Folder());
    EXPECT_EQ(community.ManifestRequests(), 1);
}

TEST_F(ServiceBuildTest, SyncRefusesWhileTheGameRunsBeforeLookingAtTheSlot) {
    Publish(false);
    Start();
    community.ManifestGate().Close();
    auto first = std::async(std::launch::async, [&] { return service->SyncAsync(Folder(), false, kIgnore); });
    ASSERT_TRUE(community.ManifestGate().WaitForArrivals(1));
    service->Runner().Start(home.Str(), "/bin/sleep", {"600"}, false);
    EXPECT_EQ(LauncherMessage([&] { service->SyncAsync(Folder(), false, kIgnore); }),
              "Сначала закройте игру");
    service->Runner().Kill();
    ASSERT_TRUE(test::WaitUntil([&] { return !service->Runner().IsRunning(); }));
    community.ManifestGate().Open();
    EXPECT_EQ(first.get().DoneFiles, 4);
}

TEST_F(ServiceBuildTest, CancelledSyncEndsCancelledAndFreesTheSlot) {
    Publish(false);
    Start();
    const std::string old = (home / "old").string();
    service->Update([&](Settings& settings) { settings.GameDir = old; });

    // While the manifest is being fetched: the gate holds the fetch until it opens.
    community.ManifestGate().Close();
    test::CancelledCall fetching;
    fetching.Start([&](std::stop_token) { service->SyncAsync(Folder(), false, kIgnore); });
    ASSERT_TRUE(community.ManifestGate().WaitForArrivals(1));
    fetching.Cancelling();
    service->Cancel();
    ASSERT_TRUE(fetching.EndsInTime([&] { community.ManifestGate().Open(); }));
    EXPECT_EQ(LauncherMessage([&] { fetching.Get(); }), "Отменено");
    community.ManifestGate().Open();

    // While the files are downloaded.
    test::CancelledCall downloading;
    downloading.Start([&](std::stop_token) {
        service->SyncAsync(Folder(), false, [&](const Progress&) {
            downloading.Cancelling();
            service->Cancel();
        });
    });
    ASSERT_TRUE(downloading.EndsInTime({}));
    EXPECT_EQ(LauncherMessage([&] { downloading.Get(); }), "Отменено");
    EXPECT_EQ(service->Settings().GameDir, old);

    // The slot is free at once; a late Cancel does nothing.
    service->Cancel();
    const std::string other = (home / "other").string();
    service->SyncAsync(other, false, kIgnore);
    EXPECT_EQ(service->GameDir(), other);
}

// The launcher closes while a file is still on its way: Dispose ends the sync in the time of a
// cancel, and a sync started after it ends the same way before it asks for anything.
TEST_F(ServiceBuildTest, DisposeEndsTheSyncInProgress) {
    Publish(false);
    // Its first 64 KiB come at once, the rest would take the server many seconds.
    community.AddFile("client", "slow/big.bin", std::string(100'000, 's'));
    Start();
    const fs::path part = Content::PartialPath(Folder() + "/slow/big.bin");
    test::CancelledCall sync;
    sync.Start([&](std::stop_token) { service->SyncAsync(Folder(), false, kIgnore); });
    ASSERT_TRUE(test::WaitUntil([&] { return test::NginxServer::SlowHeadLanded(part); }));
    sync.Cancelling();
    service->Dispose();
    ASSERT_TRUE(sync.EndsInTime({}));
    EXPECT_EQ(LauncherMessage([&] { sync.Get(); }), "Отменено");
    EXPECT_FALSE(service->ActiveOperation());
    EXPECT_EQ(service->Settings().GameDir, std::nullopt);

    const std::string requests = community.FilesLog();
    EXPECT_EQ(LauncherMessage([&] { service->SyncAsync(Folder(), false, kIgnore); }), "Отменено");
    EXPECT_EQ(community.FilesLog(), requests);
}

// A build that lists "x" and "x.part": every sync that reports success has both in place, byte for
// byte, whether they come in one sync or "x.part" is installed before "x" is added.
TEST_F(ServiceBuildTest, AFileAndOneNamedLikeItsPartialFileAreBothInstalled) {
    Publish(false);
    const std::string a(100'000, 'a');
    const std::string aPart(160'000, 'p');
    community.AddFile("client", "c/a.bin", a);
    community.AddFile("client", "c/a.bin.part", aPart);
    const std::string x(50'000, 'x');
    const std::string xPart(80'000, 'y');
    community.AddFile("client", "d/x.part", xPart);
    Start();
    const fs::path folder = Folder();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        service->SyncAsync(Folder(), false, kIgnore);
        EXPECT_TRUE(test::ReadFile(folder / "c/a.bin") == a) << "content differs";
        EXPECT_TRUE(test::ReadFile(folder / "c/a.bin.part") == aPart) << "missing or changed";
        fs::remove(folder / "c/a.bin");
        fs::remove(folder / "c/a.bin.part");
    }

    // "d/x.part" is installed and up to date when "d/x" comes.
    community.AddFile("client", "d/x", x);
    service->SyncAsync(std::nullopt, false, kIgnore);
    EXPECT_TRUE(test::ReadFile(folder / "d/x") == x) << "content differs";
    EXPECT_TRUE(test::ReadFile(folder / "d/x.part") == xPart) << "missing or changed";
    EXPECT_TRUE(service->CheckUpdatesAsync(false).Files.empty());
}

// A target name of 128 Cyrillic letters is within 255 characters but 256 bytes: no file can have it.
// The plan leaves it out with its cause, which the window logs, so nothing of it is requested or
// reaches the disk.
TEST_F(ServiceBuildTest, ANameNoFileCanHaveIsLeftOutBeforeAnyRequest) {
    Publish(false);
    std::string name;
    for (int i = 0; i < 128; ++i)
        name += "Ж";
    Manifest manifest = community.AddFile("client", "c/long.bin", "served under a short name");
    manifest.Files.back().TargetRelativePath = "c/" + name;
    community.SetManifest(manifest);
    Start();

    const std::vector<std::string> skipped{"c/" + name + ": слишком длинное имя файла"};
    service->SyncAsync(Folder(), false, kIgnore);
    EXPECT_EQ(service->GameDir(), Folder());
    const Plan plan = service->CheckUpdatesAsync(false);
    EXPECT_TRUE(plan.Files.empty());
    EXPECT_EQ(plan.Skipped, skipped);
    EXPECT_EQ(community.FilesLog().find("long.bin"), std::string::npos) << community.FilesLog();
    for (const auto& entry : fs::recursive_directory_iterator(Folder()))
        EXPECT_EQ(entry.path().string().find("Ж"), std::string::npos) << entry.path();
}

// Partial files of an earlier build that the sync would remove anyway do not make it too short of
// room to start.
TEST_F(ServiceBuildTest, PartialFilesOfAnEarlierBuildLeaveRoomForTheSync) {
    Publish(false);
    const fs::path folder = Folder();
    // What a sync of an earlier build, cut off, left: a partial file this build has no use for.
    test::WriteFile(folder / "old.bin.part", std::string(100'000, 'o'));
    test::WriteFile(folder / Content::PartialRecordFile(Content::StateFile), "old.bin.part\n");
    auto options = Options();
    options.FreeBytes = [folder](const std::string&) -> std::optional<std::int64_t> {
        return LauncherService::DiskMargin + 274'000 - (fs::exists(folder / "old.bin.part") ? 100'000 : 0);
    };
    service = std::make_unique<LauncherService>(options);
    service->SyncAsync(Folder(), false, kIgnore);
    EXPECT_FALSE(fs::exists(folder / "old.bin.part"));
    EXPECT_EQ(service->GameDir(), Folder());
}

}  // namespace
}  // namespace brenmark
