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

// The record as one run of `plan` uses it. A name stays in the record only while a file that a run
// made may be there: once a run has ended, however it ended, the record names only partial files that
// are there and that a run made, and a file is removed only once the record no longer names it. Only a
// run killed on the way leaves names it listed ahead. A record that cannot be rewritten is removed
// instead (a removal needs no room on the disk): a run may lose the clean-up of its own partial files,
// never a player's file.
class PartialRecord {
  public:
    // Reads the record in the game folder `folder` (a full path) of the runs whose hash cache is
    // `cacheFile`, and picks out the stale files: the recorded partial files that a run of `plan` does
    // not resume. Only a path ending in ".part" can be stale, never one that is now a file of `plan`
    // or of `cache` (the hash cache as the run reads it). A missing record reads as empty, an empty one
    // goes at the first write; one that is not a regular file (a link, a pipe, a folder), lies outside
    // the game folder or cannot be read is neither read nor written, and the run only loses the clean-up.
    PartialRecord(const FileIo::Folder& folder, std::string_view cacheFile, const Plan& plan,
                  const HashCache& cache);
    PartialRecord(const PartialRecord&) = delete;
    PartialRecord& operator=(const PartialRecord&) = delete;

    // The relative path of the partial file of file `index` of the plan (see PartialNames).
    const std::string& Name(std::size_t index) const { return names_[index]; }

    // Writes the record once before any download: the names of earlier runs that this run resumes,
    // and the partial file of each file of the plan whose name holds nothing yet. A write per file
    // instead would cost the sync a share of its speed. The stale files are no longer named then.
    void RecordAhead(const FileIo::Folder& folder);
    // Removes the stale files that are regular files inside the game folder, once the record no longer
    // names them (it is rewritten first when it may). A file that cannot be removed is recorded again,
    // for a later run.
    void RemoveStale(const FileIo::Folder& folder);
    // Called by the one worker of file `index` before it creates or takes over the partial file:
    // records a name that is not recorded yet (one that held a file when the run began, or any name
    // when the record could not be written ahead), and counts the file as made by this run.
    void Take(std::size_t index);
    // Called by that worker once the partial file of file `index` has gone into place: Finish need
    // not look for it.
    void Installed(std::size_t index) { marks_[index] = Mark::Installed; }
    // Once every worker has ended, whatever the outcome; later calls do nothing. Keeps in the record
    // only the partial files that are there and that this run or an earlier one made, and removes the
    // record when none is left. Names recorded ahead that no worker came to are dropped.
    void Finish(const FileIo::Folder& folder);

  private:
    enum class Mark : std::uint8_t { Free, Recorded, Made, Installed };
    // What a rewrite of the record came to.
    enum class Outcome : std::uint8_t {
        Written,    // it holds the lines asked for
        Forgotten,  // it could not be written and is gone: it names nothing
        Unchanged,  // it could be neither written nor removed, and holds what it did
    };

    Outcome Write(const std::vector<std::string>& lines);
    bool Forget();
    void Append(const std::string& name);

    std::string path_;  // empty: the record is not used
    std::vector<std::string> names_;
    std::vector<std::string> kept_;   // lines of earlier runs that stay
    std::vector<std::string> stale_;  // lines of earlier runs whose files go
    bool staleNamed_ = false;         // the record may still name them
    bool finished_ = false;
    std::vector<Mark> marks_;  // per file of the plan
    std::mutex appendLock_;
    // What the record file holds, as far as this run knows: "" when it is not there; unknown after a
    // failed append (part of a line would join the next one, so nothing more is appended) and for an
    // empty record (so that the next write removes it).
    std::optional<std::string> held_;
};

}  // namespace brenmark::Content
