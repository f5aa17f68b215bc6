// The stand-in community as a program of its own, for runs of the real launcher: the content and
// account servers on 127.0.0.1 with a playable build whose native client is a stand-in script.
// Prints the two server roots, then serves until its standard input closes.
//
//   BrenmarkStandIns --home DIR [--signed-in] [--lines N]
//     --signed-in  also signs Steve_01 in and installs the build into DIR/game, with the settings
//                  in DIR/config/Brenmark/launcher.json (XDG_CONFIG_HOME=DIR/config)
//     --lines N    the stand-in client prints N lines ("line 1" ...) before it exits
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "Community.h"
#include "TempDir.h"
#include "install/BuildPlan.h"
#include "service/LauncherService.h"

using namespace brenmark;

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::filesystem::path home;
    bool signedIn = false;
    int lines = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--home" && i + 1 < argc)
            home = argv[++i];
        else if (arg == "--signed-in")
            signedIn = true;
        else if (arg == "--lines" && i + 1 < argc)
            lines = std::stoi(argv[++i]);
    }
    if (home.empty()) {
        std::fprintf(stderr, "usage: BrenmarkStandIns --home DIR [--signed-in] [--lines N]\n");
        return 2;
    }
    std::filesystem::create_directories(home);

    test::CommunityServer community;
    community.Accounts().AddAccount("Steve_01", "secret pass", "0123456789abcdef0123456789abcdef");
    community.PublishBuild({{"config/brenmark.toml", 1200}, {"libraries/core.bin", 480000}});
    community.SetNews(
        R"([{"id":"1","title":"Сервер обновлён","summary":"Новая сборка","body":"Подробности","publishedAtUtc":"2026-03-05T10:00:00Z"}])");
    test::StandInProgram client(home / "programs" / "varnesk-client", true);
    test::StandInProgram prepare(home / "programs" / "varnesk-prepare", false);
    const std::string platform = Content::LocalPlatform();
    community.AddFile("varnesk", "varnesk/" + platform + "/varnesk-client", test::ReadFile(client.Path()),
                      true, platform);
    community.AddFile("varnesk", "varnesk/" + platform + "/varnesk-prepare", test::ReadFile(prepare.Path()),
                      true, platform);
    std::string output = "hello from the game\n";
    for (int n = 1; n < lines; ++n)
        output += "line " + std::to_string(n) + "\n";
    client.Print(output);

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
    // Serves until the caller closes our input; "runs" asks how often the game was started.
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "runs") std::cout << "RUNS=" << client.Runs() << std::endl;
    }
    return 0;
}
