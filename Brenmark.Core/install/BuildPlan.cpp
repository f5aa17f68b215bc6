#include "install/BuildPlan.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "install/HashCache.h"
#include "model/FileIo.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "model/Saturating.h"
#include "model/Text.h"

namespace brenmark::Content {

namespace fs = std::filesystem;

const std::string& LocalArchitecture() {
    static const std::string name = [] {
        utsname info{};
        const std::string machine = ::uname(&info) == 0 ? Text::ToLowerAscii(info.machine) : "unknown";
        if (machine == "x86_64" || machine == "amd64") return std::string("x64");
        if (machine == "aarch64" || machine == "arm64") return std::string("arm64");
        if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
            return std::string("x86");
        }
        if (machine.starts_with("arm")) return std::string("arm");
        return machine;
    }();
    return name;
}

const std::string& LocalPlatform() {
    static const std::string tag = "linux-" + LocalArchitecture();
    return tag;
}

namespace {

std::string_view TrimSlashes(std::string_view text) {
    const std::size_t first = text.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of('/') - first + 1);
}

// chmod follows links, so the file it would change must really lie in the game folder.
bool ResolvesInside(const std::string& root, const std::string& path) {
    std::error_code ec;
    std::string prefix = fs::canonical(root, ec).string();
    if (ec) return false;
    const std::string real = fs::canonical(path, ec).string();
    if (ec) return false;
    if (!prefix.ends_with('/')) prefix += '/';
    return real.starts_with(prefix);
}

}  // namespace

std::string EncodeSegment(std::string_view segment) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (const char ch : segment) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '+') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string UrlPathOf(const RemoteFile& file) {
    std::string out = EncodeSegment(SafePath::Normalize(file.ContentRoot));
    for (const std::string& segment : SafePath::Segments(file.SourceRelativePath)) {
        out += '/';
        out += EncodeSegment(segment);
    }
    return out;
}

bool AppliesTo(const RemoteFile& file, std::string_view targetPath, Engine engine) {
    if (Text::EqualsIgnoreAsciiCase(TrimSlashes(file.ContentRoot), "varnesk") ||
        Content::IsModsRoot(file.ContentRoot)) {
        return engine == Engine::Varnesk;
    }
    if (targetPath == "BrenmarkNeoLauncher.jar" || targetPath == "authlib-injector.jar" ||
        Text::StartsWithIgnoreAsciiCase(targetPath, "mods/")) {
        return engine == Engine::Java;
    }
    return true;
}

bool IsSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    bool hex = true;
    for (const char c : text) {
        const char lower = static_cast<char>(c | 0x20);  // A-F onto a-f
        hex &= (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
    }
    return hex;
}

void MakeExecutable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) FileIo::Throw(errno, path);
    if ((info.st_mode & 0111) != 0111 && ::chmod(path.c_str(), (info.st_mode & 07777) | 0111) != 0) {
        FileIo::Throw(errno, path);
    }
}

