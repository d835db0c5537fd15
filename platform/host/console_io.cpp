// Only the emulation of Windows on a Wine prefix lives in platform/host: here the terminal of
// the console window, read with poll() and read() on standard input.
#include "platform/host/console_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform::host {

bool StandardInputIsTerminal() noexcept {
    return isatty(STDIN_FILENO) == 1;
}
bool StandardOutputIsTerminal() noexcept {
    return isatty(STDOUT_FILENO) == 1;
}

int TerminalColumns() noexcept {
    winsize size{};
    if (!StandardOutputIsTerminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

bool StandardInputLines::TakeLine(std::string& line, bool& cut) {
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) {
        if (!ended_ || pending_.empty())
            return false;
        line = std::move(pending_); // the last line, without its end
        pending_.clear();
    } else {
        line.assign(pending_, 0, end);
        pending_.erase(0, end + 1);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    cut = line.size() > kMaxLineBytes;
    if (cut)
        line.resize(kMaxLineBytes);
    return true;
}

LineWait StandardInputLines::Next(std::string& line, int timeoutMs, bool& cut) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    cut = false;
    for (;;) {
        if (TakeLine(line, cut))
            return LineWait::kLine;
        if (ended_)
            return LineWait::kEnd;
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return LineWait::kTimeout;
        if (ready < 0 || (input.revents & POLLNVAL) != 0) {
            ended_ = true;
            continue;
        }
        char buffer[65536];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            ended_ = true; // end of input, or input that cannot be read (a folder)
            continue;
        }
        // An over-long line keeps its head; the rest up to its end is skipped as it arrives,
        // so a line without end cannot fill the memory.
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                discarding_ = false;
                lineLength_ = 0;
                pending_ += c;
            } else if (!discarding_) {
                pending_ += c;
                if (++lineLength_ > kMaxLineBytes + 1)
                    discarding_ = true;
            }
        }
    }
}

} // namespace platform::host
