#pragma once
// Writes that meet a full disk, for the whole process while the object lives: the write that
// crosses `bytes` stops short at it, and the next write past it fails with EFBIG.
#include <sys/resource.h>

namespace brenmark::test {

class FileSizeLimit {
  public:
    // `once`: the limit lifts at its first refusal, like a disk that was full only for a moment.
    FileSizeLimit(rlim_t bytes, bool once);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Writes refused so far: a test checks that its fault really happened.
    static int Refusals();
};

}  // namespace brenmark::test
