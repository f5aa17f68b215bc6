#include "launch/VarneskMods.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "install/ContentManifest.h"
#include "model/FileIo.h"
#include "model/LauncherException.h"
#include "model/Regex.h"
#include "model/SafePath.h"
#include "model/Text.h"

namespace brenmark::VarneskMods {

namespace fs = std::filesystem;

namespace {

const Regex& IdRegex() {
    static const Regex regex(R"(^[a-z0-9_]{1,64}$)", 0);
    return regex;
}
const Regex& Registries() {
    static const Regex regex(R"(["']registries["'])", 0);
    return regex;
}

// White space in a descriptor, as PCRE2's Unicode \s takes it: Unicode white space and U+180E.
bool IsSpace(char32_t c) {
    return Text::IsWhiteSpace(c) || c == 0x180E;
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            if (c != ' ' && (c < '\t' || c > '\r')) break;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!IsSpace(Text::DecodeUtf8(text, next))) break;
        pos = next;
    }
    return pos;
}

// The value of the first line that reads: white space, `key`, white space, "=", white space, one
// of `open`, the value (no character of `stops`), one of `close`. Lines begin at the start and
// after each line feed; white space includes line breaks. The outcome of a line depends only on
// where its leading white space ends, so the lines that begin inside that white space are not
// tried again, and values that end at the same place share one search for it: each character is
// looked at a bounded number of times, where trying every line in full would rescan the rest of a
// blank stretch from each of its lines.
std::optional<std::string_view> FindAssignment(std::string_view text, std::string_view key,
                                               std::string_view open, std::string_view stops,
                                               std::string_view close) {
    // text.find_first_of(stops, p) is stopAt for every p in [stopFrom, stopAt]; empty at first.
    std::size_t stopFrom = 1, stopAt = 0;
    const auto valueAt = [&](std::size_t pos) -> std::optional<std::string_view> {
        if (!text.substr(pos).starts_with(key)) return std::nullopt;
        pos = SkipSpace(text, pos + key.size());
        if (pos == text.size() || text[pos] != '=') return std::nullopt;
        pos = SkipSpace(text, pos + 1);
        if (pos == text.size() || open.find(text[pos]) == std::string_view::npos) return std::nullopt;
        const std::size_t value = pos + 1;
        if (value < stopFrom || value > stopAt) {
            stopFrom = value;
            stopAt = std::min(text.find_first_of(stops, value), text.size());
        }
        if (stopAt == text.size() || close.find(text[stopAt]) == std::string_view::npos) return std::nullopt;
        return text.substr(value, stopAt - value);
    };
    for (std::size_t line = 0;;) {
        const std::size_t start = SkipSpace(text, line);
        if (const std::optional<std::string_view> value = valueAt(start)) return value;
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) return std::nullopt;
        line = feed + 1;
    }
}

