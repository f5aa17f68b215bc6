// Java runtime archives (zip or gzip-compressed tar) unpacked into a folder: whatever the archive
// holds, nothing is written outside that folder and no link left in it leads out.
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "FuzzSupport.h"
#include "install/JavaRuntime.h"
#include "model/FileIo.h"
#include "model/SafePath.h"

namespace fs = std::filesystem;
using namespace brenmark;

namespace {

// Every name under `dir`, links not followed.
std::set<std::string> Tree(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        names.insert(it->path().string());
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::AsText(data, size);
    // A bait folder beside the destination, and one above it: entries such as "../x" land there.
    const std::string top = fuzz::FreshDir("java");
    const std::string destination = top + "/runtime/.unpack";
    fs::create_directories(destination);
    fs::create_directories(top + "/runtime/bait");
    const std::string archive = top + "/runtime/jre.download";
    fuzz::WriteFile(archive, bytes);
    const std::set<std::string> before = Tree(top);

    bool unpacked = true;
    try {
        if (bytes.starts_with("PK")) {
            JavaRuntime::ExtractZip(archive, destination);
        } else {
            JavaRuntime::ExtractTarGz(archive, destination);
        }
    } catch (const std::runtime_error&) {
        // A refused path, a damaged archive, or a name the file system refuses (one too long).
        unpacked = false;
    }

    for (const std::string& name : Tree(top)) {
        if (before.contains(name)) continue;
        FUZZ_CHECK(name.starts_with(destination + "/"), "written outside the destination: " + name);
    }
    FUZZ_CHECK(Tree(top + "/runtime/bait").empty(), "written into the bait folder");
    FUZZ_CHECK(FileIo::ReadAll(archive) == bytes, "the archive itself was overwritten");
    if (!unpacked) return 0;

    // An archive that unpacked leaves only links that lead inside.
    const std::string root = fs::canonical(destination).string();
    for (const std::string& name : Tree(destination)) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(name, ec))) continue;
        const fs::path target =
            fs::weakly_canonical(fs::path(name).parent_path() / fs::read_symlink(name, ec), ec);
        FUZZ_CHECK(!ec && (target.string() == root || target.string().starts_with(root + "/")),
                   name + " -> " + target.string());
    }
    return 0;
}
