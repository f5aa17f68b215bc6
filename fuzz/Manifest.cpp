// The build manifest as the content server sends it: fed to the streamed reader in pieces of
// varying size, with an announced length that may lie, then planned against an empty game folder.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "community/Portal.h"
#include "install/BuildPlan.h"
#include "install/ContentManifest.h"
#include "launch/Varnesk.h"
#include "launch/VarneskMods.h"
#include "model/JsonCtx.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "net/Url.h"

using namespace brenmark;
using brenmark::fuzz::AsText;

namespace {

// A small generator seeded by the input, so that each input is cut the same way every time.
struct Cuts {
    std::uint64_t state;
    std::uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

std::uint64_t Seed(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h | 1;
}

std::optional<Manifest> ReadWhole(std::string_view text, bool& failed) {
    try {
        return JsonCtx::Read<Manifest>(text);
    } catch (const JsonError&) {
        failed = true;
        return std::nullopt;
    }
}

std::optional<Manifest> ReadInPieces(std::string_view text, Cuts& cuts, bool& failed) {
    try {
        JsonCtx::StreamReader<Manifest> reader;
        // The announced length comes from the server and need not match what arrives.
        switch (cuts.Next() % 4) {
            case 0:
                break;
            case 1:
                reader.ExpectSize(text.size());
                break;
            case 2:
                reader.ExpectSize(cuts.Next() % (text.size() * 4 + 1));
                break;
            default:
                reader.ExpectSize(Content::MaxManifestBytes);
                break;
        }
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t piece = std::min<std::size_t>(text.size() - at, 1 + cuts.Next() % 64);
            reader.Feed(text.substr(at, piece));
            at += piece;
        }
        return reader.Finish();
    } catch (const JsonError&) {
        failed = true;
        return std::nullopt;
    }
}

void CheckPlan(const Manifest& manifest, Engine engine) {
    const std::string gameDir = fuzz::FreshDir("game");
    const Plan plan = Content::MakePlan(gameDir, manifest, false, engine, std::string("linux-x64"));
    FUZZ_CHECK(plan.DownloadBytes >= 0, "negative download size");
    for (const PlanFile& file : plan.Files) {
        FUZZ_CHECK(SafePath::Normalize(file.Path) == file.Path, file.Path);
        const std::string full = SafePath::Join(gameDir, file.Path);
        FUZZ_CHECK(full.starts_with(gameDir + "/"), full);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    Cuts cuts{Seed(text)};

    bool wholeFailed = false;
    bool piecesFailed = false;
    const std::optional<Manifest> whole = ReadWhole(text, wholeFailed);
    const std::optional<Manifest> pieces = ReadInPieces(text, cuts, piecesFailed);
    // Where the document is cut must not change what it means.
    FUZZ_CHECK(wholeFailed == piecesFailed, text);
    FUZZ_CHECK(whole == pieces, text);
    if (!whole) return 0;

    // What the launcher writes of a manifest reads back the same.
    const std::string written = JsonCtx::Write(*whole);
    bool rereadFailed = false;
    FUZZ_CHECK(ReadWhole(written, rereadFailed) == whole, written);

    const ManifestStats stats = Portal::Stats(*whole);
    FUZZ_CHECK(stats.Bytes >= 0 && stats.Files >= 0 && stats.Mods >= 0, text);
    Varnesk::Available(*whole, std::string("linux-x64"));
    for (const auto& [path, id] : VarneskMods::FromManifest(*whole)) {
        FUZZ_CHECK(SafePath::Normalize(path) == path, path);
    }
    for (const RemoteFile& file : whole->Files) {
        std::string urlPath;
        try {
            urlPath = Content::UrlPathOf(file);
        } catch (const LauncherException&) {
            continue;
        }
        // Every file's address stays under the build-files address.
        const std::string base = "https://content.test/files/";
        const std::string url = Url::Resolve(base, urlPath);
        FUZZ_CHECK(url.starts_with(base) && Url::PathOf(url).starts_with("/files/"), url);
    }
    CheckPlan(*whole, Engine::Varnesk);
    CheckPlan(*whole, Engine::Java);
    return 0;
}
