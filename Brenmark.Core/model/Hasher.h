#pragma once
// Incremental SHA-1 / SHA-256 rendered as lower-case hex.
#include <memory>
#include <string>
#include <string_view>

namespace brenmark {

class Hasher {
  public:
    enum class Kind { Sha1, Sha256 };

    explicit Hasher(Kind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // SHA-1 when the expected hash has exactly 40 characters, else SHA-256.
    static Kind KindFor(std::string_view expectedHash);
    // The digest of `data` alone.
    static std::string Of(Kind kind, std::string_view data);

    void Update(std::string_view data);
    // Feeds the open file from its current position to its end, in 64 KiB reads; `path` names it in
    // failures (std::system_error).
    void UpdateFromFd(int fd, const std::string& path);
    // The digest of everything fed so far; the hasher starts over afterwards.
    std::string Finish();

  private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace brenmark
