// The stand-in community as a program of its own, for runs of the real launcher: the content and
// account servers on 127.0.0.1 with a playable build whose native client is a stand-in script.
// Prints the two server roots, then serves until its standard input closes or it is asked to
// stop (SIGTERM, SIGINT).
//
//   BrenmarkStandIns --home DIR [--signed-in] [--game-hold FILE] [--slow-file]
//     --signed-in       also signs Steve_01 in and installs the build into DIR/game, with the
//                       settings in DIR/config/Brenmark/launcher.json (XDG_CONFIG_HOME=DIR/config)
//     --game-hold FILE  the stand-in client keeps running after its line while FILE exists,
//                       printing "playing" on both streams every 0.1 s and counting each time in
//                       DIR/played
//     --slow-file       the build also holds "slow/big.bin" (100,000 bytes), whose first 64 KiB
//                       come at once and the rest at 2 KiB/s: an install to cancel on the way;
//                       and 1000 small files under "many/", which arrive while it waits
// The client prints "hello from the game", then exits with 0; each start is counted in DIR/runs.
// On its input, "runs" prints how often the game was started (RUNS=n), "manifests" how often the
// build manifest was asked for (MANIFESTS=n), and "files" the requests for build files so far, one
// line each: "FILE <n> <status> <Range header or -> <path>", then "FILES END".
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Community.h"
#include "TempDir.h"
#include "install/BuildPlan.h"
#include "service/LauncherService.h"

using namespace brenmark;

namespace {
// Interrupts the wait on standard input, so that the servers stop in order (nginx included).
void Stop(int) {}
}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = Stop;  // no SA_RESTART: the read ends with EINTR
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    std::filesystem::path home;
    bool signedIn = false;
    bool slowFile = false;
    std::string gameHold;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--home" && i + 1 < argc)
            home = argv[++i];
        else if (arg == "--signed-in")
            signedIn = true;
        else if (arg == "--slow-file")
            slowFile = true;
        else if (arg == "--game-hold" && i + 1 < argc)
            gameHold = argv[++i];
    }
    if (home.empty()) {
        std::fprintf(stderr,
                     "usage: BrenmarkStandIns --home DIR [--signed-in] [--game-hold FILE] [--slow-file]\n");
        return 2;
    }
    std::filesystem::create_directories(home);

    test::CommunityServer community;
    community.Accounts().AddAccount("Steve_01", "secret pass", "0123456789abcdef0123456789abcdef");
    std::vector<test::GeneratedBuild::Entry> build{{"config/brenmark.toml", 1200},
                                                   {"libraries/core.bin", 480000}};
    if (slowFile) {
        for (int i = 0; i < 1000; ++i)
            build.push_back({"many/" + std::to_string(i) + ".bin", 1000 + i});
    }
    community.PublishBuild(build);
    community.SetNews(
        R"([{"id":"1","title":"Сервер обновлён","summary":"Новая сборка","body":"Подробности","publishedAtUtc":"2026-03-05T10:00:00Z"}])");
    // The client reads its session, says hello, counts its start and plays while the hold file is
    // there, printing as it goes.
    const std::filesystem::path runs = home / "runs";
    const std::filesystem::path played = home / "played";
    const std::string client =
        "#!/bin/sh\ncat >/dev/null\necho 'hello from the game'\necho started >>'" + runs.string() + "'\n" +
        (gameHold.empty() ? ""
                          : "while [ -e '" + gameHold + "' ]; do echo playing; echo playing >&2; echo >>'" +
                                played.string() + "'; sleep 0.1; done\n") +
        "exit 0\n";
    test::StandInProgram prepare(home / "programs" / "varnesk-prepare", false);
    const std::string platform = Content::LocalPlatform();
    community.AddFile("varnesk", "varnesk/" + platform + "/varnesk-client", client, true, platform);
    community.AddFile("varnesk", "varnesk/" + platform + "/varnesk-prepare", test::ReadFile(prepare.Path()),
                      true, platform);
    if (slowFile) community.AddFile("client", "slow/big.bin", std::string(100'000, 's'));

    if (signedIn) {
        LauncherService::Options options;
        options.SettingsPath = (home / "config" / "Brenmark" / "launcher.json").string();
        options.RuntimeDir = (home / "data" / "Brenmark" / "runtime").string();
        options.ContentBase = community.ContentBase();
        options.AuthBase = community.AuthBase();
        LauncherService seeding(options);
        seeding.LoginAsync("Steve_01", "secret pass");
        seeding.SyncAsync((home / "game").string(), false, [](const Progress&) {});
    }

    std::cout << "CONTENT_BASE=" << community.ContentBase() << "\nAUTH_BASE=" << community.AuthBase()
              << std::endl;
    // Serves until the caller closes our input.
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "files") {
            std::istringstream files(community.FilesLog());
            int n = 0;
            for (std::string request; std::getline(files, request);)
                std::cout << "FILE " << ++n << " " << request << "\n";
            std::cout << "FILES END" << std::endl;
        } else if (line == "manifests") {
            std::cout << "MANIFESTS=" << community.ManifestRequests() << std::endl;
        } else if (line == "runs") {
            std::error_code error;
            const std::string text =
                std::filesystem::exists(runs, error) ? test::ReadFile(runs) : std::string();
            std::cout << "RUNS=" << std::count(text.begin(), text.end(), '\n') << std::endl;
        }
    }
    return 0;
}
