// Junk cleaning: files in the user's and the system's temporary folders that have not been
// written for 7 days or more go to the Recycle Bin (the host build: the freedesktop Trash).
//
// The walk never leaves its folders: links and junctions are neither entered nor moved, so
// what they point at is never touched. Files that are read-only, system files, or held open
// by another program stay. One log line per file and a summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmx::companion {

/// Files not written for this long are junk.
inline constexpr uint64_t kJunkAgeDays = 7;

struct JunkCleanResult {
    uint64_t files = 0; ///< moved to the Recycle Bin
    uint64_t bytes = 0;
    uint64_t skipped = 0; ///< old files that stayed (open, read-only, system, link, refused)
};

/// Cleans the folders (Windows paths), comparing last write times with now (a FILETIME).
JunkCleanResult CleanJunkFiles(const std::vector<std::string>& folders, uint64_t now) noexcept;

/// The user's and the system's temporary folders (the second only when it differs).
std::vector<std::string> TemporaryFolders() noexcept;

/// Cleans the temporary folders now and records the summary in variables.ini for the page.
JunkCleanResult RunJunkClean() noexcept;

/// RunJunkClean when "junk_autorun" is on and no cleaning was recorded today.
void RunDailyJunkClean() noexcept;

} // namespace lmx::companion
