/*
 * Checks how Portal turns server replies into news lists and build info, and how it compares
 * versions and totals a manifest. The fixture's local server answers any GET with the body and
 * status last set through Reply and notes the requested path. A test sets the reply, calls Portal,
 * then checks the result, the exception or the paths. Version comparison and manifest totals need
 * no server and are tested without the fixture.
 */
#include "community/Portal.h"

#include <gtest/gtest.h>

#include <mutex>

#include "TestServer.h"
#include "install/ContentManifest.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

class PortalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pattern matches any path, so a wrongly built address appears in Paths() and does not
        // fail with a 404.
        server_.Routes().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard guard(lock_);
            paths_.push_back(req.path);
            res.status = status_;
            res.set_content(body_, "application/json");
        });
        server_.Start();
    }

    // The reply stays in force until the next call, so several requests in a row get the same
    // answer.
    void Reply(std::string body, int status = 200) {
        std::lock_guard guard(lock_);
        body_ = std::move(body);
        status_ = status;
    }
    std::vector<std::string> Paths() {
        std::lock_guard guard(lock_);
        return paths_;
    }
    // The slash at the end matters: without it "portal" would be the last segment and would be
    // replaced when the API path is resolved.
    std::string Base() const { return server_.Url("/portal/"); }

    // Replaces the current reply, then returns the titles in the order NewsAsync delivers them, so
    // callers can check filtering and sorting together.
    std::vector<std::string> Titles(const std::string& newsJson) {
        Reply(newsJson);
        std::vector<std::string> titles;
        for (const NewsItem& item : Portal::NewsAsync(http_, Base(), {})) {
            titles.push_back(item.Title);
        }
        return titles;
    }

    test::TestServer server_;
    HttpClient http_{test::ClientOptions()};

  private:
    std::mutex lock_;
    std::string body_ = "[]";
    int status_ = 200;
    std::vector<std::string> paths_;
};

TEST_F(PortalTest, RequestsResolveAgainstTheBaseAddress) {
    // Both calls accept "null" as a valid reply, so one body serves all four requests.
    Reply("null");
    Portal::NewsAsync(http_, Base(), {});
    Portal::BuildInfoAsync(http_, Base(), {});
    Portal::NewsAsync(http_, server_.Url("/portal/index.html?x=1"), {});  // last segment and query replaced
    Portal::NewsAsync(http_, server_.Url(""), {});                        // no path at all
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/portal/api/launcher/news", "/portal/api/launcher/version",
                                                 "/portal/api/launcher/news", "/api/launcher/news"}));
}

TEST_F(PortalTest, EmptyOrNullNewsGivesAnEmptyList) {
    EXPECT_TRUE(Titles("[]").empty());
    EXPECT_TRUE(Titles("null").empty());
}

// A title made up only of white space counts as missing, including the wide space U+3000 and a
// tab. A null entry is dropped as well. Unknown fields are ignored, and absent ones become empty
// strings, no date and not pinned.
TEST_F(PortalTest, UntitledEntriesAreDroppedAndBareEntriesKept) {
    Reply(R"([{"id":"1","title":"   "},{"id":"2"},{"id":"3","title":null},null,
              {"id":"4","title":"\u3000\t"},{"id":"5","title":"Only a title","unknown":{"a":[1]}}])");
    const auto news = Portal::NewsAsync(http_, Base(), {});
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0], (NewsItem{"5", "Only a title", "", "", std::nullopt, false}));
}

// Pinning outranks the date: "pinned undated" comes after the dated pinned items but still ahead
// of the newer unpinned one.
TEST_F(PortalTest, PinnedFirstThenNewestFirstWithUndatedLast) {
    EXPECT_EQ(Titles(R"([{"title":"pinned 10","isPinned":true,"publishedAtUtc":"2025-05-01T10:00:00Z"},
                         {"title":"unpinned 12","isPinned":false,"publishedAtUtc":"2025-05-01T12:00:00Z"},
                         {"title":"pinned undated","isPinned":true},
                         {"title":"pinned 09","isPinned":true,"publishedAtUtc":"2025-05-01T09:00:00Z"}])"),
              (std::vector<std::string>{"pinned 10", "pinned 09", "pinned undated", "unpinned 12"}));
}

// 10:00 at +03:00 is 07:00 UTC, the same instant as "b" and "f", so these three keep their input
// order. "c" at 09:00 UTC is newest and leads. A null date is treated like a missing one, which
// leaves "d" and "e" at the end in input order.
TEST_F(PortalTest, SortIsStableAndComparesInstants) {
    EXPECT_EQ(Titles(R"([{"title":"a","publishedAtUtc":"2025-05-01T10:00:00+03:00"},
                         {"title":"b","publishedAtUtc":"2025-05-01T07:00:00Z"},
                         {"title":"c","publishedAtUtc":"2025-05-01T09:00:00+00:00"},
                         {"title":"d"},
                         {"title":"e","publishedAtUtc":null},
                         {"title":"f","publishedAtUtc":"2025-05-01T07:00:00Z"}])"),
              (std::vector<std::string>{"c", "a", "b", "f", "d", "e"}));
}

