/*
 * Checks a launch request and turns it into an argument list for Java; nothing is started here.
 * BuildArgs makes its checks first, partly through Installed and ValidServer, and builds the list
 * only once they have passed. The list leaves out the program itself and names the main jar
 * without a folder, so the process must start with gameDir as its working directory.
 */
#include "launch/Launch.h"

#include <algorithm>
#include <filesystem>

#include "community/AuthClient.h"
#include "model/LauncherException.h"
#include "model/Settings.h"

namespace brenmark::Launch {

bool Installed(const std::string& gameDir) {
    // With an error code passed in, a missing or unreadable folder gives false instead of an
    // exception.
    std::error_code ec;
    const std::filesystem::path dir(gameDir);
    return std::filesystem::is_regular_file(dir / "BrenmarkNeoLauncher.jar", ec) &&
           std::filesystem::is_regular_file(dir / "authlib-injector.jar", ec);
}

// Looks at length and characters, not at the form: "localhost:25565" and even "::" pass, while
// "[::1]" and "my_host" do not.
bool ValidServer(std::string_view address) {
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == ':';
    };
    // Every allowed character is one ASCII byte, so bytes count as characters here.
    return !address.empty() && address.size() <= 255 && std::all_of(address.begin(), address.end(), allowed);
}

std::vector<std::string> BuildArgs(const std::string& gameDir, const std::string& javaPath,
                                   const Settings& settings, std::string_view nickname,
                                   std::string_view token, std::string_view authApiUrl,
                                   const std::optional<std::string>& server) {
    AuthClient::CheckNickname(nickname);
    if (!AuthClient::ValidToken(token)) throw LauncherException("Войдите в аккаунт заново");
    if (!Installed(gameDir))
        throw LauncherException("Сборка NeoForge не установлена — нажмите «Проверить файлы»");
    // An absent server skips this check; a present but empty one is refused.
    if (server && !ValidServer(*server)) throw LauncherException("Некорректный адрес сервера");

    // The order matters: Java takes what stands before "-jar" as its own options and hands
    // everything after the jar name to the program.
    std::vector<std::string> args{
        "-Xss2m",
        "-Dbrenmark.launcher=true",
        "-Dbrenmark.token=" + std::string(token),
        "-Dbrenmark.authlibInjectorApiUrl=" + std::string(authApiUrl),
        "-Dbrenmark.authlibInjectorJar=" + (std::filesystem::path(gameDir) / "authlib-injector.jar").string(),
        "-jar",
        "BrenmarkNeoLauncher.jar",
        "--username",
        std::string(nickname),
        "--java",
        javaPath,
        "--min-memory",
        std::to_string(settings.MinMemoryMb),
        "--max-memory",
        std::to_string(settings.MaxMemoryMb),
        "--width",
        std::to_string(settings.Width),
        "--height",
        std::to_string(settings.Height),
    };
    // Name and value are separate elements because each becomes exactly one argument; the list
    // grows from 19 to 21.
    if (server) {
        args.emplace_back("--server");
        args.push_back(*server);
    }
    return args;
}

}  // namespace brenmark::Launch
