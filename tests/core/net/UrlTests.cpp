/*
 * Checks how a reference is joined to a base address and how scheme and path are read from an
 * address. Resolution is table driven: each row gives base, reference and the exact text expected.
 * The two failure styles differ: resolving against an unsuitable base and taking the path of a
 * relative address throw, while asking for a missing scheme yields an empty optional.
 */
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
    // The base's query and fragment never reach the result. Dot segments are folded: in
    // "a/./b/../c" the single dot vanishes and "b/.." cancels, leaving "a/c". A ".." against
    // "/files/" climbs to "/" with its slash kept.
    const Case cases[] = {
        {"https://auth.example/", "authserver/validate", "https://auth.example/authserver/validate"},
        {"https://auth.example", "authserver/validate", "https://auth.example/authserver/validate"},
        {"https://auth.example/api/yggdrasil/", "authserver/validate",
         "https://auth.example/api/yggdrasil/authserver/validate"},
        // Without the final slash the last segment is replaced.
        {"https://auth.example/api/yggdrasil", "authserver/validate",
         "https://auth.example/api/authserver/validate"},
        {"http://127.0.0.1:8080/root/?q=1#top", "a/b", "http://127.0.0.1:8080/root/a/b"},
        // One base after another, plain paths and references that need the full rules.
        {"http://h.example/files/", "client/a-b_c~d.0/e.jar",
         "http://h.example/files/client/a-b_c~d.0/e.jar"},
        {"http://h.example/files/", "../up/x", "http://h.example/up/x"},
        {"http://h.example/files/", "a/./b/../c", "http://h.example/files/a/c"},
        {"http://h.example/files/", "/root/x", "http://h.example/root/x"},
        {"http://h.example/files/", "a%20b/c", "http://h.example/files/a%20b/c"},
        {"http://h.example/files/", "a?x=1", "http://h.example/files/a?x=1"},
        {"http://h.example/files/", "https://other.example/y", "https://other.example/y"},
        {"http://h.example/files/", "..", "http://h.example/"},
        {"http://h.example/other/", "client/e.jar", "http://h.example/other/client/e.jar"},
        {"http://h.example/other", "client/e.jar", "http://h.example/client/e.jar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Url::Resolve(c.base, c.reference), c.expected) << c.base;
    }
}

TEST(UrlResolve, RefusesBasesThatAreNotAbsoluteHttp) {
    // The ftp and file entries are absolute, so being absolute is not enough.
    for (const char* base : {"", "auth.example/", "/relative/", "ftp://auth.example/", "file:///etc/"}) {
        EXPECT_THROW(Url::Resolve(base, "authserver/validate"), std::invalid_argument) << base;
    }
}

TEST(UrlParts, SchemeAndPathOfAbsoluteAddresses) {
    // The scheme comes back in lower case, so callers can compare it directly.
    EXPECT_EQ(Url::SchemeOf("HTTPS://m.example/x"), "https");
    EXPECT_EQ(Url::SchemeOf("ftp://m.example/x"), "ftp");
    for (const char* relative : {"", "m.example/x", "/x/y", "x"}) {
        EXPECT_EQ(Url::SchemeOf(relative), std::nullopt) << relative;
    }

    EXPECT_EQ(Url::PathOf("https://m.example/mc/game/v2.json?x=1#top"), "/mc/game/v2.json");
    // An address without a path yields "/", not an empty string.
    EXPECT_EQ(Url::PathOf("https://m.example"), "/");
    EXPECT_THROW(Url::PathOf("/mc/game"), std::invalid_argument);
}

}  // namespace
}  // namespace brenmark
