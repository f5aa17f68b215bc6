#include "net/Url.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brenmark {
namespace {

TEST(UrlResolve, FollowsTheUriRules) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"https://auth.example/", "authserver/validate", "https://auth.example/authserver/validate"},
        {"https://auth.example", "authserver/validate", "https://auth.example/authserver/validate"},
        {"https://auth.example/api/yggdrasil/", "authserver/validate", "https://auth.example/api/yggdrasil/authserver/validate"},
        // Without the final slash the last segment is replaced.
        {"https://auth.example/api/yggdrasil", "authserver/validate", "https://auth.example/api/authserver/validate"},
        {"http://127.0.0.1:8080/root/?q=1#top", "a/b", "http://127.0.0.1:8080/root/a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(Url::Resolve(c.base, c.reference), c.expected) << c.base;
}

TEST(UrlResolve, RefusesBasesThatAreNotAbsoluteHttp) {
    for (const char* base : {"", "auth.example/", "/relative/", "ftp://auth.example/", "file:///etc/"}) {
        EXPECT_THROW(Url::Resolve(base, "authserver/validate"), std::invalid_argument) << base;
    }
}

}  // namespace
}  // namespace brenmark
