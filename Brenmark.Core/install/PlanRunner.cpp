#include "install/PlanRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include "install/BuildPlan.h"
#include "install/HashCache.h"
#include "install/PartFile.h"
#include "install/PartialRecord.h"
#include "model/Cancellation.h"
#include "model/FileIo.h"
#include "model/Hasher.h"
#include "model/SafePath.h"
#include "model/Saturating.h"
#include "model/Text.h"
#include "net/HttpClient.h"
#include "net/Url.h"

namespace brenmark::Content {

namespace fs = std::filesystem;

namespace {

std::string AddressOf(const std::optional<std::string>& baseUrl, const PlanFile& file) {
    if (file.Url) return *file.Url;
    if (!baseUrl) throw std::invalid_argument("baseUrl: a build-files address is required for " + file.Path);
    return Url::Resolve(*baseUrl, file.UrlPath);
}

// Requests the file from `existing` on and streams the body into the partial file and the hasher.
void Fetch(HttpClient& http, const std::string& address, const PlanFile& file, PartFile& part, Hasher& hasher,
           std::int64_t existing, const ByteCallback& onBytes, std::stop_token token) {
    HttpRequest request;
    request.Url = address;
    request.Streamed = true;
    if (existing > 0) request.Headers.emplace_back("Range", "bytes=" + std::to_string(existing) + "-");

    std::int64_t total = 0;
    bool endedEarly = false;
    try {
        http.Send(
            request, std::move(token),
            [&](const HttpResponseHead& head) {
                if (!head.IsSuccess()) {
                    // An unsatisfiable range: the next attempt starts from zero.
                    if (head.Status == 416) part.Remove();
                    throw LauncherException(file.Path + ": " + HttpError(head.Status).what());
                }
                if (head.Status == 206 && existing > 0) {
                    part.HashInto(hasher);
                } else {
                    existing = 0;  // the whole file comes again
                    part.Truncate();
                }
                onBytes(existing);
                total = existing;
            },
            [&](std::string_view chunk) {
                total += static_cast<std::int64_t>(chunk.size());
                if (total > file.Size) {
                    part.Remove();
                    throw LauncherException(file.Path + ": сервер прислал больше данных, чем ожидалось");
                }
                // Hashed first, while the piece is still in the processor's cache from the read.
                hasher.Update(chunk);
                part.Write(chunk);
                onBytes(static_cast<std::int64_t>(chunk.size()));
            });
    } catch (const HttpResponseEndedEarly&) {
        endedEarly = true;
    } catch (...) {
        part.FlushAfterFailure();
        throw;
    }
    // What arrived stays in the partial file for the next attempt.
    part.Flush();
    if (endedEarly || total != file.Size) throw LauncherException(file.Path + ": файл получен не полностью");
}

// Folders that one run has found inside the game folder and made: the files after the first in a
// folder skip the walk up its ancestors and the creation. The run itself never puts a link in a
// folder's place.
class KnownFolders {
  public:
    bool Contains(const std::string& folder) {
        std::lock_guard guard(lock_);
        return folders_.contains(folder);
    }
    void Add(std::string folder) {
        std::lock_guard guard(lock_);
        folders_.insert(std::move(folder));
    }

  private:
    std::mutex lock_;
    std::unordered_set<std::string> folders_;
};

using Clock = std::chrono::steady_clock;

// The state that the workers of one run share.
struct Run {
    Run(HttpClient& client, const std::optional<std::string>& base, std::string dir, const Plan& p,
        const ProgressCallback& callback, std::string_view cacheFile)
        : http(client),
          baseUrl(base),
          folder(std::move(dir)),
          plan(p),
          progress(callback),
          cache(LoadCache(folder.Path(), cacheFile)),
          record(folder, cacheFile, plan, cache),
          absent(plan.Files.size(), 0) {}
    // However the run ends, the record keeps only the partial files that are there; a run that got
    // to its end has done so already.
    ~Run() { record.Finish(folder); }

