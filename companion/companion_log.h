// The companion's own log, "bandprobe.log" in the tools folder: one line per event, the local
// date and time first. Each line is appended and the file closed again, so lmx4 and the user can
// read it at any time; a log that cannot be written loses the line and nothing else.
#pragma once

#include <string_view>

namespace lmx::companion {

/// Appends "yyyy-mm-dd hh:mm:ss: " + text (control characters shown as "?"). Any thread may
/// write; each line is appended whole, one after the other.
void WriteCompanionLog(std::string_view text) noexcept;

/// Renames a log larger than 1 MB to "bandprobe.old.log" (replacing an older one), at start.
void RotateCompanionLog() noexcept;

} // namespace lmx::companion
