/*
 * Keeps the launcher's settings in a JSON file and checks values before they are used. Load falls
 * back to default settings when the file cannot be read or parsed, and Save replaces the file
 * through a temporary one beside it. A default-constructed Settings draws a new random
 * ClientToken, so the token stays the same between runs only once it has been saved. Validate does
 * not change or store what it is given.
 */
#include "model/Settings.h"

#include <openssl/rand.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "model/FileIo.h"
#include "model/LauncherException.h"
#include "model/Text.h"

#ifndef BRENMARK_VERSION
#define BRENMARK_VERSION "0.0.0"
#endif

namespace brenmark {

std::string_view EngineText(Engine engine) {
    return engine == Engine::Java ? "Java" : "Varnesk";
}

std::string NewUuidHex() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes available");
    // A version-4 identifier, like the platform's new unique identifiers.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10, the variant: 0xFF becomes 0xBF. In the
    // same way byte 6 turns 0xAB into 0x4B, version 4.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return Text::ToHex(bytes, sizeof bytes);
}

Settings::Settings() : ClientToken(NewUuidHex()) {}

Engine Settings::Engine() const {
    // A missing or unknown name selects Varnesk. The enum is qualified because inside the class
    // Engine names this method.
    return EngineName && Text::EqualsIgnoreAsciiCase(*EngineName, "java") ? brenmark::Engine::Java
                                                                          : brenmark::Engine::Varnesk;
}

void Settings::SetEngine(brenmark::Engine engine) {
    EngineName = std::string(EngineText(engine));
}

std::string Settings::DefaultPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored, so the location never depends on the working
    // folder.
    std::filesystem::path base = xdg && xdg[0] == '/' ? std::filesystem::path(xdg)
                                                      : std::filesystem::path(FileIo::UserHome()) / ".config";
    return (base / "Brenmark" / "launcher.json").string();
}

Settings Settings::Load(const std::string& path) {
    try {
        const std::string text = FileIo::ReadAll(path);
        auto parsed = JsonCtx::Read<Settings>(text);
        // An empty parse result also gives defaults. Exceptions other than the two caught below
        // reach the caller.
        return parsed ? std::move(*parsed) : Settings();
    } catch (const std::system_error&) {
        return Settings();
    } catch (const JsonError&) {
        return Settings();
    }
}

void Settings::Save(const Settings& settings, const std::string& path) {
    const std::filesystem::path target(path);
    // A bare file name has no parent, and there is no folder to create for it.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    // Mode 0600 lets only the owner read or write the file.
    FileIo::WriteAtomic(path, JsonCtx::Write(settings), path + ".tmp", {.Mode = 0600, .Sync = true});
}

void Settings::Validate(std::int32_t minMemoryMb, std::int32_t maxMemoryMb, std::int32_t width,
                        std::int32_t height, const std::optional<std::string>& javaPath) {
    // Each limit is checked alone and then against the other: 2048 with 1024 passes both ranges
    // but fails as minimum above maximum.
    if (minMemoryMb < 512 || minMemoryMb > 65536 || maxMemoryMb < 1024 || maxMemoryMb > 65536 ||
        minMemoryMb > maxMemoryMb) {
        throw LauncherException(
            "Память: минимум 512–65536 МБ, максимум 1024–65536 МБ, минимум не больше максимума");
    }
    if (width < 640 || width > 7680 || height < 480 || height > 4320) {
        throw LauncherException("Размер окна: ширина 640–7680, высота 480–4320");
    }
    if (javaPath && !Text::IsBlank(*javaPath)) {
        const std::string trimmed(Text::Trim(*javaPath));
        std::error_code ec;
        // The blank check above guarantees a first character here. With the error code overload, a
        // path that cannot be examined counts as not a file instead of throwing a filesystem
        // error.
        if (trimmed[0] != '/' || !std::filesystem::is_regular_file(trimmed, ec)) {
            throw LauncherException("Java: укажите полный путь к файлу java");
        }
    }
}

const std::string& Settings::LauncherVersion() {
    static const std::string version = BRENMARK_VERSION;
    return version;
}

}  // namespace brenmark
