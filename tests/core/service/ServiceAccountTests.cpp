/*
 * Checks sign-in, registration, logout and the session check against a test account server. Start
 * comes first in these tests, since it provides the service they call. The outcome is then read
 * from up to three places: the requests the server recorded, the settings in memory, and the
 * settings file. Comparing them shows that a token or nickname is stored and cleared in memory and
 * on disk alike.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "ServiceFixture.h"

namespace brenmark {
namespace {

namespace json = boost::json;
using test::LauncherMessage;
using test::ServiceTest;

// Searches from the newest request back, so earlier calls to the same path do not matter. With no
// match it records a failure and returns an empty object, on which a later at() throws.
json::object LastBody(test::YggdrasilServer& accounts, const std::string& path) {
    // Held in a local so that rbegin and rend belong to the same container.
    const auto requests = accounts.Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->Path == path) return json::parse(it->Body).as_object();
    }
    ADD_FAILURE() << "no request to " << path;
    return {};
}

TEST_F(ServiceTest, LoginTrimsTheLoginButNotThePassword) {
    // The blanks are part of the registered password. Trimming it would make the sign-in fail, as
    // the last check of this test shows with "padded".
    community.Accounts().AddAccount("Alex_02", "  padded  ", std::string(32, 'b'));
    Start();
    service->LoginAsync(" \tAlex_02\n", "  padded  ");
    const auto body = LastBody(community.Accounts(), "authserver/authenticate");
    EXPECT_EQ(body.at("username").as_string(), "Alex_02");
    EXPECT_EQ(body.at("password").as_string(), "  padded  ");
    EXPECT_EQ(body.at("clientToken").as_string(), *service->Settings().ClientToken);

    const auto settings = service->Settings();
    EXPECT_TRUE(service->LoggedIn());
    EXPECT_EQ(settings.Nickname, "Alex_02");
    EXPECT_EQ(settings.Uuid, std::string(32, 'b'));
    EXPECT_EQ(json::parse(SettingsText()).at("accessToken").as_string(), *settings.AccessToken);

    EXPECT_EQ(LauncherMessage([&] { service->LoginAsync("Alex_02", "padded"); }), "Неверный ник или пароль");
}

TEST_F(ServiceTest, RegisterCreatesTheAccountAndSignsIn) {
    Start();
    service->RegisterAsync("  New_Player ", "new password");
    EXPECT_EQ(LastBody(community.Accounts(), "api/launcher/auth/register").at("nickname").as_string(),
              "New_Player");
    EXPECT_EQ(service->Settings().Nickname, "New_Player");
    EXPECT_TRUE(service->LoggedIn());

    // A taken nickname fails with the server's reason and leaves the player signed in as before.
    EXPECT_NE(LauncherMessage([&] { service->RegisterAsync("Steve_01", "another pass"); }), "(no failure)");
    // The failed attempt must not overwrite the stored nickname.
    EXPECT_EQ(service->Settings().Nickname, "New_Player");
}

TEST_F(ServiceTest, LogoutClearsTheSessionAndKeepsTheClientToken) {
    Start();
    SignIn();
    // Copied before logout, because the access token needed for the comparison is gone from the
    // settings afterwards.
    const auto before = service->Settings();
    service->LogoutAsync();

    EXPECT_FALSE(service->LoggedIn());
    EXPECT_EQ(LastBody(community.Accounts(), "authserver/invalidate").at("accessToken").as_string(),
              *before.AccessToken);
    EXPECT_TRUE(community.Accounts().LiveTokens().empty());
    const auto file = json::parse(SettingsText()).as_object();
    // The keys must be absent from the file, not present with a null value.
    for (const char* key : {"accessToken", "nickname", "uuid"})
        EXPECT_FALSE(file.contains(key)) << key;
    EXPECT_EQ(file.at("clientToken").as_string(), *before.ClientToken);
    EXPECT_EQ(service->Settings().ClientToken, before.ClientToken);
}

TEST_F(ServiceTest, LogoutWithoutATokenSendsNothingAndClearsTheNickname) {
    Start();
    // Sets a nickname and uuid without an access token, so there is nothing to invalidate on the
    // server but still something to clear locally.
    service->Update([](Settings& settings) {
        settings.Nickname = "Steve_01";
        settings.Uuid = std::string(32, 'a');
    });
    service->LogoutAsync();
    EXPECT_TRUE(community.Accounts().Requests().empty());
    EXPECT_EQ(service->Settings().Nickname, std::nullopt);
    EXPECT_EQ(service->Settings().Uuid, std::nullopt);
}

TEST_F(ServiceTest, SessionCheck) {
    Start();
    // No stored token: no request.
    EXPECT_FALSE(service->CheckSessionAsync());
    EXPECT_TRUE(community.Accounts().Requests().empty());

    SignIn();
    EXPECT_TRUE(service->CheckSessionAsync());

    // Server down: the session stays and counts as valid.
    const auto token = service->Settings().AccessToken;
    {
        auto options = Options();
        // A closed port refuses the connection, which stands for an unreachable server, in
        // contrast to the 403 answer further down.
        options.AuthBase = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
        LauncherService offline(options);
        EXPECT_TRUE(offline.CheckSessionAsync());
        // Keeping the token lets the player stay signed in through an outage.
        EXPECT_EQ(offline.Settings().AccessToken, token);
    }

    // Rejected: the token goes, the nickname stays for the sign-in form.
    service = nullptr;
    // Nobody signs in again here, so the new service depends on the token saved earlier. Without
    // it the check would return false before reaching the overridden answer.
    Start();
    community.Accounts().Override("authserver/validate", 403, R"({"error":"ForbiddenOperationException"})");
    EXPECT_FALSE(service->CheckSessionAsync());
    EXPECT_FALSE(service->LoggedIn());
    EXPECT_EQ(service->Settings().AccessToken, std::nullopt);
    EXPECT_EQ(service->Settings().Nickname, "Steve_01");
    EXPECT_FALSE(json::parse(SettingsText()).as_object().contains("accessToken"));
}

}  // namespace
}  // namespace brenmark
