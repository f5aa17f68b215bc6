#include "install/PartialRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

PartialRecord::PartialRecord(std::string gameDir, std::string_view cacheFile,
                             const std::vector<std::string>& names)
    : gameDir_(std::move(gameDir)),
      path_([&] {
          std::string path = gameDir_ + "/" + PartialRecordFile(cacheFile);
          // Never read or write through a linked state folder that leads out of the game folder.
          return SafePath::IsInside(gameDir_, path) ? path : std::string();
      }()),
      names_(names),
      recorded_(names.size(), 0) {
    if (path_.empty()) return;
    std::string text;
    try {
        text = FileIo::ReadAll(path_);
    } catch (const std::exception&) {
        return;  // missing or unreadable: nothing to clean up
    }
    onDisk_ = true;
    std::unordered_set<std::string_view> seen;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (seen.insert(line).second) {
            read_.emplace_back(line);
        } else {
            clean_ = false;
        }
    }
    // A line cut off by a crash: the next line appended would otherwise join it.
    if (start != text.size()) clean_ = false;
}

void PartialRecord::RemoveStale(const Plan& plan, const HashCache& cache) {
    if (path_.empty() || (read_.empty() && clean_)) return;
    std::unordered_set<std::string_view> resumed(names_.begin(), names_.end());
    std::unordered_set<std::string_view> targets;
    std::vector<std::string> kept;
    bool changed = !clean_;
    for (const std::string& line : read_) {
        std::string path;
        try {
            path = SafePath::Normalize(line);
        } catch (const LauncherException&) {
            changed = true;  // not a path of ours: forgotten, nothing removed
            continue;
        }
        if (resumed.contains(path)) {
            kept.push_back(std::move(path));
            continue;
        }
        changed = true;
        if (!path.ends_with(Suffix) || cache.Files.contains(path)) continue;
        if (targets.empty()) {
            for (const PlanFile& file : plan.Files)
                targets.insert(file.Path);
        }
        // A file of the build now, and no longer the partial file it was.
        if (targets.contains(path)) continue;
        const std::string full = SafePath::Join(gameDir_, path);
        if (!SafePath::IsInside(gameDir_, full)) continue;
        struct stat info {};
        if (::lstat(full.c_str(), &info) != 0) {
            if (errno != ENOENT) kept.push_back(std::move(path));  // tried again by a later run
            continue;
        }
        // A link or a folder in its place is not what the run made.
        if (!S_ISREG(info.st_mode)) continue;
        if (::unlink(full.c_str()) != 0 && errno != ENOENT) kept.push_back(std::move(path));
    }
    if (changed) Rewrite(kept);
    std::unordered_set<std::string_view> resumedKept;
    for (const std::string& path : kept) {
        if (resumed.contains(path)) {
            resumedKept.insert(path);
        } else {
            others_.push_back(path);
        }
    }
    if (resumedKept.empty()) return;
    for (std::size_t i = 0; i < names_.size(); ++i)
        recorded_[i] = resumedKept.contains(names_[i]) ? 1 : 0;
}

void PartialRecord::RecordAhead() {
    if (path_.empty()) return;
    const FileIo::UniqueFd folder(::open(gameDir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return;
    const auto missing = [&](const std::string& path) {
        struct stat info {};
        return ::fstatat(folder.Get(), path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
               (errno == ENOENT || errno == ENOTDIR);
    };
    // A new install has few folders and many files: a missing folder answers for all of its files.
    std::unordered_map<std::string_view, bool> folderMissing;
    std::string lines;
    std::vector<std::size_t> ahead;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (recorded_[i]) continue;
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
        lines += name;
        lines += '\n';
        ahead.push_back(i);
    }
    if (lines.empty() || !Append(lines)) return;
    for (const std::size_t i : ahead)
        recorded_[i] = 1;
}

void PartialRecord::Add(std::size_t index) {
    if (path_.empty() || recorded_[index]) return;
    if (Append(names_[index] + "\n")) recorded_[index] = 1;
}

bool PartialRecord::Append(std::string_view lines) {
    std::call_once(opened_, [&] {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
        append_.Reset(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        onDisk_ = onDisk_ || static_cast<bool>(append_);
    });
    if (!append_ || torn_.load()) return false;
    // One write for a line: appends of other workers never land inside it.
    std::size_t written = 0;
    try {
        FileIo::WriteAll(append_.Get(), lines, path_, &written);
    } catch (const std::system_error&) {
        // Part of a line would join the next one: nothing more is appended in this run.
        if (written > 0) torn_.store(true);
        return false;
    }
    return true;
}

void PartialRecord::Finish(const std::vector<std::uint8_t>& installed) {
    if (path_.empty()) return;
    append_.Reset();
    std::vector<std::string> kept;
    std::unordered_set<std::string_view> seen;
    const auto keepIfThere = [&](const std::string& path) {
        if (!seen.insert(path).second) return;
        struct stat info {};
        const std::string full = SafePath::Join(gameDir_, path);
        if (::lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) kept.push_back(path);
    };
    for (const std::string& path : others_)
        keepIfThere(path);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (recorded_[i] && !installed[i]) keepIfThere(names_[i]);
    }
    if (!kept.empty() || onDisk_) Rewrite(kept);
}

void PartialRecord::Rewrite(const std::vector<std::string>& kept) {
    try {
        if (kept.empty()) {
            if (::unlink(path_.c_str()) != 0 && errno != ENOENT) FileIo::Throw(errno, path_);
            onDisk_ = false;
            return;
        }
        std::string text;
        for (const std::string& path : kept) {
            text += path;
            text += '\n';
        }
        FileIo::WriteAtomic(path_, text, path_ + ".tmp");
        onDisk_ = true;
    } catch (const std::exception&) {
        // The record stays as it was: a later run tries again.
    }
}

}  // namespace brenmark::Content
