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

// The launcher has begun an install in the folder (its own state folder is there), whether or not
// the install finished and the build is still whole.
bool IsOurs(const std::string& dir);

// The folder to install into for what the player typed or picked: trimmed, absolute, normalised,
// without a trailing separator. A folder that holds a build or that the launcher has begun an
// install in is taken as it is: a retry resumes there. Any other non-empty folder gets a "Brenmark"
// subfolder, so that the build never lands among the player's own files.
// Throws LauncherException for a relative path, control characters or a file.
std::string Normalize(const std::string& dir);

// Bytes available to this (unprivileged) user on the file system of the nearest existing folder at
// or above `dir`; none when that cannot be told.
std::optional<std::int64_t> FreeBytes(const std::string& dir);

}  // namespace brenmark::InstallFolder
