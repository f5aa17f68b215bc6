#pragma once
#include <exception>
#include <stdexcept>
#include <string>

namespace brenmark {

// The one failure whose message is shown to the player unchanged.
class LauncherException : public std::runtime_error {
  public:
    explicit LauncherException(const std::string& message, bool unreachable = false,
                               std::exception_ptr cause = nullptr)
        : std::runtime_error(message), unreachable_(unreachable), cause_(std::move(cause)) {}

    // True when the failure means the server was out of reach.
    bool Unreachable() const noexcept { return unreachable_; }
    const std::exception_ptr& Cause() const noexcept { return cause_; }

    // Turns any failure into a player message. A LauncherException comes back as it is.
    static LauncherException From(std::exception_ptr failure) noexcept;
    // The exception being handled, inside a catch block.
    static LauncherException FromCurrent() noexcept { return From(std::current_exception()); }

  private:
    bool unreachable_;
    std::exception_ptr cause_;
};

}  // namespace brenmark
