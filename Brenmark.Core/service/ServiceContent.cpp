// The build manifest with its short-lived cache, the server status, the install preview, the
// update check and the sync.
#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "install/BuildPlan.h"
#include "install/HashCache.h"
#include "install/PlanRunner.h"
#include "launch/Varnesk.h"
#include "model/Cancellation.h"
#include "model/FileIo.h"
#include "model/LauncherException.h"
#include "model/Text.h"
#include "service/InstallFolder.h"
#include "service/LauncherService.h"
#include "service/ServiceInternals.h"

namespace brenmark {

namespace {

// A folder that is missing or empty: an install would fetch everything into it.
bool Blank(const std::string& dir) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return !ec;
    return std::filesystem::is_directory(dir, ec) && std::filesystem::is_empty(dir, ec) && !ec;
}

// A fresh empty folder of the system's temporary folder, removed with its content at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brenmark-plan-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) FileIo::Throw(errno, pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

Manifest LauncherService::ManifestAsync(bool force, std::stop_token token) {
    const auto net = Network();
    Gate::Hold hold(manifestLock_, token);
    if (!force) {
        std::lock_guard guard(cacheLock_);
        if (manifestCache_ && options_.ManifestClock() - manifestCache_->second < ManifestReuse) {
            return manifestCache_->first;
        }
    }
    Manifest manifest = Content::FetchManifestAsync(net->Http, ManifestUri, token);
    std::lock_guard guard(cacheLock_);
    manifestCache_.emplace(manifest, options_.ManifestClock());
    return manifest;
}

Engine LauncherService::PlanEngine(const Manifest& manifest) const {
    if (Settings().Engine() == Engine::Java || !Varnesk::Available(manifest)) return Engine::Java;
    return Engine::Varnesk;
}

ServerStatus LauncherService::StatusAsync(bool force) {
    try {
        const Manifest manifest = ManifestAsync(force);
        const std::string loader =
            manifest.LoaderName.value_or("") + " " + manifest.LoaderVersion.value_or("");
        return ServerStatus{true, manifest.BuildNumber, manifest.MinecraftVersion,
                            std::string(Text::Trim(loader))};
    } catch (...) {
        if (LauncherException::FromCurrent().Unreachable()) return ServerStatus{};
        throw;
    }
}

InstallPreview LauncherService::PreviewInstallAsync(const std::string& dir) {
    const std::string folder = InstallFolder::Normalize(dir);
    const Manifest manifest = ManifestAsync(false);
    // The planner keeps its hash cache in the folder it plans for. A preview must leave a missing or
    // empty folder as it is, or the install that follows would take it for a foreign folder and
    // install into a subfolder; such a folder plans like any empty one.
    Plan plan;
    if (Blank(folder)) {
        const ScratchFolder scratch;
        plan = Content::MakePlan(scratch.Path(), manifest, false, PlanEngine(manifest));
    } else {
        plan = Content::MakePlan(folder, manifest, false, PlanEngine(manifest));
    }
    return InstallPreview{folder, plan.DownloadBytes, static_cast<std::int32_t>(plan.Files.size()),
                          FreeBytesOf(folder)};
}

Plan LauncherService::CheckUpdatesAsync(bool verify) {
    const auto folder = GameDir();
    if (!folder) throw LauncherException("Сборка ещё не установлена");
    const Manifest manifest = ManifestAsync(true);
    return Content::MakePlan(*folder, manifest, verify, PlanEngine(manifest));
}

Progress LauncherService::SyncAsync(const std::optional<std::string>& dir, bool verify,
                                    const Content::ProgressCallback& onProgress) {
    if (runner_.IsRunning()) throw LauncherException("Сначала закройте игру");
    std::string folder;
    if (dir) {
        folder = InstallFolder::Normalize(*dir);
    } else if (const auto installed = GameDir()) {
        folder = *installed;
    } else {
        throw LauncherException("Сборка ещё не установлена");
    }
    Slot slot(*this);
    try {
        const auto net = Network();
        const std::stop_token token = slot.Token();
        // The state folder first: from now on the folder counts as this install's, and a retry
        // after a failure or a cancel resumes here instead of in a subfolder.
        std::filesystem::create_directories(std::filesystem::path(folder) / Content::StateFolder);
        const Manifest manifest = ManifestAsync(true, token);
        const Engine engine = PlanEngine(manifest);
        ThrowIfCancellationRequested(token);
        const Plan plan = Content::MakePlan(folder, manifest, verify, engine);
        // Bytes already waiting in partial files are resumed, not fetched again, and those of other
        // plans go; both are looked at only when the whole plan would not fit.
        auto free = FreeBytesOf(folder);
        if (free && *free - DiskMargin < plan.DownloadBytes) {
            Content::RemoveStalePartials(folder, plan, Content::StateFile);
            free = FreeBytesOf(folder);
            if (free && *free - DiskMargin <
                            plan.DownloadBytes - Content::PartialBytes(folder, plan, Content::StateFile)) {
                throw LauncherException("Недостаточно места на диске");
            }
        }
        Progress progress = Content::RunPlanAsync(net->Http, FilesUri, folder, plan, onProgress, token,
                                                  Content::StateFile, DownloadWorkers);
        if (dir) Update([&](brenmark::Settings& settings) { settings.GameDir = folder; });
        return progress;
    } catch (...) {
        // The downloader names its own cancellation; the player asked for it, so it reads as such.
        if (slot.Cancelled()) throw LauncherException("Отменено", false, std::current_exception());
        throw LauncherException::FromCurrent();
    }
}

}  // namespace brenmark
