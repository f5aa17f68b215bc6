/*
 * Derives each file's bytes from its path and a seed, so a test can rebuild in memory what was
 * written to disk. Write streams every entry out in chunks, hashes the same bytes on the way and
 * records size and digest in the manifest; Content makes the bytes in one go. Both start a fresh
 * generator per file, so the order of entries does not change any content.
 */
#include "GeneratedBuild.h"

#include <fcntl.h>
#include <cerrno>
#include <cstring>

#include "model/FileIo.h"
#include "model/Hasher.h"

namespace brenmark::test::GeneratedBuild {

namespace {

// Fast incompressible bytes (xorshift64*), one stream per file.
class Bytes {
  public:
    Bytes(const std::string& path, std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {
        for (const char c : path)
            state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        // Zero is a fixed point of xorshift: from there every output would be zero.
        if (state_ == 0) state_ = 1;
    }
    void Fill(char* out, std::size_t size) {
        // Each step yields 8 bytes and the last is cut: a size of 13 takes 8, then 5, and drops
        // the other 3. A stream split over several calls therefore matches a single call only if
        // all sizes but the last are multiples of 8.
        for (std::size_t i = 0; i < size; i += 8) {
            state_ ^= state_ >> 12;
            state_ ^= state_ << 25;
            state_ ^= state_ >> 27;
            const std::uint64_t v = state_ * 0x2545F4914F6CDD1Dull;
            std::memcpy(out + i, &v, std::min<std::size_t>(8, size - i));
        }
    }

  private:
    std::uint64_t state_;
};

}  // namespace

std::string Content(const Entry& entry, std::uint64_t seed) {
    std::string out(static_cast<std::size_t>(entry.Size), '\0');
    Bytes(entry.Path, seed).Fill(out.data(), out.size());
    return out;
}

Manifest Write(const std::filesystem::path& servedRoot, const std::vector<Entry>& entries,
               std::uint64_t seed) {
    Manifest manifest;
    manifest.BuildNumber = 1;
    // 1 MiB is a multiple of 8, which keeps the chunked stream equal to Content's.
    std::vector<char> buffer(1 << 20);
    for (const Entry& entry : entries) {
        const std::filesystem::path path = servedRoot / "files" / ContentRoot / entry.Path;
        std::filesystem::create_directories(path.parent_path());
        FileIo::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!out) FileIo::Throw(errno, path.string());
        Bytes bytes(entry.Path, seed);
        Hasher hasher(Hasher::Kind::Sha256);
        for (std::int64_t left = entry.Size; left > 0;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t(buffer.size())));
            bytes.Fill(buffer.data(), n);
            const std::string_view chunk(buffer.data(), n);
            hasher.Update(chunk);
            FileIo::WriteAll(out.Get(), chunk, path.string());
            left -= static_cast<std::int64_t>(n);
        }
        out.Close(path.string());
        RemoteFile file;
        file.ContentRoot = ContentRoot;
        file.SourceRelativePath = entry.Path;
        file.TargetRelativePath = entry.Path;
        file.Size = entry.Size;
        file.Sha256 = hasher.Finish();
        file.Exec = entry.Exec;
        manifest.Files.push_back(std::move(file));
    }
    return manifest;
}

}  // namespace brenmark::test::GeneratedBuild
