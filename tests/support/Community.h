#pragma once
// A stand-in of the whole community on 127.0.0.1, for tests that drive the launcher end to end:
// the content server (build manifest, build files served by nginx with Range support, news,
// launcher version, crash-report intake, registration) and the account server; Mojang's version
// services; and the programs a build ships (java, varnesk-prepare, varnesk-client) as scripts that
// record how they were started.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "GeneratedBuild.h"
#include "NginxServer.h"
#include "TempDir.h"
#include "TestServer.h"
#include "YggdrasilServer.h"
#include "install/ContentManifest.h"

namespace brenmark::test {

// Makes a server handler wait until the test lets it go.
class HandlerGate {
  public:
    void Close();
    void Open();
    // Called by the handler: counts the arrival, then waits while the gate is closed.
    void Pass();
    // Waits until `count` handlers have arrived in total.
    bool WaitForArrivals(int count);

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool closed_ = false;
    int arrivals_ = 0;
};

class CommunityServer {
  public:
    struct Received {
        std::string Path;
        std::string Body;
        std::optional<std::string> Authorization;
    };
    struct Reply {
        int Status = 200;
        std::string Body;
    };

    CommunityServer();
    ~CommunityServer();
    CommunityServer(const CommunityServer&) = delete;
    CommunityServer& operator=(const CommunityServer&) = delete;

    // The content server's root (through nginx), ending in "/".
    std::string ContentBase() const { return nginx_->Url("/"); }
    // The authentication server's root, ending in "/".
    std::string AuthBase() const { return accounts_.AuthBase(); }
    YggdrasilServer& Accounts() { return accounts_; }

    // The build files' requests so far, one line each: "<status> <Range header or -> <path>".
    std::string FilesLog() const;

    // Writes the build's files where nginx serves them and publishes their manifest.
    Manifest PublishBuild(const std::vector<GeneratedBuild::Entry>& entries, std::uint64_t seed = 1);
    // Adds one file with this content to the published build (under its content root).
    Manifest AddFile(const std::string& contentRoot, const std::string& targetPath,
                     const std::string& content, bool exec = false,
                     std::optional<std::string> os = std::nullopt);
    void SetManifest(const Manifest& manifest);
    Manifest Published() const;
    // From now on the manifest endpoint answers with this status (0: the manifest again).
    void FailManifest(int status);
    int ManifestRequests() const;
    HandlerGate& ManifestGate() { return manifestGate_; }

    void SetNews(std::string json);
    void SetVersion(std::string json);

    // The crash intake answers from this script, then with 201 and a fresh id.
    void ScriptCrashReplies(std::vector<Reply> replies);
    HandlerGate& CrashGate() { return crashGate_; }
    std::vector<Received> CrashUploads() const;

    const std::filesystem::path& ServedRoot() const { return served_.Path(); }

  private:
    void Serve(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex lock_;
    Manifest published_;
    std::string manifest_ = "{}";
    int manifestFailure_ = 0;
    int manifestRequests_ = 0;
    std::string news_ = "[]";
    std::string version_ = "null";
    std::deque<Reply> crashScript_;
    std::vector<Received> crashUploads_;
    HandlerGate manifestGate_;
    HandlerGate crashGate_;
    TempDir served_;
    YggdrasilServer accounts_;
    TestServer api_;
    std::unique_ptr<NginxServer> nginx_;
};

// Mojang's version services for one version: the version manifest, the description, the asset
// index and the files they list.
class MojangStandIn {
  public:
    explicit MojangStandIn(std::string version);

    std::string ManifestUrl() const { return server_.Url("/mc/game/version_manifest_v2.json"); }
    std::string AssetBase() const { return server_.Url("/resources/"); }
    // Holds the client jar's download.
    HandlerGate& ClientJarGate() { return clientJarGate_; }
    int Requests() const;

  private:
    std::string Put(const std::string& path, std::string data);

    mutable std::mutex lock_;
    std::map<std::string, std::string> files_;
    int requests_ = 0;
    HandlerGate clientJarGate_;
    std::string clientJarPath_;
    TestServer server_;
};

// A program of the build, replaced by a script that records each run (arguments one per line,
// the environment, and standard input when asked) in a folder of its own and exits with a chosen
// code.
class StandInProgram {
  public:
    // Writes the script at `path`. `readsInput`: the run's standard input is recorded.
    StandInProgram(std::filesystem::path path, bool readsInput);

    const std::filesystem::path& Path() const { return path_; }
    // The exit code of later runs whose first argument is `firstArgument` (any run when empty).
    void ExitWith(int code, const std::string& firstArgument = {});
    // Text later runs print on their standard output.
    void Print(const std::string& text);
    // Later runs wait until killed.
    void Hang();

    // Runs so far: a run counts once its input, environment and arguments are recorded, before it
    // prints, hangs or exits.
    int Runs() const;
    bool WaitForRuns(int count) const;
    // Run `n`, from 1.
    std::vector<std::string> Arguments(int n) const;
    std::string Input(int n) const;
    std::map<std::string, std::string> Environment(int n) const;

  private:
    std::filesystem::path path_;
    TempDir records_;
};

}  // namespace brenmark::test
