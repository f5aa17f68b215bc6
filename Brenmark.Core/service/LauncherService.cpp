/*
 * Guards the state that the service's operations share: the settings snapshot, the operation slot,
 * the HTTP client and the last launch, each under its own mutex. Network and Cancel copy a shared
 * pointer under the lock and leave its use until after the unlock, so Dispose can drop the client
 * while a request still holds it. Cancellation travels through the stop source in the slot;
 * Dispose first signals its own source, so that a slot claimed later starts cancelled.
 */
#include "service/LauncherService.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "install/BuildPlan.h"
#include "model/Cancellation.h"
#include "model/FileIo.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "model/Text.h"
#include "net/Url.h"
#include "service/InstallFolder.h"
#include "service/ServiceInternals.h"

namespace brenmark {

namespace {

std::string RuntimeDirFor(const std::optional<std::string>& given) {
    if (given) return *given;
    std::filesystem::path data;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored like an unset one. "/data" gives "/data/Brenmark/runtime".
    if (xdg && *xdg == '/') {
        data = xdg;
    } else {
        data = std::filesystem::path(FileIo::UserHome()) / ".local" / "share";
    }
    return (data / "Brenmark" / "runtime").string();
}

// The address as given when it is an absolute http(s) address.
std::string AbsoluteRoot(const std::optional<std::string>& given, std::string_view fallback) {
    std::string root = given ? *given : std::string(fallback);
    const auto scheme = Url::SchemeOf(root);
    if (!scheme || (*scheme != "http" && *scheme != "https")) {
        throw std::invalid_argument("not an absolute http(s) address: " + root);
    }
    return root;
}

}  // namespace

void LauncherService::Gate::Acquire(std::stop_token token) {
    std::unique_lock guard(lock_);
    // The wait returns the predicate's last value, so a free permit is granted even when the token
    // is already signalled; it throws only if the permit is still taken.
    if (!free_.wait(guard, token, [&] { return !taken_; })) throw OperationCanceled(true, true);
    taken_ = true;
}

void LauncherService::Gate::Release() {
    {
        std::lock_guard guard(lock_);
        taken_ = false;
    }
    // Notifying after the unlock spares the woken thread from blocking on lock_ at once. One
    // permit can serve just one waiter.
    free_.notify_one();
}

LauncherService::Slot::Slot(LauncherService& service)
    : service_(service), source_(std::make_shared<std::stop_source>()) {
    std::lock_guard guard(service_.slotLock_);
    // A second operation is refused, not queued. As the constructor throws, the destructor does
    // not run, so the refused Slot cannot clear the running one's entry.
    if (service_.active_) throw LauncherException("Загрузка уже идёт");
    // Read under the lock that Dispose's cancel takes after signalling: either the slot is taken
    // before that cancel, which then signals it, or it sees the signal here.
    if (service_.disposed_.stop_requested()) source_->request_stop();
    service_.active_ = source_;
}

LauncherService::Slot::~Slot() {
    std::shared_ptr<std::stop_source> released;
    std::lock_guard guard(service_.slotLock_);
    released.swap(service_.active_);
}

LauncherService::LauncherService(Options options)
    : ServerAddress(options.ServerAddress.value_or(std::string(Deployment::ServerHost))),
      SettingsPath(options.SettingsPath.value_or(brenmark::Settings::DefaultPath())),
      RuntimeDir(RuntimeDirFor(options.RuntimeDir)),
      ContentBase(AbsoluteRoot(options.ContentBase, Deployment::ContentBase)),
      AuthBase(AbsoluteRoot(options.AuthBase, Deployment::AuthBase)),
      ManifestUri(Url::Resolve(ContentBase, "api/launcher/manifest?varnesk=1")),
      FilesUri(Url::Resolve(ContentBase, "files/")),
      CrashReportsUri(Url::Resolve(ContentBase, "api/launcher/crash-reports")),
      options_(std::move(options)) {
    // The parameter has been moved from by now, so the body has to read options_.
    net_ = std::make_shared<Net>(options_.Http.value_or(HttpClient::Options{}), AuthBase, ContentBase);
    current_ = std::make_shared<const brenmark::Settings>(brenmark::Settings::Load(SettingsPath));
    Persist(*current_);
}

LauncherService::LauncherService() : LauncherService(Options{}) {}

LauncherService::~LauncherService() {
    Dispose();
}

std::shared_ptr<LauncherService::Net> LauncherService::Network() const {
    std::lock_guard guard(netLock_);
    if (!net_) throw std::logic_error("LauncherService: used after Dispose");
    return net_;
}

void LauncherService::Dispose() noexcept {
    // The signal must come before Cancel: in the reverse order, an operation claiming the slot
    // between the two would miss both.
    disposed_.request_stop();
    Cancel();
    // Declared before the guard, so it is destroyed after the unlock: if this was the last
    // reference, the client is torn down outside netLock_. A repeated call swaps two null
    // pointers.
    std::shared_ptr<Net> dropped;
    std::lock_guard guard(netLock_);
    dropped.swap(net_);
}

brenmark::Settings LauncherService::Settings() const {
    std::lock_guard guard(settingsLock_);
    return *current_;
}

void LauncherService::Update(const std::function<void(brenmark::Settings&)>& mutator) {
    // Held through the mutator and the save, so that concurrent updates cannot overwrite each
    // other's changes. The mutex is not recursive, hence the ban on calling back; readers wait
    // until the save ends.
    std::lock_guard guard(settingsLock_);
    auto copy = std::make_shared<brenmark::Settings>(*current_);
    mutator(*copy);
    brenmark::Settings::Save(*copy, SettingsPath);
    current_ = std::move(copy);
}

void LauncherService::Persist(const brenmark::Settings& settings) noexcept {
    try {
        brenmark::Settings::Save(settings, SettingsPath);
    } catch (...) {
        // A read-only configuration folder must not keep the launcher from starting.
    }
}

std::optional<std::string> LauncherService::GameDir() const {
    const auto dir = Settings().GameDir;
    // A failed check leaves the stored path alone, so a folder on a remounted drive counts again.
    if (dir && InstallFolder::HoldsBuild(*dir)) return dir;
    return std::nullopt;
}

bool LauncherService::LoggedIn() const {
    // Both fields come from one copy, so an Update in between cannot pair an old token with a new
    // nickname.
    const auto snapshot = Settings();
    return snapshot.AccessToken.has_value() && snapshot.Nickname.has_value();
}

std::string LauncherService::SetGameDir(const std::string& dir) {
    const std::string trimmed(Text::Trim(dir));
    // Testing the slash first keeps a relative path from being looked up in the working directory.
    if (trimmed.starts_with('/') && InstallFolder::HoldsBuild(trimmed)) {
        std::string full = SafePath::FullPath(trimmed);
        if (trimmed.ends_with('/') && !full.ends_with('/')) full += '/';
        Update([&](brenmark::Settings& settings) { settings.GameDir = full; });
        return full;
    }
    throw LauncherException("В этой папке нет сборки Brenmark (BrenmarkNeoLauncher.jar или varnesk/" +
                            Content::LocalPlatform() + ")");
}

bool LauncherService::Busy() const {
    std::lock_guard guard(slotLock_);
    return static_cast<bool>(active_);
}

void LauncherService::Cancel() noexcept {
    std::shared_ptr<std::stop_source> running;
    {
        std::lock_guard guard(slotLock_);
        // The copy keeps the source alive if its Slot ends meanwhile. Signalling waits for the
        // unlock because request_stop runs stop callbacks on this thread, and one that took
        // slotLock_ would deadlock.
        running = active_;
    }
    if (running) running->request_stop();
}

void LauncherService::Log(const std::string& text, bool isError) {
    runner_.Push(isError, text);
}

std::optional<LaunchRecord> LauncherService::LastLaunch() const {
    std::lock_guard guard(launchLock_);
    return lastLaunch_;
}

std::vector<NewsItem> LauncherService::NewsAsync() {
    // The local pointer keeps the client alive until the request returns, even if Dispose runs
    // meanwhile.
    const auto net = Network();
    return Portal::NewsAsync(net->Http, ContentBase, {});
}

std::optional<BuildInfo> LauncherService::BuildInfoAsync() {
    const auto net = Network();
    return Portal::BuildInfoAsync(net->Http, ContentBase, {});
}

std::optional<std::int64_t> LauncherService::FreeBytesOf(const std::string& dir) const {
    // A configured probe has the last word: when it answers none, the disk is not asked instead.
    return options_.FreeBytes ? options_.FreeBytes(dir) : InstallFolder::FreeBytes(dir);
}

}  // namespace brenmark
