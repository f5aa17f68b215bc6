#include "install/JavaRuntime.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "install/BuildPlan.h"
#include "model/Cancellation.h"
#include "model/FileIo.h"
#include "model/Hasher.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "model/Text.h"
#include "net/HttpClient.h"
#include "net/HttpJson.h"

namespace brenmark::JavaRuntime {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 65536;

LauncherException BadPath() {
    return LauncherException("Java: недопустимый путь в архиве");
}

std::string RootPrefix(const std::string& destination) {
    const std::string root = SafePath::FullPath(destination);
    return root == "/" ? root : root + "/";
}

// An earlier entry may have put a symbolic link where a folder of this path is expected; writing
// through it could leave the destination, so such a path is refused. Checks the folders from just
// below the destination down to `last` (included).
void RefuseLinkedFolders(const std::string& rootPrefix, const std::string& last) {
    std::size_t pos = rootPrefix.size();
    while (pos < last.size()) {
        std::size_t slash = last.find('/', pos);
        if (slash == std::string::npos) slash = last.size();
        const std::string folder = last.substr(0, slash);
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) return;  // nothing below it exists yet
        if (S_ISLNK(info.st_mode)) throw BadPath();
        pos = slash + 1;
    }
}

// Removes a file or link standing at `path`; a folder stays.
void RemoveNonFolder(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::unlink(path.c_str()) != 0) {
        FileIo::Throw(errno, path);
    }
}

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

[[noreturn]] void ArchiveFailed(archive* a, const std::string& path) {
    const int err = archive_errno(a);
    const char* text = archive_error_string(a);
    // Operating-system failures stay disk failures; the rest (libarchive reports format faults as
    // EILSEQ, misuse as EINVAL, anything else as -1) is a damaged archive.
    if (err > 0 && err != EILSEQ && err != EINVAL) FileIo::Throw(err, path);
    throw std::runtime_error(std::string("Java: ") + (text ? text : "archive error"));
}

void WriteEntryFile(archive* a, const std::string& archivePath, const std::string& target, mode_t mode,
                    std::vector<char>& buffer) {
    RemoveNonFolder(target);
    FileIo::UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) FileIo::Throw(errno, target);
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) ArchiveFailed(a, archivePath);
        if (n == 0) break;
        FileIo::WriteAll(file.Get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)), target);
    }
    if (::fchmod(file.Get(), mode) != 0) FileIo::Throw(errno, target);
    file.Close(target);
}

// A link text is checked as text when the link is made, but it may pass through links made later
// (for example "a/../../x" where "a" becomes a link to ".."). Once every entry is in place, each
// link must still lead inside the destination when followed on disk.
void CheckLinksOnDisk(const std::string& destination, const std::vector<fs::path>& links) {
    std::error_code ec;
    const fs::path root = fs::canonical(destination, ec);
    if (ec) FileIo::Throw(ec.value(), destination);
    const std::string rootPrefix = RootPrefix(root.string());
    for (const fs::path& link : links) {
        const fs::path text = fs::read_symlink(link, ec);
        if (ec) continue;  // replaced by a later entry
        // The text itself is resolved, since a link whose target is missing counts as missing.
        const std::string resolved = fs::weakly_canonical(link.parent_path() / text, ec).string();
        if (ec || !(resolved.starts_with(rootPrefix) || resolved + "/" == rootPrefix)) throw BadPath();
    }
}

void Extract(archive* a, const std::string& archivePath, const std::string& destination) {
    const std::string rootPrefix = RootPrefix(destination);
    std::vector<char> buffer(kBufferSize);
    std::vector<fs::path> links;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) ArchiveFailed(a, archivePath);

        const char* name = archive_entry_pathname(entry);
        if (!name) name = archive_entry_pathname_utf8(entry);
        if (!name) throw BadPath();
        const std::string path = SafeEntryPath(destination, name);
        if (archive_entry_hardlink(entry)) continue;

        const std::string parent = fs::path(path).parent_path().string();
        switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                RefuseLinkedFolders(rootPrefix, path);
                fs::create_directories(path);
                break;
            case AE_IFREG:
                RefuseLinkedFolders(rootPrefix, parent);
                fs::create_directories(parent);
                WriteEntryFile(a, archivePath, path, archive_entry_perm(entry) & 0755, buffer);
                break;
            case AE_IFLNK: {
                const char* text = archive_entry_symlink(entry);
                if (!text) text = archive_entry_symlink_utf8(entry);
                const std::string linkText = text ? text : "";
                SafeEntryPath(destination, (fs::path(parent) / linkText).string());
                RefuseLinkedFolders(rootPrefix, parent);
                fs::create_directories(parent);
                RemoveNonFolder(path);
                if (::symlink(linkText.c_str(), path.c_str()) != 0) FileIo::Throw(errno, path);
                links.push_back(path);
                break;
            }
            default:  // devices, pipes, sockets
                break;
        }
    }
    CheckLinksOnDisk(destination, links);
}

void ExtractWith(const std::string& archivePath, const std::string& destination, void (*setUp)(archive*)) {
    Archive a(archive_read_new(), &archive_read_free);
    if (!a) throw std::bad_alloc();
    setUp(a.get());
    if (archive_read_open_filename(a.get(), archivePath.c_str(), kBufferSize) != ARCHIVE_OK) {
        ArchiveFailed(a.get(), archivePath);
    }
    Extract(a.get(), archivePath, destination);
    if (archive_read_close(a.get()) != ARCHIVE_OK) ArchiveFailed(a.get(), archivePath);
}

