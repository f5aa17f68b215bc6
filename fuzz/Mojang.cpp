// Mojang's documents through the document tree: the version manifest, a version description and
// an asset index, then the vanilla plan of what they ask for, against an empty game folder.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "FuzzSupport.h"
#include "install/MojangFiles.h"
#include "model/JsonCtx.h"
#include "model/JsonTree.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "net/Url.h"

using namespace brenmark;

namespace {

constexpr std::string_view kVersion = "1.21.1";
constexpr std::string_view kAssetBase = "https://assets.test/objects/";

void CheckFile(const MojangFile& file) {
    FUZZ_CHECK(SafePath::Normalize(file.Path) == file.Path, file.Path);
    FUZZ_CHECK(MojangFiles::IsSha1(file.Sha1), file.Sha1);
    const std::optional<std::string> scheme = Url::SchemeOf(file.Url);
    FUZZ_CHECK(scheme == "https" || scheme == "http", file.Url);
}

// The tree writes what it read as JSON that reads back to the same text, in both escapings.
void CheckTree(std::string_view text) {
    const std::optional<boost::json::value> value = JsonTree::Parse(text);
    if (!value) return;
    for (const JsonTree::Escaping escaping : {JsonTree::Escaping::Default, JsonTree::Escaping::Minimal}) {
        const std::string written = JsonTree::Write(*value, escaping);
        const std::optional<boost::json::value> again = JsonTree::Parse(written);
        FUZZ_CHECK(again.has_value(), written);
        FUZZ_CHECK(JsonTree::Write(*again, escaping) == written, written);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    CheckTree(text);

    try {
        const MojangFiles::VersionRef ref = MojangFiles::FindVersion(text, kVersion);
        FUZZ_CHECK(MojangFiles::IsSha1(ref.Sha1) && Url::SchemeOf(ref.Url), ref.Url);
    } catch (const LauncherException&) {
    } catch (const JsonError&) {
    }

    std::vector<MojangFile> files;
    // Each input is judged as one platform's launcher would see it.
    static constexpr std::string_view kPlatforms[][2] = {
        {"linux", "x64"}, {"windows", "x86"}, {"osx", "arm64"}};
    const auto& platform = kPlatforms[size % 3];
    try {
        const MojangFiles::VersionContent content =
            MojangFiles::VersionFiles(text, kVersion, platform[0], platform[1]);
        files = content.Files;
        CheckFile(content.AssetIndex);
    } catch (const LauncherException&) {
    }
    try {
        for (MojangFile& file : MojangFiles::AssetFiles(text, kAssetBase)) {
            FUZZ_CHECK(file.Url.starts_with(kAssetBase), file.Url);
            files.push_back(std::move(file));
        }
    } catch (const LauncherException&) {
    }
    for (const MojangFile& file : files)
        CheckFile(file);
    if (files.empty()) return 0;

    const std::string gameDir = fuzz::FreshDir("game");
    const Plan plan = MojangFiles::MakePlan(gameDir, files, false);
    FUZZ_CHECK(plan.DownloadBytes >= 0, "negative download size");
    for (const PlanFile& file : plan.Files) {
        FUZZ_CHECK(SafePath::Join(gameDir, file.Path).starts_with(gameDir + "/"), file.Path);
    }
    return 0;
}