    HttpClient& http;
    const std::optional<std::string>& baseUrl;
    const FileIo::Folder folder;  // the game folder
    const Plan& plan;
    const ProgressCallback& progress;
    std::stop_source stop;
    const Clock::time_point started = Clock::now();
    std::atomic<std::int64_t> doneBytes{0};
    std::atomic<std::int32_t> doneFiles{0};
    std::atomic<std::int64_t> lastReport{-1000};
    std::atomic<std::ptrdiff_t> current{-1};  // index into plan.Files; -1 before the first file
    std::mutex errorLock;
    std::optional<LauncherException> firstError;
    KnownFolders folders;
    // The hash cache as the planning left it; the installed files are added at the end.
    HashCache cache;
    PartialRecord record;
    // Per plan file, written only by the worker that has the file: it is the player's own file, and
    // the server does not have it.
    std::vector<std::uint8_t> absent;

    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    }

    // Unforced reports come at most every 150 ms. Two threads may both pass the check; the
    // callback copes with that.
    void Report(bool forced) {
        const std::chrono::milliseconds elapsed = Elapsed();
        if (!forced && elapsed.count() - lastReport.load() < 150) return;
        lastReport.exchange(elapsed.count());
        const std::ptrdiff_t index = current.load();
        Progress value;
        value.DoneFiles = doneFiles.load();
        value.TotalFiles = static_cast<std::int32_t>(plan.Files.size());
        value.DoneBytes = std::min(doneBytes.load(), plan.DownloadBytes);
        value.TotalBytes = plan.DownloadBytes;
        value.Current = index < 0 ? std::string() : plan.Files[static_cast<std::size_t>(index)].Path;
        value.Elapsed = elapsed;
        progress(value);
    }

