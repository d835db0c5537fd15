// The hive optimizer: turns the system's list of loaded registry hives into drive-letter paths,
// writes them to "defrag.txt", starts the defragmenter zendrel hidden with "/a" or "/d", reads
// its "Progress" value, asks it to stop, and keeps the optimization status in setup.ini.
//
// What passes between lmx4 and zendrel: "defrag.txt" (UTF-8, one path per line, CR LF),
// "defragrs.txt" (one "fragments,path" line per analysed file), and the values "Progress" and
// "Stop" under HKEY_CURRENT_USER\Software\Zendrel. Every member catches its own failures and
// answers its neutral value; nothing is shown to the user.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

/// The loaded hives: one value per hive, its data the hive file's device path.
inline constexpr std::string_view kHivelistKey = "SYSTEM\\CurrentControlSet\\Control\\hivelist";
/// zendrel's key below HKEY_CURRENT_USER, with "Progress" and "Stop".
inline constexpr std::string_view kZendrelKey = "Software\\Zendrel";

// The status keys of setup.ini.
inline constexpr std::string_view kOptimizeDateKey = "registry_optimize_date";
inline constexpr std::string_view kOptimizeTypeKey = "registry_type_optimize";
inline constexpr std::string_view kOptimizeHivesKey = "registry_hives";
inline constexpr std::string_view kOptimizeFragmentsKey = "registry_fragments";

/// The error numbers of RunDefrag; each has the text "optimize_error" + number.
enum DefragError : int {
    kDefragErrorNone = 0,
    kDefragErrorOldResults = 1, ///< an old "defragrs.txt" cannot be deleted
    kDefragErrorEmptyHivelist = 2,
    kDefragErrorSaveHivelist = 3, ///< "defrag.txt" cannot be written
    kDefragErrorProgram = 4,      ///< zendrel is missing or does not start
    kDefragErrorRunning = 5,      ///< zendrel already runs
};

/// The status levels of GetStatus.
enum OptimizeStatus : int {
    kStatusUnknown = 0, ///< never analysed, out of date, or unreadable
    kStatusGood = 2,
    kStatusModerate = 3,
    kStatusBad = 4,
};

/// What zendrel's own log tells of its last run.
enum class DefragRunOutcome {
    kCompleted, ///< the action ran through every listed file
    kStopped,   ///< a stop request broke the action off: some files were left as they were
    kNotRun,    ///< the run ended before its action ended, or left no log
};

/// Set to "1" when a defragmentation ended before its work was done (stopped, timed out or
/// failed), to "0" when one completes; the companion's page tells the user.
inline constexpr std::string_view kOptimizeUnfinishedKey = "registry_optimize_unfinished";

/// A status older than this many days counts as unknown.
inline constexpr int kStatusValidDays = 30;
/// The file name of zendrel in the program folder on this build ("zendrel.exe" on Windows,
/// "zendrel" beside the host build's lmx4).
std::string DefaultDefragmenterFile();

class classDefragmentationSupport {
public:
    /// Writes the hive list and starts zendrel ("/d" when fOptimize, else "/a") hidden, without
    /// waiting. True when the process was started; errorNumber is 0 then, else a DefragError.
    /// Before a defragmentation, when no listed file lies on a volume with a seek penalty
    /// (solid-state drives only), nothing is started: the answer is false with errorNumber 0
    /// and SkippedSolidState() true.
    bool RunDefrag(bool fOptimize, int& errorNumber) noexcept;
    /// Whether a process of zendrel's name runs.
    bool IsRunning() const noexcept;
    /// The number of paths in the last written list.
    int32_t ProgressSize() const noexcept { return hiveCount; }
    /// zendrel's "Progress" as a number; 0 when it cannot be read or converted.
    int32_t ProgressActualPosition() const noexcept;
    /// With fStop, writes "Stop" = "yes" (creating the key when needed). False when the
    /// value could not be written.
    bool SetStopFlag(bool fStop) noexcept;
    /// The status level from setup.ini (OptimizeStatus).
    int GetStatus() const noexcept;
    /// Records a finished run: the date and kind, and after an analysis the hives and
    /// fragments counted in "defragrs.txt".
    void SaveResults(bool fOptimize) noexcept;
    /// Records a defragmentation that did not do all its work: no good status and no
    /// deferral (the status is undetermined, so the next optimization analyses first), and
    /// the run marked unfinished for the page.
    void SaveUnfinishedRun() noexcept;
    /// How zendrel's last run ended, from the checkpoint lines of its "defrag.log" in the
    /// program folder (zendrel's current folder).
    DefragRunOutcome LastRunOutcome() const noexcept;
    /// Whether the last RunDefrag left out the defragmentation because every listed file lies
    /// on a solid-state drive.
    bool SkippedSolidState() const noexcept { return skippedSolidState; }
    /// Whether the process the last RunDefrag started has ended (true when none was started),
    /// asked of the process itself, which costs far less than a process list.
    bool StartedProcessEnded() const noexcept;

    /// The hive list of the machine: every loaded hive as a drive path, followed by those of
    /// its companions that exist; the system folder's hives when the hivelist gives none.
    std::vector<std::string> BuildHivelist() noexcept;

    /// zendrel's file name in the program folder and the name the process list shows for it;
    /// tests run a copy under a name of their own.
    std::string programFile = DefaultDefragmenterFile();
    std::string processName = "zendrel.exe";
    /// How a volume is asked for its seek penalty (platform::QuerySeekPenalty).
    std::function<platform::Win32Error(char driveLetter, bool& incursSeekPenalty)> querySeekPenalty;

    // The steps of RunDefrag, public for the tests.
    bool SaveHivelist(const std::vector<std::string>& hivelist) noexcept;
    void optAddHivelistFilesBySuffix(std::vector<std::string>& hivelist,
                                     const std::string& path) noexcept;
    static bool DriveFileExists(const std::string& path) noexcept;
    static std::string QueryDriveDevice(const std::string& drive) noexcept;
    static std::string DriveLetterOfDevice(const std::string& devicePart) noexcept;
    /// The drive path of one hivelist text, or the text as far as it could be turned (a
    /// remaining leading backslash means no drive maps its device).
    static std::string DrivePathOfHive(std::string text) noexcept;
    /// Whether any of the listed files lies on a volume that has a seek penalty or cannot
    /// tell.
    bool AnyListedVolumeHasSeekPenalty(const std::vector<std::string>& hivelist) const noexcept;

private:
    int32_t hiveCount = 0;
    bool skippedSolidState = false;
    uint32_t startedProcessId = 0;
};

/// The one hive optimizer of the process.
classDefragmentationSupport& DefragmentationSupport() noexcept;

/// The optimizer's progress in percent for the phase label: 0 when size is 0 or less, else
/// 100 * position / size rounded to a whole number.
int32_t OptimizerPercentage(int32_t position, int32_t size) noexcept;

/// A date as ShortDateText writes it, read back in the same locale's order of day, month and
/// year (two-digit years are 2000 and later). False when the text is no such date.
bool ReadShortDate(std::string_view text, int& year, int& month, int& day) noexcept;

} // namespace lmx
