#pragma once
// The Java client: whether a folder holds it, and its command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmark {

struct Settings;

namespace Launch {

// Both BrenmarkNeoLauncher.jar and authlib-injector.jar are files directly in the folder.
bool Installed(const std::string& gameDir);

// 1 to 255 characters, each an ASCII letter or digit, "-", "." or ":".
bool ValidServer(std::string_view address);

// The arguments of the Java executable `javaPath` that runs the client from `gameDir` (the working
// folder). `authApiUrl` is the authentication server's root without its trailing "/". Throws
// LauncherException for a bad nickname, a bad token, a folder without the client or a bad server.
std::vector<std::string> BuildArgs(const std::string& gameDir, const std::string& javaPath,
                                   const Settings& settings, std::string_view nickname,
                                   std::string_view token, std::string_view authApiUrl,
                                   const std::optional<std::string>& server = std::nullopt);

}  // namespace Launch

}  // namespace brenmark