    // The earliest final failure wins.
    void RecordError(LauncherException error) {
        std::lock_guard guard(errorLock);
        if (!firstError) firstError.emplace(std::move(error));
    }
};

// One attempt at one file; see DownloadFileAsync. `run` is null for a download on its own; else
// `index` is the file's place in its plan.
void DownloadOne(HttpClient& http, const std::optional<std::string>& baseUrl, const std::string& gameDir,
                 const PlanFile& file, const ByteCallback& onBytes, std::stop_token token, std::string& block,
                 Run* run, std::size_t index) {
    const std::string target = SafePath::Join(gameDir, file.Path);
    const std::string parent = fs::path(target).parent_path().string();
    if (!run || !run->folders.Contains(parent)) {
        if (!SafePath::IsInside(gameDir, target)) {
            throw LauncherException("Путь выходит за пределы папки игры: " + file.Path);
        }
        fs::create_directories(parent);
        if (run) run->folders.Add(parent);
    }

    // A run's partial file has the name the run chose for it, in the target's folder.
    std::string partial;
    if (run) {
        const std::string& name = run->record.Name(index);
        partial = target.substr(0, target.rfind('/') + 1) + name.substr(name.rfind('/') + 1);
        run->record.Take(index);
    } else {
        partial = PartialPath(target);
    }
    PartFile part(std::move(partial), block);
    Hasher hasher(Hasher::KindFor(file.Hash));
    std::int64_t existing = part.Length();
    if (existing > file.Size) {
        part.Truncate();
        existing = 0;
    }
    if (existing >= file.Size && file.Size != 0) {
        // Complete from an earlier attempt: verified without a request.
        onBytes(existing);
        ThrowIfCancellationRequested(token);
        part.HashInto(hasher);
    } else {
        Fetch(http, AddressOf(baseUrl, file), file, part, hasher, existing, onBytes, token);
        ThrowIfCancellationRequested(token);
    }

    if (hasher.Finish() != file.Hash) {
        part.Remove();
        throw LauncherException(file.Path + ": контрольная сумма не совпала, файл будет скачан заново");
    }
    if (const int err = part.MoveTo(target)) {
        if (err == EISDIR) throw LauncherException(file.Path + ": на месте файла лежит папка");
        FileIo::Throw(err, target);
    }
    if (run) run->record.Installed(index);
    if (file.Exec) MakeExecutable(target);
}

bool IsCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Tries one file up to three times. Never fails on a download error: a final one is recorded and
// cancels the run. Fails only with the cancellation of the run.
void DownloadWorker(Run& run, std::size_t index, std::string& block) {
    const PlanFile& file = run.plan.Files[index];
    const std::stop_token token = run.stop.get_token();
    run.current.store(static_cast<std::ptrdiff_t>(index));
    for (int attempt = 0;; ++attempt) {
        std::int64_t attemptBytes = 0;
        std::exception_ptr failure;
        try {
            DownloadOne(
                run.http, run.baseUrl, run.folder.Path(), file,
                [&](std::int64_t n) {
                    attemptBytes += n;
                    run.doneBytes += n;
                    run.Report(false);
                },
                token, block, &run, index);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            ++run.doneFiles;
            run.Report(false);
            return;
        }
        // A cancellation with an unsignalled token is the HTTP client's time-out: retried.
        if (token.stop_requested() && IsCancellation(failure)) std::rethrow_exception(failure);

        run.doneBytes -= attemptBytes;
        LauncherException error = LauncherException::From(failure);
        const std::string_view message = error.what();
        if (IsPreserved(file.Path) && Text::Contains(message, "не найден")) {
            // The player's own file simply stays absent.
            run.absent[index] = 1;
            run.doneBytes += file.Size;
            ++run.doneFiles;
            run.Report(false);
            return;
        }
        if (attempt == 2 || Text::Contains(message, "Нет доступа")) {
            run.RecordError(std::move(error));
            run.stop.request_stop();
            return;
        }
        SleepFor(std::chrono::milliseconds(500 * (attempt + 1)), token);
    }
}

// Full path of the folder, created if missing; a link is replaced by its final target.
std::string ResolveGameDir(const std::string& gameDir) {
    fs::create_directories(gameDir);
    std::string full = SafePath::FullPath(gameDir);
    if (fs::is_symlink(full)) full = fs::canonical(full).string();
    return full;
}

std::size_t Workers(int parallelism, const Plan& plan) {
    return std::min<std::size_t>(static_cast<std::size_t>(parallelism), plan.Files.size());
}

// Runs `work`, which must not throw, on `threads` threads, this one among them, until all have ended.
template <typename Work>
void OnThreads(std::size_t threads, const Work& work) {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
}

}  // namespace

