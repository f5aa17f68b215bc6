// The account operations: sign-in, registration, sign-out and the start-up session check.
#include "model/Text.h"
#include "service/LauncherService.h"
#include "service/ServiceInternals.h"

namespace brenmark {

// Signs players in and out by pairing calls to the account server with writes to the stored
// settings. Registration runs into sign-in, and sign-in ends here, where token, nickname and UUID
// are replaced in one update. Sign-out clears the same three, while the session check clears only
// a refused token.
void LauncherService::Store(const Session& session) {
    Update([&](brenmark::Settings& settings) {
        settings.AccessToken = session.AccessToken;
        settings.Nickname = session.Nickname;
        settings.Uuid = session.Uuid;
    });
}

void LauncherService::LoginAsync(const std::string& login, const std::string& password) {
    const auto net = Network();
    const Session session =
        net->Auth.AuthenticateAsync(Text::Trim(login), password, Settings().ClientToken, {});
    Store(session);
}

// Registering yields no session here, so the same credentials are then used to sign in. If that
// second step throws, the account exists but nothing is stored.
void LauncherService::RegisterAsync(const std::string& nickname, const std::string& password) {
    Network()->Auth.RegisterAsync(Text::Trim(nickname), password, {});
    LoginAsync(nickname, password);
}

void LauncherService::LogoutAsync() {
    const auto snapshot = Settings();
    if (snapshot.AccessToken) Network()->Auth.InvalidateAsync(*snapshot.AccessToken, snapshot.ClientToken);
    Update([](brenmark::Settings& settings) {
        settings.AccessToken.reset();
        settings.Nickname.reset();
        settings.Uuid.reset();
    });
}

// False means no token or one the server refused; every failure counts as true.
bool LauncherService::CheckSessionAsync() noexcept {
    try {
        const auto snapshot = Settings();
        if (!snapshot.AccessToken) return false;
        if (!Network()->Auth.ValidateAsync(*snapshot.AccessToken, snapshot.ClientToken, {})) {
            Update([](brenmark::Settings& settings) { settings.AccessToken.reset(); });
            return false;
        }
        return true;
    } catch (...) {
        // An unreachable server, or a token that could not be cleared, leaves the session as it is.
        return true;
    }
}

}  // namespace brenmark
