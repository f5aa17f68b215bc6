/*
 * Tests the sign-in client at two levels. The rule tests call its static functions on values built
 * in place, while the others send real requests to a local Yggdrasil test server. That server
 * records what it receives and can be told to give a fixed reply for a path, so a test can compare
 * the exact body sent, count requests, or feed in a broken answer. Failures meant for the player
 * are compared by message; parse, transport and cancellation failures are compared by exception
 * type, because callers must be able to tell them apart.
 */
#include "community/AuthClient.h"

#include <gtest/gtest.h>

#include <string>

#include "Failures.h"
#include "TestServer.h"
#include "YggdrasilServer.h"
#include "model/Cancellation.h"
#include "model/Settings.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

// One message covers a wrong length, a wrong character and a missing name alike.
constexpr const char* kNickMessage = "Ник: 3–16 символов, латиница, цифры и _";
// The same id in two spellings: the server is given the upper-case one and a session must hold the
// lower-case one.
constexpr const char* kUuidUpper = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kUuidLower = "0123456789abcdef0123456789abcdef";

// Members are built in the order they are declared, and the client needs both the HTTP client and
// the server's addresses, so it must stay last. Each test gets a new fixture, and with it an empty
// request log and a single known account.
class AuthClientTest : public ::testing::Test {
  protected:
    AuthClientTest() { server.AddAccount("Steve_01", "secret", kUuidUpper); }

    // Lets a test show that bad input was refused before anything was sent.
    std::size_t RequestCount() const { return server.Requests().size(); }

    test::YggdrasilServer server;
    HttpClient http{test::ClientOptions()};
    AuthClient client{http, server.AuthBase(), server.ApiBase()};
};

TEST(AuthClientRules, CheckNickname) {
    // The names sit on the limits: "abc" has 3 characters and "A234567890123456" has 16.
    // Underscores alone are enough.
    for (const char* ok : {"abc", "A234567890123456", "Steve_01", "___"}) {
        EXPECT_NO_THROW(AuthClient::CheckNickname(ok)) << ok;
    }
    // "A2345678901234567" has 17 characters, one too many. "abЖ" has a valid length of three, so
    // it fails on its alphabet alone. Spaces at either end are refused, not trimmed.
    for (const char* bad : {"", "ab", "A2345678901234567", "ab-c", "ab c", " abc", "abc ", "Стив", "abЖ"}) {
        EXPECT_EQ(test::LauncherMessage([&] { AuthClient::CheckNickname(bad); }), kNickMessage) << bad;
    }
}

TEST(AuthClientRules, CheckPasswordCountsCharactersNotBytes) {
    const std::string cyrillic6 = "пароль";  // 6 characters, 12 bytes
    // 128 Cyrillic letters take 256 bytes and still pass, so the upper limit cannot be a byte
    // count; one more letter makes 129 and fails below.
    std::string cyrillic128;
    for (int i = 0; i < 128; ++i)
        cyrillic128 += "ж";
    for (const std::string& ok : {std::string("123456"), std::string(128, 'x'), cyrillic6, cyrillic128}) {
        EXPECT_NO_THROW(AuthClient::CheckPassword(ok)) << ok;
    }
    // A character outside the basic plane counts twice, as the limits are counted in UTF-16.
    const std::string emoji3 = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
    // Three emoji are 6 UTF-16 units, exactly the minimum, though they are only three characters
    // to a reader.
    EXPECT_NO_THROW(AuthClient::CheckPassword(emoji3));
    for (const std::string& bad :
         {std::string(), std::string("12345"), std::string(129, 'x'), cyrillic128 + "ж"}) {
        EXPECT_EQ(test::LauncherMessage([&] { AuthClient::CheckPassword(bad); }), "Пароль: 6–128 символов")
            << bad;
    }
}

TEST(AuthClientRules, Humanize) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Matching ignores case, and the row for a ban keeps the server's own text after the prefix
    // because it may say how long the ban lasts. "Invalid token." shows that "invalid" alone is
    // not enough for the wrong-password message; text that no rule matches comes back unchanged.
    const Case cases[] = {
        {"Invalid credentials. Invalid username or password.", "Неверный ник или пароль"},
        {"INVALID PASSWORD", "Неверный ник или пароль"},
        {"invalid nickname", "Неверный ник или пароль"},
        {"Too many requests", "Слишком много попыток, попробуйте позже"},
        {"Account is BANNED until tomorrow", "Аккаунт заблокирован: Account is BANNED until tomorrow"},
        // "nickname" without "invalid": the taken-name rule applies.
        {"Nickname already exists", "Этот ник уже занят"},
        {"name taken", "Этот ник уже занят"},
        {"Invalid token.", "Invalid token."},
        {"Что-то пошло не так", "Что-то пошло не так"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuthClient::Humanize(c.text), c.expected) << c.text;
}

