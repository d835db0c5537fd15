// The process-wide values of lmx4: set at start, read everywhere, one set per process.
#pragma once

#include <cstdint>
#include <string>

namespace lmx {

/// What the program is doing; every long run starts only from Idle and a Stop request sets
/// Idle again.
enum class ProgramStateCode : int {
    Idle = 0,
    Scanning = 1,
    Repairing = 2,
    OptimizationAnalysis = 3,
    OptimizationRun = 4,
    CreatingRestorePoint = 5,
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

} // namespace lmx
