/*
 * Stands in for the servers and programs the launcher talks to. CommunityServer answers the API
 * from state that tests change under one lock, and puts nginx, which is given the API's address,
 * in front of it. MojangStandIn answers from a map of paths to bodies whose hashes are computed as
 * they are added. StandInProgram writes a shell script that leaves files behind for each run, and
 * its accessors read those files back. Gates let a test hold a request halfway and look at the
 * state meanwhile.
 */
#include "Community.h"

#include <boost/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

#include "Digest.h"
#include "Programs.h"
#include "model/JsonCtx.h"

namespace brenmark::test {

namespace json = boost::json;
using namespace std::chrono_literals;

void HandlerGate::Close() {
    std::lock_guard guard(lock_);
    closed_ = true;
}

void HandlerGate::Open() {
    {
        std::lock_guard guard(lock_);
        closed_ = false;
    }
    changed_.notify_all();
}

// The arrival is counted and announced before the wait, so WaitForArrivals can see a handler that
// is still held at the closed gate.
void HandlerGate::Pass() {
    std::unique_lock guard(lock_);
    ++arrivals_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !closed_; });
}

// Arrivals are never reset, so the count covers the gate's whole life, including passes while it
// was open. Gives false after 30 seconds.
bool HandlerGate::WaitForArrivals(int count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 30s, [&] { return arrivals_ >= count; });
}

