#pragma once
// The community's native client: its two programs under the game folder, their command lines, the
// session document, the prepare tool's progress lines and the runs of the prepare tool.
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/Record.h"

namespace brenmark {

struct Manifest;
struct MojangPaths;
struct Settings;

// One progress event of the prepare tool. At least one member is present.
struct PrepareEvent {
    std::optional<std::string> Message;
    std::optional<double> Fraction;  // within 0..1
    std::optional<std::string> Error;
    bool operator==(const PrepareEvent&) const = default;
};
BRENMARK_RECORD(PrepareEvent, (Message, Fraction, Error))

namespace Varnesk {

using LineCallback = std::function<void(const std::string& line)>;
using LogCallback = std::function<void(const std::string& text, bool isError)>;
using EventCallback = std::function<void(const PrepareEvent&)>;

// The platform's executable name (no suffix on Linux).
std::string Exe(std::string_view name);
// gameDir/varnesk/<platform>/varnesk-client
std::string ClientPath(const std::string& gameDir);
// gameDir/varnesk/<platform>/varnesk-prepare
std::string PreparePath(const std::string& gameDir);
// gameDir/varnesk/resources/<version>; throws the path-safety LauncherException for a bad version.
std::string ResourcesDir(const std::string& gameDir, std::string_view version);

// Whether the manifest carries the client for the platform (default: the local one).
bool Available(const Manifest& manifest, const std::optional<std::string>& platform = std::nullopt);

// The runtime root two folders above the Java executable. Throws "Java: некорректный путь".
std::string JavaHome(const std::string& javaPath);

std::vector<std::string> CheckArgs(const std::string& resourcesDir);
std::vector<std::string> PrepareArgs(const std::string& resourcesDir, const MojangPaths& paths,
                                     const std::string& javaHome);
// Throws "Некорректный адрес сервера" for a bad server address.
std::vector<std::string> GameArgs(const std::string& resourcesDir, const std::string& gameDir,
                                  const Settings& settings, const std::optional<std::string>& server);

// The compact JSON the client reads from its standard input. Throws the nickname's message, or
// "Войдите в аккаунт заново" for a bad uuid or token.
std::string SessionJson(std::string_view nickname, std::string_view uuid, std::string_view accessToken,
                        const std::optional<std::string>& apiRoot);

// The event of one line of the prepare tool's output; none for a plain line.
std::optional<PrepareEvent> ParseProgress(std::string_view line);

// Starts the program (made executable first) in its own folder, passes on each output line as it
// arrives and returns the exit code once every line has been passed on. A signalled token kills
// the program with everything it started and throws OperationCanceled. The callbacks run on the
// process's reader threads, the two possibly at once. Throws "Не удалось запустить ..." when the
// program cannot be started.
int RunAsync(const std::string& exe, const std::vector<std::string>& args, const LineCallback& onOutput,
             const LineCallback& onError, std::stop_token token);

// True when the resources are prepared, false when they must be prepared.
bool CheckAsync(const std::string& prepareTool, const std::string& resourcesDir, const LogCallback& log,
                std::stop_token token);

// Runs the preparation; fails with "Подготовка Varnesk не удалась: ..." on a non-zero exit.
void PrepareAsync(const std::string& prepareTool, const std::vector<std::string>& args,
                  const EventCallback& onEvent, const LogCallback& log, std::stop_token token);

// Variables added to the client's environment (not to the prepare tool's).
const std::map<std::string, std::string>& ClientEnvironment();

}  // namespace Varnesk

}  // namespace brenmark
