#pragma once
// The managed Java runtime: a Temurin JRE fetched from the Adoptium API into the launcher's runtime
// folder, verified and unpacked with every path kept inside the scratch folder.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "Deployment.h"
#include "model/JsonCtx.h"
#include "model/Record.h"

namespace brenmark {

class HttpClient;

struct AdoptiumPackage {
    std::string Name;
    std::string Link;
    std::string Checksum;
    std::int64_t Size = 0;
    bool operator==(const AdoptiumPackage&) const = default;
};
BRENMARK_RECORD(AdoptiumPackage, (Name, Link, Checksum, Size))
BRENMARK_JSON(AdoptiumPackage)

struct AdoptiumBinary {
    std::optional<AdoptiumPackage> Package;
    bool operator==(const AdoptiumBinary&) const = default;
};
BRENMARK_RECORD(AdoptiumBinary, (Package))
BRENMARK_JSON(AdoptiumBinary)

struct AdoptiumAsset {
    std::optional<AdoptiumBinary> Binary;
    std::string ReleaseName;
    bool operator==(const AdoptiumAsset&) const = default;
};
BRENMARK_RECORD(AdoptiumAsset, (Binary, ReleaseName))
BRENMARK_JSON(AdoptiumAsset)
constexpr std::string_view JsonKeyOverride(const AdoptiumAsset*, std::string_view member) {
    return member == "ReleaseName" ? "release_name" : "";
}

namespace JavaRuntime {

inline constexpr std::string_view JavaExe = "java";
inline constexpr int MajorVersion = 25;
inline constexpr std::int64_t MaxArchiveBytes = 512LL * 1024 * 1024;
inline constexpr std::string_view AdoptiumApi = Deployment::JavaApi;

// Bytes received so far and the archive's announced size.
using BytesHandler = std::function<void(std::int64_t received, std::int64_t total)>;

// home/bin/java, else home/Contents/Home/bin/java, when that file exists.
std::optional<std::string> FindJava(const std::string& home);

// The Adoptium (os, architecture) of this machine; throws LauncherException on other processors.
std::pair<std::string, std::string> Platform();

// The java executable of runtimeDir/java-25, installed first when it has none. `onBytes` is called
// once per received piece of the archive, on the calling thread. `apiBase` is the Adoptium API's
// address without a trailing slash.
std::string EnsureAsync(HttpClient& http, const std::string& runtimeDir, const BytesHandler& onBytes,
                        std::stop_token token, std::string_view apiBase = AdoptiumApi);

// The full path of archive entry `entryName` under `destination` ("." and ".." resolved as text; an
// absolute name stands for itself), without a trailing separator (see SafePath::FullPath). Throws
// LauncherException when it lies outside `destination`.
std::string SafeEntryPath(const std::string& destination, std::string_view entryName);

// Unpack into `destination`: directories, regular files (mode masked with 0755) and symbolic links
// whose targets stay inside `destination`; hard links, devices and pipes are skipped. Nothing is
// ever written through a symbolic link that the archive created.
void ExtractZip(const std::string& archivePath, const std::string& destination);
void ExtractTarGz(const std::string& archivePath, const std::string& destination);

}  // namespace JavaRuntime

}  // namespace brenmark
