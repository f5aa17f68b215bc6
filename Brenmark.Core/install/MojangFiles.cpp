/*
 * Turns Mojang's JSON documents into a list of vanilla files, finds out which of them the game
 * folder lacks, and has those downloaded. EnsureAsync drives the chain: the manifest gives the
 * address and SHA-1 of the version description, the description gives the jars, libraries and
 * asset index, and the index gives the asset objects. Each document must be fetched before the
 * next can be located, and both the description and the index are checked against the SHA-1 named
 * by the document before them. MakePlan then compares the combined list with the disk, and the
 * downloader works through what is left. The parsing helpers throw JsonError for a member of the
 * wrong kind, which VersionFiles and AssetFiles turn into a message for the player.
 */
#include "install/MojangFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/json/value.hpp>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "install/BuildPlan.h"
#include "install/HashCache.h"
#include "model/Cancellation.h"
#include "model/FileIo.h"
#include "model/Hasher.h"
#include "model/JsonCtx.h"
#include "model/JsonTree.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "model/Saturating.h"
#include "model/Text.h"
#include "net/HttpClient.h"
#include "net/Url.h"

namespace brenmark::MojangFiles {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Mojang's documents have fixed kinds; another kind is a broken document.
[[noreturn]] void WrongKind(std::string_view key, std::string_view expected) {
    throw JsonError("expected " + std::string(expected) + " at \"" + std::string(key) + "\"");
}

// The member's text; none when it is missing or null.
const json::string* TextOf(const json::object& object, std::string_view key) {
    // The pointer returned below leads into the parsed document, so it is good only while that
    // document lives; callers copy the text before they return it.
    const json::value* member = object.if_contains(key);
    if (!member || member->is_null()) return nullptr;
    if (!member->is_string()) WrongKind(key, "a string");
    return &member->get_string();
}

// The member as an object; none when it is missing or null.
const json::object* ObjectOf(const json::object& object, std::string_view key) {
    const json::value* member = object.if_contains(key);
    if (!member || member->is_null()) return nullptr;
    if (!member->is_object()) WrongKind(key, "an object");
    return &member->get_object();
}

// A size: a whole number that fits in 64 bits and is not negative; none for any other number.
std::optional<std::int64_t> SizeOf(const json::value& value) {
    // A negative number gives none, and so does a number held as a double, even a whole one. Null,
    // text and other non-numbers go further down and throw. The callers treat none differently:
    // FileOf rejects the file, AssetFiles skips the entry.
    if (value.is_int64()) {
        if (value.get_int64() < 0) return std::nullopt;
        return value.get_int64();
    }
    if (value.is_uint64() || value.is_double()) return std::nullopt;
    WrongKind("size", "a number");
}

// Returns a reference into `document`, so callers keep the parsed value in a named local for as
// long as they read from it.
const json::object& RootObject(const json::value& document) {
    if (!document.is_object()) throw JsonError("expected an object at the root");
    return document.get_object();
}

// An address without a scheme, such as a relative one, fails here as well as one with another
// scheme, such as "ftp".
bool IsHttpAddress(std::string_view url) {
    const std::optional<std::string> scheme = Url::SchemeOf(url);
    return scheme && (*scheme == "https" || *scheme == "http");
}

// `version` goes into the paths and messages as it comes. EnsureAsync passes a name that Paths has
// already checked and that has been normalised, so "1.20.1" gives "versions/1.20.1/1.20.1.jar" and
// "versions/1.20.1/server.jar".
VersionContent ReadVersion(const json::object& root, const std::string& version, std::string_view osName,
                           std::string_view arch) {
    const std::string prefix = "versions/" + version + "/";
    const json::object* downloads = ObjectOf(root, "downloads");
    std::optional<MojangFile> client =
        FileOf(downloads ? downloads->if_contains("client") : nullptr, prefix + version + ".jar");
    std::optional<MojangFile> server =
        FileOf(downloads ? downloads->if_contains("server") : nullptr, prefix + "server.jar");
    // Both jars are required: an absent one ends here, while one that is present but malformed has
    // already thrown inside FileOf.
    if (!client || !server) {
        throw LauncherException("В описании Minecraft " + version + " нет клиента или сервера");
    }

    VersionContent content;
    content.Files.push_back(std::move(*client));
    content.Files.push_back(std::move(*server));

    // Libraries come only through their artifact; natives-only entries have none and are skipped.
    if (const json::value* libraries = root.if_contains("libraries"); libraries && libraries->is_array()) {
        for (const json::value& library : libraries->get_array()) {
            // An entry that lacks a level on the way to its artifact is passed over, not treated
            // as an error. Once there is an artifact with a path, though, a bad address, hash or
            // size in it makes FileOf throw and fails the whole version.
            if (!library.is_object() || !Allowed(library, osName, arch)) continue;
            const json::value* libDownloads = library.get_object().if_contains("downloads");
            if (!libDownloads || !libDownloads->is_object()) continue;
            const json::value* artifact = libDownloads->get_object().if_contains("artifact");
            if (!artifact || !artifact->is_object()) continue;
            const json::value* path = artifact->get_object().if_contains("path");
            if (!path || !path->is_string() || path->get_string().empty()) continue;
            if (auto file = FileOf(artifact, "libraries/" + std::string(path->get_string()))) {
                content.Files.push_back(std::move(*file));
            }
        }
    }

    const std::string noIndex = "В описании Minecraft " + version + " нет индекса ресурсов";
    const json::value* assetIndex = root.if_contains("assetIndex");
    if (!assetIndex || !assetIndex->is_object()) throw LauncherException(noIndex);
    const json::value* id = assetIndex->get_object().if_contains("id");
    if (!id || !id->is_string()) throw LauncherException(noIndex);
    const std::string indexId(id->get_string());
    // The id comes from the document and becomes a file name, so it must be a single segment
    // before it is joined: "5" gives "assets/indexes/5.json", while "a/b" is refused.
    CheckName(indexId, "версия ресурсов");
    std::optional<MojangFile> index = FileOf(assetIndex, "assets/indexes/" + indexId + ".json");
    if (!index) throw LauncherException(noIndex);
    content.AssetIndex = std::move(*index);
    return content;
}

}  // namespace

