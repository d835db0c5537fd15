// The host build's stand-in for the list of top-level windows, so that FindWindow by a title
// works between programs on one machine (lmx4 finds the window of an instance that already
// runs). A window is a record in the prefix folder ".lumavex-windows": one file per process,
// named by its process id, holding the process's start time and the window's title. A record
// whose process has ended, or whose id now belongs to a later process, is stale: it is
// ignored and removed. Host build only.
#pragma once

#include <string>

namespace platform::host {

/// Records the title of this process's top-level window (replacing an earlier title).
void PublishWindowTitle(const std::string& title) noexcept;
/// Removes this process's record: its window is gone.
void WithdrawWindowTitle() noexcept;
/// Whether a running process (this one included) has a window with this title; titles are
/// compared without regard to ASCII case, as FindWindow compares them.
bool FindWindowTitle(const std::string& title) noexcept;

} // namespace platform::host
