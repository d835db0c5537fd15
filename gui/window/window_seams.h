// The work the main window hands to parts of the program that join it later: the hive
// optimization, the options window, the update, the service profiles, the default browser, the
// schedules, the printer count. Each part fills its own seam when it joins the program; until
// then the window does its own share of the work (state guard, boxes, refresh) and skips the
// empty seam, writing a run-log line "<name>: not available" where a reader of run.log would
// otherwise miss a step.
//
// The system calls the window makes besides its view (starting and finding processes, the
// clock) are gathered in WindowSystem, so tests can replace them with recording stand-ins and
// a clock of their own.
#pragma once

#include "gui/tuning/process_control.h"
#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace lmx {

struct WindowSeams {
    // The hive optimizer classDefragmentationSupport.
    /// Step 24 of the start: makes the optimizer (its run-log line is the start's).
    std::function<void()> CreateOptimizer;
    /// RunOptimization(required level): runs only from idle; sets the states 3 and 4 itself.
    std::function<void(int32_t requiredLevel)> RunOptimization;
    /// Sets or clears the optimizer's stop flag.
    std::function<void(bool stop)> SetOptimizerStopFlag;
    /// The optimizer's progress size and actual position (the percentage of state 4).
    std::function<double()> OptimizerProgressSize;
    std::function<double()> OptimizerProgressPosition;

    /// Loads the options window and shows it modally; returns when it closed.
    std::function<void()> ShowOptionsWindow;
    /// The user's update check (CLICK_UPDATE).
    std::function<void()> ClickUpdate;
    /// Sets the update check's server addresses (step 17 of the start).
    std::function<void()> SetUpdateServers;
    /// Applies the service start-mode profiles.
    std::function<void()> EnableDisableServices;
    /// Opens an address in the default browser, with or without URL decoration. The window
    /// hands it only http and https addresses.
    std::function<void(const std::string& address, bool decorate)> OpenLink;
    /// "32" on a 32-bit Windows, else "64"; empty seam: not 32-bit.
    std::function<std::string()> GetOsBitness;

    /// Step 27 of the start: the schedules "search", "optimize" and "update".
    std::function<void()> CreateSchedules;
    /// The schedule timer's job part (after the window's page reload).
    std::function<void()> RunSchedules;
    /// Deletes the autostart values of older versions (once per process; the flag lives in
    /// ScanRunSteps::oldAutostartRemoved, which the scan shares).
    std::function<void()> RemoveOldAutostart;
    /// The printers that count (ports other than "XPSPORT:" and "SHRFAX:"), logging each
    /// printer found; -1 when counting fails. Empty seam: -1.
    std::function<int32_t()> CountPrinters;
};

/// The seams of the one process.
WindowSeams& WindowSeamsOf() noexcept;

/// The system calls of the window logic; each defaults to the real one.
struct WindowSystem {
    /// Step 1 of the start: the program folder from the running executable, made current.
    std::function<void()> InitProgramFolder;
    /// Starts a command line hidden without waiting (platform::StartHidden): the Win32 code,
    /// processId set on success.
    std::function<uint32_t(const std::string& commandLine, uint32_t& processId)> StartHidden;
    /// ShellAndWait (process_control.h).
    std::function<void(const CommandLine& command, bool log, uint32_t timeoutMs)> ShellAndWait;
    /// IsProcessRunning (process_control.h).
    std::function<bool(std::string_view exeName)> IsProcessRunning;
    /// KillProcess (process_control.h).
    std::function<bool(uint32_t processId)> KillProcess;
    /// The local time and the milliseconds since the system started.
    std::function<platform::SystemTime()> LocalTime;
    std::function<uint64_t()> TickCount64;
    /// Waits this many milliseconds (the caller keeps the window's events running around it).
    std::function<void(uint32_t milliseconds)> Sleep;
    /// Enables SeShutdownPrivilege in the process token; true when enabled.
    std::function<bool()> EnableShutdownPrivilege;
};

/// The real system calls.
WindowSystem RealWindowSystem();

} // namespace lmx
