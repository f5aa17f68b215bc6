#pragma once
#include <functional>

namespace brenmark::test {

// Runs `action` on a thread of its own whose file-system identity is an ordinary user (nobody),
// so permission checks apply even when the tests run as root (otherwise on the calling thread).
// Returns false, without running `action`, when the process may not change that identity; an
// exception thrown by `action` reaches the caller.
bool RunAsOrdinaryUser(const std::function<void()>& action);

}  // namespace brenmark::test
