#pragma once
// The build manifest and the records that every sync passes through.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/JsonCtx.h"
#include "model/LauncherException.h"
#include "model/Record.h"

namespace brenmark {

class HttpClient;

// One file of the build.
struct RemoteFile {
    std::string ContentRoot;
    std::string SourceRelativePath;
    std::string TargetRelativePath;
    std::int64_t Size = 0;
    std::string Sha256;
    std::optional<std::string> Os;  // platform tag such as "linux-x64"; absent or empty: every platform
    bool Exec = false;
    bool operator==(const RemoteFile&) const = default;
};
BRENMARK_RECORD(RemoteFile, (ContentRoot, SourceRelativePath, TargetRelativePath, Size, Sha256, Os, Exec))
BRENMARK_JSON(RemoteFile)

struct Manifest {
    std::optional<std::string> MinecraftVersion;
    std::optional<std::string> LoaderName;
    std::optional<std::string> LoaderVersion;
    std::int64_t BuildNumber = 0;
    std::vector<RemoteFile> Files;
    bool operator==(const Manifest&) const = default;
};
BRENMARK_RECORD(Manifest, (MinecraftVersion, LoaderName, LoaderVersion, BuildNumber, Files))
BRENMARK_JSON(Manifest)

// One file to fetch.
struct PlanFile {
    std::string Path;  // relative target path, segments joined by '/'
    std::int64_t Size = 0;
    std::string UrlPath;  // percent-encoded, relative to the build-files address; empty for vanilla files
    std::string Hash;     // lower-case hex: 64 digits SHA-256, 40 digits SHA-1
    bool Exec = false;
    std::optional<std::string> Url;  // absolute address that replaces base + UrlPath
    bool operator==(const PlanFile&) const = default;
};
BRENMARK_RECORD(PlanFile, (Path, Size, UrlPath, Hash, Exec, Url))

// The result of planning: files to fetch (largest first), files to delete, entries left out.
struct Plan {
    std::vector<PlanFile> Files;
    std::vector<std::string> Delete;
    std::vector<std::string> Skipped;
    std::int64_t DownloadBytes = 0;
    std::int64_t BuildNumber = 0;
    std::int32_t UpToDate = 0;

    // Nothing to delete and nothing to fetch but the player's own files that are missing.
    bool IsEmpty() const;
};

// A snapshot of a running plan.
struct Progress {
    std::int32_t DoneFiles = 0;
    std::int32_t TotalFiles = 0;
    std::int64_t DoneBytes = 0;
    std::int64_t TotalBytes = 0;
    std::string Current;
    std::chrono::milliseconds Elapsed{0};
    std::int32_t Removed = 0;
    bool operator==(const Progress&) const = default;
};
BRENMARK_RECORD(Progress, (DoneFiles, TotalFiles, DoneBytes, TotalBytes, Current, Elapsed, Removed))

namespace Content {

inline constexpr std::int64_t MaxManifestBytes = 64LL * 1024 * 1024;

// The player message for a content-server status.
LauncherException HttpError(int status);

// Files the player owns: shipped only as first copies, never overwritten.
bool IsPreserved(std::string_view relativePath);

// The folder of the native client's mods, and the content root that ships them: "varnesk-mods"
// without leading or trailing '/', in any ASCII letter case.
inline constexpr std::string_view ModsRoot = "varnesk-mods";
bool IsModsRoot(std::string_view contentRoot);

// Fetches and reads the build manifest (no cache in between; at most 64 MiB).
Manifest FetchManifestAsync(HttpClient& http, const std::string& url, std::stop_token token);

}  // namespace Content

}  // namespace brenmark
