// The scan plan: building it from its entry table and running it item by item.
#include "gui/scan/scan_plan.h"

#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/text_util.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/registry_access.h"
#include "gui/scan/text_functions.h"
#include "platform/files.h"
#include "platform/registry.h"

#include <algorithm>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <string_view>

namespace lmx {
namespace {

using platform::kHkeyClassesRoot;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

// The user interface processes its events after this many enumerated registry entries.
constexpr uint32_t kEventsEveryEntries = 100;

constexpr uint32_t kNoRoot = 0;

// The view a registry entry is listed in. The tests that judge an entry by its text, its type
// or the existence of its keys read the native view (and look 32-bit registrations up under
// their "Wow6432Node" paths themselves); listing their keys in the 32-bit view would hand
// them names they then read in the other view: on a 64-bit machine the native class,
// interface, uninstall, application-path, autostart, font and help entries would never be
// judged. The tests that open the listed key itself, or judge it empty, in the default view
// get it listed there.
constexpr uint32_t kNativeView = platform::kKeyWow64_64Key;
constexpr uint32_t kDefaultView = 0;

constexpr ScanPlanEntry Keys(myBool& (myOptions::*option)() noexcept, std::string_view test,
                             int32_t id, uint32_t root, std::string_view path,
                             bool allLevels = false, uint32_t view = kDefaultView) {
    return {option,        test,  id,  PlanSource::kRegistry, root, path, true, allLevels,
            kItemRegistry, false, view};
}
constexpr ScanPlanEntry Values(myBool& (myOptions::*option)() noexcept, std::string_view test,
                               int32_t id, uint32_t root, std::string_view path,
                               uint32_t view = kDefaultView) {
    return {option,        test,  id,  PlanSource::kRegistry, root, path, false, false,
            kItemRegistry, false, view};
}
constexpr ScanPlanEntry Files(myBool& (myOptions::*option)() noexcept, std::string_view test,
                              int32_t id, PlanSource folder, bool folders, int32_t itemType,
                              bool onlyUpToVersion6 = false) {
    return {option,  test,  id,       folder,           kNoRoot,     {},
            folders, false, itemType, onlyUpToVersion6, kDefaultView};
}

using O = myOptions;
constexpr ScanPlanEntry kEntries[] = {
    Files(&O::scanrange_Shortcuts, "TestShortcut", 1, PlanSource::kUserDesktop, false,
          kItemShortcut),
    Files(&O::scanrange_Shortcuts, "TestShortcut", 44, PlanSource::kAllUsersDesktop, false,
          kItemShortcut),
    Files(&O::scanrange_Shortcuts, "TestShortcut", 2, PlanSource::kUserPrograms, false,
          kItemShortcut),
    Files(&O::scanrange_Shortcuts, "TestShortcut", 45, PlanSource::kAllUsersPrograms, false,
          kItemShortcut),
    // Later Windows versions keep empty Start-menu folders on purpose.
    Files(&O::scanrange_EmptyFolders, "TestEmptyFolder", 46, PlanSource::kUserPrograms, true,
          kItemFileSystem, true),
    Files(&O::scanrange_EmptyFolders, "TestEmptyFolder", 47, PlanSource::kAllUsersPrograms, true,
          kItemFileSystem, true),
    Keys(&O::scanrange_TypeLib, "TestHKCRTypelib", 27, kHkeyClassesRoot, "Typelib"),
    Keys(&O::scanrange_InstallUninstall, "TestUninstallString", 4, kHkeyLocalMachine,
         "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true, kNativeView),
    Values(&O::scanrange_RunEntries, "TestValueAsPath", 5, kHkeyLocalMachine,
           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", kNativeView),
    Values(&O::scanrange_RunEntries, "TestValueAsPath", 6, kHkeyCurrentUser,
           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
    Values(&O::scanrange_Fonts, "TestValueAsPath", 7, kHkeyLocalMachine,
           "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts", kNativeView),
    Values(&O::scanrange_Fonts, "TestValueAsPath", 8, kHkeyLocalMachine,
           "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", kNativeView),
    Values(&O::scanrange_BrokenPaths, "TestValuenameAsPath", 9, kHkeyLocalMachine,
           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"),
    Keys(&O::scanrange_BrokenPaths, "TestAppPath", 3, kHkeyLocalMachine,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", true, kNativeView),
    Values(&O::scanrange_BrokenPaths, "TestSharedFolder", 24, kHkeyLocalMachine,
           "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares"),
    Values(&O::scanrange_Help, "TestHelp", 34, kHkeyLocalMachine,
           "Software\\Microsoft\\Windows\\Help", kNativeView),
    Values(&O::scanrange_Help, "TestHelp", 35, kHkeyLocalMachine,
           "Software\\Microsoft\\Windows\\HTML Help", kNativeView),
    Keys(&O::scanrange_MenuOrder, "TestMenuOrder", 37, kHkeyCurrentUser,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start "
         "Menu\\&Programs",
         true),
    Keys(&O::scanrange_MenuOrder, "TestMenuOrder", 38, kHkeyCurrentUser,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs",
         true),
    Keys(&O::scanrange_MenuOrder, "TestMenuOrder", 39, kHkeyCurrentUser,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start "
         "Menu2\\Programs",
         true),
    Keys(&O::scanrange_ActiveX, "TestApplications", 14, kHkeyClassesRoot, "Applications"),
    Keys(&O::scanrange_UnusedSuffixes, "TestFileExtension", 17, kHkeyCurrentUser,
         "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts"),
    Keys(&O::scanrange_UnusedSuffixes, "TestFileExtensionHKCR", 36, kHkeyClassesRoot, ""),
    Keys(&O::scanrange_TypeLib, "TestCLSIDTypelib", 42, kHkeyClassesRoot, "CLSID", false,
         kNativeView),
    Keys(&O::scanrange_TypeLib, "TestInterfaceTypelib", 43, kHkeyClassesRoot, "Interface", false,
         kNativeView),
    Keys(&O::scanrange_Clsid, "ScanHKCR_CLSID", 15, kHkeyClassesRoot, "CLSID", false, kNativeView),
    Values(&O::scanrange_InstallUninstall, "TestValuenameAsPath", 16, kHkeyLocalMachine,
           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders"),
    Keys(&O::scanrange_ActiveX, "TestLOFApplications", 26, kHkeyCurrentUser, "Software", true),
    Keys(&O::scanrange_ActiveX, "TestActiveXHKCR", 18, kHkeyClassesRoot, ""),
    Keys(&O::scanrange_ActiveX, "TestArpCache", 20, kHkeyLocalMachine,
         "Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache"),
    Keys(&O::scanrange_ActiveX, "TestOpenSave", 23, kHkeyCurrentUser,
         "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU"),
    Values(&O::scanrange_ActiveX, "TestLastVisitedMRU", 25, kHkeyCurrentUser,
           "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\LastVisitedMRU"),
    Keys(&O::scanrange_EmptyKeys, "TestEmptyKey", 40, kHkeyLocalMachine,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
    Files(&O::scanrange_FileTemp, "TestUnusedFiles", 11, PlanSource::kTemporary, true,
          kItemFileSystem),
    Files(&O::scanrange_FileCache, "TestUnusedFiles", 12, PlanSource::kCache, true,
          kItemFileSystem),
};
static_assert(std::size(kEntries) == 35);

const std::string& FolderOf(PlanSource source) noexcept {
    const ProgramFolders& folders = Folders();
    switch (source) {
    case PlanSource::kUserDesktop:
        return folders.userDesktop;
    case PlanSource::kAllUsersDesktop:
        return folders.allUsersDesktop;
    case PlanSource::kUserPrograms:
        return folders.userPrograms;
    case PlanSource::kAllUsersPrograms:
        return folders.allUsersPrograms;
    case PlanSource::kTemporary:
        return folders.temporary;
    case PlanSource::kCache:
        return folders.cache;
    case PlanSource::kRegistry:
        break;
    }
    static const std::string none;
    return none;
}

/// The program's own tests, found by name in their table. The last name found is remembered:
/// plans run long stretches of items with the same test.
class TableTestRunner {
public:
    bool operator()(const structPathToScan& item) {
        if (item.testFunction != lastName_ || lastTest_ == nullptr) {
            lastTest_ = nullptr;
            for (const NamedScanTest& test : ScanTestTable()) {
                if (test.name == item.testFunction) {
                    lastTest_ = test.test;
                    lastName_ = item.testFunction;
                    break;
                }
            }
            if (lastTest_ == nullptr)
                return false;
        }
        try {
            (CleaningFunc().*lastTest_)(item);
            return true;
        } catch (const std::bad_alloc&) {
            LogError("NextScan", OwnFailure(kFailureOutOfMemory));
        } catch (const std::exception&) {
            LogError("NextScan", OwnFailure(kFailureUnexpected));
        }
        return false;
    }

private:
    std::string lastName_;
    void (classCleaningFunc::*lastTest_)(const structPathToScan&) = nullptr;
};

} // namespace

const std::span<const ScanPlanEntry> kScanPlanEntries{kEntries};

std::vector<const ScanPlanEntry*> EnabledScanPlanEntries(myOptions& options,
                                                         int osVersionCode) noexcept {
    std::vector<const ScanPlanEntry*> enabled;
    enabled.reserve(std::size(kEntries));
    for (const ScanPlanEntry& entry : kEntries) {
        if (!(options.*entry.option)().value())
            continue;
        if (entry.onlyUpToVersion6 && osVersionCode > 6)
            continue;
        enabled.push_back(&entry);
    }
    return enabled;
}

namespace {

/// The program's one copy of a test name, which items view (structPathToScan::testFunction).
std::string_view InternTestName(std::string_view name) {
    static std::set<std::string, std::less<>> names;
    auto it = names.find(name);
    if (it == names.end())
        it = names.emplace(name).first;
    return *it;
}

} // namespace

classCleaningSupport::classCleaningSupport() noexcept : runTest(TableTestRunner{}) {}

void classCleaningSupport::ResetScanRange() noexcept {
    // A new list gives the memory of a large plan back at once.
    std::vector<structPathToScan>().swap(plan);
    ProblemCollection().Clear();
    nextIndex = 1;
}

void classCleaningSupport::AddRegistrySub(int32_t id, uint32_t hKeyx, const std::string& regKey,
                                          bool fSubkeys, bool scanSubfolders,
                                          std::string_view paramTestFunction,
                                          ScanProgressView* view, uint32_t viewFlag) noexcept {
    try {
        const std::string_view testName = InternTestName(paramTestFunction);
        // Paths still to enumerate, the next one last: a level's children are pushed in
        // reverse so the first child's subtree is planned first, as a recursive walk does.
        std::vector<std::string> pending{regKey};
        std::vector<std::string> children;
        uint32_t enumerated = 0;
        while (!pending.empty()) {
            const std::string path = std::move(pending.back());
            pending.pop_back();
            WriteRunLog("AddRegistrySub");
            platform::RegKey key;
            if (platform::RegOpenKey(hKeyx, path, platform::kKeyAllAccess | viewFlag, key) !=
                platform::kSuccess)
                continue;
            children.clear();
            for (uint32_t index = 0;; ++index) {
                RegEnumResult entry =
                    fSubkeys ? MyRegEnumKey(key, index) : MyRegEnumValue(key, index);
                if (entry.code != platform::kSuccess)
                    break;
                std::string entryPath = path + "\\" + entry.name;
                structPathToScan& item = plan.emplace_back();
                item.id = id;
                item.itemType = kItemRegistry;
                item.registryKey = static_cast<int32_t>(hKeyx);
                if (fSubkeys) {
                    item.registryPath = entryPath;
                } else {
                    item.registryPath = path;
                    item.registryValueName = std::move(entry.name);
                }
                item.testFunction = testName;
                if (scanSubfolders)
                    children.push_back(std::move(entryPath));
                if (view && ++enumerated % kEventsEveryEntries == 0)
                    view->ProcessPendingEvents();
            }
            key.Close();
            pending.insert(pending.end(), std::make_move_iterator(children.rbegin()),
                           std::make_move_iterator(children.rend()));
        }
    } catch (const std::bad_alloc&) {
        LogError("AddRegistrySub", OwnFailure(kFailureOutOfMemory));
    }
}

void classCleaningSupport::AddFileSub(int32_t id, int32_t itemType, const std::string& folder,
                                      bool fAddSubfolders, std::string_view paramTestFunction,
                                      ScanProgressView* view) noexcept {
    try {
        const std::string_view testName = InternTestName(paramTestFunction);
        // Only the folder given is trimmed: a name below it is taken as the file system spells
        // it, blanks and all.
        std::vector<std::string> pending{StripTrailingBackslash(TrimBlanks(folder))};
        std::vector<std::string> subfolders;
        bool first = true;
        auto append = [&](std::string fileName) {
            structPathToScan& item = plan.emplace_back();
            item.id = id;
            item.itemType = itemType;
            item.fileName = std::move(fileName);
            item.testFunction = testName;
        };
        while (!pending.empty()) {
            const std::string path = std::move(pending.back());
            pending.pop_back();
            if (!first && view)
                view->ProcessPendingEvents();
            first = false;
            WriteRunLog("AddFileSub");
            if (path.empty()) {
                WriteRunLog("AddFileSub skipped, foldername empty");
                continue;
            }
            if (fAddSubfolders)
                append(path);
            subfolders.clear();
            platform::FileFinder finder;
            platform::FindData entry;
            for (platform::Win32Error code = finder.First(path + "\\*.*", entry);
                 code == platform::kSuccess; code = finder.Next(entry)) {
                std::string entryPath = path + "\\" + entry.name;
                if ((entry.attributes & platform::kFileAttributeDirectory) == 0) {
                    if (!fAddSubfolders)
                        append(std::move(entryPath));
                } else if ((entry.attributes & platform::kFileAttributeReparsePoint) == 0) {
                    subfolders.push_back(std::move(entryPath));
                } else if (fAddSubfolders) {
                    // A junction or link may lead back up the tree: the folder is judged,
                    // what lies behind it is not walked.
                    append(std::move(entryPath));
                }
            }
            finder.Close();
            pending.insert(pending.end(), std::make_move_iterator(subfolders.rbegin()),
                           std::make_move_iterator(subfolders.rend()));
        }
    } catch (const std::bad_alloc&) {
        LogError("AddfileSub", OwnFailure(kFailureOutOfMemory));
    }
}

void classCleaningSupport::BuildScanPlan(ScanProgressView* view) noexcept {
    for (const ScanPlanEntry* entry : EnabledScanPlanEntries(Options(), Globals().OsVersionCode)) {
        if (entry->source == PlanSource::kRegistry)
            AddRegistrySub(entry->id, entry->root, std::string(entry->path), entry->subkeys,
                           entry->allLevels, entry->testFunction, view, entry->view);
        else
            AddFileSub(entry->id, entry->itemType, FolderOf(entry->source), entry->subkeys,
                       entry->testFunction, view);
    }
}

bool classCleaningSupport::NextScan() noexcept {
    if (nextIndex < 1 || nextIndex > ScanRange())
        return false;
    if (!runTest(plan[static_cast<size_t>(nextIndex - 1)]))
        return false;
    ++nextIndex;
    return true;
}

std::string classCleaningSupport::NextScanDescription() const {
    if (nextIndex < 1 || nextIndex > ScanRange())
        return {};
    const structPathToScan& item = plan[static_cast<size_t>(nextIndex - 1)];
    switch (item.itemType) {
    case kItemRegistry:
        return std::string(RootKeyName(static_cast<uint32_t>(item.registryKey))) + "\\" +
               item.registryPath;
    case kItemShortcut:
    case kItemFileSystem:
        return item.fileName;
    default:
        return {};
    }
}

void classCleaningSupport::SetTestRunner(TestRunner runner) noexcept {
    if (runner)
        runTest = std::move(runner);
    else
        runTest = TableTestRunner{};
}

classCleaningSupport& CleaningSupport() noexcept {
    static classCleaningSupport support;
    return support;
}

} // namespace lmx
