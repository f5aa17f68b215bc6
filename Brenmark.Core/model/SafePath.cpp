#include "model/SafePath.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "model/LauncherException.h"
#include "model/Text.h"

namespace brenmark::SafePath {

namespace fs = std::filesystem;

namespace {

bool BadSegment(std::string_view s) {
    // A text has no more UTF-16 units than bytes: only a long one needs counting.
    if (s.empty() || s == "." || s == ".." || (s.size() >= 256 && Text::Utf16Length(s) >= 256)) return true;
    if (s.back() == ' ' || s.back() == '.') return true;
    for (std::size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        // Most names are ASCII: only the rest needs decoding.
        const char32_t c = byte < 0x80 ? s[i++] : Text::DecodeUtf8(s, i);
        if (Text::IsControl(c)) return true;  // NUL included
        switch (c) {
            case '\\':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                return true;
            default:
                break;
        }
    }
    return false;
}

// Calls `each` with every segment of the path in order; throws like Segments at the first bad one, or
// like NormalizeDiskPath with `onDisk`.
template <typename Each>
void CheckedSegments(std::string_view relativePath, Each&& each, bool onDisk = false) {
    auto fail = [&]() -> LauncherException {
        return LauncherException("Некорректный путь: " + std::string(relativePath));
    };
    std::string_view rest = relativePath;
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    if (rest.empty() || (relativePath.size() > 4096 && Text::Utf16Length(relativePath) > 4096)) throw fail();
    for (std::size_t start = 0;;) {
        const std::size_t slash = rest.find('/', start);
        const std::string_view segment =
            rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // One cause, one message: 256 Latin letters or 128 Cyrillic ones alike.
        if (onDisk && segment.size() > NameMax) {
            throw NameTooLong(relativePath);
        }
        if (BadSegment(segment)) throw fail();
        each(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
}

std::string Normalized(std::string_view relativePath, bool onDisk) {
    std::string out;
    out.reserve(relativePath.size());
    CheckedSegments(
        relativePath,
        [&](std::string_view segment) {
            if (!out.empty()) out += '/';
            out += segment;
        },
        onDisk);
    return out;
}

}  // namespace

NameTooLong::NameTooLong(std::string_view path)
    : LauncherException("Слишком длинное имя файла: " + std::string(path)) {}

std::string FullPath(std::string_view path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::vector<std::string> Segments(std::string_view relativePath) {
    std::vector<std::string> segments;
    CheckedSegments(relativePath, [&](std::string_view segment) { segments.emplace_back(segment); });
    return segments;
}

void Check(std::string_view relativePath) {
    CheckedSegments(relativePath, [](std::string_view) {});
}

std::string Join(std::string_view root, std::string_view relativePath) {
    std::string out;
    out.reserve(root.size() + relativePath.size() + 1);
    out += root;
    CheckedSegments(relativePath, [&](std::string_view segment) {
        // An empty root keeps the path relative instead of turning it into one under "/".
        if (!out.empty() && out.back() != '/') out += '/';
        out += segment;
    });
    return out;
}

std::string Normalize(std::string_view relativePath) {
    return Normalized(relativePath, false);
}

std::string NormalizeDiskPath(std::string_view relativePath) {
    return Normalized(relativePath, true);
}

bool IsInside(std::string_view root, std::string_view path) {
    // The system reads a name only up to a NUL, so what was checked would not be what is opened; an
    // empty root would stand for the whole file system.
    if (root.empty() || root.find('\0') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::string rootFull = FullPath(root);
    if (rootFull == "/") rootFull.clear();
    const std::string rootPrefix = rootFull + "/";
    const std::string full = FullPath(path);
    if (!full.starts_with(rootPrefix)) return false;
    // Link targets are resolved through every link, those above the root included; a target is
    // also inside when it lies under the root's real location (the root below a linked folder).
    std::optional<std::string> realRootPrefix;
    fs::path folder = fs::path(full).parent_path();
    for (;;) {
        const std::string name = folder.string();
        if (name.size() < rootFull.size()) return true;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(folder, ec))) {
            const std::string target = fs::canonical(folder, ec).string() + "/";
            if (ec) return false;
            if (!target.starts_with(rootPrefix)) {
                if (name.size() == rootFull.size()) return false;  // the root itself leads elsewhere
                if (!realRootPrefix) {
                    const fs::path real = fs::canonical(rootFull, ec);
                    realRootPrefix = ec ? std::string() : real.string() + "/";
                }
                if (realRootPrefix->empty() || !target.starts_with(*realRootPrefix)) return false;
            }
        }
        if (!folder.has_parent_path() || folder.parent_path() == folder) return true;
        folder = folder.parent_path();
    }
}

}  // namespace brenmark::SafePath
