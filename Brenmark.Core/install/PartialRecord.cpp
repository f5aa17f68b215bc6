#include "install/PartialRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "install/PartFile.h"
#include "model/SafePath.h"

namespace brenmark::Content {

namespace {

constexpr std::string_view Suffix = ".part";

std::string_view LastSegment(std::string_view path) {
    return path.substr(path.rfind('/') + 1);
}

void MakeParent(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
}

}  // namespace

std::string PartialRecordFile(std::string_view cacheFile) {
    std::string_view stem = cacheFile;
    if (LastSegment(stem).ends_with(".json")) stem.remove_suffix(5);
    return std::string(stem) + ".partials";
}

std::vector<std::string> PartialNames(const Plan& plan, const HashCache& cache) {
    // Every partial name ends in ".part", so only such files, and folders above files, can be in the way.
    std::unordered_set<std::string_view> taken;
    const auto take = [&](std::string_view path) {
        for (std::size_t at = path.find(Suffix); at != std::string_view::npos;
             at = path.find(Suffix, at + 1)) {
            const std::size_t end = at + Suffix.size();
            if (end == path.size() || path[end] == '/') taken.insert(path.substr(0, end));
        }
    };
    for (const PlanFile& file : plan.Files)
        take(file.Path);
    for (const auto& entry : cache.Files)
        take(entry.first);

    std::vector<std::string> names;
    names.reserve(plan.Files.size());
    for (const PlanFile& file : plan.Files) {
        std::string name = PartialPath(file.Path);
        for (unsigned variant = 1; !taken.empty() && taken.contains(name); ++variant)
            name = PartialPath(file.Path, variant);
        names.push_back(std::move(name));
    }
    return names;
}

PartialRecord::PartialRecord(const FileIo::Folder& folder, std::string_view cacheFile, const Plan& plan,
                             const HashCache& cache)
    : path_(folder.Path() + "/" + PartialRecordFile(cacheFile)),
      names_(PartialNames(plan, cache)),
      marks_(names_.size(), Mark::Free) {
    // Never through a linked state folder that leads out of the game folder.
    if (!SafePath::IsInside(folder.Path(), path_)) {
        path_.clear();
        return;
    }
    std::string text;
    try {
        // Only a regular file: a link is not followed, nor a pipe waited on.
        text = FileIo::ReadAll(path_, FileIo::MaxSmallFile, false);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) {
            held_.emplace();
        } else {
            path_.clear();
        }
        return;
    }
    if (!text.empty()) held_ = text;

    std::unordered_set<std::string_view> resumed(names_.begin(), names_.end());
    std::unordered_set<std::string_view> targets;
    std::unordered_set<std::string> seen;
    std::size_t start = 0;
    // A last line without its "\n" was cut off and counts for nothing.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string path;
        try {
            path = SafePath::Normalize(std::string_view(text).substr(start, end - start));
        } catch (const LauncherException&) {
            continue;  // not a path of ours: forgotten, nothing removed
        }
        if (!seen.insert(path).second) continue;
        if (resumed.contains(path)) {
            kept_.push_back(std::move(path));
            continue;
        }
        if (!path.ends_with(Suffix) || cache.Files.contains(path)) continue;
        if (targets.empty()) {
            for (const PlanFile& file : plan.Files)
                targets.insert(file.Path);
        }
        // A file of the build now, and no longer the partial file it was.
        if (!targets.contains(path)) stale_.push_back(std::move(path));
    }
    staleNamed_ = !stale_.empty();
    const std::unordered_set<std::string_view> recorded(kept_.begin(), kept_.end());
    for (std::size_t i = 0; !recorded.empty() && i < names_.size(); ++i) {
        if (recorded.contains(names_[i])) marks_[i] = Mark::Recorded;
    }
}

