#pragma once
// A generated community build: deterministic file contents written where a static server can
// serve them, and the manifest that describes them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "install/ContentManifest.h"

namespace brenmark::test::GeneratedBuild {

inline constexpr const char* ContentRoot = "client";

struct Entry {
    std::string Path;  // target path, also the source path under the content root
    std::int64_t Size = 0;
    bool Exec = false;
};

// Writes each file to `servedRoot`/files/client/<Path> (so the build-files address is
// "<server>/files/") and returns the manifest. The same seed gives the same bytes.
Manifest Write(const std::filesystem::path& servedRoot, const std::vector<Entry>& entries,
               std::uint64_t seed = 1);

// The content of a generated file, for tests that break or compare one.
std::string Content(const Entry& entry, std::uint64_t seed = 1);

}  // namespace brenmark::test::GeneratedBuild
