// The logs of lmx4: the run log "run.log" (a trace of this run, emptied at every start), the
// app log "app.log" (a journal kept across runs), the repair log "repair-log.csv" (one line per
// deletion) and the diagnostics timing log "time_command.log".
//
// Every writer opens, appends one line (ending with CR LF) and closes its file, so other
// programs may read the logs at any time, and swallows its own failures: a log that cannot be
// written loses that line and nothing else. Lines are UTF-8, which is ASCII for every fixed
// text, and keeps paths and names outside the code page readable.
#pragma once

#include "gui/core/failure.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

/// Appends time + ": " + text to the run log. A text equal to the previous one is only
/// counted; when another text follows, the line " ( n x )" tells how often the previous one
/// came in a row.
void WriteRunLog(std::string_view text) noexcept;
/// Empties the run log and writes "Started at: " + date + " " + time.
void StartRunLog() noexcept;
/// "Error in " + where + ", error " + number + ", " + description, to the run log.
void LogError(std::string_view where, const Failure& failure) noexcept;
/// "WARNING: " + text, to the run log.
void LogWarning(std::string_view text) noexcept;
/// "OK file exists: " + path or "ERROR file is missing: " + path, to the run log.
void LogFileCheck(const std::string& path) noexcept;
/// Appends date + " " + time + ": " + text to the app log.
void WriteAppLog(std::string_view text) noexcept;
/// Appends "YYYY-MM-DD hh:mm:ss;lmx4;" + action + ";" + kind + ";" + object (trimmed) to the
/// repair log.
void WriteRepairLog(std::string_view action, std::string_view kind,
                    std::string_view object) noexcept;
/// Appends date + " " + time + ";" + milliseconds to the diagnostics timing log.
void WriteTimeCommandLog(uint64_t milliseconds) noexcept;
/// Renames a log larger than 200000 bytes to its name without extension + "_" + year + "-" +
/// month + "-" + day + ".log", replacing an archive of the same day.
void RotateLogs(const std::string& path) noexcept;

/// The largest log that is kept at start; one byte more and it is renamed.
inline constexpr uint64_t kLogRotationBytes = 200000;

/// The repair-log line for a moment (exposed for tests).
std::string RepairLogLine(int year, int month, int day, int hour, int minute, int second,
                          std::string_view action, std::string_view kind, std::string_view object);

/// Forgets the run log's repeat state (for tests that start over).
void ResetRunLogState() noexcept;

} // namespace lmx
