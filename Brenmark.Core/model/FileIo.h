#pragma once
// File helpers over POSIX calls. Failures are std::system_error carrying the errno and the path.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace brenmark::FileIo {

// The whole file as bytes; a leading UTF-8 byte-order mark is kept (see StripBom).
std::string ReadAll(const std::string& path);
std::string_view StripBom(std::string_view text);

struct WriteOptions {
    mode_t Mode = 0644;   // permission bits of the temporary file
    bool Sync = false;    // flush the data to the storage device before the move
};
// Writes `data` to `tmpPath` (created or truncated) and moves it over `path`. A reader sees either
// the old or the new complete file.
void WriteAtomic(const std::string& path, std::string_view data, const std::string& tmpPath,
                 WriteOptions options = {});

// Throws std::system_error for `err` naming `path`.
[[noreturn]] void Throw(int err, const std::string& path);

// The user's home folder: $HOME, or the user database's entry.
std::string UserHome();

}  // namespace brenmark::FileIo
