// The terminal of the host build's console window: whether standard input and output are a
// terminal, its width, and standard input read as lines with a time limit, so the window's
// timers can fire while it waits for the user. Host build only: the Windows build has windows.
#pragma once

#include <cstddef>
#include <string>

namespace platform::host {

bool StandardInputIsTerminal() noexcept;
bool StandardOutputIsTerminal() noexcept;
/// The terminal's width in characters; 0 when standard output is no terminal.
int TerminalColumns() noexcept;

/// What waiting for a line found.
enum class LineWait { kLine, kTimeout, kEnd };

/// Standard input as lines. A line ends at "\n" (a "\r" before it is dropped); the last line
/// needs no end. Bytes are passed as they come, NULs included. A line longer than
/// kMaxLineBytes keeps its first kMaxLineBytes bytes and says so in `cut`.
class StandardInputLines {
public:
    static constexpr size_t kMaxLineBytes = 1024 * 1024;

    /// The next line, waiting at most timeoutMs milliseconds for it (0: only what is there
    /// already; negative: as long as it takes). kEnd once input has ended (or cannot be read)
    /// and every line was taken.
    LineWait Next(std::string& line, int timeoutMs, bool& cut);
    bool Ended() const noexcept { return ended_ && pending_.empty(); }

private:
    /// Moves a complete line out of pending_; false when there is none.
    bool TakeLine(std::string& line, bool& cut);
    std::string pending_;
    size_t lineLength_ = 0;   ///< bytes of the line being read so far
    bool discarding_ = false; ///< the rest of an over-long line is being skipped
    bool ended_ = false;
};

} // namespace platform::host
