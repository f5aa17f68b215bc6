#pragma once
// The partial file of one download: where it lies, and the one attempt that writes it.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "model/FileIo.h"

namespace brenmark {

class Hasher;

namespace Content {

// The partial file of `target`: "<target>.part", beside it. A name with no room for the suffix keeps
// its head and gets a digest of the whole name instead, "<head>~<16 hex digits>.part", still one name
// per target, so that it is resumed. Each `variant` above 0 gives another name of that second form,
// for a target whose usual one belongs to another file (see PartialNames).
std::string PartialPath(const std::string& target, unsigned variant = 0);

// The partial download, opened and locked by one attempt for its whole life: a second writer of the
// same file fails instead of interleaving with it, and nobody can change the bytes between the hash
// check and the move over the target. Its name is only a name: a run never picks another of its
// files' names (PartialNames), but anything else may put a file under it meanwhile, so every step
// that acts on the name first makes sure, under one lock of the process, that the name still holds
// the file this attempt locked. Whatever fails, the file holds an exact prefix of the download.
class PartFile {
  public:
    // Opens or creates the file at `path`. `block` collects small pieces into large writes; it is the
    // caller's, to be reused.
    PartFile(std::string path, std::string& block);
    // An empty partial file holds nothing to resume: it goes.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Bytes in the file, the held-back block not included.
    std::int64_t Length() const { return length_; }

    // Empties the file for a fresh start.
    void Truncate();
    // Feeds the whole content to the hasher; afterwards the file is positioned at its end.
    void HashInto(Hasher& hasher);
    // Appends `data`; a tail shorter than a block waits for more (see Flush).
    void Write(std::string_view data);
    // Writes what waits. Bytes that reached the file before a failure are not written again.
    void Flush();
    // Keeps what arrived for a later resume, when a transfer has failed anyway.
    void FlushAfterFailure() noexcept;
    // Deletes the file, when its name still holds it.
    void Remove();
    // One rename: the target is replaced whole or not at all, and only by the file this attempt
    // wrote and hashed. Fails (EBUSY) when the name no longer holds it. Returns the failure of the
    // rename (EISDIR: a folder is in the way); the file then stays for the next attempt.
    int MoveTo(const std::string& target);

  private:
    bool NameHoldsMine() const;
    void Append(std::string_view data, std::size_t& written);

    std::string path_;
    std::string& block_;
    FileIo::UniqueFd fd_;
    struct stat mine_ {};
    std::int64_t length_ = 0;  // kept along: the lock keeps every other writer out
};

}  // namespace Content

}  // namespace brenmark
