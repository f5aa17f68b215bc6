#pragma once
// Fixtures for tests that start child programs: stand-in scripts, polling, process state.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ScopedEnv.h"

namespace brenmark::test {

// Writes an executable /bin/sh script (the "#!/bin/sh" line is added) and returns its path.
std::string WriteScript(const std::filesystem::path& path, std::string_view body);

// Polls `condition` until it holds or `timeout` passes; returns its last value.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);

}  // namespace brenmark::test
