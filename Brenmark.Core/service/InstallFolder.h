#pragma once
// The folder the build is installed into.
#include <cstdint>
#include <optional>
#include <string>

namespace brenmark::InstallFolder {

// $BRENMARK_INSTALL_DIR when it is an absolute path, else ~/Games/Brenmark.
std::string Default();

// The folder holds a build: the Java client's files or the native client.
bool HoldsBuild(const std::string& dir);

// The folder to install into for what the player typed or picked: trimmed, absolute, normalised,
// without a trailing separator; a non-empty folder without a build gets a "Brenmark" subfolder.
// Throws LauncherException for a relative path, control characters or a file.
std::string Normalize(const std::string& dir);

// Bytes available to this (unprivileged) user on the file system of the nearest existing folder at
// or above `dir`; none when that cannot be told.
std::optional<std::int64_t> FreeBytes(const std::string& dir);

}  // namespace brenmark::InstallFolder
