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

}  // namespace

std::string Resolve(std::string_view base, std::string_view reference) {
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
    if (!IsHttp(out)) throw std::invalid_argument("Not an http(s) address: " + out);
    return out;
}

}  // namespace brenmark::Url
