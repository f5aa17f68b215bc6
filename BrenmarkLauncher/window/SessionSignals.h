#pragma once
// The signals that end a session: logout and shutdown (SIGTERM), a terminal's Ctrl+C (SIGINT) and
// hang-up (SIGHUP). The launcher closes its window on them (App::CloseOnSignals). They are blocked
// before any thread starts, and the threads of the window's work, with those they start, keep them
// blocked, so that no worker's system call ends early with EINTR. The UI thread unblocks them, and
// so may take them; so may the threads it starts later outside Held, Qt's own for painting among
// them. Harmless there: the handler only writes a byte for the event loop.
#include <pthread.h>
#include <signal.h>

namespace brenmark::SessionSignals {

inline constexpr int kNumbers[] = {SIGTERM, SIGINT, SIGHUP};

inline sigset_t Set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kNumbers)
        sigaddset(&set, number);
    return set;
}

// Blocks them on this thread while it lives: a thread started meanwhile inherits the mask. One
// that comes meanwhile waits, and this thread takes it once the mask is restored.
class Held {
  public:
    Held() {
        const sigset_t set = Set();
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~Held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    sigset_t before_;
};

}  // namespace brenmark::SessionSignals
