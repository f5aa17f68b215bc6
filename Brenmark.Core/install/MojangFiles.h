#pragma once
// The vanilla game files of one Minecraft version, fetched from Mojang's public services: the
// version manifest, the version description, the asset index, and then the jars, libraries and
// asset objects through the build's downloader.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Deployment.h"
#include "install/ContentManifest.h"
#include "install/PlanRunner.h"
#include "model/Record.h"

namespace brenmark {

class HttpClient;

// Where the vanilla files of one version lie: full paths under the game folder.
struct MojangPaths {
    std::string VersionJson;
    std::string ClientJar;
    std::string ServerJar;
    std::string LibrariesDir;
    std::string AssetsDir;
    bool operator==(const MojangPaths&) const = default;
};
BRENMARK_RECORD(MojangPaths, (VersionJson, ClientJar, ServerJar, LibrariesDir, AssetsDir))

// One vanilla file.
struct MojangFile {
    std::string Path;       // normalised relative path under the game folder
    std::int64_t Size = 0;  // 0 when not given
    std::string Sha1;       // 40 lower-case hex digits
    std::string Url;        // absolute address
    bool operator==(const MojangFile&) const = default;
};
BRENMARK_RECORD(MojangFile, (Path, Size, Sha1, Url))

namespace MojangFiles {

inline constexpr std::string_view DefaultManifestUrl = Deployment::MojangManifestUrl;
inline constexpr std::string_view DefaultAssetBase = Deployment::MojangAssetBase;
inline constexpr std::int64_t MaxResponseBytes = 64LL * 1024 * 1024;
inline constexpr int Workers = 16;

// The version's entry in the version manifest.
struct VersionRef {
    std::string Url;
    std::string Sha1;  // lower case
    bool operator==(const VersionRef&) const = default;
};

// What a version description asks for.
struct VersionContent {
    std::vector<MojangFile> Files;  // client, server, then the allowed libraries
    MojangFile AssetIndex;
    bool operator==(const VersionContent&) const = default;
};

// Makes sure every vanilla file of `version` is installed under `gameDir` and returns their
// locations. Failures: LauncherException with the player's message, transport failures and
// cancellation unchanged, and those of Content::RunPlanAsync.
MojangPaths EnsureAsync(HttpClient& http, const std::string& gameDir, const std::string& version,
                        const Content::ProgressCallback& progress, std::stop_token token,
                        std::string_view manifestUrl = DefaultManifestUrl,
                        std::string_view assetBase = DefaultAssetBase);

// Fails unless the version is one path segment.
MojangPaths Paths(const std::string& gameDir, const std::string& version);

// The first entry of the manifest with this id, a valid address and a valid SHA-1. A document
// that is not JSON throws JsonError.
VersionRef FindVersion(std::string_view manifest, std::string_view version);

// The client, the server, the libraries allowed for this system, and the asset index.
VersionContent VersionFiles(std::string_view description, std::string_view version, std::string_view osName,
                            std::string_view arch);

// The asset objects listed in the index, each addressed under `assetBase`.
std::vector<MojangFile> AssetFiles(std::string_view index, std::string_view assetBase);

// The files that are missing or wrong, judged with the cache ".brenmark/mojang-state.json"; only
// the first file of each path counts.
Plan MakePlan(const std::string& gameDir, const std::vector<MojangFile>& files, bool force);

// The file's bytes: the installed copy when its SHA-1 matches, else downloaded, checked and
// installed through a ".tmp" sibling.
std::string FetchVerifiedAsync(HttpClient& http, const std::string& gameDir, const MojangFile& file,
                               std::stop_token token);

// The body of a successful GET of `url`, at most 64 MiB.
std::string GetBytesAsync(HttpClient& http, const std::string& url, std::stop_token token);

// The file described by a Mojang file object, placed at `relativePath`; none when the element is
// not an object or lacks "url", "sha1" or "size". Throws LauncherException for a bad file object.
std::optional<MojangFile> FileOf(const boost::json::value* element, std::string_view relativePath);

// The longest ending that a name made of a version or an asset index id gets on disk: the temporary
// file of its document, "<name>.json.tmp" (the client jar's partial file, "<name>.jar.part", is as
// long).
inline constexpr std::string_view LongestSuffix = ".json.tmp";

// Fails with "Некорректная <noun> Minecraft: <value>" unless the value is one path segment, and with
// SafePath::NameTooLong when that segment with LongestSuffix would be longer than a name can be.
void CheckName(std::string_view value, std::string_view noun);

// Exactly 40 hexadecimal digits, either case.
bool IsSha1(std::string_view text);

std::string_view OsName();

// Whether a rule's architecture name names `arch` ("x86", "x64", "arm64" as in
// Content::LocalArchitecture).
bool ArchMatches(std::string_view name, std::string_view arch);

// Whether a library's rules let it on this system.
bool Allowed(const boost::json::value& library, std::string_view osName, std::string_view arch);

}  // namespace MojangFiles

}  // namespace brenmark
