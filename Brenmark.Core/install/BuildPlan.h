#pragma once
// Planning a sync of the community build against a game folder.
#include <optional>
#include <string>
#include <string_view>

#include "install/ContentManifest.h"
#include "model/Settings.h"

namespace brenmark::Content {

// The processor architecture: "x86", "x64", "arm64", "arm", else the machine's name in lower case.
// Computed once.
const std::string& LocalArchitecture();
// "linux-" and LocalArchitecture().
const std::string& LocalPlatform();

// What a sync of `gameDir` to `manifest` must fetch, delete and leave out, for one engine. `force`
// re-hashes every present file. `platform` defaults to LocalPlatform(). Saves the hash cache.
Plan MakePlan(const std::string& gameDir, const Manifest& manifest, bool force, Engine engine,
              const std::optional<std::string>& platform = std::nullopt);

// Percent-encodes every UTF-8 byte but A-Z a-z 0-9 - . _ ~ +.
std::string EncodeSegment(std::string_view segment);

// "<encoded content root>/<encoded source segments...>", relative to the build-files address.
// Throws the path-safety LauncherException for a bad root or source path.
std::string UrlPathOf(const RemoteFile& file);

// Whether the file (with its normalised target path) belongs to that engine's installation.
bool AppliesTo(const RemoteFile& file, std::string_view targetPath, Engine engine);

// Exactly 64 hexadecimal digits, either case.
bool IsSha256Hex(std::string_view text);

// Sets the execute bits for user, group and others unless all three are set. Throws
// std::system_error.
void MakeExecutable(const std::string& path);

}  // namespace brenmark::Content
