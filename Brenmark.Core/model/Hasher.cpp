/*
 * Wraps an OpenSSL digest context so that data can be fed in any number of pieces before Finish
 * returns the hex text. Ctx keeps the algorithm beside the context because Finish needs it again
 * to restart.
 */
#include "model/Hasher.h"

#include <openssl/evp.h>
#include <stdexcept>

#include "model/FileIo.h"
#include "model/Text.h"

namespace brenmark {

struct Hasher::Ctx {
    const EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
    // EVP_MD_CTX_free accepts null, so a failed allocation needs no case of its own when the
    // constructor throws.
    ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(Kind kind) : ctx_(std::make_unique<Ctx>()) {
    ctx_->md = kind == Kind::Sha1 ? EVP_sha1() : EVP_sha256();
    ctx_->ctx = EVP_MD_CTX_new();
    if (!ctx_->ctx || EVP_DigestInit_ex(ctx_->ctx, ctx_->md, nullptr) != 1) {
        throw std::runtime_error("digest unavailable");
    }
}

Hasher::~Hasher() = default;

Hasher::Kind Hasher::KindFor(std::string_view expectedHash) {
    return expectedHash.size() == 40 ? Kind::Sha1 : Kind::Sha256;
}

std::string Hasher::Of(Kind kind, std::string_view data) {
    Hasher hasher(kind);
    hasher.Update(data);
    return hasher.Finish();
}

void Hasher::Update(std::string_view data) {
    EVP_DigestUpdate(ctx_->ctx, data.data(), data.size());
}

void Hasher::UpdateFromFd(int fd, const std::string& path) {
    // On the heap for the call alone: a thread_local buffer would be reserved, and zeroed, in every
    // thread the process starts, whether it ever hashes or not.
    constexpr std::size_t kChunk = 65536;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
    // A read failure leaves the chunks already fed in the digest; feeding the file again would add
    // to them.
    while (const std::size_t n = FileIo::Read(fd, buffer.get(), kChunk, path)) {
        EVP_DigestUpdate(ctx_->ctx, buffer.get(), n);
    }
}

std::string Hasher::Finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_->ctx, out, &size);
    // A finished context takes no more data until it is initialised again.
    EVP_DigestInit_ex(ctx_->ctx, ctx_->md, nullptr);
    return Text::ToHex(out, size);
}

}  // namespace brenmark
