// The hive optimizer: starting zendrel, its progress and stop values, and the optimization
// status kept in setup.ini.
#include "gui/optimize/defrag_support.h"

#include "gui/core/failure.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "gui/repair/repair.h"
#include "gui/scan/registry_access.h"
#include "gui/scan/text_functions.h"
#include "gui/tuning/process_control.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

namespace lmx {
namespace {

// Description given to CreateRestorePoint before each defragmentation ("/d") run.
constexpr std::string_view kRestorePointDescription = "lmx4 - optimize";
// FILETIME counts 100-nanosecond ticks, so one day is 86,400 s times 10,000,000.
constexpr uint64_t kTicksPerDay = 864000000000ull;
// Starting age when no date is stored or it cannot be read; any value at or above kStatusValidDays
// makes GetStatus answer kStatusUnknown.
constexpr int kDaysOfUnknownDate = 9999;

// Clamps only from above, which is enough for the positive counts SaveResults passes:
// 5,000,000,000 becomes 2,147,483,647.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// Cuts blanks, tabs and line ends from both ends; text made only of these gives an empty string.
// Example: "  3,a\r" becomes "3,a".
std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

/// The counts of "defragrs.txt": hives with a fragment count above 0 and the sum of those
/// counts. The file is read in pieces, so a huge file costs no more memory than a small one.
/// False (after logging) when the file is missing or a line's first part is no number.
bool CountResults(const std::string& path, int64_t& hives, int64_t& fragments) {
    constexpr std::string_view kWhere = "classDefragmentationSupport.SaveResults";
    platform::File file;
    if (const platform::Win32Error error = platform::OpenForReading(path, file);
        error != platform::kSuccess) {
        LogError(kWhere, Win32Failure(error));
        return false;
    }
    // pending keeps the bytes not yet consumed, so a line split between two 64 KiB pieces is
    // joined before it is parsed.
    std::string pending;
    char buffer[65536];
    bool atEnd = false;
    while (!atEnd) {
        uint32_t got = 0;
        if (const platform::Win32Error error = file.Read(buffer, sizeof buffer, got);
            error != platform::kSuccess) {
            LogError(kWhere, Win32Failure(error));
            return false;
        }
        // A read of 0 bytes marks the end; the inner loop then runs once more so a last line
        // without a line end is still counted.
        atEnd = got == 0;
        pending.append(buffer, got);
        size_t start = 0;
        for (;;) {
            size_t end = pending.find('\n', start);
            if (end == std::string::npos) {
                // With no line end and more data to come, the partial line waits in pending for
                // the next read.
                if (!atEnd)
                    break;
                end = pending.size(); // the last line has no line end
            }
            const std::string line = Trim(std::string_view(pending).substr(start, end - start));
            // start never passes pending.size(), which keeps the erase below in bounds when the
            // last line had no line end.
            start = std::min(end + 1, pending.size());
            if (!line.empty()) {
                const std::vector<std::string> parts = SplitText(line, ",");
                // Lines without a comma are skipped; only a first part that is not a decimal
                // integer aborts the whole count.
                if (parts.size() >= 2) {
                    int64_t count = 0;
                    if (!ParseDecimalInteger(parts[0], count)) {
                        LogError(kWhere, OwnFailure(kFailureBadData));
                        return false;
                    }
                    // Zero and negative counts add nothing. Example: "3,a", "0,b" and "5,c" give
                    // hives 2 and fragments 8; the sum stops at the int64 maximum instead of
                    // wrapping, and adds to whatever the caller passed in.
                    if (count > 0) {
                        ++hives;
                        fragments = count > std::numeric_limits<int64_t>::max() - fragments
                                        ? std::numeric_limits<int64_t>::max()
                                        : fragments + count;
                    }
                }
            }
            // end at pending.size() means everything pending was used, so the next read begins.
            if (end >= pending.size())
                break;
        }
        pending.erase(0, start);
    }
    return true;
}

/// The calendar day of a date, counted in days since 1601.
bool DayNumber(int year, int month, int day, int64_t& days) {
    // Only year, month and day are set; dividing the FILETIME by the ticks per day gives whole
    // days since 1 January 1601, so two results subtract to the days between dates.
    platform::SystemTime time;
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(day);
    uint64_t fileTime = 0;
    if (platform::FileTimeFromSystemTime(time, fileTime) != platform::kSuccess)
        return false;
    days = static_cast<int64_t>(fileTime / kTicksPerDay);
    return true;
}

/// The runs of digits of a text, at most four of them.
std::vector<std::string_view> DigitRuns(std::string_view text) {
    // Only ASCII digits form runs; anything else separates them. Example: "22.11.2033" gives "22",
    // "11" and "2033".
    std::vector<std::string_view> runs;
    for (size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        runs.push_back(text.substr(start, i - start));
        // Collecting stops at a fourth run, enough for a caller needing exactly three to see that
        // the text held more.
        if (runs.size() > 3)
            break;
    }
    return runs;
}

} // namespace

std::string DefaultDefragmenterFile() {
    std::string name(files::kDefragmenterExe.name);
    // The host build's programs carry no ".exe".
    constexpr std::string_view kSuffix = LMX_EXECUTABLE_SUFFIX;
    // Only when the build's executable suffix is empty is a trailing ".exe" cut, so "zendrel.exe"
    // becomes "zendrel"; names of four characters or fewer stay as they are.
    if (kSuffix.empty() && name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return name;
}

classDefragmentationSupport& DefragmentationSupport() noexcept {
    // A function-local static, built on the first call with thread-safe initialisation and shared
    // by every caller.
    static classDefragmentationSupport support;
    return support;
}

int32_t OptimizerPercentage(int32_t position, int32_t size) noexcept {
    if (size <= 0)
        return 0;
    // The division is done in double, so a large position cannot overflow; lround rounds halves
    // away from zero: position 3 of 8 is 37.5 and gives 38.
    return static_cast<int32_t>(std::lround(100.0 * position / size));
}

bool ReadShortDate(std::string_view text, int& year, int& month, int& day) noexcept {
    try {
        // The locale's order of the three numbers, from a date whose parts all differ.
        platform::SystemTime probe;
        // 2033, 11 and 22 are all different, so the locale's text of this date shows which place
        // holds year, month and day, whether it writes the year with four digits or two.
        probe.year = 2033, probe.month = 11, probe.day = 22;
        const std::string probeText = platform::ShortDateText(probe);
        const std::vector<std::string_view> order = DigitRuns(probeText);
        const std::vector<std::string_view> parts = DigitRuns(text);
        // Both probe and input must have exactly three digit runs; a text with a time or any
        // fourth number is refused.
        if (order.size() != 3 || parts.size() != 3)
            return false;
        int values[3] = {};
        for (size_t i = 0; i < 3; ++i) {
            // More than four digits are refused before conversion; from_chars also fails on
            // overflow.
            if (parts[i].size() > 4 ||
                std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), values[i]).ec !=
                    std::errc{})
                return false;
        }
        int y = -1, m = -1, d = -1;
        for (size_t i = 0; i < 3; ++i) {
            // A year of one or two digits becomes 2000 plus its value. Example: with the probe
            // "22.11.2033", "05.03.24" gives day 5, month 3 and year 2024.
            if (order[i] == "2033" || order[i] == "33")
                y = values[i] + (parts[i].size() <= 2 ? 2000 : 0);
            else if (order[i] == "11")
                m = values[i];
            else if (order[i] == "22")
                d = values[i];
        }
        int64_t ignored = 0;
        // A place the probe did not name leaves its value at -1 and fails here; years before 1601
        // are refused because FILETIME begins then.
        if (y < 1601 || m < 1 || m > 12 || d < 1 || d > 31 || !DayNumber(y, m, d, ignored))
            return false;
        // SystemTimeToFileTime accepts the 31st of a short month on some systems; a date
        // that does not read back the same is none.
        platform::SystemTime check;
        if (platform::SystemTimeFromFileTime(static_cast<uint64_t>(ignored) * kTicksPerDay,
                                             check) != platform::kSuccess ||
            check.day != d || check.month != m)
            return false;
        year = y, month = m, day = d;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool classDefragmentationSupport::StartedProcessEnded() const noexcept {
    if (startedProcessId == 0)
        return true;
    platform::WaitOutcome outcome;
    // A 0 ms wait only polls; any error, such as a process id that cannot be opened, is answered
    // as ended.
    const platform::Win32Error error = platform::WaitForProcessId(startedProcessId, 0, outcome);
    return error != platform::kSuccess || outcome.ended;
}

bool classDefragmentationSupport::IsRunning() const noexcept {
    return IsProcessRunning(processName);
}

int32_t classDefragmentationSupport::ProgressActualPosition() const noexcept {
    try {
        int64_t position = 0;
        // A missing or non-numeric value, or one outside the 32-bit range, reads as 0.
        const std::string text =
            ReadRegistryString(platform::kHkeyCurrentUser, kZendrelKey, "Progress");
        if (!ParseDecimalInteger(text, position) ||
            position < std::numeric_limits<int32_t>::min() ||
            position > std::numeric_limits<int32_t>::max())
            return 0;
        return static_cast<int32_t>(position);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool classDefragmentationSupport::SetStopFlag(bool fStop) noexcept {
    // A false request writes nothing and reports success; "Stop" is not removed here.
    if (!fStop)
        return true;
    platform::RegKey key;
    if (platform::RegCreateKey(platform::kHkeyCurrentUser, kZendrelKey, platform::kKeyAllAccess,
                               key) != platform::kSuccess)
        return false;
    // The REG_SZ data includes its terminating NUL, so 4 bytes are written.
    static constexpr uint8_t kYes[] = {'y', 'e', 's', 0};
    return platform::RegSetValue(key, "Stop", platform::kRegSz, kYes, sizeof kYes) ==
           platform::kSuccess;
}

DefragRunOutcome classDefragmentationSupport::LastRunOutcome() const noexcept {
    try {
        platform::File file;
        if (platform::OpenForReading(PathOf(files::kDefragLog), file) != platform::kSuccess)
            return DefragRunOutcome::kNotRun;
        // The log holds a few fixed lines per listed file; a log past this size is none of
        // zendrel's.
        constexpr uint32_t kMaxLogBytes = 16u << 20;
        std::string text;
        char buffer[65536];
        // got starts at 1 only to enter the loop, which ends on a read of 0 bytes; the limit is
        // checked before each read, so one more 64 KiB piece can be added past it.
        for (uint32_t got = 1; got != 0 && text.size() < kMaxLogBytes;) {
            if (file.Read(buffer, sizeof buffer, got) != platform::kSuccess)
                return DefragRunOutcome::kNotRun;
            text.append(buffer, got);
        }
        bool stopped = false;
        std::string_view last;
        for (std::string_view rest = text; !rest.empty();) {
            const size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // Trailing CR and blanks are cut so CR LF and LF logs compare alike; blank lines are
            // skipped and so never count as last.
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.remove_suffix(1);
            if (line.empty())
                continue;
            // A break line anywhere marks the run stopped, yet the result also needs "FINISHED" as
            // the last non-empty line: break line then "FINISHED" gives kStopped, no "FINISHED"
            // last gives kNotRun.
            stopped = stopped || line == "testStopvalue TRUE - FORCED BREAK";
            last = line;
        }
        if (last != "FINISHED")
            return DefragRunOutcome::kNotRun;
        return stopped ? DefragRunOutcome::kStopped : DefragRunOutcome::kCompleted;
    } catch (const std::bad_alloc&) {
        return DefragRunOutcome::kNotRun;
    }
}

int classDefragmentationSupport::GetStatus() const noexcept {
    try {
        int64_t days = kDaysOfUnknownDate;
        const std::string date = ReadSetup(kOptimizeDateKey, "");
        if (!date.empty()) {
            const platform::SystemTime now = platform::LocalTime();
            int year = 0, month = 0, day = 0;
            int64_t then = 0, today = 0;
            if (ReadShortDate(date, year, month, day) && DayNumber(year, month, day, then) &&
                DayNumber(now.year, now.month, now.day, today))
                days = today - then;
        }
        if (days >= kStatusValidDays)
            return kStatusUnknown;
        // A last run that defragmented is good whatever counts are stored.
        if (ReadSetupBool(kOptimizeTypeKey, false))
            return kStatusGood;
        const int32_t fragments = ReadSetupInt(kOptimizeFragmentsKey, -1);
        const int32_t hives = ReadSetupInt(kOptimizeHivesKey, -1);
        // -1 is what SaveResults and SaveUnfinishedRun write when no counts are known.
        if (fragments == -1 || hives <= 0)
            return kStatusUnknown;
        // Fragments per hive decide: 8 over 4 is 2 and good, 12 over 4 is 3 and moderate, 20 over
        // 4 is 5 and still moderate, 24 over 4 is 6 and bad.
        const double ratio = static_cast<double>(fragments) / hives;
        if (ratio <= 2)
            return kStatusGood;
        return ratio <= 5 ? kStatusModerate : kStatusBad;
    } catch (const std::bad_alloc&) {
        LogError("classDefragmentationSupport.GetStatus", OwnFailure(kFailureOutOfMemory));
        return kStatusUnknown;
    }
}

void classDefragmentationSupport::SaveUnfinishedRun() noexcept {
    try {
        // Type false and -1 counts make GetStatus answer unknown for this date, even inside
        // kStatusValidDays.
        WriteSetup(kOptimizeDateKey, platform::ShortDateText(platform::LocalTime()));
        WriteSetupBool(kOptimizeTypeKey, false);
        WriteSetupInt(kOptimizeHivesKey, -1);
        WriteSetupInt(kOptimizeFragmentsKey, -1);
        WriteSetupBool(kOptimizeUnfinishedKey, true);
    } catch (const std::bad_alloc&) {
        LogError("classDefragmentationSupport.SaveUnfinishedRun", OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError("classDefragmentationSupport.SaveUnfinishedRun", OwnFailure(kFailureUnexpected));
    }
}

void classDefragmentationSupport::SaveResults(bool fOptimize) noexcept {
    try {
        WriteSetup(kOptimizeDateKey, platform::ShortDateText(platform::LocalTime()));
        WriteSetupBool(kOptimizeTypeKey, fOptimize);
        if (fOptimize) {
            // After a defragmentation only the unfinished mark is cleared; earlier counts stay but
            // are not read, as the type is now true.
            WriteSetupBool(kOptimizeUnfinishedKey, false);
            return;
        }
        // Counts are reset first, so a failed count leaves the status unknown rather than showing
        // an older analysis's numbers.
        WriteSetupInt(kOptimizeHivesKey, -1);
        WriteSetupInt(kOptimizeFragmentsKey, -1);
        int64_t hives = 0, fragments = 0;
        if (!CountResults(PathOf(files::kDefragResults), hives, fragments))
            return;
        // An analysis finding no fragmented hive leaves both counts at -1.
        if (hives > 0 && fragments > 0) {
            WriteSetupInt(kOptimizeHivesKey, ClampToInt32(hives));
            WriteSetupInt(kOptimizeFragmentsKey, ClampToInt32(fragments));
        }
    } catch (const std::bad_alloc&) {
        LogError("classDefragmentationSupport.SaveResults", OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError("classDefragmentationSupport.SaveResults", OwnFailure(kFailureUnexpected));
    }
}

bool classDefragmentationSupport::RunDefrag(bool fOptimize, int& errorNumber) noexcept {
    try {
        // State read by SkippedSolidState, StartedProcessEnded and the caller is reset first, so
        // every early return describes this call.
        skippedSolidState = false;
        startedProcessId = 0;
        errorNumber = kDefragErrorNone;
        if (IsRunning()) {
            WriteRunLog("optRunDefrag: Quit on start - Optimization process is already runnning");
            errorNumber = kDefragErrorRunning;
            return false;
        }
        WriteRunLog("optRunDefrag: Phase1");
        const std::string results = PathOf(files::kDefragResults);
        (void)platform::DeleteOneFile(results);
        // If the old results outlive the delete, their counts could pass for this run's, so the
        // run stops.
        if (FileExists(results)) {
            WriteRunLog("optRunDefrag: Phase1 error, aborting");
            errorNumber = kDefragErrorOldResults;
            return false;
        }

        // zendrel's log tells afterwards how far the run got; one of an earlier run must not
        // speak for a run that never wrote its own.
        (void)platform::DeleteOneFile(PathOf(files::kDefragLog));

        WriteRunLog("optRunDefrag: Phase2");
        const std::vector<std::string> hivelist = BuildHivelist();
        // Stored before the empty check, so ProgressSize answers 0 after an empty list.
        hiveCount = static_cast<int32_t>(hivelist.size());
        if (hivelist.empty()) {
            WriteRunLog("optRunDefrag: Error - empty Hivelist, aborting");
            errorNumber = kDefragErrorEmptyHivelist;
            return false;
        }
        if (!SaveHivelist(hivelist)) {
            WriteRunLog("optRunDefrag: Error - cannot save Hivelist, aborting");
            errorNumber = kDefragErrorSaveHivelist;
            return false;
        }

        WriteRunLog("optRunDefrag: Phase2_5");
        const std::string program = ProgramFolderFile(programFile);
        if (!FileExists(program)) {
            WriteRunLog("optRunDefrag: Error - file not exists: \"" + program + "\", aborting");
            errorNumber = kDefragErrorProgram;
            return false;
        }
        if (fOptimize) {
            // Moving files on a solid-state drive wears it and gains nothing.
            if (!AnyListedVolumeHasSeekPenalty(hivelist)) {
                WriteRunLog("optRunDefrag: every listed file lies on a drive without seek "
                            "penalty (solid-state), defragmentation skipped");
                skippedSolidState = true;
                return false;
            }
            WriteRunLog("optRunDefrag: Creating SystemRestorePoint...");
            CreateRestorePoint(kRestorePointDescription);
        }

        WriteRunLog("optRunDefrag: Phase3");
        // The program is quoted when its folder holds blanks, so no other program can be
        // started in its place.
        std::string command;
        // If quoting fails, the plain unquoted concatenation is used.
        if (platform::QuoteCommandLine(program, {fOptimize ? "/d" : "/a"}, command) !=
            platform::kSuccess)
            command = program + (fOptimize ? " /d" : " /a");
        WriteRunLog(command);
        uint32_t processId = 0;
        const platform::Win32Error started = platform::StartHidden(command, processId);
        // Kept only for a successful start; StartedProcessEnded polls it later.
        startedProcessId = started == platform::kSuccess ? processId : 0;
        // A start reporting success but giving process id 0 is still an error; the log marks it
        // "(1)" and a failed start "(2)".
        if (started == platform::kSuccess && processId != 0) {
            // The process check only picks the log line; the answer is true either way.
            WriteRunLog(IsRunning() ? "optRunDefrag: Optimization process runnning"
                                    : "optRunDefrag: Warning: Optimization process does not run "
                                      "immediatelly after start");
            return true;
        }
        WriteRunLog("optRunDefrag: Error - cannot run \"" + command + "\", aborting" +
                    (started == platform::kSuccess ? " (1)" : " (2)"));
        errorNumber = kDefragErrorProgram;
        return false;
    } catch (const std::bad_alloc&) {
        LogError("optRunDefrag", OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError("optRunDefrag", OwnFailure(kFailureUnexpected));
    }
    // Reached only after an exception, which is reported as the program error.
    errorNumber = kDefragErrorProgram;
    return false;
}

} // namespace lmx
