// Starting the game: the guards, the session check, the engine choice, and the native client's
// preparation under the active-operation slot.
#include <filesystem>
#include <system_error>

#include "install/BuildPlan.h"
#include "install/JavaRuntime.h"
#include "install/MojangFiles.h"
#include "launch/Launch.h"
#include "launch/Varnesk.h"
#include "launch/VarneskMods.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "service/LauncherService.h"
#include "service/ServiceInternals.h"

namespace brenmark {

using namespace std::chrono_literals;

// Takes a launch request through its guards, has the account server confirm the token, chooses an
// engine and hands a command line to the runner. The Java path fetches a runtime if none is set
// and starts at once. The native path first prepares its resources under the operation slot, then
// releases the slot and starts the client. Both record the launch just before the start, which is
// what the exit report later reads.
std::string LauncherService::AuthApiUrl() const {
    std::string url = AuthBase;
    // Strips every trailing slash, so "/api//" becomes "/api"; an empty string ends the loop too.
    while (url.ends_with('/'))
        url.pop_back();
    return url;
}

void LauncherService::LaunchAsync(bool detached, const JavaRuntime::BytesHandler& onJavaBytes,
                                  const ProgressCallback& onProgress,
                                  const Varnesk::EventCallback& onPrepare) {
    if (Busy()) throw LauncherException("Дождитесь окончания загрузки");
    if (runner_.IsRunning()) throw LauncherException("Игра уже запущена");
    const auto gameDir = GameDir();
    if (!gameDir) throw LauncherException("Сборка ещё не установлена");
    // A copy of the settings, used for the whole launch. The token and nickname references below
    // point into it, so clearing the stored token further down does not invalidate them.
    const auto snapshot = Settings();
    if (!snapshot.AccessToken || !snapshot.Nickname) throw LauncherException("Войдите в аккаунт Brenmark");
    const std::string& token = *snapshot.AccessToken;
    const std::string& nickname = *snapshot.Nickname;

    const auto net = Network();
    bool valid = true;
    // Only a clear refusal or a LauncherException stops the launch. After a refusal valid is
    // already false when the token is cleared, so a failed write there still ends in the
    // expired-session error.
    try {
        valid = net->Auth.ValidateAsync(token, snapshot.ClientToken, {});
        if (!valid) Update([](brenmark::Settings& settings) { settings.AccessToken.reset(); });
    } catch (const LauncherException&) {
        throw;
    } catch (...) {
        // An unreachable authentication server does not keep the player from the game.
    }
    if (!valid) throw LauncherException("Сессия истекла — войдите заново");

    const std::optional<std::string> server =
        snapshot.ConnectToServer ? std::optional<std::string>(ServerAddress) : std::nullopt;

    std::error_code ec;
    // With the error code, a path that can't be examined counts as absent instead of throwing.
    const bool nativeClient = std::filesystem::is_regular_file(Varnesk::ClientPath(*gameDir), ec);
    const bool javaClient =
        std::filesystem::exists(std::filesystem::path(*gameDir) / "BrenmarkNeoLauncher.jar", ec);
    // With Varnesk selected, Java is used only if its launcher file is there and the native client
    // is not. With neither present the native path is taken, and it throws the message that tells
    // the player what to do.
    if (snapshot.Engine() == Engine::Varnesk && (nativeClient || !javaClient)) {
        LaunchVarneskAsync(*gameDir, snapshot, nickname, token, server, detached, onJavaBytes, onProgress,
                           onPrepare);
        return;
    }

    // Not under the operation slot: only Dispose ends this download.
    const std::string java = snapshot.JavaPath && !snapshot.JavaPath->empty()
                                 ? *snapshot.JavaPath
                                 : JavaRuntime::EnsureAsync(net->Http, RuntimeDir, onJavaBytes,
                                                            disposed_.get_token(), options_.JavaApi);
    const auto args = Launch::BuildArgs(*gameDir, java, snapshot, nickname, token, AuthApiUrl(), server);
    {
        // Recorded before the start, so that even an immediate exit is matched with this launch
        // and not with the previous one.
        std::lock_guard guard(launchLock_);
        lastLaunch_ = LaunchRecord{*gameDir, Engine::Java, std::chrono::system_clock::now()};
    }
    runner_.Start(*gameDir, java, args, detached);
}

void LauncherService::LaunchVarneskAsync(const std::string& gameDir, const brenmark::Settings& settings,
                                         const std::string& nickname, const std::string& token,
                                         const std::optional<std::string>& server, bool detached,
                                         const JavaRuntime::BytesHandler& onJavaBytes,
                                         const ProgressCallback& onProgress,
                                         const Varnesk::EventCallback& onPrepare) {
    const std::string client = Varnesk::ClientPath(gameDir);
    const std::string prepareTool = Varnesk::PreparePath(gameDir);
    std::error_code ec;
    // Both files are required even when the resources turn out to be ready, since the tool also
    // does the check.
    if (!std::filesystem::exists(client, ec) || !std::filesystem::exists(prepareTool, ec)) {
        throw LauncherException(
            "Клиент Varnesk не установлен — нажмите «Проверить файлы» или выберите в настройках движок Java "
            "(NeoForge)");
    }
    const std::string session =
        Varnesk::SessionJson(nickname, settings.Uuid.value_or(""), token, AuthApiUrl());

    // Declared outside the slot's block because the mod list and the game arguments need them
    // after the slot is released.
    Manifest manifest;
    std::string resources;
    {
        // Taken outside the try, so the error for a slot already in use reaches the caller
        // unchanged. The block ends before the game starts, so the slot is not held while it runs.
        Slot slot(*this);
        try {
            const auto net = Network();
            const std::stop_token cancel = slot.Token();
            manifest = ManifestAsync(false, cancel);
            const std::string version = manifest.MinecraftVersion.value_or("");
            // The version names the resources folder, so it must be exactly one path segment; an
            // empty one is refused as well.
            if (version.empty() || SafePath::Segments(version).size() != 1) {
                throw LauncherException("Сервер не сообщил версию Minecraft");
            }
            // A name too long for the vanilla files fails here, before anything is run or fetched for it.
            MojangFiles::CheckName(version, "версия");
            resources = Varnesk::ResourcesDir(gameDir, version);
            const auto log = [this](const std::string& text, bool isError) { Log(text, isError); };
            // When the check passes, the whole block is skipped: no Java runtime, no Mojang files
            // and no preparation run.
            if (!Varnesk::CheckAsync(prepareTool, resources, log, cancel)) {
                // The native client's preparation needs Java too. This download follows the slot's
                // token, so cancelling the operation ends it, unlike the one in LaunchAsync.
                const std::string java = settings.JavaPath && !settings.JavaPath->empty()
                                             ? *settings.JavaPath
                                             : JavaRuntime::EnsureAsync(net->Http, RuntimeDir, onJavaBytes,
                                                                        cancel, options_.JavaApi);
                // Calling an empty std::function throws, so a missing callback is replaced by one
                // that does nothing.
                const Content::ProgressCallback progress =
                    onProgress ? Content::ProgressCallback(onProgress) : [](const Progress&) {};
                const MojangPaths paths =
                    MojangFiles::EnsureAsync(net->Http, gameDir, version, progress, cancel,
                                             options_.MojangManifestUrl, options_.MojangAssetBase);
                const auto prepareArgs = Varnesk::PrepareArgs(resources, paths, Varnesk::JavaHome(java));
                const Varnesk::EventCallback onEvent = [&onPrepare](const PrepareEvent& event) {
                    if (onPrepare) onPrepare(event);
                };
                Varnesk::PrepareAsync(prepareTool, prepareArgs, onEvent, log, cancel);
            }
        } catch (...) {
            // The downloader names its own cancellation; the player asked for it, so it reads as such.
            if (slot.Cancelled()) throw LauncherException("Отменено", false, std::current_exception());
            throw LauncherException::FromCurrent();
        }
    }

    try {
        Content::MakeExecutable(client);
    } catch (const std::system_error&) {
        // The client may still be executable, or the start reports why it is not.
    }
    // Applied on each native launch, with the manifest obtained above. A system error here ends
    // the launch, unlike the failed permission change before it.
    try {
        const VarneskModsResult result = VarneskMods::Apply(gameDir, manifest);
        for (const LogLine& line : VarneskMods::Describe(result))
            runner_.Push(line.IsError, line.Text);
    } catch (const std::system_error& e) {
        throw LauncherException(std::string("Не удалось записать varnesk-mods.txt: ") + e.what(), false,
                                std::current_exception());
    }
    {
        std::lock_guard guard(launchLock_);
        // The recorded start lies two seconds back: a launch at 12:00:10 is stored as 12:00:08.
        // ReportExit passes this time on as the start of the run when a crash report is looked
        // for.
        lastLaunch_ = LaunchRecord{gameDir, Engine::Varnesk, std::chrono::system_clock::now() - 2s};
    }
    const auto gameArgs = Varnesk::GameArgs(resources, gameDir, settings, server);
    const auto& environment = Varnesk::ClientEnvironment();
    runner_.Start(gameDir, client, gameArgs, detached, session, {environment.begin(), environment.end()});
}

}  // namespace brenmark
