/*
 * Turns the build manifest on the content server into a Manifest, and holds the path and status
 * rules used around it. The response head is judged first, by status and announced length, and
 * then each chunk is counted and fed to a streaming JSON reader, so the size limit holds even when
 * no length is announced. A parse error is kept until the transfer ends, and only then becomes a
 * message for the player.
 */
#include "install/ContentManifest.h"

#include "model/Text.h"
#include "net/HttpClient.h"

namespace brenmark {

// Files may hold entries while this returns true: a plan whose only download is a missing
// "options.txt" counts as empty, but adding one other file or one deletion makes it non-empty.
bool Plan::IsEmpty() const {
    if (!Delete.empty()) return false;
    for (const PlanFile& f : Files) {
        if (!Content::IsPreserved(f.Path)) return false;
    }
    return true;
}

namespace Content {

LauncherException HttpError(int status) {
    if (status == 401 || status == 403) return LauncherException("Нет доступа к файлам сборки");
    if (status == 404)
        return LauncherException("Файл не найден на сервере — сборка обновляется, попробуйте позже");
    return LauncherException("Сервер ответил " + std::to_string(status));
}

bool IsModsRoot(std::string_view contentRoot) {
    return Text::EqualsIgnoreAsciiCase(Text::TrimChar(contentRoot, '/'), ModsRoot);
}

// Matching is case-sensitive and starts at the beginning of the path, which must be relative and
// joined by '/'. "saves/world/level.dat" is preserved, while "config/options.txt" and a bare
// "saves" are not.
bool IsPreserved(std::string_view path) {
    static constexpr std::string_view files[] = {"options.txt", "servers.dat", "launcher-config.properties",
                                                 "launcher_accounts.json", "launcher_profiles.json"};
    static constexpr std::string_view folders[] = {"saves/", "screenshots/", "logs/", "crash-reports/"};
    for (std::string_view f : files) {
        if (path == f) return true;
    }
    for (std::string_view f : folders) {
        if (path.starts_with(f)) return true;
    }
    return false;
}

Manifest FetchManifestAsync(HttpClient& http, const std::string& url, std::stop_token token) {
    HttpRequest request;
    request.Url = url;
    request.Headers.emplace_back("Cache-Control", "no-cache");
    request.Streamed = true;

    // The document is read as it arrives; a parse failure is reported only once the whole body
    // has been checked against the size limit.
    JsonCtx::StreamReader<Manifest> reader;
    std::int64_t received = 0;
    std::optional<std::string> parseError;
    auto tooLarge = [] { return LauncherException("Манифест слишком большой"); };

    http.Send(
        request, token,
        [&](const HttpResponseHead& head) {
            if (!head.IsSuccess()) throw HttpError(head.Status);
            // The announced length is optional. When present, it lets an oversized manifest be
            // refused before its body is read.
            if (auto length = head.ContentLength()) {
                if (*length > MaxManifestBytes) throw tooLarge();
                reader.ExpectSize(static_cast<std::uint64_t>(*length));
            }
        },
        [&](std::string_view chunk) {
            received += static_cast<std::int64_t>(chunk.size());
            // Exactly 64 MiB still passes; one byte more is refused.
            if (received > MaxManifestBytes) throw tooLarge();
            // After a parse error the chunks are still counted but no longer parsed, so a broken
            // document that is also too large is reported as too large.
            if (parseError) return;
            try {
                reader.Feed(chunk);
            } catch (const JsonError& e) {
                parseError = e.what();
            }
        });

    std::optional<Manifest> manifest;
    // Finish can also fail, for instance when the text stops in the middle, so its error joins the
    // same path as one from Feed.
    if (!parseError) {
        try {
            manifest = reader.Finish();
        } catch (const JsonError& e) {
            parseError = e.what();
        }
    }
    if (parseError) throw LauncherException("Манифест повреждён: " + *parseError);
    if (!manifest) throw LauncherException("Пустой манифест");
    return std::move(*manifest);
}

}  // namespace Content

}  // namespace brenmark
