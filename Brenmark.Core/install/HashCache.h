#pragma once
// The per-folder hash cache: a file whose size and modification time match its entry is judged by
// the remembered hash without being read.
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/JsonCtx.h"
#include "model/Record.h"

namespace brenmark {

// What the cache remembers about one file. `Sha256` holds a SHA-1 for files expected by SHA-1.
struct Known {
    std::int64_t Size = 0;
    std::int64_t Mtime = 0;  // UTC milliseconds since 1970
    std::string Sha256;
    bool operator==(const Known&) const = default;
};
BRENMARK_RECORD(Known, (Size, Mtime, Sha256))
BRENMARK_JSON(Known)

struct HashCache {
    std::unordered_map<std::string, Known> Files;  // relative path -> entry
    bool operator==(const HashCache&) const = default;
};
BRENMARK_RECORD(HashCache, (Files))
BRENMARK_JSON(HashCache)

namespace Content {

// The launcher's own folder inside a game folder; an install creates it first.
inline constexpr std::string_view StateFolder = ".brenmark";
inline constexpr std::string_view StateFile = ".brenmark/state.json";
inline constexpr std::string_view MojangStateFile = ".brenmark/mojang-state.json";

// Last-write time in whole UTC milliseconds since the Unix epoch.
std::int64_t MtimeOf(const struct stat& info);

std::string Sha256OfFile(const std::string& path);
std::string Sha1OfFile(const std::string& path);
// SHA-1 when the expected hash has exactly 40 characters, else SHA-256.
std::string HashOfFile(const std::string& path, std::string_view expectedHash);

// Never fails: a missing or broken state file gives an empty cache.
HashCache LoadCache(const std::string& gameDir, std::string_view relativeName);
// Writes "<file>.tmp" and moves it over the state file.
void SaveCache(const std::string& gameDir, const HashCache& cache, std::string_view relativeName);

// Whether the file at `fullPath` has the expected size and hash; records a fresh hash in the cache
// (and then sets `*stored`, when given, so that an unchanged cache need not be saved). With a
// `folder` descriptor of the game folder, the file is looked up as `key` inside it: a shorter walk
// for the kernel than the full path. `key` must then be a checked relative path.
bool Verify(const std::string& key, const std::string& fullPath, std::int64_t expectedSize,
            std::string_view expectedHash, HashCache& cache, bool force, bool* stored = nullptr,
            int folder = AT_FDCWD);

}  // namespace Content

}  // namespace brenmark
