// The companion program: started by lmx4 (hidden, with no argument or with "-w"), one instance
// per user. It renders the main page at start and on the command words of the command file,
// cleans junk files (beside the command loop, which keeps taking words meanwhile), applies the
// firewall block, and ends on "close".
//
// The command file ToolsFile("command") holds one word and a line end; lmx4 replaces it on
// every write. The word is taken by renaming the file away before it is read, so a word that
// lmx4 writes meanwhile lands in a new file: every word is acted on once, none twice.
#pragma once

#include "companion/network_view.h"

#include <string>
#include <string_view>
#include <vector>

namespace lmx::companion {

enum class CommandWord { kNone, kRefreshPages, kRefreshNetwork, kJunkClean, kClose, kUnknown };

/// The word of a command file's content: its first line without blanks, without regard to
/// case. An empty content is kNone; anything else that is not a word is kUnknown.
CommandWord ParseCommandWord(std::string_view content) noexcept;

/// The command file's content larger than this is garbage and not read.
inline constexpr uint64_t kMaxCommandBytes = 4096;

/// Takes the waiting command word out of the command file; kNone when there is none.
CommandWord TakeCommand() noexcept;

/// Resolves the program folder and the tool folders as lmx4 does, without its logs.
void InitCompanionFolders() noexcept;

/// Renders "index.htm" now and puts it in place; false when it could not be written.
bool RenderPages(NetworkFreshness network = NetworkFreshness::kNow) noexcept;

/// The whole program; the exit code.
int RunBandprobe(const std::vector<std::string>& arguments) noexcept;

} // namespace lmx::companion
