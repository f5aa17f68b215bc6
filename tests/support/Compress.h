#pragma once
#include <string>
#include <string_view>

namespace brenmark::test {

// `data` encoded as an HTTP content coding: "gzip", "deflate" (zlib format) or "br".
std::string Compress(std::string_view data, std::string_view coding);

}  // namespace brenmark::test
