/*
 * Chooses and inspects the folder a build goes into, asking the disk at each call and keeping no
 * state. Normalize rejects unusable text first, then uses HoldsBuild and IsOurs to decide whether
 * an existing folder is taken as it is or gets a subfolder. FreeBytes also works for a folder that
 * does not exist yet.
 */
#include "service/InstallFolder.h"

#include <sys/statvfs.h>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "install/HashCache.h"
#include "launch/Launch.h"
#include "launch/Varnesk.h"
#include "model/FileIo.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "model/Text.h"

namespace brenmark::InstallFolder {

namespace fs = std::filesystem;

std::string Default() {
    const char* env = std::getenv("BRENMARK_INSTALL_DIR");
    if (env && env[0] == '/') return env;
    return (fs::path(FileIo::UserHome()) / "Games" / "Brenmark").string();
}

bool HoldsBuild(const std::string& dir) {
    std::error_code ec;
    return Launch::Installed(dir) || fs::is_regular_file(Varnesk::ClientPath(dir), ec);
}

bool IsOurs(const std::string& dir) {
    std::error_code ec;
    return fs::is_directory(fs::path(dir) / Content::StateFolder, ec);
}

std::string Normalize(const std::string& dir) {
    const std::string_view trimmed = Text::Trim(dir);
    // This also refuses empty input and "~/Games", since the tilde is not expanded.
    if (!trimmed.starts_with('/')) throw LauncherException("Укажите полный путь к папке");
    if (Text::HasControl(trimmed)) throw LauncherException("Некорректный путь");

    const std::string path = SafePath::FullPath(trimmed);

    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_directory(status)) throw LauncherException("Это файл, а не папка");
    if (!fs::exists(status)) return path;
    // This has to come before the emptiness test: otherwise a retry in a half-filled
    // "/home/u/Brenmark" would move to "/home/u/Brenmark/Brenmark".
    if (HoldsBuild(path) || IsOurs(path)) return path;

    // A folder that cannot be listed counts as holding foreign files.
    const fs::directory_iterator entries(path, ec);
    // A default-constructed iterator is the end, so equality right after opening means the folder
    // has no entries.
    if (!ec && entries == fs::directory_iterator()) return path;
    return (fs::path(path) / "Brenmark").string();
}

std::optional<std::int64_t> FreeBytes(const std::string& dir) {
    std::error_code ec;
    fs::path folder(dir);
    while (!fs::is_directory(folder, ec)) {
        // The parent of "/" is "/" itself, so without this stop the climb could loop forever. A
        // relative "a" has no parent and gives none.
        if (!folder.has_relative_path() || !folder.has_parent_path()) return std::nullopt;
        folder = folder.parent_path();
    }
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // f_bavail leaves out the blocks reserved for the superuser.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    unsigned long long bytes = 0;
    // Blocks are counted in units of f_frsize: 1,000,000 blocks of 4096 bytes are 4,096,000,000
    // bytes. A product too large for the result type is capped at its maximum, not wrapped to a
    // small or negative number.
    if (__builtin_mul_overflow(info.f_bavail, info.f_frsize, &bytes) ||
        bytes > static_cast<unsigned long long>(max)) {
        return max;
    }
    return static_cast<std::int64_t>(bytes);
}

}  // namespace brenmark::InstallFolder
