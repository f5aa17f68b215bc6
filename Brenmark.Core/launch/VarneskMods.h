#pragma once
// The native client's mods: makes the game folder's "varnesk-mods" and the client's mod list
// "varnesk-mods.txt" agree with the build before every launch of the native client.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/ContentManifest.h"
#include "launch/GameRunner.h"
#include "model/Record.h"

namespace brenmark {

struct Manifest;

// A mod found in the game folder.
struct LocalMod {
    std::string Id;
    bool Content = false;  // declares the capability "registries": the server must have it too
    bool operator==(const LocalMod&) const = default;
};
BRENMARK_RECORD(LocalMod, (Id, Content))

// What one set-up did. Pairs are (file name, mod id).
struct VarneskModsResult {
    std::vector<std::string> Enabled;    // the build's mod ids, distinct, in ordinal order
    std::vector<std::string> Reenabled;  // build mods the previous list had switched off
    std::vector<std::string> Disabled;   // content mods switched off now that were on before
    std::vector<std::string> Missing;    // build mods whose package is not in the game folder
    std::vector<std::pair<std::string, std::string>>
        MovedAside;                                              // posed as a build mod, moved to ".disabled"
    std::vector<std::pair<std::string, std::string>> Conflicts;  // posed as a build mod, could not be moved
    bool operator==(const VarneskModsResult&) const = default;
};
BRENMARK_RECORD(VarneskModsResult, (Enabled, Reenabled, Disabled, Missing, MovedAside, Conflicts))

namespace VarneskMods {

inline constexpr std::string_view ModsDir = Content::ModsRoot;
inline constexpr std::string_view DisabledDir = ".disabled";
inline constexpr std::string_view StateFile = "varnesk-mods.txt";
inline constexpr std::string_view StateTmpFile = "varnesk-mods.txt.tmp";
inline constexpr std::string_view Descriptor = "varnesk-mod.toml";
inline constexpr std::size_t MaxDescriptorBytes = 65536;

// Full paths compare ordinally.
using PathComparer = std::less<>;

// The build's mods as (relative path, id) pairs in manifest order; bad or repeated entries are
// left out.
std::vector<std::pair<std::string, std::string>> FromManifest(const Manifest& manifest);

// The value of the first line of a descriptor (valid UTF-8) that reads id = "value": white space,
// line breaks included, may stand before the key and around "=", either quote opens and closes,
// and the value stays on one line. None without such a line.
std::optional<std::string_view> DescriptorId(std::string_view text);
// The text between the brackets of the first line that reads capabilities = [...], laid out like
// the id; the list may span lines.
std::optional<std::string_view> DescriptorCapabilities(std::string_view text);

// The mod in a directory or a ".qmod" package; none when it has no readable descriptor with a
// valid id.
std::optional<LocalMod> ReadMod(const std::string& path);

// Every readable mod directly in gameDir/varnesk-mods, by full path.
std::map<std::string, LocalMod, PathComparer> Scan(const std::string& gameDir);

// The id named by a line's key ("mod.<id>" before the first ':'); none for other lines.
std::optional<std::string> ModKey(std::string_view line);

// The on/off state of each id in the list's text (none: no list).
std::map<std::string, bool, std::less<>> Parse(const std::optional<std::string>& text);

// The new list: the enabled ids, the disabled ids, then the old lines that name neither.
std::string Rewrite(const std::optional<std::string>& oldText, const std::vector<std::string>& enable,
                    const std::vector<std::string>& disable);

// Moves a local mod (file or directory) into gameDir/varnesk-mods/.disabled under a free name and
// returns its new path. Throws std::system_error.
std::string MoveAside(const std::string& gameDir, const std::string& path);

// Brings the mods and the list in line with the build; writes the list only when its text changes.
VarneskModsResult Apply(const std::string& gameDir, const Manifest& manifest);

// The player's log lines about a set-up.
std::vector<LogLine> Describe(const VarneskModsResult& result);

}  // namespace VarneskMods

}  // namespace brenmark
