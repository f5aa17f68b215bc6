#pragma once
#include <string>
#include <string_view>

#include "model/Hasher.h"

namespace brenmark::test {

// Lower-case hex SHA-256 of `data`.
inline std::string Sha256Hex(std::string_view data) {
    return Hasher::Of(Hasher::Kind::Sha256, data);
}

// Lower-case hex SHA-1 of `data`.
inline std::string Sha1Hex(std::string_view data) {
    Hasher hasher(Hasher::Kind::Sha1);
    hasher.Update(data);
    return hasher.Finish();
}

}  // namespace brenmark::test
