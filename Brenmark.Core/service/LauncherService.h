#pragma once
// The one facade of the core that the window drives: settings, account, build status and sync,
// game launch, crash and exit reports, one long operation at a time.
//
// Every operation whose name ends in "Async" blocks its caller until it is done (network, disk,
// child processes): call it from a worker thread, never from the UI thread. Those that can be
// cancelled take a std::stop_token; a sync and a native-client preparation are cancelled through
// Cancel(), and Dispose() also ends the Java runtime download of a launch. Callbacks are invoked on
// the threads that report (download workers, child-process readers), possibly on two at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Deployment.h"
#include "community/AuthClient.h"
#include "community/CrashSender.h"
#include "community/Portal.h"
#include "install/ContentManifest.h"
#include "install/JavaRuntime.h"
#include "install/MojangFiles.h"
#include "install/PlanRunner.h"
#include "launch/GameRunner.h"
#include "launch/Varnesk.h"
#include "model/Record.h"
#include "model/Settings.h"
#include "net/HttpClient.h"

namespace brenmark {

// What the home page shows about the server.
struct ServerStatus {
    bool Online = false;
    std::optional<std::int64_t> BuildNumber;
    std::optional<std::string> MinecraftVersion;
    std::optional<std::string> Loader;
    bool operator==(const ServerStatus&) const = default;
};
BRENMARK_RECORD(ServerStatus, (Online, BuildNumber, MinecraftVersion, Loader))

// What an install into a folder would cost.
struct InstallPreview {
    std::string Dir;
    std::int64_t Bytes = 0;
    std::int32_t Files = 0;
    std::optional<std::int64_t> FreeBytes;
    bool operator==(const InstallPreview&) const = default;
};
BRENMARK_RECORD(InstallPreview, (Dir, Bytes, Files, FreeBytes))

// The last game started.
struct LaunchRecord {
    std::string GameDir;
    brenmark::Engine Engine = brenmark::Engine::Varnesk;
    std::chrono::system_clock::time_point StartUtc;
    bool operator==(const LaunchRecord&) const = default;
};

class LauncherService {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using FreeSpaceProbe = std::function<std::optional<std::int64_t>(const std::string& dir)>;

    // Where the service talks to and keeps its files. The window passes nothing; tests point it at
    // stand-in servers and folders.
    struct Options {
        std::optional<std::string> SettingsPath;   // default: Settings::DefaultPath()
        std::optional<std::string> RuntimeDir;     // default: <data home>/Brenmark/runtime
        std::optional<std::string> ContentBase;    // default: Deployment::ContentBase
        std::optional<std::string> AuthBase;       // default: Deployment::AuthBase
        std::optional<HttpClient::Options> Http;   // default: the client's defaults
        std::optional<std::string> ServerAddress;  // default: Deployment::ServerHost
        std::string MojangManifestUrl{Deployment::MojangManifestUrl};
        std::string MojangAssetBase{Deployment::MojangAssetBase};
        std::string JavaApi{Deployment::JavaApi};
        Clock ManifestClock = [] { return std::chrono::system_clock::now(); };  // of the manifest cache
        FreeSpaceProbe FreeBytes;  // default: InstallFolder::FreeBytes
    };

    static constexpr std::chrono::seconds ManifestReuse{60};
    static constexpr std::int64_t DiskMargin = 524'288'000;  // 500 MiB
    static constexpr int DownloadWorkers = 8;

    // Throws std::invalid_argument when a server root is not an absolute http(s) address. Never
    // fails because of the settings file: it loads (defaults when missing or bad) and saves it once.
    LauncherService();
    explicit LauncherService(Options options);
    // Same as Dispose(); a game started by the launcher keeps running.
    ~LauncherService();
    LauncherService(const LauncherService&) = delete;
    LauncherService& operator=(const LauncherService&) = delete;

    const std::string ServerAddress;
    const std::string SettingsPath;
    const std::string RuntimeDir;
    const std::string ContentBase;
    const std::string AuthBase;
    const std::string ManifestUri;
    const std::string FilesUri;
    const std::string CrashReportsUri;

    // --- settings and shared state

    // A copy of the live settings; changing it changes nothing else.
    brenmark::Settings Settings() const;
    // Changes a copy under the settings lock, saves it, then makes it the live settings. A failure
    // of the mutator or the save propagates and leaves the previous settings in force. The mutator
    // must not call back into the service.
    void Update(const std::function<void(brenmark::Settings&)>& mutator);
    // The stored game folder when it holds a build (checked on the disk at each call).
    std::optional<std::string> GameDir() const;
    bool LoggedIn() const;
    // Adopts a folder that already holds a build; returns the stored absolute path.
    std::string SetGameDir(const std::string& dir);
    // Cancels the running sync or native-client preparation, if any. Never throws.
    void Cancel() noexcept;
    // True while a sync or native-client preparation holds the operation slot.
    bool ActiveOperation() const { return Busy(); }
    // One line of the game log (also raised as the runner's Output event).
    void Log(const std::string& text, bool isError);
    GameRunner& Runner() { return runner_; }
    std::optional<LaunchRecord> LastLaunch() const;