// The value that Allowed compares with the "name" in a rule's "os" object.
std::string_view OsName() {
    return "linux";
}

// Case is accepted both ways here; the code that stores a hash lowers it afterwards, so that
// stored hashes have one form.
bool IsSha1(std::string_view text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// LongestSuffix is 9 bytes, so a segment may have at most SafePath::NameMax minus 9 bytes. The
// length is counted in bytes, not in characters.
void CheckName(std::string_view value, std::string_view noun) {
    const std::vector<std::string> segments = SafePath::Segments(value);
    if (segments.size() != 1) {
        throw LauncherException("Некорректная " + std::string(noun) + " Minecraft: " + std::string(value));
    }
    // Refused before anything is fetched, rather than when its longest name is written.
    if (segments[0].size() + LongestSuffix.size() > SafePath::NameMax) throw SafePath::NameTooLong(value);
}

// Only `name` is lowered; `arch` must already be in the launcher's own spelling. "AMD64" therefore
// matches "x64", and an unknown name matches nothing, so that a rule carrying it does not apply.
bool ArchMatches(std::string_view name, std::string_view arch) {
    const std::string lower = Text::ToLowerAscii(name);
    if (lower == "x86") return arch == "x86";
    if (lower == "x86_64" || lower == "amd64" || lower == "x64") return arch == "x64";
    if (lower == "arm64" || lower == "aarch64") return arch == "arm64";
    return false;
}

// A library without a "rules" array is allowed everywhere, but an empty array allows it nowhere.
// Example: an "allow" without "os" followed by a "disallow" for "osx" gives true on "linux",
// because the second rule is skipped, and false on "osx", because the second rule overwrites the
// first.
bool Allowed(const json::value& library, std::string_view osName, std::string_view arch) {
    if (!library.is_object()) return true;
    const json::value* rules = library.get_object().if_contains("rules");
    if (!rules || !rules->is_array()) return true;
    // The last rule that applies to this system decides; none deciding means not allowed.
    bool allowed = false;
    for (const json::value& element : rules->get_array()) {
        if (!element.is_object()) continue;
        const json::object& rule = element.get_object();
        // Rules tied to features are left out of the decision altogether, whatever their action.
        if (rule.contains("features")) continue;
        // Each condition counts only when present: a rule without "os" applies to every system,
        // and one with only "arch" applies to every system name.
        if (const json::object* os = ObjectOf(rule, "os")) {
            const json::string* name = TextOf(*os, "name");
            if (name && *name != osName) continue;
            const json::string* ruleArch = TextOf(*os, "arch");
            if (ruleArch && !ArchMatches(*ruleArch, arch)) continue;
        }
        const json::string* action = TextOf(rule, "action");
        // Any action other than "allow", or a missing one, forbids. The loop goes on because a
        // later rule may still change the result.
        allowed = action && *action == "allow";
    }
    return allowed;
}

std::optional<MojangFile> FileOf(const json::value* element, std::string_view relativePath) {
    if (!element || !element->is_object()) return std::nullopt;
    const json::object& object = element->get_object();
    const json::value* size = object.if_contains("size");
    // Presence is tested apart from the values because the outcomes differ: a missing key gives
    // none, which callers may skip, while a key holding null passes this test and is rejected as a
    // bad file below.
    if (!object.contains("url") || !object.contains("sha1") || !size) return std::nullopt;
    const json::string* url = TextOf(object, "url");
    const json::string* sha1 = TextOf(object, "sha1");
    const std::optional<std::int64_t> bytes = SizeOf(*size);
    if (!sha1 || !IsSha1(*sha1) || !url || !IsHttpAddress(*url) || !bytes) {
        throw LauncherException("Некорректный файл в описании версии: " + std::string(relativePath));
    }
    // The hash is lowered so that the same file described in another case gives an equal
    // MojangFile.
    return MojangFile{SafePath::NormalizeDiskPath(relativePath), *bytes, Text::ToLowerAscii(*sha1),
                      std::string(*url)};
}

// Works out names only and touches no disk. For the folder "/g" and version "1.20.1" the
// description is "/g/versions/1.20.1/1.20.1.json".
MojangPaths Paths(const std::string& gameDir, const std::string& version) {
    CheckName(version, "версия");
    // The one segment, so that a leading "/" cannot make the joined path absolute.
    const std::string name = SafePath::Normalize(version);
    const fs::path root(gameDir);
    const fs::path folder = root / "versions" / name;
    return MojangPaths{(folder / (name + ".json")).string(), (folder / (name + ".jar")).string(),
                       (folder / "server.jar").string(), (root / "libraries").string(),
                       (root / "assets").string()};
}

// An entry with the right id but an unusable address or hash does not end the search, so a later
// entry with the same id can still be taken. A manifest without a "versions" array ends in the
// same error as an unknown version.
VersionRef FindVersion(std::string_view manifest, std::string_view version) {
    const json::value document = JsonTree::Read(manifest);
    const json::value* versions = RootObject(document).if_contains("versions");
    if (versions && versions->is_array()) {
        for (const json::value& element : versions->get_array()) {
            if (!element.is_object()) continue;
            const json::object& entry = element.get_object();
            const json::string* id = TextOf(entry, "id");
            if (!id || *id != version) continue;
            const json::string* url = TextOf(entry, "url");
            const json::string* sha1 = TextOf(entry, "sha1");
            if (url && Url::SchemeOf(*url) && sha1 && IsSha1(*sha1)) {
                return VersionRef{std::string(*url), Text::ToLowerAscii(*sha1)};
            }
        }
    }
    throw LauncherException("Mojang не знает версию Minecraft " + std::string(version));
}

VersionContent VersionFiles(std::string_view description, std::string_view version, std::string_view osName,
                            std::string_view arch) {
    try {
        const json::value document = JsonTree::Read(description);
        // The document lives only inside this block; the result holds its own copies of every
        // string, so nothing points into it afterwards.
        return ReadVersion(RootObject(document), std::string(version), osName, arch);
    } catch (const JsonError& e) {
        throw LauncherException("Описание версии Minecraft повреждено: " + std::string(e.what()));
    }
}

std::vector<MojangFile> AssetFiles(std::string_view index, std::string_view assetBase) {
    std::vector<MojangFile> files;
    try {
        const json::value document = JsonTree::Read(index);
        const json::object* objects = ObjectOf(RootObject(document), "objects");
        // An index without "objects" means no assets, not an error.
        if (!objects) return files;
        files.reserve(objects->size());
        for (const json::key_value_pair& member : *objects) {
            if (!member.value().is_object()) continue;
            const json::object& object = member.value().get_object();
            const json::value* size = object.if_contains("size");
            if (!object.contains("hash") || !size) continue;
            const std::optional<std::int64_t> bytes = SizeOf(*size);
            // An entry with an unusable size is dropped, unlike in FileOf; a bad hash fails the
            // whole index, since both path and address are made from it.
            if (!bytes) continue;
            const json::string* hash = TextOf(object, "hash");
            if (!hash || !IsSha1(*hash)) {
                throw LauncherException("Некорректный хэш ресурса " + std::string(member.key()));
            }
            std::string h = Text::ToLowerAscii(*hash);
            // Objects lie in folders named by the first two digits of their hash: "ab12…" becomes
            // "ab/ab12…". The same relative path serves the disk and the address. It must be built
            // before `h` is moved into the result.
            std::string relative = h.substr(0, 2) + "/" + h;
            std::string url = Url::Resolve(assetBase, relative);
            files.push_back(MojangFile{"assets/objects/" + relative, *bytes, std::move(h), std::move(url)});
        }
    } catch (const JsonError& e) {
        throw LauncherException("Индекс ресурсов Minecraft повреждён: " + std::string(e.what()));
    }
    return files;
}

Plan MakePlan(const std::string& gameDir, const std::vector<MojangFile>& files, bool force) {
    Plan plan;
    HashCache cache = Content::LoadCache(gameDir, Content::MojangStateFile);
    bool changed = false;
    // The views point into the paths of `files`, which stays unchanged for the whole call, so no
    // path is copied.
    std::unordered_set<std::string_view> seen;
    seen.reserve(files.size());
    const FileIo::Folder folder(gameDir);
    // Measures the folder prefix with its separator by joining a one-letter name: if "/g" and "x"
    // give "/g/x", the length is 3, and cutting 3 characters from "/g/libraries/a.jar" leaves
    // "libraries/a.jar". This holds whether or not `gameDir` ends in a slash.
    const std::size_t folderLength = SafePath::Join(gameDir, "x").size() - 1;
    for (const MojangFile& file : files) {
        if (!seen.insert(file.Path).second) continue;  // assets share objects by hash
        const std::string full = SafePath::Join(gameDir, file.Path);
        // Only a normalised path is looked up inside the folder.
        const bool normal = std::string_view(full).substr(folderLength) == file.Path;
        // Verify may update the cache and reports that through `changed`, which decides below
        // whether the state is written back.
        if (Content::Verify(file.Path, full, file.Size, file.Sha1, cache, force, &changed,
                            normal ? folder.Fd() : AT_FDCWD)) {
            ++plan.UpToDate;
            continue;
        }
        // Sizes come from the documents, and a plain signed sum could overflow, which is undefined
        // behaviour in C++; this one stops at the limit instead.
        plan.DownloadBytes = SaturatingAdd(plan.DownloadBytes, file.Size);
        plan.Files.push_back(PlanFile{file.Path, file.Size, std::string(), file.Sha1, false, file.Url});
    }
    // Largest first, and equal sizes keep their incoming order: sizes 5, 9, 5 become 9, the first
    // 5, the second 5. The same input thus gives the same plan order.
    std::stable_sort(plan.Files.begin(), plan.Files.end(),
                     [](const PlanFile& a, const PlanFile& b) { return a.Size > b.Size; });
    try {
        // Nothing was hashed: the file already says all this.
        if (changed) Content::SaveCache(gameDir, cache, Content::MojangStateFile);
    } catch (const std::system_error&) {
        // The next planning simply hashes again.
    }
    return plan;
}

std::string GetBytesAsync(HttpClient& http, const std::string& url, std::stop_token token) {
    HttpRequest request;
    request.Url = url;
    request.Streamed = true;
    std::string body;
    const auto tooLarge = [] { return LauncherException("Слишком большой ответ Mojang"); };
    http.Send(
        request, std::move(token),
        [&](const HttpResponseHead& head) {
            // The status is judged before any of the body is stored, so an error page is never
            // returned as a document.
            if (!head.IsSuccess()) {
                throw LauncherException("Mojang ответил " + std::to_string(head.Status) + ": " +
                                        Url::PathOf(url));
            }
            if (const auto length = head.ContentLength()) {
                // Checked before reserving, so that a huge announced length cannot cause a huge
                // allocation.
                if (*length > MaxResponseBytes) throw tooLarge();
                body.reserve(static_cast<std::size_t>(*length));
            }
        },
        [&](std::string_view chunk) {
            body.append(chunk);
            // The bytes received are counted too, because the length may not be announced. Exactly
            // 64 MiB still passes; the first byte beyond it fails.
            if (static_cast<std::int64_t>(body.size()) > MaxResponseBytes) throw tooLarge();
        });
    return body;
}

std::string FetchVerifiedAsync(HttpClient& http, const std::string& gameDir, const MojangFile& file,
                               std::stop_token token) {
    const std::string target = SafePath::Join(gameDir, file.Path);
    if (FileIo::IsFile(target)) {
        std::optional<std::string> installed;
        try {
            installed = FileIo::ReadAll(target, MaxResponseBytes);
        } catch (const std::system_error& e) {
            // Something that is no regular file, or larger than any download, is replaced below.
            if (e.code() != std::errc::invalid_argument && e.code() != std::errc::file_too_large) throw;
        }
        // A copy that does not match is not an error; it falls through to the download and is
        // replaced.
        if (installed && Text::EqualsIgnoreAsciiCase(Hasher::Of(Hasher::Kind::Sha1, *installed), file.Sha1)) {
            // The move is needed: returning the content of an optional would otherwise copy the
            // whole document.
            return std::move(*installed);
        }
    }

    std::string bytes = GetBytesAsync(http, file.Url, token);
    // Compared before anything is written, so a bad download leaves the installed copy as it was.
    if (!Text::EqualsIgnoreAsciiCase(Hasher::Of(Hasher::Kind::Sha1, bytes), file.Sha1)) {
        throw LauncherException(file.Path + ": контрольная сумма не совпала");
    }
    // Comes before the folders are created, so that a path leading outside the game folder leaves
    // no folders there either.
    if (!SafePath::IsInside(gameDir, target)) {
        throw LauncherException("Путь выходит за пределы папки игры: " + file.Path);
    }
    fs::create_directories(fs::path(target).parent_path());
    // The last point at which cancelling prevents the write; the folders just created stay.
    ThrowIfCancellationRequested(token);
    FileIo::WriteAtomic(target, bytes, target + ".tmp");
    return bytes;
}

MojangPaths EnsureAsync(HttpClient& http, const std::string& gameDir, const std::string& version,
                        const Content::ProgressCallback& progress, std::stop_token token,
                        std::string_view manifestUrl, std::string_view assetBase) {
    // Refused before the first request, so a missing callback costs no network traffic and changes
    // no files.
    if (!progress) throw std::invalid_argument("progress: a callback is required");
    const MojangPaths paths = Paths(gameDir, version);
    const std::string name = SafePath::Normalize(version);

    // The manifest is fetched anew on each call and kept only in memory; no hash is known for it
    // in advance.
    const VersionRef ref = FindVersion(GetBytesAsync(http, std::string(manifestUrl), token), version);
    // The manifest entry gives no size, hence 0; FetchVerifiedAsync goes by the hash alone and
    // does not look at the size.
    const MojangFile descriptionFile{"versions/" + name + "/" + name + ".json", 0, ref.Sha1, ref.Url};
    VersionContent content = VersionFiles(FetchVerifiedAsync(http, gameDir, descriptionFile, token), name,
                                          OsName(), Content::LocalArchitecture());
    std::vector<MojangFile> assets =
        AssetFiles(FetchVerifiedAsync(http, gameDir, content.AssetIndex, token), assetBase);
    // The description and the index are not in this list, because FetchVerifiedAsync has already
    // installed them. Libraries and assets that repeat a path are still in it; MakePlan drops the
    // repeats.
    content.Files.insert(content.Files.end(), std::make_move_iterator(assets.begin()),
                         std::make_move_iterator(assets.end()));

    ThrowIfCancellationRequested(token);
    const Plan plan = MakePlan(gameDir, content.Files, false);
    // Uses the same state file as MakePlan. The paths are returned only if this ends without an
    // exception.
    Content::RunPlanAsync(http, std::nullopt, gameDir, plan, progress, token, Content::MojangStateFile,
                          Workers);
    return paths;
}

}  // namespace brenmark::MojangFiles
