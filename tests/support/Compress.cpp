/*
 * Encodes a whole buffer in one call. The gzip and deflate codings share one zlib helper and
 * differ only in the window bits passed to it, while br goes to brotli's one-shot encoder.
 */
#include "Compress.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace brenmark::test {

namespace {

std::string Zlib(std::string_view in, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // Sized for the worst case, so that a single call with Z_FINISH can take all input; any result
    // but Z_STREAM_END counts as failure.
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

}  // namespace

std::string Compress(std::string_view data, std::string_view coding) {
    // Adding 16 to the window bits makes zlib write a gzip header and trailer: 31 gives gzip, 15
    // the zlib format.
    if (coding == "gzip") return Zlib(data, 15 + 16);
    if (coding == "deflate") return Zlib(data, 15);
    if (coding != "br") throw std::invalid_argument("unknown coding");
    // Goes in as the buffer's capacity and comes back as the encoded length.
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli");
    }
    out.resize(size);
    return out;
}

}  // namespace brenmark::test
