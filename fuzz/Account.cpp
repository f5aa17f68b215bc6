// Replies of the account services: a sign-in reply turned into a session, and error bodies turned
// into the player's message.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "community/AuthClient.h"
#include "model/JsonCtx.h"
#include "model/LauncherException.h"
#include "net/HttpClient.h"

using namespace brenmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(fuzz::AsText(data, size));

    try {
        if (const std::optional<YggAuthResponse> reply = JsonCtx::Read<YggAuthResponse>(body)) {
            try {
                const Session session = AuthClient::SessionFrom(*reply);
                AuthClient::CheckNickname(session.Nickname);
                FUZZ_CHECK(AuthClient::ValidToken(session.AccessToken), body);
                FUZZ_CHECK(
                    session.Uuid.size() == 32 &&
                        std::all_of(session.Uuid.begin(), session.Uuid.end(),
                                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }),
                    session.Uuid);
            } catch (const LauncherException&) {
            }
        }
    } catch (const JsonError&) {
    }

    // Error replies: any body, with the statuses that have a meaning of their own.
    for (const int status : {400, 403, 429, 500}) {
        HttpResponse response;
        response.Status = status;
        response.Body = body;
        const LauncherException error = AuthClient::ErrorOf(response);
        FUZZ_CHECK(error.what()[0] != '\0', body);
    }
    return 0;
}
