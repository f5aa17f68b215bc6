#pragma once
// The partial files that the runs of one kind (the build, the vanilla files) have made in a game
// folder. A run resumes those of its own plan and removes the rest; a file it did not make is never
// removed, since a player may keep files of any name in the folder.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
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

class PartialRecord {
  public:
    // Reads the record of `gameDir` (a full path) for the run whose hash cache is `cacheFile` and
    // whose partial files are `names` (PartialNames of its plan). A missing, unreadable or broken
    // record reads as empty: it only loses the clean-up. A record that would lie outside the game
    // folder is neither read nor written.
    PartialRecord(std::string gameDir, std::string_view cacheFile, const std::vector<std::string>& names);
    PartialRecord(const PartialRecord&) = delete;
    PartialRecord& operator=(const PartialRecord&) = delete;

    // Removes each recorded partial file that this run does not resume, and keeps the record to what
    // is left. Only a regular file at a checked path ending in ".part" inside the game folder is
    // removed, never one that is now a file of `plan` or of `cache`. Failures only leave a file for a
    // later run.
    void RemoveStale(const Plan& plan, const HashCache& cache);
    // Records, in one write before any download starts, the partial file of each file of the plan
    // whose name holds nothing yet: whatever the run puts under such a name is its own. One write for
    // all instead of one per file.
    void RecordAhead();
    // Records the partial file of file `index`, unless it is recorded already, before the run creates
    // the file or takes over one that was there: a run killed at any moment leaves no partial file
    // unrecorded. Called by the one worker that has the file. A failed write only loses the clean-up.
    void Add(std::size_t index);
    // After a run whose workers have all ended: forgets the partial files of the files in `installed`
    // (moved into place) and those that are no longer there, and removes the record when nothing is
    // left.
    void Finish(const std::vector<std::uint8_t>& installed);

  private:
    // Appends whole lines; false when they did not all reach the record.
    bool Append(std::string_view lines);
    // Writes `kept` as the whole record, or removes the record when it is empty.
    void Rewrite(const std::vector<std::string>& kept);

    const std::string gameDir_;
    const std::string path_;  // empty: the record is not used
    const std::vector<std::string>& names_;
    std::vector<std::string> read_;       // complete lines of the record as read, each once
    std::vector<std::string> others_;     // recorded files that are no partial file of this run
    std::vector<std::uint8_t> recorded_;  // per file of the plan: its partial file is recorded
    bool clean_ = true;                   // the file holds exactly `read_`, one line each
    bool onDisk_ = false;                 // the record file may exist
    std::once_flag opened_;
    FileIo::UniqueFd append_;
    std::atomic<bool> torn_{false};  // a write stopped inside a line
};

}  // namespace brenmark::Content