Plan MakePlan(const std::string& gameDir, const Manifest& manifest, bool force, Engine engine,
              const std::optional<std::string>& platform) {
    const std::string& tag = platform ? *platform : LocalPlatform();
    Plan plan;
    plan.BuildNumber = manifest.BuildNumber;
    HashCache cache = LoadCache(gameDir, StateFile);
    bool cacheChanged = false;
    std::unordered_set<std::string> manifestPaths;
    std::string full = gameDir;
    if (!full.empty() && !full.ends_with('/')) full += '/';
    const std::size_t folderLength = full.size();
    const FileIo::Folder folder(gameDir);
    // Nearly every entry shares its content root with the one before.
    std::string lastRoot;
    bool lastRootValid = false;
    const auto sourceIsValid = [&](const RemoteFile& file) {
        try {
            if (lastRoot.empty() || file.ContentRoot != lastRoot) {
                lastRoot = file.ContentRoot;
                lastRootValid = false;
                SafePath::Check(file.ContentRoot);
                lastRootValid = true;
            }
            if (!lastRootValid) return false;
            // The target path has been found valid already.
            if (file.SourceRelativePath != file.TargetRelativePath) SafePath::Check(file.SourceRelativePath);
            return true;
        } catch (const LauncherException&) {
            return false;
        }
    };

    for (const RemoteFile& file : manifest.Files) {
        if (file.Os && !file.Os->empty() && !Text::EqualsIgnoreAsciiCase(*file.Os, tag)) continue;

        std::string path;
        try {
            path = SafePath::NormalizeDiskPath(file.TargetRelativePath);
        } catch (const SafePath::NameTooLong&) {
            // No file can have that name: left out with its cause before anything is fetched, instead
            // of a download that could never be put in place.
            plan.Skipped.push_back(file.TargetRelativePath + ": слишком длинное имя файла");
            continue;
        } catch (const LauncherException&) {
            plan.Skipped.push_back(file.TargetRelativePath + ": некорректный путь");
            continue;
        }
        // The launcher's state (hash caches, records of partial files) is its own: a build file there
        // could make it delete or skip the player's files. Case is ignored for folders that ignore it.
        if (Text::EqualsIgnoreAsciiCase(std::string_view(path).substr(0, path.find('/')), StateFolder)) {
            plan.Skipped.push_back(path + ": служебная папка лаунчера");
            continue;
        }
        if (!IsSha256Hex(file.Sha256) || file.Size < 0) {
            plan.Skipped.push_back(path + ": нет SHA-256");
            continue;
        }
        // Validated here, encoded only for a file that is fetched.
        if (!sourceIsValid(file)) {
            plan.Skipped.push_back(path + ": некорректный источник");
            continue;
        }
        if (!AppliesTo(file, path, engine)) continue;

        // Only the mod-folder clean-up asks, and only about "mods/<name>".
        if (path.starts_with("mods/")) manifestPaths.insert(path);
        // The build never installs the player's account file.
        if (path == "launcher_accounts.json") continue;

        // `path` is made of checked segments already; one buffer serves every entry.
        full.resize(folderLength);
        full += path;
        if (IsPreserved(path) && FileIo::IsFile(full)) {
            ++plan.UpToDate;
            continue;
        }
        if (Verify(path, full, file.Size, file.Sha256, cache, force, &cacheChanged, folder.Fd())) {
            ++plan.UpToDate;
            if (file.Exec && ResolvesInside(gameDir, full)) {
                try {
                    MakeExecutable(full);
                } catch (const std::system_error&) {
                    // The native engine grants it again before it starts its programs.
                }
            }
            continue;
        }
        plan.DownloadBytes = SaturatingAdd(plan.DownloadBytes, file.Size);
        plan.Files.push_back(PlanFile{path, file.Size, UrlPathOf(file), Text::ToLowerAscii(file.Sha256),
                                      file.Exec, std::nullopt});
    }

    if (engine == Engine::Java) {
        const fs::path mods = fs::path(gameDir) / "mods";
        std::error_code ec;
        if (fs::is_directory(mods, ec)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(mods)) {
                const std::string name = entry.path().filename().string();
                const bool jar = Text::EndsWithIgnoreAsciiCase(name, ".jar");
                if (!jar || entry.is_symlink() || !entry.is_regular_file()) continue;
                std::string rel = "mods/" + name;
                if (!manifestPaths.contains(rel)) plan.Delete.push_back(std::move(rel));
            }
        }
    }

    std::stable_sort(plan.Files.begin(), plan.Files.end(),
                     [](const PlanFile& a, const PlanFile& b) { return a.Size > b.Size; });
    std::sort(plan.Delete.begin(), plan.Delete.end());

    try {
        // Nothing was hashed: the file already says all this.
        if (cacheChanged) SaveCache(gameDir, cache, StateFile);
    } catch (const std::system_error&) {
        // The next planning simply hashes again.
    }
    return plan;
}

}  // namespace brenmark::Content
