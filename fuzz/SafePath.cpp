// Relative paths from a server joined under a folder, and archive entry names under an unpacking
// folder: a joined path never leaves its root.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "install/JavaRuntime.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"

using namespace brenmark;

namespace {

void CheckJoin(const std::string& root, std::string_view relativePath) {
    std::vector<std::string> segments;
    try {
        segments = SafePath::Segments(relativePath);
    } catch (const LauncherException&) {
        return;
    }
    const std::string detail = root + " + " + std::string(relativePath);
    for (const std::string& segment : segments) {
        FUZZ_CHECK(!segment.empty() && segment != "." && segment != ".." &&
                       segment.find('/') == std::string::npos && segment.find('\0') == std::string::npos,
                   detail);
    }
    const std::string normal = SafePath::Normalize(relativePath);
    FUZZ_CHECK(SafePath::Normalize(normal) == normal, detail);
    // On disk, a valid path is the same path, or refused for a name over the byte limit alone.
    bool tooLong = false;
    for (const std::string& segment : segments)
        tooLong = tooLong || segment.size() > SafePath::NameMax;
    try {
        FUZZ_CHECK(SafePath::NormalizeDiskPath(relativePath) == normal && !tooLong, detail);
    } catch (const SafePath::NameTooLong&) {
        FUZZ_CHECK(tooLong, detail);
    }

    const std::string joined = SafePath::Join(root, relativePath);
    const std::string rootFull = SafePath::FullPath(root);
    const std::string full = SafePath::FullPath(joined);
    FUZZ_CHECK(full.starts_with(rootFull == "/" ? "/" : rootFull + "/") && full.size() > rootFull.size(),
               detail + " = " + full);
    // The scratch folder holds no links, so the check on disk must agree.
    FUZZ_CHECK(SafePath::IsInside(root, joined), detail + " = " + joined);
}

void CheckEntry(const std::string& destination, std::string_view name) {
    std::string path;
    try {
        path = JavaRuntime::SafeEntryPath(destination, name);
    } catch (const LauncherException&) {
        return;
    }
    FUZZ_CHECK(path == destination || path.starts_with(destination + "/"),
               destination + " + " + std::string(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    static const std::string root = fuzz::FreshDir("root");

    CheckJoin(root, text);
    CheckJoin(root + "/", text);
    CheckJoin("/", text);
    CheckEntry(root, text);
    return 0;
}
