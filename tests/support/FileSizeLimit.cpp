/*
 * Lowers the process's file size limit and counts refusals in a SIGXFSZ handler, then restores the
 * limit and the former signal action on destruction. The saved values are file-wide, since a
 * signal handler has no object to reach, so two of these objects must not overlap.
 */
#include "FileSizeLimit.h"

#include <atomic>
#include <csignal>
#include <stdexcept>

namespace brenmark::test {

namespace {

rlimit saved{};
struct sigaction savedAction {};
std::atomic<int> refusals{0};
std::atomic<bool> lift{false};

// SIGXFSZ comes with each refused write; its default action would end the process.
extern "C" void OnRefused(int) {
    refusals.fetch_add(1);
    if (lift.load()) ::setrlimit(RLIMIT_FSIZE, &saved);
}

}  // namespace

FileSizeLimit::FileSizeLimit(rlim_t bytes, bool once) {
    refusals = 0;
    lift = once;
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) throw std::runtime_error("getrlimit");
    struct sigaction action {};
    action.sa_handler = OnRefused;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGXFSZ, &action, &savedAction) != 0) throw std::runtime_error("sigaction");
    // Only the soft limit drops: keeping the hard one lets an unprivileged process raise it again.
    const rlimit limit{bytes, saved.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit");
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &savedAction, nullptr);
}

int FileSizeLimit::Refusals() {
    return refusals.load();
}

}  // namespace brenmark::test
