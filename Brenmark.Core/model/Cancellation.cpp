/*
 * Waits on a condition variable that nothing notifies, so only the time-out or a stop request on
 * the token ends the wait.
 */
#include "model/Cancellation.h"

#include <condition_variable>
#include <mutex>

namespace brenmark {

void SleepFor(std::chrono::milliseconds duration, const std::stop_token& token) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    if (cv.wait_for(lock, token, duration, [] { return false; }) || token.stop_requested()) {
        throw OperationCanceled(true, true);
    }
}

}  // namespace brenmark