CommunityServer::CommunityServer() {
    api_.Routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    api_.Routes().Post(".*",
                       [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    // The API has to be running before nginx is made, because nginx is given its URL.
    api_.Start();
    std::filesystem::create_directories(served_ / "files");
    nginx_ = std::make_unique<NginxServer>(served_.Path(), true, api_.Url(""));
}

CommunityServer::~CommunityServer() {
    // Let waiting handlers finish before the servers stop.
    manifestGate_.Open();
    crashGate_.Open();
    nginx_.reset();
    api_.Stop();
}

void CommunityServer::Serve(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    if (path == "/api/launcher/manifest") {
        // The gate comes before the lock. A handler held here with the lock taken would block
        // SetManifest and the other setters. It also means that a held request is counted, and its
        // answer chosen, only after the gate opens.
        manifestGate_.Pass();
        std::lock_guard guard(lock_);
        ++manifestRequests_;
        if (manifestFailure_) {
            res.status = manifestFailure_;
            res.set_content(R"({"error":"failure"})", "application/json");
        } else {
            res.set_content(manifest_, "application/json");
        }
        return;
    }
    if (path == "/api/launcher/news") {
        std::lock_guard guard(lock_);
        res.set_content(news_, "application/json");
        return;
    }
    if (path == "/api/launcher/version") {
        std::lock_guard guard(lock_);
        res.set_content(version_, "application/json");
        return;
    }
    if (path == "/api/launcher/crash-reports" && req.method == "POST") {
        // Unlike the manifest, the upload is recorded and its reply chosen before the gate, so a
        // test can read CrashUploads while the launcher still waits for its answer.
        Reply reply;
        {
            std::lock_guard guard(lock_);
            crashUploads_.push_back({path, req.body,
                                     req.has_header("Authorization")
                                         ? std::optional(req.get_header_value("Authorization"))
                                         : std::nullopt});
            // Scripted replies are used up in order, one per upload. After that each upload is
            // accepted with its running number: the third one received gets id 3.
            if (!crashScript_.empty()) {
                reply = crashScript_.front();
                crashScript_.pop_front();
            } else {
                reply = {201, R"({"id":)" + std::to_string(crashUploads_.size()) + "}"};
            }
        }
        crashGate_.Pass();
        res.status = reply.Status;
        res.set_content(reply.Body, "application/json");
        return;
    }
    if (path == "/api/launcher/auth/register" && req.method == "POST") {
        // Registration lives on the content server; the account stand-in keeps the accounts.
        httplib::Client accounts(accounts_.ApiBase().substr(0, accounts_.ApiBase().size() - 1));
        const auto reply = accounts.Post(path, req.body, req.get_header_value("Content-Type"));
        if (!reply) {
            res.status = 502;
            return;
        }
        res.status = reply->status;
        res.set_content(reply->body, reply->get_header_value("Content-Type"));
        return;
    }
    res.status = 404;
}

// Replaces the whole manifest, so files added with AddFile have to be added after this call.
Manifest CommunityServer::PublishBuild(const std::vector<GeneratedBuild::Entry>& entries,
                                       std::uint64_t seed) {
    Manifest manifest = GeneratedBuild::Write(served_.Path(), entries, seed);
    manifest.MinecraftVersion = "1.21.4";
    manifest.LoaderName = "neoforge";
    manifest.LoaderVersion = "21.4.1";
    SetManifest(manifest);
    return manifest;
}

Manifest CommunityServer::AddFile(const std::string& contentRoot, const std::string& targetPath,
                                  const std::string& content, bool exec, std::optional<std::string> os) {
    // The content is on disk before the manifest names it, so a client that reads the new manifest
    // can already fetch the file.
    WriteFile(served_ / "files" / contentRoot / targetPath, content);
    RemoteFile file;
    file.ContentRoot = contentRoot;
    file.SourceRelativePath = targetPath;
    file.TargetRelativePath = targetPath;
    file.Size = static_cast<std::int64_t>(content.size());
    file.Sha256 = Sha256Hex(content);
    file.Os = std::move(os);
    file.Exec = exec;
    // Reading the manifest and setting it again lock separately, so calls that change the manifest
    // belong on one thread.
    Manifest manifest = Published();
    manifest.Files.push_back(std::move(file));
    SetManifest(manifest);
    return manifest;
}

void CommunityServer::SetManifest(const Manifest& manifest) {
    // The text is made outside the lock, then both forms are replaced together, so Published
    // matches the body being served.
    std::string body = JsonCtx::Write(manifest);
    std::lock_guard guard(lock_);
    published_ = manifest;
    manifest_ = std::move(body);
}

Manifest CommunityServer::Published() const {
    std::lock_guard guard(lock_);
    return published_;
}

void CommunityServer::FailManifest(int status) {
    std::lock_guard guard(lock_);
    manifestFailure_ = status;
}

std::string CommunityServer::FilesLog() const {
    std::istringstream all(nginx_->AccessLog());
    std::string out;
    for (std::string line; std::getline(all, line);) {
        // The leading space ties the match to the start of a request path, so a longer path that
        // merely contains this folder is left out.
        if (line.find(" /files/") != std::string::npos) out += line + "\n";
    }
    return out;
}

int CommunityServer::ManifestRequests() const {
    std::lock_guard guard(lock_);
    return manifestRequests_;
}

void CommunityServer::SetNews(std::string body) {
    std::lock_guard guard(lock_);
    news_ = std::move(body);
}

void CommunityServer::SetVersion(std::string body) {
    std::lock_guard guard(lock_);
    version_ = std::move(body);
}

void CommunityServer::ScriptCrashReplies(std::vector<Reply> replies) {
    std::lock_guard guard(lock_);
    // New replies queue behind those not yet used.
    crashScript_.insert(crashScript_.end(), replies.begin(), replies.end());
}

std::vector<CommunityServer::Received> CommunityServer::CrashUploads() const {
    std::lock_guard guard(lock_);
    return crashUploads_;
}

namespace {

json::object FileObject(const std::string& url, std::string_view data) {
    return json::object{{"sha1", Sha1Hex(data)}, {"size", data.size()}, {"url", url}};
}

}  // namespace

// The documents are built from the leaves up, because each one holds the SHA-1 and URL of what it
// points to: jars and asset index first, then the version description, then the version list. The
// server starts before them, since Put returns URLs on it.
MojangStandIn::MojangStandIn(std::string version) {
    server_.Routes().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = "/" + std::string(req.matches[1]);
        // Waiting before the lock is taken keeps the other files available while the client jar is
        // held back.
        if (path == clientJarPath_) clientJarGate_.Pass();
        std::lock_guard guard(lock_);
        ++requests_;
        const auto it = files_.find(path);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second, "application/octet-stream");
    });
    server_.Start();

    json::object downloads;
    for (const char* kind : {"client", "server"}) {
        const std::string data = std::string(kind) + " jar of " + version;
        const std::string path = "/v1/objects/" + Sha1Hex(data) + "/" + kind + ".jar";
        downloads[kind] = FileObject(Put(path, data), data);
        if (std::string_view(kind) == "client") clientJarPath_ = path;
    }
    const std::string asset = "an asset of " + version;
    const std::string hash = Sha1Hex(asset);
    // Assets lie in a folder named after the first two digits of their hash: ab12... is found
    // under ab/ab12...
    Put("/resources/" + hash.substr(0, 2) + "/" + hash, asset);
    const std::string index = json::serialize(
        json::object{{"objects", {{"minecraft/lang/en_us.json", {{"hash", hash}, {"size", asset.size()}}}}}});
    json::object assetIndex = FileObject(Put("/v1/packages/" + Sha1Hex(index) + "/19.json", index), index);
    assetIndex["id"] = "19";
    const std::string description = json::serialize(json::object{{"assetIndex", std::move(assetIndex)},
                                                                 {"downloads", std::move(downloads)},
                                                                 {"id", version},
                                                                 {"libraries", json::array{}}});
    const std::string descriptionUrl =
        Put("/v1/packages/" + Sha1Hex(description) + "/" + version + ".json", description);
    Put("/mc/game/version_manifest_v2.json",
        json::serialize(
            json::object{{"versions", json::array{json::object{{"id", version},
                                                               {"type", "release"},
                                                               {"url", descriptionUrl},
                                                               {"sha1", Sha1Hex(description)}}}}}));
}

