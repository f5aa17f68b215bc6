#pragma once
#include <functional>
#include <string>

namespace brenmark::test {

// The message of the LauncherException that `action` raises, or "(no failure)". Other failures
// pass through.
std::string LauncherMessage(const std::function<void()>& action);

}  // namespace brenmark::test
