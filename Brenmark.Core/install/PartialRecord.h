#pragma once
// The partial files that the runs of one kind (the build, the vanilla files) have made in a game
// folder. A run resumes those of its own plan and removes the rest; a file it did not make is never
// removed, since a player may keep files of any name in the folder.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/ContentManifest.h"
#include "install/HashCache.h"
#include "model/FileIo.h"

namespace brenmark::Content {

// The record of the runs whose hash cache is `cacheFile`, beside it: ".brenmark/state.json" gives
// ".brenmark/state.partials". It holds relative paths, each followed by "\n" (a checked path holds no
// control character); a last line without its "\n" was cut off while being written and counts for
// nothing.
std::string PartialRecordFile(std::string_view cacheFile);

// The relative path of the partial file of each file of `plan`, in plan order: "<path>.part" (see
// PartialPath), unless that name is another file of the run's kind (a file of the plan or of its hash
// cache `cache`) or a folder above one; then a name of its own, the same in every run that sees the
// same files, so that it is resumed.
std::vector<std::string> PartialNames(const Plan& plan, const HashCache& cache);

// The record as one run of `plan` uses it. Only a name that a run has made a file under stays in the
// record once the run has ended, however it ended; a run killed at any moment leaves no partial file
// unrecorded.
class PartialRecord {
  public:
    // Reads the record in the game folder `folder` (a full path) of the runs whose hash cache is
    // `cacheFile`, and removes each recorded partial file that a run of `plan` does not resume. Only a
    // regular file at a checked path ending in ".part" inside the game folder goes, never one that is
    // now a file of `plan` or of `cache` (the hash cache as the run reads it); a failure only leaves a
    // file for a later run. A missing record reads as empty; one that is not a regular file (a link,
    // a pipe, a folder), lies outside the game folder or cannot be read is neither read nor written,
    // and the run only loses the clean-up.
    PartialRecord(const FileIo::Folder& folder, std::string_view cacheFile, const Plan& plan,
                  const HashCache& cache);
    PartialRecord(const PartialRecord&) = delete;
    PartialRecord& operator=(const PartialRecord&) = delete;

    // The relative path of the partial file of file `index` of the plan (see PartialNames).
    const std::string& Name(std::size_t index) const { return names_[index]; }

    // Writes the record once before any download: what the constructor kept, and the partial file of
    // each file of the plan whose name holds nothing yet. A write per file instead would cost the
    // sync a share of its speed.
    void RecordAhead(const FileIo::Folder& folder);
    // Called by the one worker of file `index` before it creates or takes over the partial file:
    // records a name that held a file when the run began, and counts the file as made by this run.
    void Take(std::size_t index);
    // Called by that worker once the partial file of file `index` has gone into place: Finish need
    // not look for it.
    void Installed(std::size_t index) { marks_[index] = Mark::Installed; }
    // After every worker has ended, whatever the outcome: keeps in the record only the partial files
    // that are there and that this run or an earlier one made, and removes the record when none is
    // left. Names recorded ahead that no worker came to are dropped.
    void Finish(const FileIo::Folder& folder);

  private:
    enum class Mark : std::uint8_t { Free, Recorded, Made, Installed };

    void Write(const std::vector<std::string>& lines);

    std::string path_;  // empty: the record is not used
    std::vector<std::string> names_;
    std::vector<std::string> kept_;  // lines of earlier runs that stay
    std::vector<Mark> marks_;        // per file of the plan
    std::mutex appendLock_;
    // What the record file holds, as far as this run knows; unknown after a failed write, and then
    // nothing is appended (part of a line would join the next one).
    std::optional<std::string> held_;
};

}  // namespace brenmark::Content
