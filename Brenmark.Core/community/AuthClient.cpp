/*
 * Signs players in, checks and ends their tokens, and registers accounts by posting JSON records
 * to four addresses resolved once in the constructor. Sign-in and registration check their input
 * before any request goes out, then turn a non-success reply into an exception through ErrorOf,
 * which lets Humanize reword the server's text. A successful sign-in reply passes through
 * SessionFrom, which checks the returned profile and token before a Session exists. Token check
 * and sign-out ignore the reply body: the first reduces the status to a bool, the second drops the
 * outcome.
 */
#include "community/AuthClient.h"

#include <algorithm>

#include "model/Settings.h"
#include "model/Text.h"
#include "net/HttpClient.h"
#include "net/HttpJson.h"
#include "net/Url.h"

namespace brenmark {

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The lower-case form in which only the ASCII letters matter: besides A-Z, the two characters whose
// lower case is an ASCII letter (U+0130 and the Kelvin sign) map to it; other text is kept.
std::string LowerForMatching(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        // DecodeUtf8 moves i past the character, so start to i spans its original bytes and the
        // last branch can copy them untouched.
        const char32_t c = Text::DecodeUtf8(text, i);
        if (c == 0x130) {
            out += 'i';
        } else if (c == 0x212A) {
            out += 'k';
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

bool IsNicknameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

AuthClient::AuthClient(HttpClient& http, std::string authBase, std::string apiBase)
    : http_(http),
      authBase_(std::move(authBase)),
      apiBase_(std::move(apiBase)),
      authenticateUrl_(Url::Resolve(authBase_, "authserver/authenticate")),
      validateUrl_(Url::Resolve(authBase_, "authserver/validate")),
      invalidateUrl_(Url::Resolve(authBase_, "authserver/invalidate")),
      registerUrl_(Url::Resolve(apiBase_, "api/launcher/auth/register")) {}

void AuthClient::CheckNickname(std::string_view nickname) {
    // Every allowed character is one ASCII byte, so bytes count as characters here.
    bool ok = nickname.size() >= 3 && nickname.size() <= 16;
    for (std::size_t i = 0; ok && i < nickname.size(); ++i)
        ok = IsNicknameChar(nickname[i]);
    if (!ok) throw LauncherException("Ник: 3–16 символов, латиница, цифры и _");
}

void AuthClient::CheckPassword(std::string_view password) {
    // Counted in UTF-16 units, so a character above U+FFFF counts twice: three of them already
    // reach the minimum of 6.
    const std::size_t length = Text::Utf16Length(password);
    if (length < 6 || length > 128) throw LauncherException("Пароль: 6–128 символов");
}

bool AuthClient::ValidToken(std::string_view token) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < token.size();) {
        const char32_t c = Text::DecodeUtf8(token, i);
        if (Text::IsWhiteSpace(c) || Text::IsControl(c)) return false;
        // Same counting as UTF-16: 256 characters above U+FFFF fill the limit of 512.
        length += c >= 0x10000 ? 2 : 1;
    }
    return length >= 1 && length <= 512;
}

Session AuthClient::AuthenticateAsync(std::string_view username, std::string_view password,
                                      const std::optional<std::string>& clientToken, std::stop_token cancel) {
    CheckNickname(username);
    // Looser than CheckPassword on purpose of sign-in: a password of 1 to 5 units is still sent,
    // and the server decides whether it is right.
    if (password.empty() || Text::Utf16Length(password) > 128) throw LauncherException("Введите пароль");

    YggAuthRequest body;
    body.Agent = YggAgent{"Minecraft", 1};
    body.Username = std::string(username);
    body.Password = std::string(password);
    body.ClientToken = clientToken;
    body.RequestUser = false;
    const HttpResponse response = http_.Fetch(HttpJson::Post(authenticateUrl_, body), std::move(cancel));
    if (!response.IsSuccess()) throw ErrorOf(response);

    const std::optional<YggAuthResponse> reply = HttpJson::ReadBody<YggAuthResponse>(response);
    if (!reply) throw LauncherException("Пустой ответ сервера");
    return SessionFrom(*reply);
}

bool AuthClient::ValidateAsync(const std::string& accessToken, const std::optional<std::string>& clientToken,
                               std::stop_token cancel) {
    int status = 0;
    // The status in the head is the whole answer, so the body is discarded as it arrives. The
    // starting value 0 lies outside 200–299 and therefore counts as not accepted.
    http_.Send(
        HttpJson::Post(validateUrl_, YggTokenRequest{accessToken, clientToken}), std::move(cancel),
        [&](const HttpResponseHead& head) { status = head.Status; }, [](std::string_view) {});
    return status >= 200 && status <= 299;
}

void AuthClient::InvalidateAsync(const std::string& accessToken,
                                 const std::optional<std::string>& clientToken) noexcept {
    // Signing out locally never depends on the server.
    try {
        // The empty stop token means no caller can cancel this. Building the request stays inside
        // the try too, since an exception leaving a noexcept function ends the process.
        http_.Send(
            HttpJson::Post(invalidateUrl_, YggTokenRequest{accessToken, clientToken}), {},
            [](const HttpResponseHead&) {}, [](std::string_view) {});
    } catch (...) {
    }
}

void AuthClient::RegisterAsync(std::string_view nickname, std::string_view password, std::stop_token cancel) {
    CheckNickname(nickname);
    CheckPassword(password);

    RegisterRequest body;
    body.Nickname = std::string(nickname);
    body.Password = std::string(password);
    body.Hwid = "";
    body.LauncherVersion = "brenmark-launcher-cs/" + Settings::LauncherVersion();
    const HttpResponse response = http_.Fetch(HttpJson::Post(registerUrl_, body), std::move(cancel));
    if (!response.IsSuccess()) throw ErrorOf(response);
}

Session AuthClient::SessionFrom(const YggAuthResponse& reply) {
    if (!reply.SelectedProfile) throw LauncherException("Сервер не вернул профиль игрока");
    const YggProfile& profile = *reply.SelectedProfile;
    // A missing name becomes the empty string and fails the length check, so profile.Name is known
    // to hold a value when it is dereferenced below.
    CheckNickname(profile.Name.value_or(""));

    // Presence is tested before the size and the characters. The dashed 36-character form of a
    // UUID fails here; upper-case digits pass and are lowered when the Session is built.
    const bool uuidOk = profile.Id && profile.Id->size() == 32 &&
                        std::all_of(profile.Id->begin(), profile.Id->end(), IsHexDigit);
    if (!uuidOk) throw LauncherException("Сервер вернул некорректный UUID");
    if (!reply.AccessToken || !ValidToken(*reply.AccessToken)) {
        throw LauncherException("Сервер вернул некорректный токен");
    }
    return Session{*reply.AccessToken, *profile.Name, Text::ToLowerAscii(*profile.Id)};
}

LauncherException AuthClient::ErrorOf(const HttpResponse& response) {
    std::optional<ApiErrorBody> body;
    try {
        body = HttpJson::ReadBody<ApiErrorBody>(response);
    } catch (const JsonError&) {
        // Not an error document (an HTML page, an empty body): only the status is left.
    }
    if (body) {
        // The first non-empty text wins: with an empty ErrorMessage and a filled Message, Message
        // is used. A text in the body also takes precedence over the 429 sentence below.
        for (const auto* text : {&body->ErrorMessage, &body->Message, &body->Error}) {
            if (*text && !(*text)->empty()) return LauncherException(Humanize(**text));
        }
    }
    if (response.Status == 429) return LauncherException("Слишком много попыток, попробуйте позже");
    return LauncherException("Сервер ответил " + std::to_string(response.Status));
}

// Matches English key words in a lowered copy, so the parts given to `has` must be lower case. The
// tests run in order and the first hit decides: "Invalid password, too many attempts" reads as a
// wrong password, not as too many attempts.
std::string AuthClient::Humanize(const std::string& text) {
    const std::string lower = LowerForMatching(text);
    auto has = [&](std::string_view part) { return Text::Contains(lower, part); };
    if (has("invalid") && (has("password") || has("credential") || has("nickname"))) {
        return "Неверный ник или пароль";
    }
    if (has("too many")) return "Слишком много попыток, попробуйте позже";
    // Appends the original text rather than the lowered copy, so a reason given by the server
    // keeps its spelling.
    if (has("banned")) return "Аккаунт заблокирован: " + text;
    if (has("already") || has("taken") || has("exists")) return "Этот ник уже занят";
    return text;
}

}  // namespace brenmark
