// The scan plan: a flat, ordered list of work items (one per registry key, registry value,
// file or folder to be tested), each naming the test that judges it, and the position of the
// next item to run. The plan is built completely before the first test runs; its entries and
// their options are the table kScanPlanEntries.
//
// Planning walks registry and folder trees without recursion, so a tree of any depth plans
// in the same order a recursive walk gives: all items of one level, then the first child's
// subtree, then the second child's, and so on.
#pragma once

#include "gui/core/options.h"
#include "gui/scan/plan_store.h"
#include "gui/scan/scan_item.h"
#include "gui/scan/scan_view.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

/// Where a plan entry looks: a registry key, or one of the folders resolved at start.
enum class PlanSource {
    kRegistry,
    kUserDesktop,
    kAllUsersDesktop,
    kUserPrograms,
    kAllUsersPrograms,
    kTemporary,
    kCache,
};

/// One entry of the scan plan.
struct ScanPlanEntry {
    myBool& (myOptions::*option)() noexcept;
    std::string_view testFunction;
    int32_t id;
    PlanSource source;
    uint32_t root;         ///< registry entries only
    std::string_view path; ///< registry entries: the key path exactly as written
    bool subkeys;          ///< registry: keys (true) or values; files: folders (true) or files
    bool allLevels;        ///< registry entries only
    int32_t itemType;      ///< file entries only
    bool onlyUpToVersion6; ///< planned only while the Windows version code is 6 or lower
};

/// How many registry items a plan holds from each view.
struct PlannedPerView {
    size_t native = 0; ///< listed in the native (64-bit) view
    size_t wow64 = 0;  ///< the 32-bit view's own keys, listed under their "Wow6432Node" path
};

/// The 35 entries of the scan plan, in the order they are planned.
extern const std::span<const ScanPlanEntry> kScanPlanEntries;

/// The entries a scan plans with these options on a Windows version (a failing option read
/// counts as on).
std::vector<const ScanPlanEntry*> EnabledScanPlanEntries(myOptions& options,
                                                         int osVersionCode) noexcept;

class classCleaningSupport {
public:
    /// Runs the test named by the item; false when the call by name fails (no test of that
    /// name, or the test failed).
    using TestRunner = std::function<bool(const structPathToScan& item)>;

    classCleaningSupport() noexcept;

    /// Replaces the plan by an empty one, empties the problem collection and starts over at
    /// the first item.
    void ResetScanRange() noexcept;

    /// Appends the subkeys (fSubkeys) or value names of root\regKey, and with scanSubfolders
    /// the same for every path of those, level by level. An empty regKey enumerates the root
    /// itself; such item paths begin with "\". A key that does not open plans nothing.
    /// viewFlag is added to the access mask: 0 lists the default view, kKeyWow64_64Key the
    /// native one.
    void AddRegistrySub(int32_t id, uint32_t hKeyx, const std::string& regKey, bool fSubkeys,
                        bool scanSubfolders, std::string_view paramTestFunction,
                        ScanProgressView* view = nullptr, uint32_t viewFlag = 0) noexcept;

    /// Appends, for the whole tree below folder, every folder (fAddSubfolders, the folder
    /// itself included) or every file. Hidden and system entries count; folders that are
    /// links (junctions, symbolic links) are planned but not entered.
    void AddFileSub(int32_t id, int32_t itemType, const std::string& folder, bool fAddSubfolders,
                    std::string_view paramTestFunction, ScanProgressView* view = nullptr) noexcept;

    /// Plans one registry entry in both views: its keys in the native view, then, where the
    /// 32-bit view keeps a key of its own, that key's entries under the path where it lies
    /// (its "Wow6432Node" branch). A key both views share is planned once. Every item is read
    /// in the native view; a run-log line per view says what was listed.
    void AddRegistryEntry(const ScanPlanEntry& entry, ScanProgressView* view = nullptr) noexcept;

    /// Plans every entry of kScanPlanEntries that the options switch on.
    void BuildScanPlan(ScanProgressView* view = nullptr) noexcept;

    /// The registry items planned from each view since the plan was last emptied.
    const PlannedPerView& PlannedItemsPerView() const noexcept { return plannedPerView_; }

    /// Number of items in the plan.
    int32_t ScanRange() const noexcept { return static_cast<int32_t>(plan.Size()); }

    /// Runs the next item's test and moves on; false past the last item, and false without
    /// moving on when the call by name fails.
    bool NextScan() noexcept;

    /// The item that runs next as text: root short name + "\" + path for registry items, the
    /// file name for file items; empty for other kinds or past the end.
    std::string NextScanDescription() const;

    /// A copy of the items in plan order (index 0 is item 1), made on each call: for tests
    /// and reports of small plans. The run takes one item at a time.
    std::vector<structPathToScan> Items() const;
    /// Item number index (1 to ScanRange); an empty item outside.
    structPathToScan Item(int32_t index) const;
    /// The plan entry number (id) of item number index; 0 outside 1 to ScanRange.
    int32_t ItemId(int32_t index) const noexcept;
    int32_t NextIndex() const noexcept { return nextIndex; }

    /// The bytes the plan holds.
    size_t PlanBytes() const noexcept { return plan.Bytes(); }

    /// Replaces how a test is found and run by name (tests); an empty runner restores the
    /// table of the program's tests.
    void SetTestRunner(TestRunner runner) noexcept;

private:
    /// AddRegistrySub whose items carry the view every read of them uses.
    void PlanRegistry(int32_t id, uint32_t hKeyx, const std::string& regKey, bool fSubkeys,
                      bool scanSubfolders, std::string_view paramTestFunction,
                      ScanProgressView* view, uint32_t viewFlag, RegistryView itemView) noexcept;
    void DropKeysSharedWithNativeRoot(uint32_t root, size_t first);

    PlanStore plan;
    /// The item the running test is handed, refilled for each item (its texts keep their
    /// buffers, so running an item allocates nothing for it).
    structPathToScan current_;
    PlannedPerView plannedPerView_;
    int32_t nextIndex = 1;
    TestRunner runTest;
};

/// The one scan plan of the process.
classCleaningSupport& CleaningSupport() noexcept;

} // namespace lmx
