// Addresses: a reference resolved against a base (first line: base, rest: reference), and a
// server's relative path joined under a base folder, which must stay under it.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "install/BuildPlan.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "net/Url.h"

using namespace brenmark;

namespace {

// Only a refusal by Resolve ends the check quietly; an exception of another type leaves the target
// and stops the run.
void CheckResolve(std::string_view base, std::string_view reference) {
    std::string out;
    try {
        out = Url::Resolve(base, reference);
    } catch (const std::invalid_argument&) {
        return;
    }
    const std::optional<std::string> scheme = Url::SchemeOf(out);
    FUZZ_CHECK(scheme == "http" || scheme == "https", out);
    // The result is unused: an address that Resolve returned must have a path that can be read
    // without throwing.
    Url::PathOf(out);
}

// The way build files are addressed: checked segments, each percent-encoded, under the base folder.
void CheckJoined(std::string_view base, std::string_view relativePath) {
    std::string folder;
    try {
        // Without a closing slash the last segment is replaced on resolving, so there is no folder
        // to stay under.
        if (!Url::PathOf(base).ends_with('/')) return;
        folder = Url::PathOf(Url::Resolve(base, "x"));
    } catch (const std::invalid_argument&) {
        return;
    }
    folder.pop_back();
    std::vector<std::string> segments;
    try {
        segments = SafePath::Segments(relativePath);
    } catch (const LauncherException&) {
        return;
    }
    std::string encoded;
    for (const std::string& segment : segments) {
        // Segments are encoded one at a time, so the slashes between them stay separators.
        if (!encoded.empty()) encoded += '/';
        encoded += Content::EncodeSegment(segment);
    }
    const std::string out = Url::Resolve(base, encoded);
    FUZZ_CHECK(Url::PathOf(out).starts_with(folder), std::string(base) + " + " + encoded + " = " + out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::size_t cut = text.find('\n');
    // Without a line break `cut` is npos, so the whole text is the base and the reference is
    // empty.
    const std::string_view base = text.substr(0, cut);
    const std::string_view reference =
        cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);

    CheckResolve(base, reference);
    CheckResolve("https://content.test/files/", text);
    Url::SchemeOf(text);
    try {
        Url::PathOf(text);
    } catch (const std::invalid_argument&) {
    }
    CheckJoined(base, reference);
    // The fixed base lets the whole input act as a path even when its first line is no usable
    // base.
    CheckJoined("https://content.test/files/", text);
    return 0;
}