void PartialRecord::RecordAhead(const FileIo::Folder& folder) {
    if (path_.empty()) return;
    const auto missing = [&](const std::string& path) {
        struct stat info {};
        return !folder.Stat(path, info, false) && (errno == ENOENT || errno == ENOTDIR);
    };
    // A new install has few folders and many files: a missing folder answers for all of its files.
    std::unordered_map<std::string_view, bool> folderMissing;
    std::vector<std::string> lines = kept_;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (marks_[i] != Mark::Free) continue;
        const std::string& name = names_[i];
        const std::size_t slash = name.rfind('/');
        bool free = false;
        if (slash != std::string::npos) {
            const auto [at, added] =
                folderMissing.try_emplace(std::string_view(name).substr(0, slash), false);
            if (added) at->second = missing(name.substr(0, slash));
            free = at->second;
        }
        if (!free && !missing(name)) continue;
        lines.push_back(name);
        marks_[i] = Mark::Recorded;
    }
    // Unwritten, nothing counts as recorded: each worker then appends its own name before it makes
    // its file, and where that fails too, makes it unrecorded.
    if (Write(lines) != Outcome::Written)
        std::replace(marks_.begin(), marks_.end(), Mark::Recorded, Mark::Free);
}

void PartialRecord::RemoveStale(const FileIo::Folder& folder) {
    if (path_.empty() || stale_.empty()) return;
    if (staleNamed_ && Write(kept_) == Outcome::Unchanged) return;
    for (std::string& path : stale_) {
        const std::string full = SafePath::Join(folder.Path(), path);
        // A link or a folder in its place is not what a run made.
        struct stat info {};
        if (!SafePath::IsInside(folder.Path(), full) || ::lstat(full.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        if (::unlink(full.c_str()) != 0 && errno != ENOENT) {
            Append(path);
            kept_.push_back(std::move(path));
        }
    }
    stale_.clear();
}

void PartialRecord::Take(std::size_t index) {
    if (marks_[index] == Mark::Free && !path_.empty()) Append(names_[index]);
    marks_[index] = Mark::Made;
}

void PartialRecord::Finish(const FileIo::Folder& folder) {
    if (path_.empty() || finished_) return;
    finished_ = true;
    std::vector<std::string> lines;
    std::unordered_set<std::string_view> seen;
    const auto keepIfThere = [&](const std::string& path) {
        struct stat info {};
        if (seen.insert(path).second && folder.Stat(path, info, false) && S_ISREG(info.st_mode)) {
            lines.push_back(path);
        }
    };
    for (const std::string& path : kept_)
        keepIfThere(path);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (marks_[i] == Mark::Made) keepIfThere(names_[i]);
    }
    Write(lines);
}

PartialRecord::Outcome PartialRecord::Write(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    if (text == held_) return Outcome::Written;
    if (!text.empty()) {
        try {
            MakeParent(path_);
            FileIo::WriteAtomic(path_, text, path_ + ".tmp");
            held_ = std::move(text);
            staleNamed_ = false;
            return Outcome::Written;
        } catch (const std::exception&) {
            // Most often a full disk: what the record names must shrink all the same.
        }
    }
    if (!Forget()) return Outcome::Unchanged;
    held_.emplace();
    staleNamed_ = false;
    return text.empty() ? Outcome::Written : Outcome::Forgotten;
}

bool PartialRecord::Forget() {
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

void PartialRecord::Append(const std::string& name) {
    std::lock_guard guard(appendLock_);
    if (!held_) return;
    const std::string line = name + "\n";
    try {
        MakeParent(path_);
        // Only a regular file: a link is not followed, nor a pipe waited on.
        const FileIo::UniqueFd file(
            ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        struct stat info {};
        if (!file || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            throw FileIo::FileError(EINVAL, std::generic_category());
        }
        FileIo::WriteAll(file.Get(), line, path_);
        *held_ += line;
    } catch (const std::system_error&) {
        held_.reset();
    }
}

}  // namespace brenmark::Content
