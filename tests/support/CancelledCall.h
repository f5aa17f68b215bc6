#pragma once
// A blocking call run on a thread of its own, so that a test can check it returns promptly after
// its cancel and can release it when it does not.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace brenmark::test {

// How long a cancelled call may take to return. A cancel aims at about 100 ms, so this lies far
// above anything load adds; it lies far below the time-out or the endless wait each cancel test
// sets against it, so that a cancel honoured seconds late, or never passed on, fails the test.
inline constexpr std::chrono::seconds kCancelCeiling{5};

class CancelledCall {
  public:
    using Clock = std::chrono::steady_clock;

    CancelledCall() = default;
    // Signals Token() and waits for the call.
    ~CancelledCall();
    CancelledCall(const CancelledCall&) = delete;
    CancelledCall& operator=(const CancelledCall&) = delete;

    // Runs `call` on a thread of its own with Token().
    void Start(std::function<void(std::stop_token)> call);
    std::stop_token Token() const { return source_.get_token(); }

    // Signals Token().
    void Cancel();
    // Notes the moment of a cancel made otherwise: call it just before that cancel, from any thread,
    // or with the moment a bound runs out. The first note counts.
    void Cancelling(Clock::time_point at = Clock::now());

    // Waits for the cancel, then for the call to return within `ceiling` of it. A call still running
    // then fails the assertion and is released by `unblock` (stopping the server or opening the
    // gate that holds it), so that the test ends in seconds instead of hanging.
    ::testing::AssertionResult EndsInTime(const std::function<void()>& unblock,
                                          std::chrono::milliseconds ceiling = kCancelCeiling);

    // What the call threw; null when it returned. After EndsInTime.
    std::exception_ptr Failure() const { return failure_; }
    // Ends as the call did: throws what it threw. After EndsInTime.
    void Get() const {
        if (failure_) std::rethrow_exception(failure_);
    }

  private:
    std::stop_source source_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> cancelledAt_;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace brenmark::test