std::string MojangStandIn::Put(const std::string& path, std::string data) {
    std::lock_guard guard(lock_);
    files_[path] = std::move(data);
    return server_.Url(path);
}

int MojangStandIn::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

StandInProgram::StandInProgram(std::filesystem::path path, bool readsInput) : path_(std::move(path)) {
    const std::string rec = records_.Str() + "/run";
    // A run takes the first number without an .args file, so runs are expected one after another.
    // That file is moved into place last, which means that once it exists the environment and
    // input are complete. Printing and hanging come after it, so a hanging run is already counted.
    // exec puts sleep in the shell's place, so ending the process leaves no child behind.
    WriteScript(path_, "rec='" + rec +
                           "'\n"
                           "n=1\n"
                           "while [ -e \"$rec.$n.args\" ]; do n=$((n+1)); done\n"
                           "env > \"$rec.$n.env\"\n" +
                           (readsInput ? "cat > \"$rec.$n.stdin\"\n" : "") +
                           "printf '%s\\n' \"$@\" > \"$rec.$n.part\"\n"
                           "mv \"$rec.$n.part\" \"$rec.$n.args\"\n"
                           "[ -f \"$rec.print\" ] && cat \"$rec.print\"\n"
                           "[ -f \"$rec.hang\" ] && exec sleep 600\n"
                           "code=0\n"
                           "[ -f \"$rec.exit\" ] && code=$(cat \"$rec.exit\")\n"
                           "[ -f \"$rec.exit$1\" ] && code=$(cat \"$rec.exit$1\")\n"
                           "exit $code\n");
}

// With an empty first argument the code applies to every run; otherwise only to runs that start
// with that argument, where it wins over the general one. After ExitWith(3, "") and ExitWith(1,
// "install"), an install run ends with 1 and others with 3.
void StandInProgram::ExitWith(int code, const std::string& firstArgument) {
    WriteFile(records_.Str() + "/run.exit" + firstArgument, std::to_string(code));
}

void StandInProgram::Print(const std::string& text) {
    WriteFile(records_.Str() + "/run.print", text);
}

void StandInProgram::Hang() {
    // Only the file's existence counts. It stays, so each later run hangs too.
    WriteFile(records_.Str() + "/run.hang", "");
}

int StandInProgram::Runs() const {
    int n = 0;
    while (std::filesystem::exists(records_.Str() + "/run." + std::to_string(n + 1) + ".args"))
        ++n;
    return n;
}

bool StandInProgram::WaitForRuns(int count) const {
    return WaitUntil([&] { return Runs() >= count; }, 30s);
}

// Arguments are stored one per line, so one that contains a line break comes back as two. A run
// without arguments gives a single empty string, because printf still writes one line.
std::vector<std::string> StandInProgram::Arguments(int n) const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(records_.Str() + "/run." + std::to_string(n) + ".args"));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// There is input to read only when the program was made with readsInput.
std::string StandInProgram::Input(int n) const {
    return ReadFile(records_.Str() + "/run." + std::to_string(n) + ".stdin");
}

std::map<std::string, std::string> StandInProgram::Environment(int n) const {
    std::map<std::string, std::string> out;
    std::istringstream in(ReadFile(records_.Str() + "/run." + std::to_string(n) + ".env"));
    for (std::string line; std::getline(in, line);) {
        // Splits at the first equals sign, so A=b=c gives the value b=c. Lines without one, such
        // as the rest of a multi-line value, are skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

}  // namespace brenmark::test
