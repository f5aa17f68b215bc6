// Plays the launcher's part in tests of what outlives it: starts a game watched, as the launcher
// does, waits for the game's first line, then ends as the launcher ends while a game runs (no
// clean-up, exit status 0). Exit status 1: the game printed nothing within 30 s.
//
//   BrenmarkGameHost WORKDIR PROGRAM [ARGUMENTS...]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "launch/GameRunner.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: BrenmarkGameHost WORKDIR PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);  // as in the launcher
    brenmark::GameRunner runner;
    std::promise<void> printed;
    std::once_flag first;
    runner.Output.Add([&](const brenmark::LogLine&) { std::call_once(first, [&] { printed.set_value(); }); });
    runner.Start(argv[1], argv[2], std::vector<std::string>(argv + 3, argv + argc), false);
    const bool ready = printed.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    std::fflush(nullptr);
    std::_Exit(ready ? 0 : 1);
}
