#include "model/Hasher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "TempDir.h"

namespace brenmark {
namespace {

// A file fed from its descriptor is hashed from the current position to its end, across the
// boundaries of the reads.
TEST(Hasher, FileFromDescriptorHashesTheRestOfIt) {
    test::TempDir dir;
    for (const std::size_t size : {0, 1, 65535, 65536, 65537, 200'000}) {
        for (const std::size_t skip : {std::size_t{0}, std::size_t{3}}) {
            if (skip > size) continue;
            SCOPED_TRACE(std::to_string(size) + " bytes, from " + std::to_string(skip));
            std::string bytes(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<char>(i * 7 + i / 251);
            const auto path = dir / "file";
            test::WriteFile(path, bytes);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::lseek(fd, static_cast<off_t>(skip), SEEK_SET), static_cast<off_t>(skip));
            Hasher hasher(Hasher::Kind::Sha256);
            hasher.UpdateFromFd(fd, path.string());
            ::close(fd);
            EXPECT_EQ(hasher.Finish(),
                      Hasher::Of(Hasher::Kind::Sha256, std::string_view(bytes).substr(skip)));
        }
    }
}

// The program's own thread-local storage is set up, and zeroed, in every thread the process starts
// (the toolkit's, the pools', the HTTP client's), whether the thread hashes or not: no read buffer
// may live there.
TEST(Hasher, LeavesTheProgramsThreadLocalStorageSmall) {
    std::size_t programTls = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_TLS)
                    *static_cast<std::size_t*>(out) = info->dlpi_phdr[i].p_memsz;
            return 1;  // the program comes first
        },
        &programTls);
    EXPECT_LT(programTls, 4096u);
}

}  // namespace
}  // namespace brenmark
