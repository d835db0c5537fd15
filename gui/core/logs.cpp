// The log writers.
#include "gui/core/logs.h"

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/text_util.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstdio>
#include <new>

namespace lmx {
namespace {

/// The run log's repeat state: the last text written and how often it came in a row.
struct RunLogState {
    // The text of the last call to WriteRunLog, kept even when its line could not be written, so
    // that later equal texts are counted instead of written.
    std::string lastText;
    // Tells "no text yet" apart from a last text that happens to be empty.
    bool hasLastText = false;
    // How many times lastText came in a row, counting its own written line; it is 0 only before
    // any text.
    uint64_t repeatCount = 0;
    /// Set while the run log is being recreated, so a log that cannot be created at all does
    /// not recreate itself over and over.
    bool recreating = false;
};

// A function-local static, so the state is built on first use and shared by every writer in this
// file and by ResetRunLogState.
RunLogState& RunLog() noexcept {
    static RunLogState state;
    return state;
}

// One local-time reading gives both the date and the long time, joined by a space. The run log's
// start line, the app log and the timing log use it.
std::string NowDateTime() {
    const platform::SystemTime now = platform::LocalTime();
    return platform::ShortDateText(now) + " " + platform::LongTimeText(now);
}

/// Appends the lines (each followed by CR LF) to a file; false when it cannot be opened.
bool AppendLines(const std::string& path, std::initializer_list<std::string_view> lines) {
    platform::File file;
    // An empty path is refused before any open is tried.
    if (path.empty() || platform::OpenForAppending(path, file) != platform::kSuccess)
        return false;
    // All lines are joined into one buffer and passed to a single Write call. The Write result is
    // ignored, so true means only that the file opened.
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    (void)file.Write(text.data(), static_cast<uint32_t>(text.size()));
    return true;
}

} // namespace

// Example: the texts A, A, A, B write the line for A and count the next two (repeatCount 3). On B
// they write " ( 3 x )" and then B's line. A text that came only once gets no count line.
void WriteRunLog(std::string_view text) noexcept {
    try {
        RunLogState& state = RunLog();
        if (state.hasLastText && state.lastText == text) {
            ++state.repeatCount;
            return;
        }
        // The previous count is taken before the state moves on. The state changes before the
        // write, so a failed write still starts a new run of repeats.
        const uint64_t previousCount = state.repeatCount;
        state.lastText = text;
        state.hasLastText = true;
        state.repeatCount = 1;

        std::string lines[2];
        size_t lineCount = 0;
        // Only runs longer than one get a count line, so lines holds one or two entries.
        if (previousCount > 1)
            lines[lineCount++] = " ( " + std::to_string(previousCount) + " x )";
        lines[lineCount++] =
            platform::LongTimeText(platform::LocalTime()) + ": " + std::string(text);

        const std::string path = PathOf(files::kRunLog);
        const auto write = [&] {
            return lineCount == 2 ? AppendLines(path, {lines[0], lines[1]})
                                  : AppendLines(path, {lines[0]});
        };
        // The recreating flag ends the recursion: StartRunLog calls back into this function, and a
        // write that fails there returns here instead of recreating again.
        if (write() || state.recreating)
            return;
        // The log cannot be appended to: start it anew once and try again. The new log has
        // no line before this one, so no repeat line goes with it.
        state.recreating = true;
        // StartRunLog clears the repeat state and writes its own start line, which replaces
        // lastText. The assignments after it make this text the last one again, so a repeat right
        // after it is counted.
        StartRunLog();
        state.recreating = false;
        state.lastText = text;
        state.hasLastText = true;
        state.repeatCount = 1;
        (void)AppendLines(path, {lines[lineCount - 1]});
    } catch (const std::bad_alloc&) {
    }
}

void StartRunLog() noexcept {
    try {
        platform::File file;
        (void)platform::CreateForWriting(PathOf(files::kRunLog), file);
        // The created file is closed at once; only the emptying matters, and the result of the
        // create is ignored.
        file.Close();
        // A new log: what came in a row before belongs to the old one.
        RunLogState& state = RunLog();
        // Clearing the state first keeps the start line from counting as a repeat and keeps a
        // count line from the old log out of the new one.
        state.lastText.clear();
        state.hasLastText = false;
        state.repeatCount = 0;
        WriteRunLog("Started at: " + NowDateTime());
    } catch (const std::bad_alloc&) {
    }
}

void LogError(std::string_view where, const Failure& failure) noexcept {
    try {
        // This goes through WriteRunLog, so equal error lines in a row collapse into one line and
        // a count line.
        WriteRunLog("Error in " + std::string(where) + ", error " + std::to_string(failure.number) +
                    ", " + failure.description);
    } catch (const std::bad_alloc&) {
    }
}

void LogWarning(std::string_view text) noexcept {
    try {
        WriteRunLog("WARNING: " + std::string(text));
    } catch (const std::bad_alloc&) {
    }
}

void LogFileCheck(const std::string& path) noexcept {
    try {
        // Only whether the path exists is tested, at the moment of logging.
        WriteRunLog((FileExists(path) ? "OK file exists: " : "ERROR file is missing: ") + path);
    } catch (const std::bad_alloc&) {
    }
}

// The app log has no repeat counting and no recreate step: each call appends one dated line or
// loses it.
void WriteAppLog(std::string_view text) noexcept {
    try {
        (void)AppendLines(PathOf(files::kAppLog), {NowDateTime() + ": " + std::string(text)});
    } catch (const std::bad_alloc&) {
    }
}

std::string RepairLogLine(int year, int month, int day, int hour, int minute, int second,
                          std::string_view action, std::string_view kind, std::string_view object) {
    // 32 characters hold the 19-character stamp. Each field is zero-padded to its width, so month
    // 3 prints as 03, and snprintf cuts the text to the buffer if a field is wider.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    // Fields are joined by semicolons; only object is trimmed, of spaces and tabs at both ends.
    return std::string(stamp) + ";lmx4;" + std::string(action) + ";" + std::string(kind) + ";" +
           std::string(TrimBlanks(object));
}

void WriteRepairLog(std::string_view action, std::string_view kind,
                    std::string_view object) noexcept {
    try {
        // One clock reading supplies every field, so the stamp cannot mix two different seconds.
        const platform::SystemTime now = platform::LocalTime();
        (void)AppendLines(PathOf(files::kRepairLog),
                          {RepairLogLine(now.year, now.month, now.day, now.hour, now.minute,
                                         now.second, action, kind, object)});
    } catch (const std::bad_alloc&) {
    }
}

void WriteTimeCommandLog(uint64_t milliseconds) noexcept {
    try {
        (void)AppendLines(PathOf(files::kTimeCommandLog),
                          {NowDateTime() + ";" + std::to_string(milliseconds)});
    } catch (const std::bad_alloc&) {
    }
}

void RotateLogs(const std::string& path) noexcept {
    try {
        uint64_t size = 0;
        {
            // The inner block ends the File's lifetime before the rename below, so this function
            // no longer holds the log when it is moved.
            platform::File file;
            // A log that cannot be opened or sized is left alone.
            if (platform::OpenForReading(path, file) != platform::kSuccess ||
                file.Size(size) != platform::kSuccess)
                return;
        }
        // Up to kLogRotationBytes is kept: a log of 200000 bytes stays, one of 200001 is renamed.
        if (size <= kLogRotationBytes)
            return;
        // The extension is cut at the last dot. With no dot, or with a dot only as the first
        // character, the whole path is the base.
        const size_t dot = path.rfind('.');
        const std::string base =
            (dot == std::string::npos || dot == 0) ? path : path.substr(0, dot);
        const platform::SystemTime today = platform::LocalTime();
        // Example: "run.log" rotated on day 5 of month 3 of year Y becomes "run_Y-3-5.log", with
        // no zero padding. Any archive of that name is deleted first so the move can take its
        // place; both results are ignored.
        const std::string archive = base + "_" + std::to_string(today.year) + "-" +
                                    std::to_string(today.month) + "-" + std::to_string(today.day) +
                                    ".log";
        (void)platform::DeleteOneFile(archive);
        (void)platform::MoveOneFile(path, archive);
    } catch (const std::bad_alloc&) {
    }
}

void ResetRunLogState() noexcept {
    // Assigning a fresh RunLogState also clears the recreating flag.
    RunLog() = RunLogState{};
}

} // namespace lmx
