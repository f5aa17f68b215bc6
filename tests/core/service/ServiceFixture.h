#pragma once
// A launcher service pointed at a stand-in community, with its own configuration, runtime and game
// folders, a manifest-cache clock the test moves and a free-space probe the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "Community.h"
#include "Failures.h"
#include "Programs.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "model/InstallFolder.h"
#include "service/LauncherService.h"

namespace brenmark::test {

class ServiceTest : public ::testing::Test {
  protected:
    ServiceTest() { community.Accounts().AddAccount("Steve_01", "secret pass", std::string(32, 'a')); }

    LauncherService::Options Options() {
        LauncherService::Options options;
        options.SettingsPath = (home / "config" / "Brenmark" / "launcher.json").string();
        options.RuntimeDir = (home / "data" / "runtime").string();
        options.ContentBase = community.ContentBase();
        options.AuthBase = community.AuthBase();
        options.ServerAddress = "play.brenmark.test";
        // Nothing reaches outside the machine: Mojang and the Java runtime API are nowhere.
        const std::string nowhere = "http://127.0.0.1:" + std::to_string(ClosedPort());
        options.MojangManifestUrl = nowhere + "/mc/game/version_manifest_v2.json";
        options.MojangAssetBase = nowhere + "/resources/";
        options.JavaApi = nowhere;
        options.ManifestClock = [this] { return Epoch() + std::chrono::seconds(clockSeconds.load()); };
        options.FreeBytes = [this](const std::string& dir) -> std::optional<std::int64_t> {
            const std::int64_t free = freeBytes.load();
            if (free < 0) return InstallFolder::FreeBytes(dir);
            return free;
        };
        return options;
    }

    LauncherService& Start() {
        service = std::make_unique<LauncherService>(Options());
        return *service;
    }

    static std::chrono::system_clock::time_point Epoch() {
        return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000));
    }

    // A signed-in player, as after a log-in.
    void SignIn() { service->LoginAsync("Steve_01", "secret pass"); }

    std::string SettingsText() const { return ReadFile(home / "config" / "Brenmark" / "launcher.json"); }

    TempDir home;
    ScopedEnv noUploadSwitch{"VARNESK_CRASH_UPLOAD", std::nullopt};
    CommunityServer community;
    std::atomic<std::int64_t> clockSeconds{0};
    std::atomic<std::int64_t> freeBytes{-1};  // -1: the real free space
    std::unique_ptr<LauncherService> service;
};

// A game folder holding the native client's two programs and the Java client's jars, a stand-in
// Java executable, Mojang's services, and a signed-in player.
class ServiceGameTest : public ServiceTest {
  protected:
    ServiceGameTest()
        : gameDir((home / "game").string()),
          client(home / "game" / "varnesk" / "linux-x64" / "varnesk-client", true),
          prepare(home / "game" / "varnesk" / "linux-x64" / "varnesk-prepare", false),
          java(home / "jdk" / "bin" / "java", false) {
        WriteFile(home / "game" / "BrenmarkNeoLauncher.jar", "launcher jar");
        WriteFile(home / "game" / "authlib-injector.jar", "injector jar");
        Manifest manifest;
        manifest.MinecraftVersion = "1.21.4";
        manifest.BuildNumber = 7;
        community.SetManifest(manifest);
        Start();
        service->SetGameDir(gameDir);
        service->Update([&](Settings& settings) { settings.JavaPath = java.Path().string(); });
        SignIn();
    }

    LauncherService::Options Options() {
        auto options = ServiceTest::Options();
        options.MojangManifestUrl = mojang.ManifestUrl();
        options.MojangAssetBase = mojang.AssetBase();
        return options;
    }

    LauncherService& Start() {
        service = std::make_unique<LauncherService>(Options());
        return *service;
    }

    // Waits until the watched game has ended and the runner has said so.
    void WaitForExit() {
        ASSERT_TRUE(WaitUntil([&] { return !service->Runner().IsRunning(); }, std::chrono::seconds(30)));
    }

    std::string Resources() const { return gameDir + "/varnesk/resources/1.21.4"; }

    std::string gameDir;
    MojangStandIn mojang{"1.21.4"};
    StandInProgram client;
    StandInProgram prepare;
    StandInProgram java;
};

}  // namespace brenmark::test
