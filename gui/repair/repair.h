// The repair run: every problem of the collection is repaired one by one. A registry problem
// is first backed up into a ".reg" file of the program's "backup" folder (the whole key, read in
// the view in which the problem was judged); only when that file is complete is anything
// deleted, and every value about to be destroyed is first snapshotted into the run's rollback
// set. Files and folders go to the Recycle Bin. Every step is logged: the run log, the app log
// and, for every deleted object, the repair log. A problem whose repair keeps failing goes onto
// the ignore list ("self-learning").
//
// Nothing here throws: each procedure catches its own failures, logs them under its name and
// returns what it had so far. Registry results are Win32 codes, 0 on success.
#pragma once

#include "gui/scan/registry_access.h"
#include "gui/scan/scan_run.h"
#include "gui/scan/scan_view.h"
#include "platform/errors.h"

#include <functional>
#include <string>
#include <string_view>

namespace lmx {

/// The descriptions of the restore points the program makes.
inline constexpr std::string_view kRestorePointRepair = "lmx4 - standard";
inline constexpr std::string_view kRestorePointOptimize = "lmx4 - optimize";
/// From this many problems on, a repair run first makes a restore point.
inline constexpr int32_t kRestorePointFromProblems = 100;
/// A problem attempted and not repaired in more runs than this goes onto the ignore list.
inline constexpr int32_t kSelfLearningRuns = 2;

/// Repairs every problem of the collection, with the window's progress display; the caller
/// has set ProgramState to repairing. Setting it to idle from outside stops the run before its
/// next problem.
void runRepair(ScanRunView& view) noexcept;

/// Repairs the problem with this uid and removes it from the collection, repaired or not.
/// False when there is no such problem. With makeBackup a registry problem is repaired only
/// after its key's backup file is complete.
bool RepairProblem(std::string_view uid, bool makeBackup) noexcept;

/// Deletes a key in a view; with recursive its subkeys first (deepest first). With
/// takeSnapshots the key's default value (which re-creates the key itself) and every value
/// are snapshotted before the deletion.
platform::Win32Error DeleteRegistryKey(uint32_t root, std::string_view path, bool recursive,
                                       bool takeSnapshots, bool writeRepairLog,
                                       RegistryView view = RegistryView::k64Bit) noexcept;

/// Deletes a value in a view. With refuseDefaultValue an empty name deletes nothing and
/// answers 0. With reportErrors failed calls are written to the run log.
platform::Win32Error DeleteRegistryValue(uint32_t root, std::string_view path,
                                         std::string_view name, bool refuseDefaultValue,
                                         bool reportErrors, bool takeSnapshots, bool writeRepairLog,
                                         RegistryView view = RegistryView::k64Bit) noexcept;

/// Snapshots every value of the key into the current rollback set.
void RollbackAllValues(uint32_t root, std::string_view path,
                       RegistryView view = RegistryView::k64Bit) noexcept;

/// Sends a file or folder to the Recycle Bin. True only when it went there; a read-only or
/// system file is left alone unless deleteReadonlyAndSystem, and so is an object that cannot
/// be opened exclusively (in use, or a folder) from Windows Vista on.
bool ShellDeleteFile(const std::string& path, bool deleteReadonlyAndSystem,
                     bool writeRepairLog) noexcept;

/// Whether the attributes hold read-only or system; false when they cannot be read.
bool IsReadonlyFile(const std::string& path) noexcept;

/// Asks for a system restore point; the outcome is only logged.
void CreateRestorePoint(std::string_view description) noexcept;

/// The system's text for an error code.
std::string GetSystemErrorText(platform::Win32Error code);

/// Fills the scan run's repair step with runRepair on this window.
void UseRepairInScan(ScanRunView& view, ScanRunSteps& steps = ScanRunSeams());

/// Called after every registry write of the repair (each key or value deletion), with the
/// number of writes since the repair run began; empty by default. Tests use it to end the process
/// in the middle of a repair.
std::function<void(int64_t)>& RepairWriteHook() noexcept;

} // namespace lmx
