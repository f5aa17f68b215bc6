#pragma once
// The content server's portal: news, build and launcher-version information, and two helpers the
// window shows beside them.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/DateTimeOffset.h"
#include "model/JsonCtx.h"
#include "model/Record.h"

namespace brenmark {

class HttpClient;
struct Manifest;

struct NewsItem {
    std::string Id;
    std::string Title;
    std::string Summary;
    std::string Body;
    std::optional<DateTimeOffset> PublishedAtUtc;
    bool IsPinned = false;
    bool operator==(const NewsItem&) const = default;
};
BRENMARK_RECORD(NewsItem, (Id, Title, Summary, Body, PublishedAtUtc, IsPinned))
BRENMARK_JSON(NewsItem)

struct LauncherRelease {
    std::string Version;
    std::string Severity;
    std::string Message;
    std::string DownloadUrl;
    bool operator==(const LauncherRelease&) const = default;
};
BRENMARK_RECORD(LauncherRelease, (Version, Severity, Message, DownloadUrl))
BRENMARK_JSON(LauncherRelease)

struct BuildInfo {
    std::int64_t Version = 0;
    std::optional<DateTimeOffset> GeneratedAtUtc;
    std::int32_t FilesCount = 0;
    std::int32_t ModsCount = 0;
    std::optional<brenmark::LauncherRelease> LauncherRelease;
    bool operator==(const BuildInfo&) const = default;
};
BRENMARK_RECORD(BuildInfo, (Version, GeneratedAtUtc, FilesCount, ModsCount, LauncherRelease))
BRENMARK_JSON(BuildInfo)

// A summary of a build manifest.
struct ManifestStats {
    std::int64_t Bytes = 0;
    std::int32_t Files = 0;
    std::int32_t Mods = 0;
    bool operator==(const ManifestStats&) const = default;
};
BRENMARK_RECORD(ManifestStats, (Bytes, Files, Mods))

namespace Portal {

// `baseUrl` is the content server's address, ending in "/". Failures are not caught: transport
// errors, a status other than 2xx (HttpRequestError with the status) and a body that does not fit
// (JsonError) reach the caller.

// The news in display order: untitled entries dropped, pinned first, then newest first.
std::vector<NewsItem> NewsAsync(HttpClient& http, const std::string& baseUrl, std::stop_token token);
// None when the reply is the literal null.
std::optional<BuildInfo> BuildInfoAsync(HttpClient& http, const std::string& baseUrl, std::stop_token token);

// True when version `candidate` is newer than `current`, comparing up to three numeric parts.
// An absent text is passed as the empty text.
bool IsNewer(std::string_view candidate, std::string_view current);

ManifestStats Stats(const Manifest& manifest);

}  // namespace Portal

}  // namespace brenmark