TEST(AuthClientRules, ErrorOfBuildsAPlainException) {
    HttpResponse response;
    response.Status = 403;
    response.Body =
        R"({"error":"ForbiddenOperationException","errorMessage":"Invalid credentials. Invalid username or password."})";
    // The exception is returned, not thrown, so the caller decides when to raise it. A reply did
    // arrive, so it must not be marked unreachable, and no other exception lies behind it.
    const LauncherException e = AuthClient::ErrorOf(response);
    EXPECT_EQ(std::string(e.what()), "Неверный ник или пароль");
    EXPECT_FALSE(e.Unreachable());
    EXPECT_FALSE(e.Cause());
}

TEST(AuthClientRules, SessionFromChecksTheReplyInOrder) {
    const std::string token512(512, 't');
    // Builds a reply that does have a profile. An empty optional leaves that one field absent, so
    // a row can break a single part and keep the rest valid.
    auto reply = [](std::optional<std::string> token, std::optional<std::string> id,
                    std::optional<std::string> name) {
        return YggAuthResponse{std::move(token), YggProfile{std::move(id), std::move(name)}};
    };
    struct Case {
        YggAuthResponse reply;
        const char* expected;
    };
    // The row with the token " " and a dashed UUID has two faults and expects the UUID message,
    // which fixes that check ahead of the token's. The id must be 32 hex digits without dashes:
    // one digit fewer or a leading "g" is refused. The last token rows hold a space, a tab,
    // U+0085, U+2003 and the delete character, so the check must cover Unicode blanks and
    // controls, not just ASCII ones.
    const Case cases[] = {
        // Without a profile that is reported first, even with a bad token.
        {YggAuthResponse{std::string("a b"), std::nullopt}, "Сервер не вернул профиль игрока"},
        {reply("tok", kUuidLower, "ab"), kNickMessage},
        {reply("tok", kUuidLower, std::nullopt), kNickMessage},
        {reply(" ", "01234567-89ab-cdef-0123-456789abcdef", "Steve"), "Сервер вернул некорректный UUID"},
        {reply("tok", std::string(kUuidLower).substr(1), "Steve"), "Сервер вернул некорректный UUID"},
        {reply("tok", "g123456789abcdef0123456789abcdef", "Steve"), "Сервер вернул некорректный UUID"},
        {reply("tok", std::nullopt, "Steve"), "Сервер вернул некорректный UUID"},
        {reply(std::nullopt, kUuidLower, "Steve"), "Сервер вернул некорректный токен"},
        {reply("", kUuidLower, "Steve"), "Сервер вернул некорректный токен"},
        {reply(std::string(513, 't'), kUuidLower, "Steve"), "Сервер вернул некорректный токен"},
        {reply("to ken", kUuidLower, "Steve"), "Сервер вернул некорректный токен"},
        {reply("to\tken", kUuidLower, "Steve"), "Сервер вернул некорректный токен"},
        {reply("to\xC2\x85ken", kUuidLower, "Steve"), "Сервер вернул некорректный токен"},
        {reply("to\xE2\x80\x83ken", kUuidLower, "Steve"), "Сервер вернул некорректный токен"},
        {reply("to\x7Fken", kUuidLower, "Steve"), "Сервер вернул некорректный токен"},
    };
    // ToString masks the token, so rows that differ only in their token can look alike in a
    // failure report.
    for (const auto& c : cases) {
        EXPECT_EQ(test::LauncherMessage([&] { AuthClient::SessionFrom(c.reply); }), c.expected)
            << ToString(c.reply);
    }

    // 512 characters is the longest token accepted, as 513 is refused above. The upper-case id
    // must come out in lower case.
    EXPECT_EQ(AuthClient::SessionFrom(reply(token512, kUuidUpper, "Steve_01")),
              (Session{token512, "Steve_01", kUuidLower}));
}