// Streams the archive to `path`, hashing it on the way, and checks its SHA-256.
void Download(HttpClient& http, const AdoptiumPackage& pkg, const std::string& path,
              const BytesHandler& onBytes, std::stop_token token) {
    Hasher sha(Hasher::Kind::Sha256);
    HttpRequest request;
    request.Url = pkg.Link;
    request.Streamed = true;
    FileIo::UniqueFd file;
    std::int64_t total = 0;
    http.Send(
        request, std::move(token),
        [&](const HttpResponseHead& head) {
            EnsureSuccess(head);
            // Held exclusively, so a second installation into the same folder fails instead of
            // interleaving its bytes with ours.
            file.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            if (!file) FileIo::Throw(errno, path);
            FileIo::LockExclusive(file.Get(), path);
            FileIo::Empty(file.Get(), path);
        },
        [&](std::string_view chunk) {
            total += static_cast<std::int64_t>(chunk.size());
            if (total > pkg.Size) throw LauncherException("Java: размер архива не совпал");
            sha.Update(chunk);
            FileIo::WriteAll(file.Get(), chunk, path);
            onBytes(total, pkg.Size);
        });
    if (!file) throw std::logic_error("download ended without a reply");
    if (!Text::EqualsIgnoreAsciiCase(sha.Finish(), pkg.Checksum)) {
        file.Reset();
        std::error_code ignored;
        fs::remove(path, ignored);
        throw LauncherException("Java: контрольная сумма архива не совпала");
    }
    file.Close(path);
}

}  // namespace

std::optional<std::string> FindJava(const std::string& home) {
    std::error_code ec;
    for (const fs::path& layout : {fs::path("bin"), fs::path("Contents") / "Home" / "bin"}) {
        const fs::path java = fs::path(home) / layout / JavaExe;
        if (fs::is_regular_file(java, ec)) return java.string();
    }
    return std::nullopt;
}

std::pair<std::string, std::string> Platform() {
    const std::string& platform = Content::LocalPlatform();
    if (platform == "linux-x64") return {"linux", "x64"};
    if (platform == "linux-arm64") return {"linux", "aarch64"};
    throw LauncherException("Эта архитектура процессора не поддерживается");
}

std::string EnsureAsync(HttpClient& http, const std::string& runtimeDir, const BytesHandler& onBytes,
                        std::stop_token token, std::string_view apiBase) {
    if (!onBytes) throw std::invalid_argument("onBytes is required");
    const std::string version = std::to_string(MajorVersion);
    const fs::path home = fs::path(runtimeDir) / ("java-" + version);
    if (auto java = FindJava(home.string())) return *java;

    const auto [os, arch] = Platform();
    const std::string query = std::string(apiBase) + "/v3/assets/latest/" + version +
                              "/hotspot?architecture=" + arch + "&image_type=jre&os=" + os +
                              "&vendor=eclipse";
    const auto assets = HttpJson::Get<std::vector<AdoptiumAsset>>(http, query, token);
    if (!assets || assets->empty()) {
        throw LauncherException("Не найдена Java " + version + " для этой системы");
    }

    const auto& binary = assets->front().Binary;
    if (!binary || !binary->Package || binary->Package->Name.empty()) {
        throw LauncherException("Некорректный ответ сервера Java");
    }
    const AdoptiumPackage& pkg = *binary->Package;
    if (!pkg.Link.starts_with("https://") || Text::Utf16Length(pkg.Checksum) != 64 ||
        pkg.Size > MaxArchiveBytes) {
        throw LauncherException("Некорректный ответ сервера Java");
    }

    fs::create_directories(runtimeDir);
    std::string fileName = pkg.Name;
    std::replace(fileName.begin(), fileName.end(), '/', '_');
    std::replace(fileName.begin(), fileName.end(), '\\', '_');
    const std::string download = (fs::path(runtimeDir) / (fileName + ".download")).string();
    Download(http, pkg, download, onBytes, token);

    // Once started, the unpacking runs to its end.
    ThrowIfCancellationRequested(token);
    const fs::path unpack = fs::path(runtimeDir) / ".unpack";
    fs::remove_all(unpack);
    fs::create_directory(unpack);
    if (Text::EndsWithIgnoreAsciiCase(pkg.Name, ".zip")) {
        ExtractZip(download, unpack.string());
    } else {
        ExtractTarGz(download, unpack.string());
    }
    fs::remove(download);

    // The first folder at the top level, by name, so that the choice does not depend on the file system.
    std::optional<fs::path> top;
    for (const fs::directory_entry& item : fs::directory_iterator(unpack)) {
        if (item.is_directory() && !item.is_symlink() && (!top || item.path() < *top)) top = item.path();
    }
    if (!top) throw LauncherException("Java: пустой архив");

    fs::remove_all(home);
    fs::rename(*top, home);
    fs::remove_all(unpack);
    if (auto java = FindJava(home.string())) return *java;
    throw LauncherException("Java: в архиве нет bin/java");
}

std::string SafeEntryPath(const std::string& destination, std::string_view entryName) {
    const std::string root = RootPrefix(destination);
    const std::string full = SafePath::FullPath((fs::path(destination) / fs::path(entryName)).string());
    if (full.starts_with(root) || full + "/" == root) return full;
    throw BadPath();
}

void ExtractZip(const std::string& archivePath, const std::string& destination) {
    // Read from the central directory, which alone holds the entries' modes and link flags.
    ExtractWith(archivePath, destination, [](archive* a) { archive_read_support_format_zip_seekable(a); });
}

void ExtractTarGz(const std::string& archivePath, const std::string& destination) {
    ExtractWith(archivePath, destination, [](archive* a) {
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
    });
}

}  // namespace brenmark::JavaRuntime
