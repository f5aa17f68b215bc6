#pragma once
// Carrying out a plan: verified parallel downloads resumed from partial files, deletions, and the
// hash-cache update.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "install/ContentManifest.h"

namespace brenmark {

class HttpClient;

namespace Content {

using ProgressCallback = std::function<void(const Progress&)>;
using ByteCallback = std::function<void(std::int64_t)>;

// Downloads `plan.Files` with at most `parallelism` files at a time, in plan order; then deletes
// `plan.Delete`, records the installed files in the hash cache `cacheFile` and returns the final
// progress. `baseUrl` is the build-files address; it may be absent when every file has its own
// `Url`. `progress` runs on worker threads, possibly on two at once. Fails with the first final
// download error, or with "Загрузка отменена" when `token` is signalled; then nothing is deleted
// and the cache file is left alone. Before any download it records the partial files it may make,
// then removes those of earlier runs (of the same `cacheFile`) that it does not resume; the record is
// trimmed before the final progress (see PartialRecord). Fails when a file of the plan is not in
// place at the end.
Progress RunPlanAsync(HttpClient& http, const std::optional<std::string>& baseUrl, const std::string& gameDir,
                      const Plan& plan, const ProgressCallback& progress, std::stop_token token,
                      std::string_view cacheFile, int parallelism);

// Bytes of `plan.Files` already waiting in their partial files under `gameDir`: a run with the hash
// cache `cacheFile` resumes them instead of fetching them again.
std::int64_t PartialBytes(const std::string& gameDir, const Plan& plan, std::string_view cacheFile);

// Removes the partial files that earlier runs with the hash cache `cacheFile` made under `gameDir` and
// that a run of `plan` would not resume, as that run does before any download (see PartialRecord).
void RemoveStalePartials(const std::string& gameDir, const Plan& plan, std::string_view cacheFile);

// One file: fetched into its partial file (resumed with a Range request), hashed, and moved over the
// target only when the hash matches. `onBytes` receives the byte counts as they are written.
void DownloadFileAsync(HttpClient& http, const std::optional<std::string>& baseUrl,
                       const std::string& gameDir, const PlanFile& file, const ByteCallback& onBytes,
                       std::stop_token token);

}  // namespace Content

}  // namespace brenmark