TEST(AuthClientRules, TextFormsHideSecrets) {
    const Session session{"SECRET-TOKEN", "Steve", kUuidLower};
    EXPECT_EQ(ToString(session),
              std::string("Session { AccessToken = ***, Nickname = Steve, Uuid = ") + kUuidLower + " }");

    // Every secret field carries the word SECRET, so one search finds a leak in whichever text
    // form has it. A secret field added to these types needs such a value here to be covered.
    const YggAuthRequest auth{YggAgent{"Minecraft", 1}, "Steve", "SECRET-PASSWORD", "SECRET-CLIENT", false};
    const YggTokenRequest token{"SECRET-TOKEN", "SECRET-CLIENT"};
    const RegisterRequest registration{"Steve", "SECRET-PASSWORD", "", "brenmark-launcher-cs/1"};
    const YggAuthResponse reply{"SECRET-TOKEN", YggProfile{kUuidLower, "Steve"}};
    for (const std::string& text :
         {ToString(auth), ToString(token), ToString(registration), ToString(reply)}) {
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    // The full text is compared once to show that the fields which are not secret stay readable.
    EXPECT_EQ(ToString(auth),
              "YggAuthRequest { Agent = YggAgent { Name = Minecraft, Version = 1 }, Username = Steve, "
              "Password = ***, "
              "ClientToken = ***, RequestUser = False }");
}

TEST_F(AuthClientTest, SignInSendsTheYggdrasilBodyAndReturnsTheSession) {
    const Session session = client.AuthenticateAsync("Steve_01", "secret", std::string("client-1"), {});
    EXPECT_EQ(session.Nickname, "Steve_01");
    EXPECT_EQ(session.Uuid, kUuidLower);
    // Checked before the second sign-in, while exactly one token can be live.
    EXPECT_EQ(server.LiveTokens(), std::vector<std::string>{session.AccessToken});

    client.AuthenticateAsync("Steve_01", "secret", std::nullopt, {});
    const auto requests = server.Requests();
    // ASSERT, not EXPECT: with fewer than two requests the indexing below would run past the end.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "authserver/authenticate");
    EXPECT_EQ(requests[0].ContentType, "application/json; charset=utf-8");
    // The body is compared as text, so field order and the lack of spaces are part of what is
    // checked.
    EXPECT_EQ(requests[0].Body,
              R"({"agent":{"name":"Minecraft","version":1},"username":"Steve_01","password":"secret",)"
              R"("clientToken":"client-1","requestUser":false})");
    // An absent client token is left out.
    EXPECT_EQ(requests[1].Body,
              R"({"agent":{"name":"Minecraft","version":1},"username":"Steve_01","password":"secret",)"
              R"("requestUser":false})");
}

TEST_F(AuthClientTest, SignInChecksInputBeforeAnyRequest) {
    // Each call has one bad value. A password of 129 characters gets the same "enter a password"
    // message as an empty one, not the length message that registration gives.
    EXPECT_EQ(test::LauncherMessage([&] { client.AuthenticateAsync("St", "secret", std::nullopt, {}); }),
              kNickMessage);
    EXPECT_EQ(test::LauncherMessage([&] { client.AuthenticateAsync("Steve_01", "", std::nullopt, {}); }),
              "Введите пароль");
    EXPECT_EQ(test::LauncherMessage(
                  [&] { client.AuthenticateAsync("Steve_01", std::string(129, 'x'), std::nullopt, {}); }),
              "Введите пароль");
    // The messages alone do not show where the refusal came from; a count of zero proves that the
    // client made it.
    EXPECT_EQ(RequestCount(), 0u);

    // Sign-in has no lower bound: one character is sent (and refused by the server).
    EXPECT_EQ(test::LauncherMessage([&] { client.AuthenticateAsync("Steve_01", "x", std::nullopt, {}); }),
              "Неверный ник или пароль");
    EXPECT_EQ(RequestCount(), 1u);
}

TEST_F(AuthClientTest, SignInTurnsErrorRepliesIntoPlayerMessages) {
    struct Case {
        int status;
        const char* body;
        const char* contentType;
        const char* expected;
    };
    // The error rows fix the order errorMessage, message, error. An empty text is passed over but
    // one of blanks is not: with errorMessage "" and message "   " the player sees the blanks, and
    // error is ignored. Status 429 has its own message only when the body offers no text, since
    // {"error":"ratelimit"} yields "ratelimit". HTML, null, an array or a number in place of the
    // text falls back to the status code.
    const Case cases[] = {
        {403,
         R"({"error":"ForbiddenOperationException","errorMessage":"Invalid credentials. Invalid username or password."})",
         "application/json", "Неверный ник или пароль"},
        {403, "\xEF\xBB\xBF{\"errorMessage\":\"Invalid credentials. Invalid username or password.\"}",
         "application/json", "Неверный ник или пароль"},  // with a byte-order mark
        {429, "", "application/json", "Слишком много попыток, попробуйте позже"},
        {429, R"({"error":"ratelimit"})", "application/json", "ratelimit"},
        {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html", "Сервер ответил 502"},
        {401, R"({"errorMessage":"","message":"   ","error":"ignored"})", "application/json", "   "},
        {403, R"({"message":"Account is BANNED until tomorrow"})", "application/json",
         "Аккаунт заблокирован: Account is BANNED until tomorrow"},
        {500, "null", "application/json", "Сервер ответил 500"},
        {400, R"({"error":5})", "application/json", "Сервер ответил 400"},
        {503, R"(["error"])", "application/json", "Сервер ответил 503"},
        // Success replies that do not make a session.
        {200, "null", "application/json", "Пустой ответ сервера"},
        {200, R"({"accessToken":"tok","selectedProfile":{"id":"0123","name":"Steve_01"}})",
         "application/json", "Сервер вернул некорректный UUID"},
        {200, R"({"accessToken":"tok"})", "application/json", "Сервер не вернул профиль игрока"},
    };
    for (const auto& c : cases) {
        // Each override takes the place of the one before, so a single server can serve all the
        // rows.
        server.Override("authserver/authenticate", c.status, c.body, c.contentType);
        EXPECT_EQ(
            test::LauncherMessage([&] { client.AuthenticateAsync("Steve_01", "secret", std::nullopt, {}); }),
            c.expected)
            << c.status << " " << c.body;
    }
}

TEST_F(AuthClientTest, SignInPassesParseAndTransportFailuresThrough) {
    // An empty body, a cut-off one and a token of the wrong type all fail in the parser, and that
    // error must reach the caller as it is. The body "null" is valid JSON, which is why it gets a
    // player message in the test above instead.
    for (const char* body : {"", "{\"accessToken\":", "{\"accessToken\":5}"}) {
        server.Override("authserver/authenticate", 200, body);
        EXPECT_THROW(client.AuthenticateAsync("Steve_01", "secret", std::nullopt, {}), JsonError) << body;
    }

    // Nothing listens on this port, so the connection itself fails and no reply exists.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    AuthClient offline(http, closed, closed);
    // Written as try and catch because FromCurrent translates the exception being handled and so
    // must be called inside the handler. FAIL covers the case where nothing is thrown.
    try {
        offline.AuthenticateAsync("Steve_01", "secret", std::nullopt, {});
        FAIL() << "no failure";
    } catch (const HttpRequestError& e) {
        // A status code would mean that the server had answered.
        EXPECT_FALSE(e.StatusCode());
        const LauncherException translated = LauncherException::FromCurrent();
        EXPECT_EQ(std::string(translated.what()), "Нет связи с сервером");
        EXPECT_TRUE(translated.Unreachable());
    }
    EXPECT_THROW(offline.RegisterAsync("Steve_02", "secret", {}), HttpRequestError);
}

TEST_F(AuthClientTest, ValidateAnswersWithTheStatus) {
    const Session session = client.AuthenticateAsync("Steve_01", "secret", std::string("client-1"), {});
    // The token is tied to the client token used at sign-in: the same one passes, leaving it out
    // passes too, and a different one is refused with 403.
    EXPECT_TRUE(client.ValidateAsync(session.AccessToken, std::string("client-1"), {}));
    EXPECT_TRUE(client.ValidateAsync(session.AccessToken, std::nullopt, {}));
    EXPECT_FALSE(client.ValidateAsync(session.AccessToken, std::string("someone-else"), {}));  // 403
    EXPECT_FALSE(client.ValidateAsync("unknown", std::string("client-1"), {}));
    // back() is the latest request, so this must directly follow the call it checks.
    EXPECT_EQ(server.Requests().back().Body, R"({"accessToken":"unknown","clientToken":"client-1"})");

    server.Override("authserver/validate", 500, "");
    // A server error counts as "not valid", just like a refusal; only the absence of an answer
    // throws.
    EXPECT_FALSE(client.ValidateAsync(session.AccessToken, std::string("client-1"), {}));

    // An unreachable server is not a rejected token.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    AuthClient offline(http, closed, closed);
    EXPECT_THROW(offline.ValidateAsync(session.AccessToken, std::nullopt, {}), HttpRequestError);

    std::stop_source cancelled;
    // Stopped before the call begins. It must throw and not return false, or a cancelled check
    // would look like a rejected token.
    cancelled.request_stop();
    EXPECT_THROW(client.ValidateAsync(session.AccessToken, std::nullopt, cancelled.get_token()),
                 OperationCanceled);
}

TEST_F(AuthClientTest, InvalidateSignsOutAndNeverFails) {
    const Session session = client.AuthenticateAsync("Steve_01", "secret", std::string("client-1"), {});
    client.InvalidateAsync(session.AccessToken, std::string("client-1"));
    // Shows that the server really dropped the token, which the call itself does not report.
    EXPECT_TRUE(server.LiveTokens().empty());
    EXPECT_EQ(server.Requests().back().Body,
              R"({"accessToken":")" + session.AccessToken + R"(","clientToken":"client-1"})");

    server.Override("authserver/invalidate", 500, "<html></html>", "text/html");
    // A player who signs out can do nothing about a failure here, so an error status is swallowed.
    EXPECT_NO_THROW(client.InvalidateAsync(session.AccessToken, std::nullopt));

    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    AuthClient offline(http, closed, closed);
    // A lost connection is swallowed as well, unlike in ValidateAsync, where the caller needs to
    // know.
    EXPECT_NO_THROW(offline.InvalidateAsync(session.AccessToken, std::nullopt));
}

TEST_F(AuthClientTest, RegisterCreatesTheAccount) {
    client.RegisterAsync("Alex_2", "пароль123", {});
    // Copied before the later calls add requests of their own.
    const auto request = server.Requests().back();
    EXPECT_EQ(request.Path, "api/launcher/auth/register");
    // The serializer escapes non-ASCII text.
    EXPECT_EQ(request.Body,
              R"({"nickname":"Alex_2","password":"\u043F\u0430\u0440\u043E\u043B\u044C123","hwid":"",)"
              R"("launcherVersion":"brenmark-launcher-cs/)" +
                  Settings::LauncherVersion() + R"("})");
    // Signing in with the same Cyrillic password proves that the escaped body was decoded to the
    // same text.
    EXPECT_EQ(client.AuthenticateAsync("Alex_2", "пароль123", std::nullopt, {}).Nickname, "Alex_2");

    // The password is valid, so the refusal comes from the server's answer and not from the
    // client's own checks.
    EXPECT_EQ(test::LauncherMessage([&] { client.RegisterAsync("Alex_2", "another1", {}); }),
              "Этот ник уже занят");

    // The server has already seen requests in this test, so the count is compared with its earlier
    // value and not with zero.
    const std::size_t before = RequestCount();
    EXPECT_EQ(test::LauncherMessage([&] { client.RegisterAsync("Alex-2", "another1", {}); }), kNickMessage);
    EXPECT_EQ(test::LauncherMessage([&] { client.RegisterAsync("Alex_3", "12345", {}); }),
              "Пароль: 6–128 символов");
    EXPECT_EQ(RequestCount(), before);

    server.Override("api/launcher/auth/register", 429, "");
    EXPECT_EQ(test::LauncherMessage([&] { client.RegisterAsync("Alex_3", "123456", {}); }),
              "Слишком много попыток, попробуйте позже");
    // For registration a success status is enough: the body is not parsed, so text that is not
    // JSON does no harm.
    server.Override("api/launcher/auth/register", 201, "not json at all", "text/plain");
    EXPECT_NO_THROW(client.RegisterAsync("Alex_3", "123456", {}));
}

