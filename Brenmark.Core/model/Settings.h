#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "model/JsonCtx.h"

namespace brenmark {

// Which client a sync or launch is for.
enum class Engine { Varnesk = 0, Java = 1 };
BOOST_DESCRIBE_ENUM(Engine, Varnesk, Java)

std::string_view EngineText(Engine engine);

// The launcher's persisted settings (launcher.json). Mutable; the service hands out copies.
// It has no text form: it carries the access token.
struct Settings {
    Settings();  // defaults, with a fresh client token

    std::optional<std::string> GameDir;
    std::optional<std::string> AccessToken;
    std::optional<std::string> ClientToken;
    std::optional<std::string> Nickname;
    std::optional<std::string> Uuid;
    std::int32_t MinMemoryMb = 1024;
    std::int32_t MaxMemoryMb = 4096;
    std::int32_t Width = 1280;
    std::int32_t Height = 720;
    std::optional<std::string> JavaPath;
    bool CloseOnLaunch = false;
    bool ConnectToServer = true;
    std::optional<std::string> EngineName = "Varnesk";

    // `Java` when EngineName is "java" in any letter case, else `Varnesk`.
    brenmark::Engine Engine() const;
    void SetEngine(brenmark::Engine engine);

    bool operator==(const Settings&) const = default;

    // $XDG_CONFIG_HOME/Brenmark/launcher.json (when absolute), else ~/.config/Brenmark/launcher.json.
    static std::string DefaultPath();
    // Never fails for a missing, unreadable or malformed file: those give defaults.
    static Settings Load(const std::string& path);
    // Atomic: path + ".tmp" (mode 0600, flushed to the device), then moved over the file.
    static void Save(const Settings& settings, const std::string& path);
    // Throws LauncherException with the player's message for the first rule that fails.
    static void Validate(std::int32_t minMemoryMb, std::int32_t maxMemoryMb, std::int32_t width,
                         std::int32_t height, const std::optional<std::string>& javaPath);
    // The launcher's version, major.minor.build.
    static const std::string& LauncherVersion();
};

BOOST_DESCRIBE_STRUCT(Settings, (),
                      (GameDir, AccessToken, ClientToken, Nickname, Uuid, MinMemoryMb, MaxMemoryMb, Width,
                       Height, JavaPath, CloseOnLaunch, ConnectToServer, EngineName))
BRENMARK_JSON(Settings)
constexpr std::string_view JsonKeyOverride(const Settings*, std::string_view member) {
    return member == "EngineName" ? "engine" : "";
}

// 128 random bits as 32 lower-case hex digits.
std::string NewUuidHex();

}  // namespace brenmark
