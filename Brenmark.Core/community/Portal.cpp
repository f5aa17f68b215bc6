/*
 * Fetches the portal's news and build information as JSON and offers two local computations, a
 * version comparison and a manifest summary. The fetching functions resolve a fixed path against
 * the base address and leave errors to the caller; news is also filtered and sorted here. Nothing
 * is kept between calls, so the functions can be used in any order.
 */
#include "community/Portal.h"

#include <algorithm>
#include <array>
#include <limits>

#include "install/ContentManifest.h"
#include "model/Text.h"
#include "net/HttpClient.h"
#include "net/HttpJson.h"
#include "net/Url.h"

namespace brenmark::Portal {

namespace {

// One part of a version: a decimal 32-bit number with white space around it, else 0.
std::int64_t PartValue(std::string_view piece) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const std::size_t first = piece.find_first_not_of(blanks);
    if (first == std::string_view::npos) return 0;
    piece = piece.substr(first, piece.find_last_not_of(blanks) - first + 1);
    std::int64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is rejected long before 64 bits could overflow.
        if (value > std::numeric_limits<std::int32_t>::max()) return 0;
    }
    return value;
}

// Missing parts stay 0 and a fourth is ignored: "1.4.2-beta" gives 1, 4, 2, "1.2" gives 1, 2, 0,
// and "v1.2" gives 0, 2, 0.
std::array<std::int64_t, 3> VersionParts(std::string_view text) {
    std::array<std::int64_t, 3> parts{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t end = text.find_first_of(".-+", start);
        parts[i] = PartValue(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::vector<NewsItem> NewsAsync(HttpClient& http, const std::string& baseUrl, std::stop_token token) {
    auto reply = HttpJson::Get<std::vector<NewsItem>>(http, Url::Resolve(baseUrl, "api/launcher/news"),
                                                      std::move(token));
    std::vector<NewsItem> news;
    if (!reply) return news;
    // A null element reads as an entry without a title, so it is dropped with those.
    for (NewsItem& item : *reply) {
        if (!Text::IsBlank(item.Title)) news.push_back(std::move(item));
    }
    // Undated items follow dated ones within the pinned and unpinned groups. Equal dates, or two
    // missing ones, compare as equal, and the stable sort then keeps the reply's order.
    std::stable_sort(news.begin(), news.end(), [](const NewsItem& a, const NewsItem& b) {
        if (a.IsPinned != b.IsPinned) return a.IsPinned;
        if (a.PublishedAtUtc.has_value() != b.PublishedAtUtc.has_value()) return a.PublishedAtUtc.has_value();
        return a.PublishedAtUtc && *a.PublishedAtUtc > *b.PublishedAtUtc;
    });
    return news;
}

std::optional<BuildInfo> BuildInfoAsync(HttpClient& http, const std::string& baseUrl, std::stop_token token) {
    return HttpJson::Get<BuildInfo>(http, Url::Resolve(baseUrl, "api/launcher/version"), std::move(token));
}

// The first differing part decides, as numbers: "1.10.0" is newer than "1.9.5". A suffix such as
// "-rc" after three parts is not compared, so "1.2.0-rc" and "1.2.0" count as equal.
bool IsNewer(std::string_view candidate, std::string_view current) {
    const auto a = VersionParts(candidate);
    const auto b = VersionParts(current);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

ManifestStats Stats(const Manifest& manifest) {
    ManifestStats stats;
    for (const RemoteFile& file : manifest.Files) {
        // Saturates instead of wrapping on absurd sizes.
        if (__builtin_add_overflow(stats.Bytes, std::max<std::int64_t>(file.Size, 0), &stats.Bytes)) {
            // The builtin has stored the wrapped sum by now, so it is replaced. Negative sizes
            // count as 0, so the total never drops from this maximum again.
            stats.Bytes = std::numeric_limits<std::int64_t>::max();
        }
        const std::string_view path = file.TargetRelativePath;
        // The folder prefix must match in case, while the extension may be written ".JAR".
        if (path.starts_with("mods/") && Text::EndsWithIgnoreAsciiCase(path, ".jar")) {
            ++stats.Mods;
        }
    }
    // Counts every manifest entry, whatever its platform.
    stats.Files = static_cast<std::int32_t>(manifest.Files.size());
    return stats;
}

}  // namespace brenmark::Portal
