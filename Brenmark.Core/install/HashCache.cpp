#include "install/HashCache.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <openssl/evp.h>
#include <system_error>
#include <unistd.h>

#include "model/FileIo.h"
#include "model/Text.h"

namespace brenmark::Content {

std::int64_t MtimeOf(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

namespace {

std::string Digest(const std::string& path, const EVP_MD* md) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FileIo::Throw(errno, path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) throw std::runtime_error("digest unavailable");
    static thread_local unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            FileIo::Throw(errno, path);
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(n));
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &size);
    return Text::ToHex(out, size);
}

std::string StatePath(const std::string& gameDir, std::string_view relativeName) {
    return (std::filesystem::path(gameDir) / relativeName).string();
}

}  // namespace

std::string Sha256OfFile(const std::string& path) { return Digest(path, EVP_sha256()); }
std::string Sha1OfFile(const std::string& path) { return Digest(path, EVP_sha1()); }

std::string HashOfFile(const std::string& path, std::string_view expectedHash) {
    return expectedHash.size() == 40 ? Sha1OfFile(path) : Sha256OfFile(path);
}

HashCache LoadCache(const std::string& gameDir, std::string_view relativeName) {
    try {
        const std::string text = FileIo::ReadAll(StatePath(gameDir, relativeName));
        auto cache = JsonCtx::Read<HashCache>(FileIo::StripBom(text));
        return cache ? std::move(*cache) : HashCache{};
    } catch (const std::exception&) {
        return HashCache{};
    }
}

void SaveCache(const std::string& gameDir, const HashCache& cache, std::string_view relativeName) {
    const std::string path = StatePath(gameDir, relativeName);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FileIo::WriteAtomic(path, JsonCtx::Write(cache), path + ".tmp");
}

bool Verify(const std::string& key, const std::string& fullPath, std::int64_t expectedSize,
            std::string_view expectedHash, HashCache& cache, bool force) {
    struct stat info {};
    if (::stat(fullPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != expectedSize) {
        return false;
    }
    const std::int64_t mtime = MtimeOf(info);
    if (!force) {
        auto it = cache.Files.find(key);
        if (it != cache.Files.end() && it->second.Size == expectedSize && it->second.Mtime == mtime) {
            return Text::EqualsIgnoreAsciiCase(it->second.Sha256, expectedHash);
        }
    }
    std::string actual;
    try {
        actual = HashOfFile(fullPath, expectedHash);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::permission_denied || e.code() == std::errc::operation_not_permitted) throw;
        return false;
    }
    const bool match = Text::EqualsIgnoreAsciiCase(actual, expectedHash);
    cache.Files.insert_or_assign(key, Known{expectedSize, mtime, std::move(actual)});
    return match;
}

}  // namespace brenmark::Content
