/*
 * Checks the argument list that Launch builds for starting the game, the tests that come before it
 * and the rules for a server address. The fixture sets up a folder that counts as installed, with
 * both jars, and settings with extreme numbers. Its Build method fixes the Java path and the API
 * address, so a test varies the nickname, the token and the server. A refusal comes as an
 * exception whose message is compared, and the order of the refusals is checked too.
 */
#include "launch/Launch.h"

#include <gtest/gtest.h>

#include "Failures.h"
#include "TempDir.h"
#include "model/LauncherException.h"
#include "model/Settings.h"

namespace brenmark {
namespace {

constexpr const char* kNotInstalled = "Сборка NeoForge не установлена — нажмите «Проверить файлы»";

class LaunchTest : public ::testing::Test {
  protected:
    LaunchTest() {
        test::WriteFile(dir / "BrenmarkNeoLauncher.jar", "jar");
        test::WriteFile(dir / "authlib-injector.jar", "jar");
        settings.MinMemoryMb = 512;
        settings.MaxMemoryMb = 999999;  // used as stored, unchecked
        // Sizes that make no sense for a window, so that the expected list shows them passed on as
        // plain decimal text, neither corrected nor refused.
        settings.Width = 1;
        settings.Height = -5;
    }

    // Without a server the argument is absent, which differs from an empty text: the empty one is
    // refused as an address.
    std::vector<std::string> Build(std::string_view nickname, std::string_view token,
                                   const std::optional<std::string>& server = std::nullopt) const {
        return Launch::BuildArgs(dir.Str(), "/opt/java/bin/java", settings, nickname, token,
                                 "https://auth.example/api", server);
    }

    test::TempDir dir;
    Settings settings;
};

TEST(LaunchInstalled, NeedsBothJarsAsFiles) {
    test::TempDir dir;
    // The folder is completed step by step, and the answer must stay false until both jars are
    // regular files. A folder that does not exist gives false as well, not an exception.
    EXPECT_FALSE(Launch::Installed(dir.Str()));
    test::WriteFile(dir / "BrenmarkNeoLauncher.jar", "jar");
    EXPECT_FALSE(Launch::Installed(dir.Str()));
    std::filesystem::create_directory(dir / "authlib-injector.jar");  // a folder is not the file
    EXPECT_FALSE(Launch::Installed(dir.Str()));
    std::filesystem::remove(dir / "authlib-injector.jar");
    test::WriteFile(dir / "authlib-injector.jar", "jar");
    EXPECT_TRUE(Launch::Installed(dir.Str()));
    EXPECT_FALSE(Launch::Installed((dir / "missing").string()));
}

TEST(LaunchValidServer, AcceptsHostsAndPortsOnly) {
    // 255 characters are the longest address accepted; the refused list below has the same text
    // with 256.
    for (const std::string& ok : {std::string("play.brenmark.example:25565"), std::string("10.0.0.1"),
                                  std::string("a"), std::string("my-host"), std::string(255, 'a')}) {
        EXPECT_TRUE(Launch::ValidServer(ok)) << ok;
    }
    for (const std::string& bad :
         {std::string(), std::string(256, 'a'), std::string("my_host"), std::string("host/path"),
          std::string("host name"), std::string("хост.рф"), std::string("host;rm")}) {
        EXPECT_FALSE(Launch::ValidServer(bad)) << bad;
    }
}

TEST_F(LaunchTest, BuildsTheNineteenOrTwentyOneElements) {
    // The longest token allowed: ChecksInOrder shows that 513 characters are refused.
    const std::string token(512, 'T');
    // Java takes its own options before -jar and hands what follows the jar to the program, so the
    // -D entries must come first. The main jar is a bare name, which works when the command runs
    // in the game folder; the injector jar has its full path.
    const std::vector<std::string> expected{
        "-Xss2m",
        "-Dbrenmark.launcher=true",
        "-Dbrenmark.token=" + token,
        "-Dbrenmark.authlibInjectorApiUrl=https://auth.example/api",
        "-Dbrenmark.authlibInjectorJar=" + (dir / "authlib-injector.jar").string(),
        "-jar",
        "BrenmarkNeoLauncher.jar",
        "--username",
        "Steve_01",
        "--java",
        "/opt/java/bin/java",
        "--min-memory",
        "512",
        "--max-memory",
        "999999",
        "--width",
        "1",
        "--height",
        "-5",
    };
    EXPECT_EQ(Build("Steve_01", token), expected);
    // One stack option, four -D options, -jar with its file and six name and value pairs: 1 + 4 +
    // 2 + 12 = 19. A server adds one more pair at the end, which makes 21.
    ASSERT_EQ(expected.size(), 19u);

    auto withServer = expected;
    withServer.insert(withServer.end(), {"--server", "play.brenmark.example:25565"});
    EXPECT_EQ(Build("Steve_01", token, std::string("play.brenmark.example:25565")), withServer);
}

TEST_F(LaunchTest, ChecksInOrder) {
    struct Case {
        std::string nickname;
        std::string token;
        std::optional<std::string> server;
        bool installed;
        const char* expected;
    };
    // Early rows break several rules at once, and the message tells which rule was tested first.
    // The token rows hold a space, a tab, a line break and U+00A0, the no-break space, so white
    // space is refused beyond ASCII too.
    const Case cases[] = {
        // The nickname comes before the token, the token before the folder, the folder before the server.
        {"St", "", "bad/server", false, "Ник: 3–16 символов, латиница, цифры и _"},
        {"Steve_01", "", "bad/server", false, "Войдите в аккаунт заново"},
        {"Steve_01", "to ken", std::nullopt, true, "Войдите в аккаунт заново"},
        {"Steve_01", "to\tken", std::nullopt, true, "Войдите в аккаунт заново"},
        {"Steve_01", "token\n", std::nullopt, true, "Войдите в аккаунт заново"},
        {"Steve_01", "to\xC2\xA0ken", std::nullopt, true, "Войдите в аккаунт заново"},
        {"Steve_01", std::string(513, 'T'), std::nullopt, true, "Войдите в аккаунт заново"},
        {"Steve_01", "token", "bad/server", false, kNotInstalled},
        {"Steve_01", "token", "bad/server", true, "Некорректный адрес сервера"},
        {"Steve_01", "token", "", true, "Некорректный адрес сервера"},
    };
    for (const auto& c : cases) {
        if (!c.installed) std::filesystem::remove(dir / "authlib-injector.jar");
        EXPECT_EQ(test::LauncherMessage([&] { Build(c.nickname, c.token, c.server); }), c.expected)
            << c.nickname << " " << c.token;
        // Puts back the jar that a row without an installation removed, so that the rows do not
        // depend on each other.
        test::WriteFile(dir / "authlib-injector.jar", "jar");
    }
}

}  // namespace
}  // namespace brenmark
