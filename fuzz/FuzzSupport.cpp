/*
 * Gives fuzz targets a way to stop on a failed check and a private folder for their files. The
 * scratch folder is made on first use, and FreshDir empties a named folder inside it for each
 * input. A normal exit removes the folder, but Fail aborts, which skips exit handlers and leaves
 * it in place.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace brenmark::fuzz {

void Fail(const char* file, int line, const char* condition, std::string_view detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n  %.*s\n", file, line, condition,
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

namespace {

void RemoveScratch() {
    // An exception leaving an exit handler would end the process, so errors are dropped.
    std::error_code ec;
    fs::remove_all(ScratchDir(), ec);
}

}  // namespace

const std::string& ScratchDir() {
    // Never destroyed: the exit handler that removes the folder runs after static destructors.
    static const std::string& dir = *new std::string([] {
        // TMPDIR counts only if it is an absolute path.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/brenmark-fuzz-XXXXXX";
        // Replaces the six X characters in place, so `pattern` then holds the real name.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make the scratch folder " + pattern);
        std::atexit(RemoveScratch);
        return pattern;
    }());
    return dir;
}

std::string FreshDir(std::string_view name) {
    const fs::path dir = fs::path(ScratchDir()) / name;
    // Links and read-only folders that an input left behind must not stop the clean-up.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Access is restored before the iterator steps into the folder. Links are skipped because
        // the change would apply to their target.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace brenmark::fuzz
