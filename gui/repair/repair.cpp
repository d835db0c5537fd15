// The repair run and the deletion primitives it uses.
#include "gui/repair/repair.h"

#include "gui/core/failure.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/repair/reg_backup.h"
#include "gui/repair/rollback.h"
#include "gui/scan/problem_collection.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/recycle_bin.h"
#include "platform/registry.h"

#include <exception>
#include <new>
#include <vector>

namespace lmx {
namespace {

using platform::RegKey;
using platform::Win32Error;

/// The window of the running repair, so a long subkey walk lets its events run.
ScanProgressView* gView = nullptr;
// Deletes what the scan's problems point to (registry keys, registry values and files sent to the
// recycle bin) and logs each step. runRepair opens a rollback set through Roollback(), may create
// a restore point, then hands each problem's uid to RepairProblem. RepairProblem backs up the
// target key of a registry problem to a .reg file, deletes through RepairRegistry or
// ShellDeleteFile, marks the problem cured, feeds uncured ones to SelfLearning and removes the
// problem from the collection. Registry deletions first snapshot what they destroy into the
// rollback set and delete nothing when that fails. gView and gRegistryWrites, the write counter
// handed to the test hook, belong to the current run and are reset by runRepair.
int64_t gRegistryWrites = 0;

// Does nothing outside a run, when gView is null.
void ProcessEvents() {
    if (gView != nullptr)
        gView->ProcessPendingEvents();
}

/// Counts a registry write and tells the test hook.
void RegistryWritten() {
    // Called after every delete attempt, successful or not, so the hook sees the running total of
    // the current run.
    ++gRegistryWrites;
    if (RepairWriteHook())
        RepairWriteHook()(gRegistryWrites);
}

/// Logs a caught failure under the procedure's name.
template <typename Step> void Guarded(std::string_view where, Step&& step) noexcept {
    // Anything the step assigned before an exception keeps that value. For example, a caller's
    // result variable holds what was last stored in it.
    try {
        step();
    } catch (const std::bad_alloc&) {
        LogError(where, OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError(where, OwnFailure(kFailureUnexpected));
    }
}

std::string RootAndKey(uint32_t root, std::string_view path) {
    return std::string(RootKeyName(root)) + "\\" + std::string(path);
}

void LogApiError(std::string_view api, uint32_t root, std::string_view path, Win32Error code) {
    // The log line holds the call's name, the full key, the numeric code and the system text for
    // that code.
    WriteRunLog(std::string(api) + " for " + RootAndKey(root, path) + " failed with error: (" +
                std::to_string(code) + ") " + GetSystemErrorText(code));
}

bool KeyExists(uint32_t root, std::string_view path, RegistryView view) {
    RegKey key;
    // Opened with query access only, so a key that exists but refuses this access counts as
    // missing.
    return platform::RegOpenKey(root, path, platform::kKeyQueryValue | ViewFlag(view), key) ==
           platform::kSuccess;
}

/// Whether the value is there, whatever the size of its data.
bool ValueExists(uint32_t root, std::string_view path, std::string_view name, RegistryView view) {
    RegKey key;
    if (platform::RegOpenKey(root, path, platform::kKeyQueryValue | ViewFlag(view), key) !=
        platform::kSuccess)
        return false;
    uint32_t size = 0;
    // With no buffer offered, a value with data answers more-data and an empty one answers
    // success, and both count as present.
    const Win32Error result = platform::RegQueryValueRaw(key, name, nullptr, nullptr, &size);
    return result == platform::kSuccess || result == platform::kErrorMoreData;
}

/// What a deletion answers when the snapshot of what it would destroy is not in the rollback
/// file: nothing is deleted then.
constexpr Win32Error kErrorSnapshotNotWritten = 29; // ERROR_WRITE_FAULT

/// True once the snapshot is in the rollback file.
bool Snapshot(uint32_t root, std::string_view path, std::string_view name, RegistryView view) {
    return Roollback().AddItemRegistryValue(root, path, name, view);
}

/// The name of a value as the key stores it: the scan may have spelt it in another case, and
/// the value restored from its snapshot is to carry the name it had.
std::string StoredValueName(uint32_t root, std::string_view path, std::string_view name,
                            RegistryView view) {
    // Folds only ASCII A to Z. Other bytes, including multi-byte UTF-8, must match exactly.
    const auto lower = [](std::string_view text) {
        std::string folded(text);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return folded;
    };
    RegKey key;
    // The empty name of the default value, or a key that cannot be opened, keeps the name as
    // given.
    if (name.empty() || platform::RegOpenKey(root, path, platform::kKeyRead | ViewFlag(view),
                                             key) != platform::kSuccess)
        return std::string(name);
    const std::string wanted = lower(name);
    std::string stored;
    for (uint32_t index = 0; platform::RegEnumValue(key, index, stored) == platform::kSuccess;
         ++index) {
        // Comparing lengths first skips folding names that cannot match. A scan's runonce, for
        // example, finds a stored RunOnce.
        if (stored.size() == name.size() && lower(stored) == wanted)
            return stored;
    }
    return std::string(name);
}

/// Snapshots every value of the key; false when one of them did not reach the file.
bool SnapshotAllValues(uint32_t root, std::string_view path, RegistryView view) {
    RegKey key;
    if (platform::RegOpenKey(root, path, platform::kKeyRead | ViewFlag(view), key) !=
        platform::kSuccess)
        return true; // nothing to destroy that can be read; the deletion will tell
    // Names are gathered and the key is closed before the snapshots are written.
    std::vector<std::string> names;
    for (uint32_t index = 0;; ++index) {
        const RegEnumResult entry = MyRegEnumValue(key, index);
        if (entry.code != platform::kSuccess)
            break;
        names.push_back(entry.name);
    }
    key.Close();
    bool all = true;
    for (const std::string& name : names)
        all = Snapshot(root, path, name, view) && all;
    return all;
}

/// What the repair of a registry problem deletes.
enum class Action { kNothing, kKey, kKeyRecursive, kValueDefaultAllowed, kValue };

// Maps the scan's internal problem type to what is deleted. Any type not listed deletes a value
// and refuses the default value.
Action ActionOf(int32_t internalType) {
    switch (internalType) {
    case 15:
        return Action::kKeyRecursive; // the parent of the entry's key
    case 20:
    case 21:
    case 22:
    case 27:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
        return Action::kKey;
    case 17:
    case 18:
    case 29:
    case 33:
    case 36:
        return Action::kKeyRecursive;
    case 3:
    case 14:
    case 26:
    case 31:
        // These types may delete the default value when the value name is empty.
        return Action::kValueDefaultAllowed;
    default:
        return Action::kValue;
    }
}

/// The key a registry problem's action deletes or deletes from; empty when it deletes nothing.
std::string TargetKey(const Problem& problem, Action action) {
    // Type 15 deletes the parent of the entry's key: Software\A\B gives Software\A, and a name
    // without a backslash gives nothing to delete.
    if (problem.pInternalType == 15) {
        const size_t slash = problem.pCureKeyName.rfind('\\');
        return slash == std::string::npos ? std::string() : problem.pCureKeyName.substr(0, slash);
    }
    // A value action without a value name would refuse the default value, so it has no key to back
    // up.
    if (action == Action::kValue && problem.pCureKeyValueName.empty())
        return {};
    return problem.pCureKeyName;
}

/// The view a problem's entry was judged in; a problem without one means the 64-bit view.
RegistryView ViewOf(const Problem& problem) {
    return problem.pCureKeyView == RegistryView::kNone ? RegistryView::k64Bit
                                                       : problem.pCureKeyView;
}

Win32Error RepairRegistry(const Problem& problem) {
    const Action action = ActionOf(problem.pInternalType);
    const uint32_t root = problem.pCureKeyRoot;
    const RegistryView view = ViewOf(problem);
    switch (action) {
    case Action::kNothing:
        return platform::kSuccess;
    case Action::kKey:
    case Action::kKeyRecursive: {
        const std::string key = TargetKey(problem, action);
        if (key.empty())
            return platform::kSuccess;
        // Keys are deleted with snapshots and a repair-log line, recursively for kKeyRecursive.
        return DeleteRegistryKey(root, key, action == Action::kKeyRecursive, true, true, view);
    }
    case Action::kValueDefaultAllowed:
    case Action::kValue:
        // The value name comes straight from the problem. Only kValue refuses an empty name, so
        // kValueDefaultAllowed deletes the key's default value in that case.
        return DeleteRegistryValue(root, problem.pCureKeyName, problem.pCureKeyValueName,
                                   action == Action::kValue, true, true, true, view);
    }
    return platform::kSuccess;
}

// A line is lost without notice when the file cannot be opened. Each line ends with CRLF.
void AppendLine(const std::string& path, const std::string& line) {
    platform::File file;
    if (platform::OpenForAppending(path, file) != platform::kSuccess)
        return;
    const std::string text = line + "\r\n";
    (void)file.Write(text.data(), static_cast<uint32_t>(text.size()));
}

/// earlier: the identifier an earlier version gave the problem (EarlierUid), or empty.
void SelfLearning(const std::string& uid, const std::string& earlier) {
    const std::string file = PathOf(files::kSelfLearning);
    // A count kept under the earlier identifier goes on under this one; that key stays.
    const int32_t before = earlier.empty() ? 0 : ReadSetupInt(earlier, 0, file);
    const int32_t runs = ReadSetupInt(uid, before, file) + 1;
    WriteSetupInt(uid, runs, file);
    // Every call whose count passes kSelfLearningRuns appends the uid to the ignore list again.
    if (runs > kSelfLearningRuns) {
        AppendLine(PathOf(files::kIgnoreList), uid);
        WriteAppLog("Selflearning: problem added to IgnoreList: " + uid);
    }
}

// A path whose attributes cannot be read is not a folder.
bool IsFolder(const std::string& path) {
    uint32_t attributes = 0;
    return platform::GetAttributes(path, attributes) == platform::kSuccess &&
           (attributes & platform::kFileAttributeDirectory) != 0;
}

} // namespace

// One hook for the whole process, held in a function-local static. It is empty unless set, and
// RegistryWritten calls it only when it holds a target.
std::function<void(int64_t)>& RepairWriteHook() noexcept {
    static std::function<void(int64_t)> hook;
    return hook;
}

std::string GetSystemErrorText(Win32Error code) {
    return Win32Failure(code).description;
}

Win32Error DeleteRegistryKey(uint32_t root, std::string_view path, bool recursive,
                             bool takeSnapshots, bool writeRepairLog, RegistryView view) noexcept {
    Win32Error result = platform::kSuccess;
    // result holds the failure that stopped this key. The results of the recursive calls for the
    // children are ignored.
    Guarded("DeleteRegistryKey", [&] {
        WriteRunLog("DeleteRegistryKey");
        WriteAppLog((recursive ? " >>> Deleting (recursive) registry key "
                               : " >>> Deleting registry key ") +
                    RootAndKey(root, path));
        // Children are deleted depth first, before the key itself.
        if (recursive) {
            std::vector<std::string> children;
            RegKey key;
            if (platform::RegOpenKey(root, path, platform::kKeyRead | ViewFlag(view), key) ==
                platform::kSuccess) {
                std::string name;
                for (uint32_t index = 0;
                     platform::RegEnumKey(key, index, name) == platform::kSuccess; ++index) {
                    // Full child paths are collected and the key is closed before any child is
                    // deleted, so the deletions cannot disturb the enumeration.
                    children.push_back(std::string(path) + "\\" + name);
                    // Lets the window's events run while a large key is enumerated.
                    ProcessEvents();
                }
            }
            key.Close();
            for (const std::string& child : children)
                (void)DeleteRegistryKey(root, child, true, takeSnapshots, writeRepairLog, view);
        }
        // The key-creating item first, then its values; without them in the file the key
        // stays.
        if (takeSnapshots) {
            const bool keyItem = Snapshot(root, path, {}, view);
            if (!SnapshotAllValues(root, path, view) || !keyItem) {
                // Nothing at this level is deleted when any snapshot failed, and the result
                // reports it to the caller.
                result = kErrorSnapshotNotWritten;
                return;
            }
        }
        // A path without a backslash has an empty parent path, so its parent is the root itself.
        const size_t slash = path.rfind('\\');
        const std::string_view parentPath =
            slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        const std::string_view name =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        RegKey parent;
        result = platform::RegOpenKey(root, parentPath, platform::kKeyAllAccess | ViewFlag(view),
                                      parent);
        if (result != platform::kSuccess)
            return;
        result = platform::RegDeleteKey(parent, name, ViewFlag(view));
        // Counted whether the delete succeeded or not.
        RegistryWritten();
        if (result != platform::kSuccess)
            return;
        parent.Close();
        // Checked after the delete, so the repair-log line is written only when the key is really
        // gone.
        if (KeyExists(root, path, view))
            WriteAppLog("ERROR: DeleteRegistryKey failed, it still exists: " +
                        RootAndKey(root, path));
        else if (writeRepairLog)
            WriteRepairLog("deleted", "registry key", RootAndKey(root, path));
    });
    return result;
}

Win32Error DeleteRegistryValue(uint32_t root, std::string_view path, std::string_view name,
                               bool refuseDefaultValue, bool reportErrors, bool takeSnapshots,
                               bool writeRepairLog, RegistryView view) noexcept {
    Win32Error result = platform::kSuccess;
    Guarded("DeleteRegistryValue", [&] {
        WriteRunLog("DeleteRegistryValue");
        // The full path with the value name, used in every log line below.
        const std::string where = RootAndKey(root, path) + "\\" + std::string(name);
        WriteAppLog((refuseDefaultValue ? " >>> Deleting (only nonempty) registry value "
                                        : " >>> Deleting registry value ") +
                    where);
        // An empty name with refuseDefaultValue is logged and returns success without deleting
        // anything.
        if (name.empty() && refuseDefaultValue) {
            WriteRunLog("Error: DeleteRegistryValue (" + std::string(path) +
                        "): valuename is empty");
            return;
        }
        // The snapshot carries the stored spelling of the name. A failed snapshot stops before the
        // key is even opened.
        if (takeSnapshots && !Snapshot(root, path, StoredValueName(root, path, name, view), view)) {
            result = kErrorSnapshotNotWritten;
            return;
        }
        RegKey key;
        result = platform::RegOpenKey(root, path, platform::kKeyAllAccess | ViewFlag(view), key);
        if (result != platform::kSuccess) {
            if (reportErrors)
                LogApiError("RegOpenKeyEx", root, path, result);
        } else {
            result = platform::RegDeleteValue(key, name);
            if (result != platform::kSuccess)
                result = platform::RegDeleteValue(key, name); // a second attempt, as Windows
                                                              // may answer a transient failure
            RegistryWritten();
            if (result != platform::kSuccess && reportErrors)
                LogApiError("RegDeleteValue", root, std::string(path) + "\\" + std::string(name),
                            result);
            key.Close();
        }
        // Checked even when the open failed, so a value that could not be reached is logged as
        // still existing.
        if (ValueExists(root, path, name, view))
            WriteAppLog("ERROR: DeleteRegistryValue failed, it still exists: " + where);
        else if (writeRepairLog)
            WriteRepairLog("deleted", "registry value", where);
    });
    return result;
}

void RollbackAllValues(uint32_t root, std::string_view path, RegistryView view) noexcept {
    // Snapshots every value without deleting anything, and the result of a failed snapshot is
    // dropped.
    Guarded("RollbackAllValues", [&] { (void)SnapshotAllValues(root, path, view); });
}

bool IsReadonlyFile(const std::string& path) noexcept {
    uint32_t attributes = 0;
    if (platform::GetAttributes(path, attributes) != platform::kSuccess)
        return false;
    // A file whose attributes cannot be read counts as not read-only.
    return (attributes & (platform::kFileAttributeReadOnly | platform::kFileAttributeSystem)) != 0;
}

bool ShellDeleteFile(const std::string& path, bool deleteReadonlyAndSystem,
                     bool writeRepairLog) noexcept {
    try {
        WriteRunLog("ShellDeleteFile");
        // Read-only and system files are refused unless the caller allows them.
        if (!deleteReadonlyAndSystem && IsReadonlyFile(path))
            return false;
        // When OsVersionCode is below 7, no in-use check is made.
        bool free = Globals().OsVersionCode < 7;
        if (!free) {
            platform::File file;
            // The exclusive open serves only to test whether the file is in use.
            const Win32Error opened = platform::OpenExclusive(path, file);
            // A read-only file refuses the open for writing whether it is in use or not; when
            // the user allows such files, the bin itself refuses one that is in use.
            free = opened == platform::kSuccess ||
                   (opened == platform::kErrorAccessDenied && deleteReadonlyAndSystem &&
                    IsReadonlyFile(path) && !IsFolder(path));
        }
        if (!free) {
            WriteAppLog("Cannot delete this file (unable to open it for deletion): " + path);
            return false;
        }
        // Files go to the recycle bin. The function answers true only after that move succeeded.
        const Win32Error result = platform::MoveToRecycleBin(path);
        if (result != platform::kSuccess) {
            WriteAppLog("Error: Cannot delete the file (error:" + std::to_string(result) + " - " +
                        GetSystemErrorText(result) + ") :" + path);
            return false;
        }
        if (writeRepairLog)
            WriteRepairLog("deleted", "file", path);
        return true;
    } catch (const std::exception&) {
        // Any std::exception, including bad_alloc, ends with a log line and false.
        WriteAppLog("Error: Cannot delete the file (error:" + std::to_string(kFailureUnexpected) +
                    " - " + OwnFailure(kFailureUnexpected).description + ") :" + path);
        return false;
    }
}

// The result is only logged, so a failed restore point does not stop the caller.
void CreateRestorePoint(std::string_view description) noexcept {
    Guarded("CreateRestorePoint", [&] {
        WriteRunLog("CreateRestorePoint");
        const Win32Error result = platform::CreateSystemRestorePoint(std::string(description));
        if (result == platform::kSuccess)
            WriteAppLog("System restore point " + std::string(description) + " created");
        else
            WriteAppLog("System restore point " + std::string(description) +
                        " failed, ret: " + std::to_string(result));
    });
}

// Returns false only when no problem has the uid. A problem that is found is removed from the
// collection and answers true, whether or not it was cured.
bool RepairProblem(std::string_view uidText, bool makeBackup) noexcept {
    const ProblemRef problem = ProblemCollection().ProblemByUID(uidText);
    if (!problem)
        return false;
    // Marking the problem cured gives it another uid; the caller's text may be that uid, so
    // the one it was found under is kept.
    std::string uid;
    try {
        uid = std::string(uidText);
    } catch (const std::bad_alloc&) {
        // Running out of memory while copying the uid ends here with true, and the problem is
        // neither repaired nor removed.
        return true;
    }
    Guarded("RepairProblem", [&] {
        bool backedUp = true;
        // Only registry problems are backed up, and only when makeBackup is set. Files are not
        // backed up, since they go to the recycle bin.
        if (problem->pType() == kProblemRegistry && makeBackup) {
            // The backup holds the whole key the action deletes or deletes from; nothing is
            // deleted unless it is complete on disk.
            const std::string key = TargetKey(*problem, ActionOf(problem->pInternalType));
            if (!key.empty()) {
                const std::string file = NextBackupFile();
                // An empty path from NextBackupFile counts as path-not-found and blocks the
                // deletion like any other backup failure.
                const Win32Error written = file.empty() ? platform::kErrorPathNotFound
                                                        : WriteRegBackup(problem->pCureKeyRoot, key,
                                                                         ViewOf(*problem), file);
                if (written != platform::kSuccess) {
                    backedUp = false;
                    WriteAppLog("Error: Cannot back up the registry key: " +
                                RootAndKey(problem->pCureKeyRoot, key) + " " +
                                GetSystemErrorText(written));
                }
            }
        }
        WriteAppLog("Deleting: " + problem->FriendlyDescription());
        if (problem->pType() == kProblemShortcut || problem->pType() == kProblemFile) {
            // The deletereadonly setting decides whether read-only and system files may be
            // deleted.
            if (ShellDeleteFile(problem->pCureFilename, ReadSetupBool("deletereadonly", false),
                                true))
                problem->SetPType(kProblemCured);
        } else if (problem->pType() == kProblemRegistry && backedUp) {
            const Win32Error result = RepairRegistry(*problem);
            if (result != platform::kSuccess)
                WriteAppLog("Error: Cannot delete the registry value: " + problem->pCureKeyName +
                            GetSystemErrorText(result));
            else
                problem->SetPType(kProblemCured);
        }
    });
    // A separate guard, so self-learning still runs when the repair step threw.
    Guarded("RepairProblem", [&] {
        if (problem->pType() != kProblemCured)
            SelfLearning(uid, EarlierUid(*problem));
    });
    // Removed under the uid it was found by, cured or not.
    ProblemCollection().RemoveByUID(uid);
    return true;
}

void runRepair(ScanRunView& view) noexcept {
    WriteRunLog("runRepair.1");
    // An empty collection returns before gView, the counter and the rollback set are touched.
    if (ProblemCollection().Count() == 0)
        return;
    gView = &view;
    gRegistryWrites = 0;
    Guarded("runRepair", [&] {
        // Without a rollback set nothing could be undone: the run repairs nothing then.
        if (!Roollback().NewSet()) {
            WriteAppLog("Error: Cannot start a rollback set in " + Roollback().fileName());
            return;
        }
        Guarded("runRepair", [&] {
            // A restore point is made only for at least kRestorePointFromProblems problems. The
            // state and labels are shown before the slow call.
            if (ProblemCollection().Count() >= kRestorePointFromProblems) {
                Globals().ProgramState = ProgramStateCode::CreatingRestorePoint;
                view.SetWindowLabels(false);
                view.ProcessPendingEvents();
                CreateRestorePoint(kRestorePointRepair);
                Globals().ProgramState = ProgramStateCode::Repairing;
            }
        });
        uint32_t start = 0;
        Guarded("runRepair", [&] {
            WriteAppLog("Repair started");
            // If this guard catches, start stays 0 and the elapsed time is measured from 0.
            start = platform::TickCount();
        });
        const int32_t count = ProblemCollection().Count();
        std::string prefix;
        Guarded("runRepair", [&] {
            WriteRunLog("runRepair.2");
            prefix = GetText(text_keys::kRepairprogressInfo, "Repairing") + " ";
            view.SetProgressMax(count);
            view.SetProgressValue(0);
            view.SetWindowLabels(false);
        });
        // Uids are copied first because RepairProblem removes each problem, which shifts the
        // 1-based indexes used by Problem(i).
        std::vector<std::string> uids;
        for (int32_t i = 1; i <= count; ++i)
            uids.push_back(ProblemCollection().Problem(i)->uid());
        int32_t progress = 0;
        bool stopped = false;
        for (const std::string& uid : uids) {
            // A problem that is already gone still gets a progress step and a RepairProblem call,
            // which then answers false.
            const ProblemRef problem = ProblemCollection().ProblemByUID(uid);
            if (StopRequested()) {
                stopped = true;
                break;
            }
            const std::string text = prefix + (problem ? problem->pName() : std::string());
            view.SetSearchProgressLabel(text);
            view.SetCurrentProgressText(text);
            view.SetWindowLabels(false);
            // Checking again after the labels are redrawn lets a stop raised during the redraw end
            // the loop before the next deletion.
            if (StopRequested()) {
                stopped = true;
                break;
            }
            // progress never goes past the maximum set from count.
            if (progress < count)
                view.SetProgressValue(++progress);
            if (RepairProblem(uid, true))
                IncrementRepairCount();
            view.ProcessPendingEvents();
        }
        // A stopped run skips the summary, the saved count and the list refresh.
        if (!stopped) {
            Globals().ProgramState = ProgramStateCode::Idle;
            const int32_t left = ProblemCollection().Count();
            const std::string line = "Repair finished (unrepaired problems, time in msec);" +
                                     std::to_string(left) + ";" +
                                     std::to_string(platform::TickCount() - start);
            WriteAppLog(line);
            WriteRunLog(line);
            // The number of problems left in the collection is stored in the persistent data file.
            WriteSetupInt("last_scan_errors_unrepaired", left, PersistentDataFile());
            view.RefreshList();
        }
    });
    // FinishSet runs in its own guard after the whole body, even when the body returned early or
    // threw.
    Guarded("runRepair", [] { Roollback().FinishSet(); });
    // A stop request stays visible to the caller, which ends the scan and then goes idle.
    if (Globals().ProgramState != ProgramStateCode::Stopping)
        Globals().ProgramState = ProgramStateCode::Idle;
    // From here on ProcessEvents does nothing again.
    gView = nullptr;
}

void UseRepairInScan(ScanRunView& view, ScanRunSteps& steps) {
    // The step keeps a reference to view, so view must outlive every call of steps.runRepair.
    steps.runRepair = [&view] { runRepair(view); };
}

} // namespace lmx
