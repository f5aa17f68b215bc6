#pragma once
#include <string>
#include <string_view>

#include "model/Hasher.h"

namespace brenmark::test {

// Lower-case hex SHA-256 of `data`.
inline std::string Sha256Hex(std::string_view data) { return Hasher::Of(Hasher::Kind::Sha256, data); }

}  // namespace brenmark::test
