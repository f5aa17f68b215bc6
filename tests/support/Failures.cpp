/*
 * Runs an action and turns the LauncherException it may throw into its message text.
 */
#include "Failures.h"

#include "model/LauncherException.h"

namespace brenmark::test {

std::string LauncherMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const LauncherException& e) {
        return e.what();
    }
    return "(no failure)";
}

}  // namespace brenmark::test