TEST(AuthClientBases, PathsAreResolvedAgainstTheirBases) {
    test::YggdrasilServer server;
    server.AddAccount("Steve_01", "secret", kUuidLower);
    HttpClient http(test::ClientOptions());
    // "<server>/auth" without the slash: its last segment is replaced, so the paths miss "/auth/".
    AuthClient noSlash(http, server.ApiBase() + "auth", server.ApiBase());
    // The base is kept as given; no slash is added for the caller.
    EXPECT_EQ(noSlash.AuthBase(), server.ApiBase() + "auth");
    EXPECT_EQ(
        test::LauncherMessage([&] { noSlash.AuthenticateAsync("Steve_01", "secret", std::nullopt, {}); }),
        "Сервер ответил 404");

    // A bad base is refused when the client is built, not at its first request.
    EXPECT_THROW(AuthClient(http, "not a url", server.ApiBase()), std::invalid_argument);
}

TEST(AuthClientBases, WorksOverTls) {
    // The same calls as over plain HTTP, with only the server's scheme changed; the bases must
    // then be https addresses. The client uses the usual test options, so those must accept this
    // server's certificate.
    test::YggdrasilServer server(test::TestServer::Scheme::Https);
    server.AddAccount("Steve_01", "secret", kUuidUpper);
    HttpClient http(test::ClientOptions());
    AuthClient client(http, server.AuthBase(), server.ApiBase());
    const Session session = client.AuthenticateAsync("Steve_01", "secret", std::nullopt, {});
    // A second request after sign-in shows that the client keeps working over TLS beyond its first
    // exchange.
    EXPECT_TRUE(client.ValidateAsync(session.AccessToken, std::nullopt, {}));
}

}  // namespace
}  // namespace brenmark
