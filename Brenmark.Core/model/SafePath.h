#pragma once
// Relative paths that come from a server are untrusted: they are split into checked segments,
// joined under a root, and checked against symbolic links before anything is written.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/LauncherException.h"

namespace brenmark::SafePath {

// The longest name, in bytes, that the file systems we install to take.
inline constexpr std::size_t NameMax = 255;

// A path to be put on disk with a segment longer than NameMax bytes: no file can ever have that name.
class NameTooLong : public LauncherException {
  public:
    // "Слишком длинное имя файла: <path>"
    explicit NameTooLong(std::string_view path);
};

// Throws LauncherException "Некорректный путь: <path>" for a bad path.
std::vector<std::string> Segments(std::string_view relativePath);
// Only the check of Segments, without the copies.
void Check(std::string_view relativePath);
std::string Join(std::string_view root, std::string_view relativePath);
// The checked segments joined with '/': the normalised form of a relative path. Throws like Segments.
std::string Normalize(std::string_view relativePath);
// Normalize for a path that names a file or folder on disk: the first segment over NameMax bytes,
// unless a bad segment comes before it, throws NameTooLong "Слишком длинное имя файла: <path>",
// whatever its characters. Sources and addresses have no such limit.
std::string NormalizeDiskPath(std::string_view relativePath);
// Absolute (against the working folder) and normalised, without a trailing separator ("/" stays).
std::string FullPath(std::string_view path);
// True when `path` lies under `root`, following symbolic links of the folders between them. False
// for an empty root and for a root or path holding NUL.
bool IsInside(std::string_view root, std::string_view path);

}  // namespace brenmark::SafePath
