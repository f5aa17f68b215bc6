/*
 * Parses and resolves addresses with libcurl's URL API, holding each handle and returned string in
 * a unique_ptr so that early returns and throws free them. SchemeOf and PathOf accept any scheme,
 * while Resolve admits only http and https and checks both the base and the result. Resolve takes
 * a per-thread shortcut for references made of plain segments and leaves the rest to the parser;
 * both routes must yield the same address.
 */
#include "net/Url.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include "model/Text.h"

namespace brenmark::Url {

namespace {

struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct TextDeleter {
    void operator()(char* p) const { curl_free(p); }
};

bool IsHttp(std::string_view url) {
    const std::string head = Text::ToLowerAscii(url.substr(0, 8));
    return head.starts_with("http://") || head.starts_with("https://");
}

using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The parsed address, any scheme; none when the text is not an absolute address.
UrlHandle Parse(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url) throw std::bad_alloc();
    const std::string copy(text);
    // The flag admits schemes that libcurl itself cannot transfer. No scheme is guessed, so
    // "host/path" fails here and gives none.
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return nullptr;
    return url;
}

std::optional<std::string> Part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    // An address without the part makes curl_url_get return an error code, which becomes none.
    // With flags 0 percent-escapes stay encoded.
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
    std::unique_ptr<char, TextDeleter> owned(raw);
    return std::string(owned.get());
}

}  // namespace

std::optional<std::string> SchemeOf(std::string_view url) {
    const UrlHandle parsed = Parse(url);
    if (!parsed) return std::nullopt;
    std::optional<std::string> scheme = Part(parsed.get(), CURLUPART_SCHEME);
    if (scheme) *scheme = Text::ToLowerAscii(*scheme);
    return scheme;
}

std::string PathOf(std::string_view url) {
    const UrlHandle parsed = Parse(url);
    if (!parsed) throw std::invalid_argument("Not an absolute address: " + std::string(url));
    std::string path = Part(parsed.get(), CURLUPART_PATH).value_or("/");
    return path.empty() ? "/" : path;
}

namespace {

std::string ResolveParsed(std::string_view base, std::string_view reference) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) throw std::bad_alloc();
    const std::string baseText(base);
    const std::string referenceText(reference);
    if (!IsHttp(baseText) || curl_url_set(url.get(), CURLUPART_URL, baseText.c_str(), 0) != CURLUE_OK) {
        throw std::invalid_argument("Not an absolute http(s) address: " + baseText);
    }
    if (curl_url_set(url.get(), CURLUPART_URL, referenceText.c_str(), 0) != CURLUE_OK) {
        throw std::invalid_argument("Cannot resolve '" + referenceText + "' against " + baseText);
    }
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK || !raw) {
        throw std::invalid_argument("Cannot resolve '" + referenceText + "' against " + baseText);
    }
    std::unique_ptr<char, TextDeleter> result(raw);
    std::string out(result.get());
    // An absolute reference replaces the base entirely, so the result's scheme has to be checked
    // again.
    if (!IsHttp(out)) throw std::invalid_argument("Not an http(s) address: " + out);
    return out;
}

// A relative path of plain segments (letters, digits, "-._~", no "." or ".." and no empty one):
// resolved, it is the base's folder followed by the reference unchanged.
bool IsPlainPath(std::string_view reference) {
    if (reference.empty()) return false;
    std::size_t segmentStart = 0;
    // The index runs one past the end so that the last segment is closed like the others: "a/b"
    // closes "a" at 1 and "b" at 3, while "a/" closes an empty segment at 2 and is refused.
    for (std::size_t i = 0; i <= reference.size(); ++i) {
        if (i == reference.size() || reference[i] == '/') {
            const std::string_view segment = reference.substr(segmentStart, i - segmentStart);
            if (segment.empty() || segment == "." || segment == "..") return false;
            segmentStart = i + 1;
            continue;
        }
        const char c = reference[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        // Characters such as ':', '?', '#' and '%' end up here, so schemes, queries and escapes go
        // to the parser.
        if (!plain) return false;
    }
    return true;
}

}  // namespace

std::string Resolve(std::string_view base, std::string_view reference) {
    if (!IsPlainPath(reference)) return ResolveParsed(base, reference);
    // Callers resolve many files against one base: its folder, as the parser gives it, is kept per
    // thread, and a plain path is appended to it (parsing costs microseconds per address).
    thread_local std::string lastBase;
    thread_local std::string lastFolder;
    // The empty-folder test matters on a thread's first call: an empty base would equal the
    // initial lastBase and escape the check in ResolveParsed.
    if (lastBase != base || lastFolder.empty()) {
        std::string folder = ResolveParsed(base, "x");
        if (!folder.ends_with('x')) return ResolveParsed(base, reference);
        folder.pop_back();
        lastFolder = std::move(folder);
        lastBase = base;
    }
    return lastFolder + std::string(reference);
}

}  // namespace brenmark::Url
