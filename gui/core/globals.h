// The process-wide values of lmx4: set at start, read everywhere, one set per process.
#pragma once

#include <cstdint>
#include <string>

namespace lmx {

/// What the program is doing; every long run starts only from Idle. A Stop request sets
/// Stopping: the run ends at its next check point (an optimization once zendrel has ended)
/// and only then sets Idle, so no second run can start while the first one still works.
enum class ProgramStateCode : int {
    Idle = 0,
    Scanning = 1,
    Repairing = 2,
    OptimizationAnalysis = 3,
    OptimizationRun = 4,
    CreatingRestorePoint = 5,
    Stopping = 6,
};

struct ProgramGlobals {
    ProgramStateCode ProgramState = ProgramStateCode::Idle;
    bool ScheduledStart = false; ///< started with "/SCHEDULED"
    bool ClosingProgram = false; ///< the main window may unload instead of hiding
    std::string ProgramName;
    std::string LastFinalMessage;
    int32_t RepairCount = 0; ///< the in-memory "totalrepair_count"
    int OsVersionCode = 0;

    // Language codes, read once at start (see texts.h).
    std::string installerLanguage;
    std::string userLanguage;

    // Options read once at start; the options window changes these and the file together.
    bool deleteReadOnly = false;
    bool notifyOnStart = true;
    bool playSoundOnFinish = true;
    bool shutdownOnFinish = false;
};

/// The one set of process-wide values.
ProgramGlobals& Globals() noexcept;

/// Whether the run in progress has to end at its check point: the user asked it to stop
/// (Stopping), or the window unloaded and set the program idle under it.
inline bool StopRequested() noexcept {
    const ProgramStateCode state = Globals().ProgramState;
    return state == ProgramStateCode::Idle || state == ProgramStateCode::Stopping;
}

} // namespace lmx
