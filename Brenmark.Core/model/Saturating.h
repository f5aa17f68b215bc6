#pragma once
// Sums of values that come from outside (file sizes from a server, counters read from a file):
// an absurd value saturates instead of overflowing.
#include <cstdint>
#include <limits>

namespace brenmark {

// a + b, held at the largest or smallest 64-bit value instead of overflowing.
constexpr std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace brenmark
