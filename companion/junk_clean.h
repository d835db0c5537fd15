// Junk cleaning: files in the user's and the system's temporary folders that have not been
// written for 7 days or more go to the Recycle Bin (the host build: the freedesktop Trash).
//
// The walk never leaves its folders: links and junctions are neither entered nor moved, so
// what they point at is never touched. Files that are read-only, system files, or held open
// by another program stay. One log line per file and a summary.
//
// A temporary folder may hold hundreds of thousands of files, so the companion cleans on a
// thread of its own (JunkCleaning) and keeps taking command words meanwhile. That thread walks
// and moves files and writes log lines, nothing else: the summary for the page is recorded by
// the companion's own thread once the cleaning has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lmx::companion {

/// Files not written for this long are junk.
inline constexpr uint64_t kJunkAgeDays = 7;

struct JunkCleanResult {
    uint64_t files = 0; ///< moved to the Recycle Bin
    uint64_t bytes = 0;
    uint64_t skipped = 0; ///< old files that stayed (open, read-only, system, link, refused)
    bool stopped = false; ///< asked to stop before the walk was done
};

/// Cleans the folders (Windows paths), comparing last write times with now (a FILETIME). When
/// `stop` is given and becomes true, the walk ends before the next entry it would look at.
JunkCleanResult CleanJunkFiles(const std::vector<std::string>& folders, uint64_t now,
                               const std::atomic<bool>* stop = nullptr) noexcept;

/// The user's and the system's temporary folders (the second only when it differs).
std::vector<std::string> TemporaryFolders() noexcept;

/// Records the summary of a finished cleaning in variables.ini for the page.
void RecordJunkClean(const JunkCleanResult& result) noexcept;

/// Cleans the temporary folders now and records the summary.
JunkCleanResult RunJunkClean() noexcept;

/// Whether "junk_autorun" is on and no cleaning was recorded today.
bool IsDailyJunkCleanDue() noexcept;

/// One cleaning of the temporary folders at a time, on a thread of its own. The owner starts
/// it, looks for its end between command words and records the result; destroying the object
/// stops a cleaning that still runs.
class JunkCleaning {
public:
    JunkCleaning() = default;
    ~JunkCleaning();
    JunkCleaning(const JunkCleaning&) = delete;
    JunkCleaning& operator=(const JunkCleaning&) = delete;

    /// Starts cleaning the temporary folders; false when a cleaning runs already. Without a
    /// thread to spare, the cleaning is done here and now and its result waits in Finished.
    bool Start() noexcept;
    /// Whether a cleaning runs.
    bool Running() const noexcept;
    /// The result of a cleaning that ended by itself, once; nothing while it runs or when none
    /// ran.
    std::optional<JunkCleanResult> Finished() noexcept;
    /// Asks a running cleaning to stop after the file at hand and waits for its thread; the
    /// result of what was done, or nothing when no cleaning ran.
    std::optional<JunkCleanResult> Stop() noexcept;

private:
    /// The result of the cleaning that has ended, once.
    std::optional<JunkCleanResult> TakeResult() noexcept;

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    JunkCleanResult result_; ///< written by the cleaning thread before done_ is set
    bool resultWaiting_ = false;
};

} // namespace lmx::companion