// Covers an unreadable date, a string where a boolean belongs, an object in place of the list, and
// cut-off JSON. The valid first entry is not returned on its own; the whole call throws.
TEST_F(PortalTest, OneBadEntryFailsTheWholeList) {
    for (const char* body :
         {R"([{"title":"ok"},{"title":"x","publishedAtUtc":"yesterday"}])",
          R"([{"title":"ok"},{"title":"x","isPinned":"true"}])", R"({"title":"x"})", "[{"}) {
        Reply(body);
        EXPECT_THROW(Portal::NewsAsync(http_, Base(), {}), JsonError) << body;
    }
}

TEST_F(PortalTest, ErrorStatusFailsWithThatStatus) {
    // The body is a valid empty list, so only the status can cause the failure.
    Reply("[]", 503);
    try {
        Portal::NewsAsync(http_, Base(), {});
        FAIL() << "no failure";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.StatusCode(), 503);
    }
    EXPECT_THROW(Portal::BuildInfoAsync(http_, Base(), {}), HttpRequestError);
}

TEST_F(PortalTest, BuildInfoIsRead) {
    Reply(R"({"version":412,"generatedAtUtc":"2025-06-01T08:30:00+02:00","filesCount":1500,"modsCount":120,
              "launcherRelease":{"version":"2.4.0","severity":"critical","message":"Обновите","downloadUrl":"https://x/y"},
              "extra":true})");
    const auto info = Portal::BuildInfoAsync(http_, Base(), {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Version, 412);
    // 08:30 at +02:00 is the same instant as 06:30 UTC.
    EXPECT_EQ(info->GeneratedAtUtc, DateTimeOffset::Parse("2025-06-01T06:30:00Z"));
    EXPECT_EQ(info->FilesCount, 1500);
    EXPECT_EQ(info->ModsCount, 120);
    EXPECT_EQ(info->LauncherRelease, (LauncherRelease{"2.4.0", "critical", "Обновите", "https://x/y"}));

    Reply(R"({"version":1,"launcherRelease":null})");
    // Absent counts become 0 and an absent date stays empty, whereas a reply of "null" gives no
    // BuildInfo at all.
    EXPECT_EQ(Portal::BuildInfoAsync(http_, Base(), {}), (BuildInfo{1, std::nullopt, 0, 0, std::nullopt}));
    Reply("null");
    EXPECT_EQ(Portal::BuildInfoAsync(http_, Base(), {}), std::nullopt);
    // The version has to be a whole number; 1.5 is an error and is not rounded.
    Reply(R"({"version":1.5})");
    EXPECT_THROW(Portal::BuildInfoAsync(http_, Base(), {}), JsonError);
}

TEST(PortalIsNewer, ComparesThreeNumericParts) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts compare as numbers, so 2.10.0 beats 2.9.9, and a missing part equals 0, so 2.3 is not
    // newer than 2.3.0. A fourth part is ignored. A suffix after "-" does not lift 2.4-rc1 above
    // 2.4.0, and "+" separates parts just as a dot does. 2147483647, the largest signed 32-bit
    // value, still counts, but 4294967296 does not make a version newer. An empty string ranks
    // level with "0".
    const Case cases[] = {
        {"2.3.1", "2.3.0", true},
        {"2.3.0", "2.3.0", false},
        {"2.10.0", "2.9.9", true},
        {"2.3", "2.3.0", false},
        {"2.3.0.9", "2.3.0", false},
        {"2.3.1-beta", "2.3.0", true},
        {"2.4-rc1", "2.4.0", false},
        {"ver3.0.0", "2.0.0", false},
        {"", "2.3.0", false},
        {"2.3.0", "", true},
        {" 3 .\t0\n", "2.9", true},
        {"2.3.4294967296", "2.3.1", false},
        {"2.3.2147483647", "2.3.1", true},
        {"1+2+3", "1.2.2", true},
        {"1..5", "1.0.4", true},
        {"2.3.0", "2.3.1", false},
        {"0", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Portal::IsNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    }
}

TEST(PortalStats, SumsSizesAndCountsMods) {
    Manifest manifest;
    // Sets only the path and the size; the other fields of the entry keep their defaults.
    auto add = [&](std::string target, std::int64_t size) {
        RemoteFile file;
        file.TargetRelativePath = std::move(target);
        file.Size = size;
        manifest.Files.push_back(file);
    };
    add("mods/a.jar", 100);
    add("mods/Sub/Extra.JAR", 50);
    add("Mods/extra.jar", 7);
    add("mods/extra.zip", 3);
    add("config/mods/x.jar", 1);
    add("mods/broken.jar", -5);
    // The bytes are 100 + 50 + 7 + 3 + 1 = 161: the negative size adds nothing, yet its entry is
    // still among the 6 files.
    EXPECT_EQ(Portal::Stats(manifest), (ManifestStats{161, 6, 3}));
    EXPECT_EQ(Portal::Stats(Manifest{}), (ManifestStats{0, 0, 0}));
    EXPECT_EQ(ToString(ManifestStats{1, 2, 3}), "ManifestStats { Bytes = 1, Files = 2, Mods = 3 }");
}

}  // namespace
}  // namespace brenmark
