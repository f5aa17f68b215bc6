/*
 * Prepares and describes a run of the native client, and runs its prepare tool as a child process.
 * The path helpers locate the two programs and the resources folder, and the argument builders
 * turn those paths and the settings into command lines. CheckAsync and PrepareAsync both go
 * through RunAsync, which blocks the calling thread until the tool ends or the token is signalled,
 * while output lines reach the callbacks on other threads. PrepareAsync also passes standard
 * output through ParseProgress to separate events from plain text. The client itself is not
 * started here: GameArgs and SessionJson only produce its arguments and input.
 */
#include "launch/Varnesk.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "community/AuthClient.h"
#include "install/BuildPlan.h"
#include "install/ContentManifest.h"
#include "install/MojangFiles.h"
#include "launch/ChildProcess.h"
#include "launch/Launch.h"
#include "model/Cancellation.h"
#include "model/JsonTree.h"
#include "model/LauncherException.h"
#include "model/SafePath.h"
#include "model/Settings.h"
#include "model/Text.h"

namespace brenmark::Varnesk {

namespace fs = std::filesystem;

namespace {

fs::path PlatformDir(const std::string& gameDir) {
    return fs::path(gameDir) / "varnesk" / Content::LocalPlatform();
}

// Compares ASCII ranges directly, so the result depends on no locale and a negative char is simply
// refused.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An empty std::function would otherwise throw only when the first line arrives, on a reader
// thread; this fails on the caller's thread before anything starts.
void RequireCallbacks(bool given) {
    if (!given) throw std::invalid_argument("the callbacks are required");
}

}  // namespace

std::string Exe(std::string_view name) {
    return std::string(name);
}

std::string ClientPath(const std::string& gameDir) {
    return (PlatformDir(gameDir) / Exe("varnesk-client")).string();
}

std::string PreparePath(const std::string& gameDir) {
    return (PlatformDir(gameDir) / Exe("varnesk-prepare")).string();
}

std::string ResourcesDir(const std::string& gameDir, std::string_view version) {
    fs::path dir = fs::path(gameDir) / "varnesk" / "resources";
    // Appended one checked segment at a time: with "/=" an absolute right-hand side would replace
    // the whole path and leave the game folder.
    for (const std::string& segment : SafePath::Segments(version)) {
        dir /= segment;
    }
    return dir.string();
}

bool Available(const Manifest& manifest, const std::optional<std::string>& platform) {
    const std::string& tag = platform ? *platform : Content::LocalPlatform();
    std::string client = "varnesk/" + tag + "/varnesk-client";
    // The suffix follows the requested tag, not the machine this runs on, so Exe cannot be used.
    // For example, "windows-x64" gives "varnesk/windows-x64/varnesk-client.exe". A tag shorter
    // than seven characters is compared whole.
    if (Text::EqualsIgnoreAsciiCase(std::string_view(tag).substr(0, 7), "windows")) client += ".exe";
    // Case and outer slashes are ignored, and a file with no Os or an empty one counts for every
    // platform. The target path repeats the "varnesk/" folder although the content root already
    // names it.
    return std::any_of(manifest.Files.begin(), manifest.Files.end(), [&](const RemoteFile& file) {
        return Text::EqualsIgnoreAsciiCase(Text::TrimChar(file.ContentRoot, '/'), "varnesk") &&
               (!file.Os || file.Os->empty() || Text::EqualsIgnoreAsciiCase(*file.Os, tag)) &&
               Text::EqualsIgnoreAsciiCase(Text::TrimChar(file.TargetRelativePath, '/'), client);
    });
}

std::string JavaHome(const std::string& javaPath) {
    // Made absolute first, so that a bare "java" also has parent folders; "." and ".." are folded
    // by text alone, without following symbolic links.
    const fs::path full = fs::absolute(fs::path(javaPath)).lexically_normal();
    const fs::path bin = full.parent_path();
    // The root folder has no parent: an executable directly in it has no home.
    if (bin == full || bin == bin.root_path()) throw LauncherException("Java: некорректный путь");
    // "/opt/jre/bin/java" gives "/opt/jre". The folder's name is not checked to be "bin".
    return bin.parent_path().string();
}

std::vector<std::string> CheckArgs(const std::string& resourcesDir) {
    return {"--check", "--output", resourcesDir};
}

// "--output" must be the folder that CheckArgs names, or the check would look at other resources
// than those prepared. "--progress json" asks for the lines ParseProgress reads.
std::vector<std::string> PrepareArgs(const std::string& resourcesDir, const MojangPaths& paths,
                                     const std::string& javaHome) {
    return {"--prepare",       "--complete",
            "--progress",      "json",
            "--output",        resourcesDir,
            "--version-json",  paths.VersionJson,
            "--client-jar",    paths.ClientJar,
            "--server-jar",    paths.ServerJar,
            "--libraries-dir", paths.LibrariesDir,
            "--assets-dir",    paths.AssetsDir,
            "--java-home",     javaHome};
}

std::vector<std::string> GameArgs(const std::string& resourcesDir, const std::string& gameDir,
                                  const Settings& settings, const std::optional<std::string>& server) {
    // ValidServer accepts "-" anywhere, so a leading one is refused separately: "-x" would
    // otherwise look like an option on the command line.
    if (server && (!Launch::ValidServer(*server) || server->starts_with('-'))) {
        throw LauncherException("Некорректный адрес сервера");
    }
    std::vector<std::string> args{"--resources", resourcesDir,
                                  "--game-dir",  gameDir,
                                  "--width",     std::to_string(settings.Width),
                                  "--height",    std::to_string(settings.Height)};
    if (server) {
        args.emplace_back("--quickPlayMultiplayer");
        args.push_back(*server);
    }
    // The session travels through standard input, so the access token never appears among the
    // arguments, which other processes may be able to list.
    args.insert(args.end(), {"--session-stdin", "--home", gameDir});
    return args;
}

std::string SessionJson(std::string_view nickname, std::string_view uuid, std::string_view accessToken,
                        const std::optional<std::string>& apiRoot) {
    AuthClient::CheckNickname(nickname);
    // The uuid must be in its undashed form: the usual 36-character spelling with dashes is
    // refused.
    if (uuid.size() != 32 || !std::all_of(uuid.begin(), uuid.end(), IsHexDigit) ||
        !AuthClient::ValidToken(accessToken)) {
        throw LauncherException("Войдите в аккаунт заново");
    }
    boost::json::object session;
    session["name"] = nickname;
    session["uuid"] = uuid;
    session["access_token"] = accessToken;
    session["user_type"] = "yggdrasil";
    // The key is written even without a root, as null, so the document has the same members in
    // both cases.
    if (apiRoot) {
        session["api_root"] = *apiRoot;
    } else {
        session["api_root"] = nullptr;
    }
    return JsonTree::Write(session, JsonTree::Escaping::Default);
}

std::optional<PrepareEvent> ParseProgress(std::string_view line) {
    // A cheap test that spares ordinary log lines the parser. Even one space before the brace
    // makes the line plain text.
    if (!line.starts_with('{')) return std::nullopt;
    const std::optional<boost::json::value> document = JsonTree::Parse(line);
    if (!document || !document->is_object()) return std::nullopt;
    const boost::json::object& object = document->get_object();

    PrepareEvent event;
    if (const boost::json::value* fraction = object.if_contains("fraction");
        fraction && fraction->is_number()) {
        // Out-of-range values are clamped, not dropped: 1.7 becomes 1 and -0.2 becomes 0.
        const double value = fraction->to_number<double>();
        // A number beyond a double's range carries no usable fraction.
        if (std::isfinite(value)) event.Fraction = std::clamp(value, 0.0, 1.0);
    }
    if (const boost::json::value* message = object.if_contains("message"); message && message->is_string()) {
        event.Message = std::string(message->get_string());
    }
    if (const boost::json::value* error = object.if_contains("error"); error && error->is_string()) {
        event.Error = std::string(error->get_string());
    }
    // Members of the wrong type were skipped one by one, so {"fraction":"0.5"} ends here as no
    // event, and PrepareAsync logs it as plain text.
    if (!event.Message && !event.Fraction && !event.Error) return std::nullopt;
    return event;
}

int RunAsync(const std::string& exe, const std::vector<std::string>& args, const LineCallback& onOutput,
             const LineCallback& onError, std::stop_token token) {
    RequireCallbacks(onOutput && onError);
    Content::MakeExecutable(exe);
    ThrowIfCancellationRequested(token);
    // Absolute because the child gets another working directory, against which a relative program
    // path could be resolved wrongly.
    const fs::path full = fs::absolute(fs::path(exe));

    ProcessStartInfo info;
    info.FileName = full.string();
    info.Arguments = args;
    info.WorkingDirectory = full.parent_path().string();

    // Declared before the process, whose destruction stops the handlers that use them.
    std::mutex lock;
    // The _any variant is needed for the wait that takes a stop token.
    std::condition_variable_any ended;
    std::optional<int> exitCode;
    ChildProcess::Handlers handlers;
    handlers.Output = [&](std::string line) { onOutput(line); };
    handlers.Error = [&](std::string line) { onError(line); };
    // Reported only after both streams have been read to their end.
    handlers.Exited = [&](int code) {
        {
            std::lock_guard guard(lock);
            exitCode = code;
        }
        ended.notify_all();
    };

    std::unique_ptr<ChildProcess> process;
    try {
        process = ChildProcess::Start(info, std::move(handlers));
    } catch (const ProcessStartError& e) {
        throw LauncherException("Не удалось запустить " + full.filename().string() + ": " +
                                std::system_category().message(e.Error()));
    }

    std::unique_lock guard(lock);
    // The wait returns the predicate's value, so an exit code already stored wins over a
    // cancellation that arrives at the same time.
    if (!ended.wait(guard, token, [&] { return exitCode.has_value(); })) {
        // The exit handler takes the same lock; holding it during the kill could block that
        // handler.
        guard.unlock();
        process->KillTree();
        throw OperationCanceled(true, true);
    }
    return *exitCode;
}

bool CheckAsync(const std::string& prepareTool, const std::string& resourcesDir, const LogCallback& log,
                std::stop_token token) {
    RequireCallbacks(static_cast<bool>(log));
    // Written only by the error reader; read after the run has ended.
    std::optional<std::string> lastError;
    const int code = RunAsync(
        prepareTool, CheckArgs(resourcesDir),
        [&](const std::string& line) { log("varnesk-prepare: " + line, false); },
        [&](const std::string& line) {
            lastError = line;
            log("varnesk-prepare: " + line, true);
        },
        std::move(token));
    // Only 0 and 1 are answers. Any other code is a failure, reported with the last error line if
    // there was one: code 2 after "disk full" ends in "код 2: disk full".
    if (code == 0) return true;
    if (code == 1) return false;
    throw LauncherException("varnesk-prepare --check: код " + std::to_string(code) +
                            (lastError ? ": " + *lastError : std::string()));
}

void PrepareAsync(const std::string& prepareTool, const std::vector<std::string>& args,
                  const EventCallback& onEvent, const LogCallback& log, std::stop_token token) {
    RequireCallbacks(onEvent && log);
    // Each written by one reader only; read after the run has ended.
    std::optional<std::string> lastEventError;
    std::optional<std::string> lastError;
    const int code = RunAsync(
        prepareTool, args,
        [&](const std::string& line) {
            const std::optional<PrepareEvent> event = ParseProgress(line);
            if (!event) {
                log(line, false);
                return;
            }
            if (event->Message) log(*event->Message, false);
            // An error event does not fail the run by itself; it is kept for the exception, and
            // the exit code decides.
            if (event->Error) {
                lastEventError = event->Error;
                log(*event->Error, true);
            }
            onEvent(*event);
        },
        [&](const std::string& line) {
            lastError = line;
            log(line, true);
        },
        std::move(token));
    if (code == 0) return;
    // The most specific reason wins: the last error event, then the last line of the error stream,
    // then the bare exit code.
    throw LauncherException("Подготовка Varnesk не удалась: " + (lastEventError ? *lastEventError
                                                                 : lastError
                                                                     ? *lastError
                                                                     : "код " + std::to_string(code)));
}

const std::map<std::string, std::string>& ClientEnvironment() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::map<std::string, std::string> environment{{"VARNESK_TELEMETRY_URL", "off"}};
    return environment;
}

}  // namespace brenmark::Varnesk
