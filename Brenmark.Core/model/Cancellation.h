#pragma once
// Cancellation failures and helpers around std::stop_token.
#include <chrono>
#include <stdexcept>
#include <stop_token>

namespace brenmark {

// A cancelled operation. `Awaited` marks the cancellation of a wait or a request that carried a
// token; `TokenSignalled` tells whether that token was signalled, i.e. whether the caller asked for
// it. An awaited cancellation with an unsignalled token is the HTTP client's own time-out.
class OperationCanceled : public std::runtime_error {
  public:
    explicit OperationCanceled(bool tokenSignalled = true, bool awaited = false,
                               const char* message = "The operation was canceled.")
        : std::runtime_error(message), tokenSignalled_(tokenSignalled), awaited_(awaited) {}

    bool TokenSignalled() const noexcept { return tokenSignalled_; }
    bool Awaited() const noexcept { return awaited_; }

  private:
    bool tokenSignalled_;
    bool awaited_;
};

inline void ThrowIfCancellationRequested(const std::stop_token& token) {
    if (token.stop_requested()) throw OperationCanceled(true, false);
}

// Sleeps for `duration` unless the token is signalled first; then throws an awaited cancellation.
void SleepFor(std::chrono::milliseconds duration, const std::stop_token& token);

}  // namespace brenmark
