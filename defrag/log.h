// zendrel's log "defrag.log": fixed checkpoint lines, each written and the file closed again,
// so a support person sees how far a hidden run got even after a crash.
#pragma once

#include <string>
#include <string_view>

namespace zendrel {

/// Creates or empties "defrag.log" in the current directory. Runs first in every run.
void ResetLog() noexcept;

/// Appends one line (the text and CR LF) to "defrag.log" and closes the file again. A log
/// that cannot be opened loses the line without any report.
void WriteLogLine(std::string_view text) noexcept;

/// The "/t" action: creates the test files "dfgtest0.txt" to "dfgtest3.txt" in the current
/// directory (the last one through the directory's short form) and logs each step.
void RunWriteTest() noexcept;

/// The current directory as GetCurrentDirectoryW answers it into 1,024 characters; empty
/// when that fails.
std::string CurrentDirectory() noexcept;

/// The path of a file in a folder; empty when the folder is unknown (empty), so that no file
/// lands in the root of the drive instead.
std::string FileInFolder(const std::string& folder, std::string_view name) noexcept;

/// The path of a file in the current directory, as FileInFolder.
std::string FileInCurrentDirectory(std::string_view name) noexcept;

} // namespace zendrel