bool ValidId(std::string_view id) {
    return IdRegex().Find(id).has_value();
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Reads through `read` (buffer, capacity -> count, or negative on failure) to the end; none when
// it fails or yields more than a descriptor may hold, even if its declared size was smaller.
template <class Read>
std::optional<std::string> ReadBounded(Read read) {
    std::string bytes(MaxDescriptorBytes + 1, '\0');
    std::size_t size = 0;
    while (size < bytes.size()) {
        const auto n = read(bytes.data() + size, bytes.size() - size);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    if (size > MaxDescriptorBytes) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// The descriptor file of a directory mod. A missing, unreadable or oversized file, or one that is
// not a regular file, throws; the caller treats that as no descriptor.
std::string ReadDescriptorFile(const std::string& path) {
    return FileIo::ReadAll(path, MaxDescriptorBytes);
}

// The descriptor entry of a package; none when the file is no zip archive, has no such entry, or
// the entry is larger than the limit or unreadable.
std::optional<std::string> ReadDescriptorEntry(const std::string& path) {
    // Only a regular file: a pipe that took the package's place would never deliver its end.
    FileIo::UniqueFd fd;
    try {
        fd = FileIo::OpenRegular(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
    if (!a) throw std::bad_alloc();
    // The central directory, not the local headers, says what the archive holds.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_fd(a.get(), fd.Get(), 65536) != ARCHIVE_OK) return std::nullopt;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(a.get(), &entry);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return std::nullopt;  // the end included
        const char* name = archive_entry_pathname(entry);
        if (!name || std::string_view(name) != Descriptor) continue;
        if (archive_entry_filetype(entry) != AE_IFREG) return std::nullopt;
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > static_cast<la_int64_t>(MaxDescriptorBytes)) {
            return std::nullopt;
        }
        return ReadBounded([&a](char* buffer, std::size_t capacity) {
            return archive_read_data(a.get(), buffer, capacity);
        });
    }
}

// Renames without replacing anything; false when the target exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) FileIo::Throw(errno, from);
    // A file system without the flag: the name was free a moment ago.
    if (Exists(to)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) FileIo::Throw(errno, from);
    return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> FromManifest(const Manifest& manifest) {
    std::vector<std::pair<std::string, std::string>> wanted;
    std::set<std::string, std::less<>> ids;
    for (const RemoteFile& file : manifest.Files) {
        if (!Content::IsModsRoot(file.ContentRoot)) continue;
        std::vector<std::string> segments;
        try {
            segments = SafePath::Segments(file.TargetRelativePath);
        } catch (const LauncherException&) {
            continue;
        }
        if (segments.size() != 2 || segments[0] != ModsDir || !segments[1].ends_with(".qmod")) continue;
        std::string id = segments[1].substr(0, segments[1].size() - 5);
        if (!ValidId(id) || !ids.insert(id).second) continue;
        wanted.emplace_back(segments[0] + "/" + segments[1], std::move(id));
    }
    return wanted;
}

std::optional<std::string_view> DescriptorId(std::string_view text) {
    return FindAssignment(text, "id", R"("')", "\"'\r\n", R"("')");
}

std::optional<std::string_view> DescriptorCapabilities(std::string_view text) {
    return FindAssignment(text, "capabilities", "[", "]", "]");
}

std::optional<LocalMod> ReadMod(const std::string& path) {
    std::optional<std::string> bytes;
    try {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        bytes = S_ISDIR(info.st_mode) ? ReadDescriptorFile((fs::path(path) / Descriptor).string())
                                      : ReadDescriptorEntry(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    // The patterns need valid UTF-8; a broken byte reads as U+FFFD.
    const std::string text = Text::ToValidUtf8(FileIo::StripBom(*bytes));
    const std::optional<std::string_view> id = DescriptorId(text);
    if (!id || !ValidId(*id)) return std::nullopt;
    const std::optional<std::string_view> capabilities = DescriptorCapabilities(text);
    return LocalMod{std::string(*id), capabilities && Registries().Find(*capabilities).has_value()};
}

std::map<std::string, LocalMod, PathComparer> Scan(const std::string& gameDir) {
    std::map<std::string, LocalMod, PathComparer> mods;
    const fs::path dir = fs::path(SafePath::FullPath(gameDir)) / ModsDir;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return mods;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        // Only regular files: opening a pipe that poses as a package would never return.
        const bool package = name.ends_with(".qmod") && FileIo::IsFile(path);
        const bool folder =
            !package && entry.is_directory(ec) && FileIo::IsFile((entry.path() / Descriptor).string());
        if (!package && !folder) continue;
        if (std::optional<LocalMod> mod = ReadMod(path)) mods.emplace(path, std::move(*mod));
    }
    return mods;
}

std::optional<std::string> ModKey(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view key = Text::Trim(line.substr(0, colon));
    if (!key.starts_with("mod.")) return std::nullopt;
    return std::string(key.substr(4));
}

std::map<std::string, bool, std::less<>> Parse(const std::optional<std::string>& text) {
    std::map<std::string, bool, std::less<>> state;
    if (!text) return state;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::optional<std::string> id = ModKey(line);
        if (!id) continue;
        const std::string_view value = Text::Trim(line.substr(line.find(':') + 1));
        if (value == "true" || value == "false") state.insert_or_assign(*id, value == "true");
    }
    return state;
}

std::string Rewrite(const std::optional<std::string>& oldText, const std::vector<std::string>& enable,
                    const std::vector<std::string>& disable) {
    const std::set<std::string, std::less<>> enabled(enable.begin(), enable.end());
    std::set<std::string, std::less<>> disabled;
    for (const std::string& id : disable) {
        if (!enabled.contains(id)) disabled.insert(id);
    }

    std::string out;
    std::set<std::string_view> written;
    for (const std::string& id : enable) {
        if (written.insert(id).second) out += "mod." + id + ":true\n";
    }
    for (const std::string& id : disable) {
        if (disabled.contains(id) && written.insert(id).second) out += "mod." + id + ":false\n";
    }

    // Lines the set-up does not manage survive unchanged, after the managed ones.
    std::string_view rest = oldText ? std::string_view(*oldText) : std::string_view();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (Text::IsBlank(line)) continue;
        const std::optional<std::string> id = ModKey(line);
        if (id && (enabled.contains(*id) || disabled.contains(*id))) continue;
        out += line;
        out += '\n';
    }
    return out;
}

std::string MoveAside(const std::string& gameDir, const std::string& path) {
    const fs::path aside = fs::path(gameDir) / ModsDir / DisabledDir;
    fs::create_directories(aside);
    const std::string name = fs::path(path).filename().string();
    std::string target = (aside / name).string();
    for (int n = 1;; ++n) {
        if (!Exists(target) && RenameNoReplace(path, target)) return target;
        target = (aside / (std::to_string(n) + "-" + name)).string();
    }
}

VarneskModsResult Apply(const std::string& gameDir, const Manifest& manifest) {
    VarneskModsResult result;
    const std::vector<std::pair<std::string, std::string>> wanted = FromManifest(manifest);
    if (wanted.empty()) return result;

    const std::string root = SafePath::FullPath(gameDir);
    std::map<std::string, LocalMod, PathComparer> local = Scan(root);
    std::set<std::string, std::less<>> managed;
    for (const auto& [path, fileId] : wanted) {
        std::string full = SafePath::Join(root, path);
        // The descriptor's id wins over the file name.
        const auto found = local.find(full);
        const std::string& id = found != local.end() ? found->second.Id : fileId;
        if (!FileIo::IsFile(full)) result.Missing.push_back(id);
        if (std::find(result.Enabled.begin(), result.Enabled.end(), id) == result.Enabled.end()) {
            result.Enabled.push_back(id);
        }
        managed.insert(std::move(full));
    }
    std::sort(result.Enabled.begin(), result.Enabled.end());
    const auto isEnabled = [&](const std::string& id) {
        return std::binary_search(result.Enabled.begin(), result.Enabled.end(), id);
    };

    // Local mods that pose as a build mod go aside.
    for (auto it = local.begin(); it != local.end();) {
        if (managed.contains(it->first) || !isEnabled(it->second.Id)) {
            ++it;
            continue;
        }
        std::pair<std::string, std::string> item{fs::path(it->first).filename().string(), it->second.Id};
        try {
            MoveAside(root, it->first);
            result.MovedAside.push_back(std::move(item));
        } catch (const std::system_error&) {
            result.Conflicts.push_back(std::move(item));
        }
        it = local.erase(it);
    }

    std::set<std::string, std::less<>> toDisableSet;
    for (const auto& [path, mod] : local) {
        if (mod.Content && !isEnabled(mod.Id)) toDisableSet.insert(mod.Id);
    }
    const std::vector<std::string> toDisable(toDisableSet.begin(), toDisableSet.end());

    const std::string statePath = (fs::path(root) / StateFile).string();
    std::optional<std::string> old;
    if (FileIo::IsFile(statePath)) old = std::string(FileIo::StripBom(FileIo::ReadAll(statePath)));
    const auto state = Parse(old);
    for (const std::string& id : result.Enabled) {
        if (const auto it = state.find(id); it != state.end() && !it->second) result.Reenabled.push_back(id);
    }
    for (const std::string& id : toDisable) {
        if (const auto it = state.find(id); it != state.end() && it->second) result.Disabled.push_back(id);
    }

    const std::string text = Rewrite(old, result.Enabled, toDisable);
    if (old && text == *old) return result;
    fs::create_directories(root);
    FileIo::WriteAtomic(statePath, text, (fs::path(root) / StateTmpFile).string());
    return result;
}

std::vector<LogLine> Describe(const VarneskModsResult& result) {
    std::vector<LogLine> lines;
    const std::string mods(ModsDir);
    if (!result.Enabled.empty()) {
        lines.push_back({false, "Моды Varnesk сборки: " + Text::Join(result.Enabled, ", ")});
    }
    for (const std::string& id : result.Reenabled) {
        lines.push_back(
            {false, "Мод " + id +
                        " был выключен в «Настройки → Моды» Varnesk — лаунчер включил его снова: без "
                        "него сервер Brenmark не пускает"});
    }
    for (const std::string& id : result.Disabled) {
        lines.push_back(
            {false,
             "Мод " + id + " выключен: его нет в сборке, а сервер Brenmark пускает только с модами сборки"});
    }
    for (const std::string& id : result.Missing) {
        lines.push_back({true, "Мод " + id + " сборки не установлен — нажмите «Проверить файлы»"});
    }
    for (const auto& [name, id] : result.MovedAside) {
        lines.push_back({false, "Файл " + mods + "/" + name + " перенесён в " + mods + "/" +
                                    std::string(DisabledDir) + "/: он подменял мод сборки " + id});
    }
    for (const auto& [name, id] : result.Conflicts) {
        lines.push_back({true, "Удалите " + mods + "/" + name + ": он подменяет мод сборки " + id +
                                   ", и сервер Brenmark не пустит"});
    }
    return lines;
}

}  // namespace brenmark::VarneskMods