std::int64_t PartialBytes(const std::string& gameDir, const Plan& plan, std::string_view cacheFile) {
    const std::vector<std::string> names = PartialNames(plan, LoadCache(gameDir, cacheFile));
    std::int64_t total = 0;
    for (std::size_t i = 0; i < plan.Files.size(); ++i) {
        struct stat info {};
        const std::string part = SafePath::Join(gameDir, names[i]);
        // A longer one is deleted and its file fetched whole.
        if (::lstat(part.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size <= plan.Files[i].Size) {
            total = SaturatingAdd(total, static_cast<std::int64_t>(info.st_size));
        }
    }
    return total;
}

void RemoveStalePartials(const std::string& gameDir, const Plan& plan, std::string_view cacheFile) {
    const FileIo::Folder folder(ResolveGameDir(gameDir));
    PartialRecord record(folder, cacheFile, plan, LoadCache(folder.Path(), cacheFile));
    record.RemoveStale(folder);
}

void DownloadFileAsync(HttpClient& http, const std::optional<std::string>& baseUrl,
                       const std::string& gameDir, const PlanFile& file, const ByteCallback& onBytes,
                       std::stop_token token) {
    std::string block;
    DownloadOne(http, baseUrl, gameDir, file, onBytes, std::move(token), block, nullptr, 0);
}

Progress RunPlanAsync(HttpClient& http, const std::optional<std::string>& baseUrl, const std::string& gameDir,
                      const Plan& plan, const ProgressCallback& progress, std::stop_token token,
                      std::string_view cacheFile, int parallelism) {
    if (!progress) throw std::invalid_argument("progress: a callback is required");
    if (parallelism <= 0) throw std::invalid_argument("parallelism: must be positive");

    Run run(http, baseUrl, ResolveGameDir(gameDir), plan, progress, cacheFile);
    const std::stop_callback link(token, [&] { run.stop.request_stop(); });
    run.Report(true);
    run.record.RecordAhead(run.folder);
    run.record.RemoveStale(run.folder);

    // Workers take files in plan order until the list ends or the run is cancelled.
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr loopFailure;
    const auto loop = [&] {
        const std::stop_token stop = run.stop.get_token();
        std::string block;  // this worker's write buffer, reused from file to file
        while (!stop.stop_requested()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= plan.Files.size()) return;
            try {
                DownloadWorker(run, index, block);
            } catch (const OperationCanceled&) {
                return;
            } catch (...) {
                std::lock_guard guard(failureLock);
                if (!loopFailure) loopFailure = std::current_exception();
                run.stop.request_stop();
                return;
            }
        }
    };
    OnThreads(Workers(parallelism, plan), loop);
    run.record.Finish(run.folder);
    if (loopFailure) std::rethrow_exception(loopFailure);
    // The player's cancellation wins over a recorded error.
    if (token.stop_requested() || (run.stop.stop_requested() && !run.firstError)) {
        throw LauncherException("Загрузка отменена");
    }
    if (run.firstError) throw *run.firstError;

    std::int32_t removed = 0;
    for (const std::string& path : plan.Delete) {
        const std::string full = SafePath::Join(run.folder.Path(), path);
        if (!SafePath::IsInside(run.folder.Path(), full) || !FileIo::IsFile(full)) continue;
        if (::unlink(full.c_str()) == 0) {
            ++removed;
        } else if (errno != ENOENT) {
            FileIo::Throw(errno, full);
        }
    }

    // Every file of the plan must be in place now, but for the player's own files that the server
    // does not have. The one look at each file, by as many threads as fetched them, also gives its
    // time for the hash cache, where it is recorded with its planned hash: no second read.
    std::vector<std::optional<std::int64_t>> times(plan.Files.size());
    std::atomic<std::size_t> nextLook{0};
    OnThreads(Workers(parallelism, plan), [&] {
        for (std::size_t i; (i = nextLook.fetch_add(1)) < plan.Files.size();) {
            struct stat info {};
            if (!run.absent[i] && run.folder.Stat(plan.Files[i].Path, info) && S_ISREG(info.st_mode))
                times[i] = MtimeOf(info);
        }
    });
    std::optional<LauncherException> missing;
    for (std::size_t i = 0; i < plan.Files.size(); ++i) {
        const PlanFile& file = plan.Files[i];
        if (run.absent[i]) continue;
        if (times[i]) {
            run.cache.Files.insert_or_assign(file.Path, Known{file.Size, *times[i], file.Hash});
        } else if (!missing) {
            missing.emplace(file.Path + ": файл исчез после установки");
        }
    }
    for (const std::string& path : plan.Delete)
        run.cache.Files.erase(path);
    SaveCache(run.folder.Path(), run.cache, cacheFile);
    if (missing) throw *missing;

    Progress result;
    result.DoneFiles = run.doneFiles.load();
    result.TotalFiles = static_cast<std::int32_t>(plan.Files.size());
    result.DoneBytes = plan.DownloadBytes;
    result.TotalBytes = plan.DownloadBytes;
    result.Elapsed = run.Elapsed();
    result.Removed = removed;
    progress(result);
    return result;
}

}  // namespace brenmark::Content
