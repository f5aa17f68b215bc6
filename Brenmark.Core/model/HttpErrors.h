#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace brenmark {

// A failed HTTP request: either a reply whose status was required to be a success and was not
// (`StatusCode` set), or no usable reply at all (name resolution, refused or reset connection, TLS).
class HttpRequestError : public std::runtime_error {
  public:
    explicit HttpRequestError(const std::string& message, std::optional<int> statusCode = std::nullopt)
        : std::runtime_error(message), statusCode_(statusCode) {}

    const std::optional<int>& StatusCode() const noexcept { return statusCode_; }

  private:
    std::optional<int> statusCode_;
};

}  // namespace brenmark