    std::vector<NewsItem> NewsAsync();
    std::optional<BuildInfo> BuildInfoAsync();

    // Ends the service's use before the launcher closes: cancels the install work in progress (a
    // sync, a native-client preparation, the Java runtime download of a launch) and any started
    // later, and drops the service's HTTP client (with its pooled connections). Returns at once:
    // the cancelled work ends on its own threads, with the client it holds. Other operations run
    // on to their end, and so does a launch past those steps or needing none of them (the native
    // client ready, the player's own Java): it still starts its game. A game keeps running, also
    // one started so. Later calls that need the network throw std::logic_error.
    void Dispose() noexcept;

    // --- account

    void Store(const Session& session);
    void LoginAsync(const std::string& login, const std::string& password);
    void RegisterAsync(const std::string& nickname, const std::string& password);
    void LogoutAsync();
    // False when no session is stored or the server rejects it; true when it holds or cannot be checked.
    bool CheckSessionAsync() noexcept;

    // --- build

    // The build manifest, reused for 60 seconds unless `force`; one fetch at a time.
    Manifest ManifestAsync(bool force, std::stop_token token = {});
    // Offline when the server cannot be reached; other failures are thrown.
    ServerStatus StatusAsync(bool force);
    InstallPreview PreviewInstallAsync(const std::string& dir);
    Plan CheckUpdatesAsync(bool verify);
    // Installs into `dir` (stored as the game folder on success), or updates the installed build
    // when `dir` is none. Failures arrive as LauncherException; Cancel() ends it with "Отменено".
    Progress SyncAsync(const std::optional<std::string>& dir, bool verify,
                       const Content::ProgressCallback& onProgress);

    // --- launch

    using ProgressCallback = std::function<void(const Progress&)>;

    // Starts the game once it can: session checked, engine chosen, native client prepared.
    // `onJavaBytes` is needed whenever no Java executable is configured.
    void LaunchAsync(bool detached, const JavaRuntime::BytesHandler& onJavaBytes,
                     const ProgressCallback& onProgress = {}, const Varnesk::EventCallback& onPrepare = {});

    // --- crash and exit reports

    // A sender for the current session. It uses the service's HTTP client: do not keep it past Dispose().
    CrashSender NewCrashSender();
    // How many pending reports the server accepted. Never throws.
    std::int32_t SendCrashReportsAsync() noexcept;
    // Whether a report of this exit of the last game reached the server. Blocks like an "Async"
    // operation when it has something to send. Never throws.
    bool ReportExit(std::int32_t exitCode) noexcept;
    bool ReportExitAsync(const std::string& gameDir, std::chrono::system_clock::time_point startUtc,
                         std::int32_t exitCode, const std::vector<std::string>& lines) noexcept;

  private:
    // A lock with one permit whose wait can be cancelled.
    class Gate {
      public:
        // Throws OperationCanceled (awaited) when the token is signalled before the permit is free.
        void Acquire(std::stop_token token = {});
        void Release();

        class Hold {
          public:
            Hold(Gate& gate, std::stop_token token = {}) : gate_(gate) { gate_.Acquire(std::move(token)); }
            ~Hold() { gate_.Release(); }
            Hold(const Hold&) = delete;
            Hold& operator=(const Hold&) = delete;

          private:
            Gate& gate_;
        };

      private:
        std::mutex lock_;
        std::condition_variable_any free_;
        bool taken_ = false;
    };

    struct Net;
    class Slot;
    bool Busy() const;

    std::shared_ptr<Net> Network() const;
    void Persist(const brenmark::Settings& settings) noexcept;
    Engine PlanEngine(const Manifest& manifest) const;
    std::optional<std::int64_t> FreeBytesOf(const std::string& dir) const;
    void LaunchVarneskAsync(const std::string& gameDir, const brenmark::Settings& settings,
                            const std::string& nickname, const std::string& token,
                            const std::optional<std::string>& server, bool detached,
                            const JavaRuntime::BytesHandler& onJavaBytes, const ProgressCallback& onProgress,
                            const Varnesk::EventCallback& onPrepare);
    std::string AuthApiUrl() const;

    Options options_;
    mutable std::mutex settingsLock_;
    Gate manifestLock_;
    Gate crashLock_;
    GameRunner runner_;

    mutable std::mutex netLock_;
    std::shared_ptr<Net> net_;

    std::shared_ptr<const brenmark::Settings> current_;
    // Signalled by Dispose: a slot claimed later starts cancelled, and the Java runtime download of
    // a launch ends.
    std::stop_source disposed_;
    // The running sync or native-client preparation. Claimed only when empty, released by exchange.
    mutable std::mutex slotLock_;
    std::shared_ptr<std::stop_source> active_;

    std::mutex cacheLock_;
    std::optional<std::pair<Manifest, std::chrono::system_clock::time_point>> manifestCache_;

    mutable std::mutex launchLock_;
    std::optional<LaunchRecord> lastLaunch_;
};

}  // namespace brenmark
