#pragma once
// The community's account services: Yggdrasil sign-in, token check and sign-out on the
// authentication server, and registration on the content server's launcher API.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "model/JsonCtx.h"
#include "model/LauncherException.h"
#include "model/Record.h"

namespace brenmark {

class HttpClient;
struct HttpResponse;

// The signed-in player. Made only by AuthClient::SessionFrom, so its fields always pass its checks.
// Its text form hides the token.
struct Session {
    std::string AccessToken;
    std::string Nickname;
    std::string Uuid;  // 32 lower-case hex digits
    bool operator==(const Session&) const = default;
};
BRENMARK_RECORD(Session, (AccessToken, Nickname, Uuid))
constexpr bool RecordSecret(const Session*, std::string_view member) {
    return member == "AccessToken";
}

// Wire records of the account services.
struct YggAgent {
    std::string Name;
    std::int32_t Version = 0;
    bool operator==(const YggAgent&) const = default;
};
BRENMARK_RECORD(YggAgent, (Name, Version))
BRENMARK_JSON(YggAgent)

struct YggAuthRequest {
    YggAgent Agent;
    std::string Username;
    std::string Password;
    std::optional<std::string> ClientToken;
    bool RequestUser = false;
    bool operator==(const YggAuthRequest&) const = default;
};
BRENMARK_RECORD(YggAuthRequest, (Agent, Username, Password, ClientToken, RequestUser))
BRENMARK_JSON(YggAuthRequest)
constexpr bool RecordSecret(const YggAuthRequest*, std::string_view member) {
    return member == "Password" || member == "ClientToken";
}

struct YggTokenRequest {
    std::optional<std::string> AccessToken;
    std::optional<std::string> ClientToken;
    bool operator==(const YggTokenRequest&) const = default;
};
BRENMARK_RECORD(YggTokenRequest, (AccessToken, ClientToken))
BRENMARK_JSON(YggTokenRequest)
constexpr bool RecordSecret(const YggTokenRequest*, std::string_view) {
    return true;
}

struct YggProfile {
    std::optional<std::string> Id;
    std::optional<std::string> Name;
    bool operator==(const YggProfile&) const = default;
};
BRENMARK_RECORD(YggProfile, (Id, Name))
BRENMARK_JSON(YggProfile)

struct YggAuthResponse {
    std::optional<std::string> AccessToken;
    std::optional<YggProfile> SelectedProfile;
    bool operator==(const YggAuthResponse&) const = default;
};
BRENMARK_RECORD(YggAuthResponse, (AccessToken, SelectedProfile))
BRENMARK_JSON(YggAuthResponse)
constexpr bool RecordSecret(const YggAuthResponse*, std::string_view member) {
    return member == "AccessToken";
}

struct ApiErrorBody {
    std::optional<std::string> Error;
    std::optional<std::string> Message;
    std::optional<std::string> ErrorMessage;
    bool operator==(const ApiErrorBody&) const = default;
};
BRENMARK_RECORD(ApiErrorBody, (Error, Message, ErrorMessage))
BRENMARK_JSON(ApiErrorBody)

struct RegisterRequest {
    std::string Nickname;
    std::string Password;
    std::string Hwid;
    std::string LauncherVersion;
    bool operator==(const RegisterRequest&) const = default;
};
BRENMARK_RECORD(RegisterRequest, (Nickname, Password, Hwid, LauncherVersion))
BRENMARK_JSON(RegisterRequest)
constexpr bool RecordSecret(const RegisterRequest*, std::string_view member) {
    return member == "Password";
}

// Client of the account services. Holds no mutable state: calls may run at once from any thread.
// Failures are LauncherException with the player's sentence, except transport failures, time-outs,
// cancellation and JSON parse failures, which reach the caller unchanged.
class AuthClient {
  public:
    // Throws std::invalid_argument when a root is not an absolute http(s) address.
    AuthClient(HttpClient& http, std::string authBase, std::string apiBase);

    HttpClient& Http() const { return http_; }
    const std::string& AuthBase() const { return authBase_; }
    const std::string& ApiBase() const { return apiBase_; }

    // 3 to 16 characters of A-Z, a-z, 0-9 and "_"; else "Ник: 3–16 символов, латиница, цифры и _".
    static void CheckNickname(std::string_view nickname);
    // 6 to 128 characters; else "Пароль: 6–128 символов".
    static void CheckPassword(std::string_view password);
    // 1 to 512 characters without white space and control characters.
    static bool ValidToken(std::string_view token);

    Session AuthenticateAsync(std::string_view username, std::string_view password,
                              const std::optional<std::string>& clientToken, std::stop_token cancel);
    // True when the server accepts the token; any other status gives false.
    bool ValidateAsync(const std::string& accessToken, const std::optional<std::string>& clientToken,
                       std::stop_token cancel);
    // Bounded only by the client's own time-out; never fails.
    void InvalidateAsync(const std::string& accessToken,
                         const std::optional<std::string>& clientToken) noexcept;
    void RegisterAsync(std::string_view nickname, std::string_view password, std::stop_token cancel);

    // Turns a sign-in reply into a checked Session.
    static Session SessionFrom(const YggAuthResponse& reply);
    // The exception for an error reply (not raised here). The body has already been read whole.
    static LauncherException ErrorOf(const HttpResponse& response);
    // A server's error text as the player's message.
    static std::string Humanize(const std::string& text);

  private:
    HttpClient& http_;
    std::string authBase_;
    std::string apiBase_;
    std::string authenticateUrl_;
    std::string validateUrl_;
    std::string invalidateUrl_;
    std::string registerUrl_;
};

}  // namespace brenmark
