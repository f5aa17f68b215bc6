/*
 * Runs a call on its own thread and measures how soon it returns after a cancel. The worker stores
 * its outcome under the lock and wakes EndsInTime, which waits, releases a stuck call and joins
 * the thread. Start must therefore come first, and EndsInTime can run only once per Start.
 */
#include "CancelledCall.h"

namespace brenmark::test {

CancelledCall::~CancelledCall() {
    source_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void CancelledCall::Start(std::function<void(std::stop_token)> call) {
    thread_ = std::thread([this, call = std::move(call)] {
        std::exception_ptr failure;
        try {
            call(source_.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard guard(lock_);
            failure_ = failure;
            finished_ = true;
        }
        changed_.notify_all();
    });
}

void CancelledCall::Cancel() {
    // The time is noted before the signal, so the whole reaction counts.
    Cancelling();
    source_.request_stop();
}

void CancelledCall::Cancelling(Clock::time_point at) {
    {
        std::lock_guard guard(lock_);
        if (!cancelledAt_) cancelledAt_ = at;
    }
    changed_.notify_all();
}

::testing::AssertionResult CancelledCall::EndsInTime(const std::function<void()>& unblock,
                                                     std::chrono::milliseconds ceiling) {
    std::unique_lock guard(lock_);
    // A bound for a broken test, not a measurement.
    const bool noted =
        changed_.wait_for(guard, std::chrono::minutes(1), [&] { return cancelledAt_ || finished_; });
    // The deadline counts from the cancel, not from this line: noticed one second late, a
    // five-second ceiling leaves four. A call that finished without any cancel passes.
    const bool inTime = noted && (!cancelledAt_ || changed_.wait_until(guard, *cancelledAt_ + ceiling,
                                                                       [&] { return finished_; }));
    // The worker needs this lock to record its end, so joining with it held would deadlock.
    guard.unlock();
    if (!inTime && unblock) unblock();
    thread_.join();
    if (!noted) return ::testing::AssertionFailure() << "no cancel within a minute";
    if (!inTime) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *cancelledAt_);
        return ::testing::AssertionFailure()
               << "still running " << ceiling.count() << " ms after its cancel; returned after "
               << took.count() << " ms" << (unblock ? ", once released" : "");
    }
    return ::testing::AssertionSuccess();
}

}  // namespace brenmark::test
