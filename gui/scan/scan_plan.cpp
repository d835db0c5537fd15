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
#include "platform/text.h"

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

// Root value for file entries, whose root field is never read: BuildScanPlan hands file entries to
// AddFileSub, which takes no root.
constexpr uint32_t kNoRoot = 0;

// Builds a registry entry that plans subkeys (subkeys true) as kItemRegistry items. With allLevels
// left false, only the keys directly below path are planned; true makes PlanRegistry walk every
// level beneath them.
constexpr ScanPlanEntry Keys(myBool& (myOptions::*option)() noexcept, std::string_view test,
                             int32_t id, uint32_t root, std::string_view path,
                             bool allLevels = false) {
    return {option, test, id,        PlanSource::kRegistry, root,
            path,   true, allLevels, kItemRegistry,         false};
}
// Builds a registry entry that plans the value names directly below path: subkeys and allLevels
// are both false, so PlanRegistry lists one key and never descends.
constexpr ScanPlanEntry Values(myBool& (myOptions::*option)() noexcept, std::string_view test,
                               int32_t id, uint32_t root, std::string_view path) {
    return {option, test,  id,    PlanSource::kRegistry, root,
            path,   false, false, kItemRegistry,         false};
}
// Builds a file entry: root is kNoRoot and path is empty. The folders flag travels in the subkeys
// field and becomes AddFileSub's fAddSubfolders. allLevels is not read for file entries, because
// AddFileSub always walks the whole folder tree.
constexpr ScanPlanEntry Files(myBool& (myOptions::*option)() noexcept, std::string_view test,
                              int32_t id, PlanSource folder, bool folders, int32_t itemType,
                              bool onlyUpToVersion6 = false) {
    return {option, test, id, folder, kNoRoot, {}, folders, false, itemType, onlyUpToVersion6};
}

using O = myOptions;
// Entries are planned in table order, and only those whose option is on. Ids are not in sequence
// and are passed to the tests with each item. Several entries share one option or one test, and a
// key such as HKCR\CLSID appears twice, judged by different tests.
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
         "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true),
    Values(&O::scanrange_RunEntries, "TestValueAsPath", 5, kHkeyLocalMachine,
           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
    Values(&O::scanrange_RunEntries, "TestValueAsPath", 6, kHkeyCurrentUser,
           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
    Values(&O::scanrange_Fonts, "TestValueAsPath", 7, kHkeyLocalMachine,
           "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts"),
    Values(&O::scanrange_Fonts, "TestValueAsPath", 8, kHkeyLocalMachine,
           "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"),
    Values(&O::scanrange_BrokenPaths, "TestValuenameAsPath", 9, kHkeyLocalMachine,
           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"),
    Keys(&O::scanrange_BrokenPaths, "TestAppPath", 3, kHkeyLocalMachine,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", true),
    Values(&O::scanrange_BrokenPaths, "TestSharedFolder", 24, kHkeyLocalMachine,
           "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares"),
    Values(&O::scanrange_Help, "TestHelp", 34, kHkeyLocalMachine,
           "Software\\Microsoft\\Windows\\Help"),
    Values(&O::scanrange_Help, "TestHelp", 35, kHkeyLocalMachine,
           "Software\\Microsoft\\Windows\\HTML Help"),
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
    Keys(&O::scanrange_TypeLib, "TestCLSIDTypelib", 42, kHkeyClassesRoot, "CLSID", false),
    Keys(&O::scanrange_TypeLib, "TestInterfaceTypelib", 43, kHkeyClassesRoot, "Interface", false),
    Keys(&O::scanrange_Clsid, "ScanHKCR_CLSID", 15, kHkeyClassesRoot, "CLSID", false),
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
// Keeps the table in step with the count of 35 that the header promises for kScanPlanEntries.
static_assert(std::size(kEntries) == 35);

// Maps a file source to the folder resolved at start; the reference points into the object that
// Folders() returns. kRegistry, and any value not listed, yield an empty name, which AddFileSub's
// empty-path check then skips.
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
    // A function-local static, so the empty name returned by reference is still valid after the
    // call returns.
    static const std::string none;
    return none;
}

/// The program's own tests, found by name in their table. The last name found is remembered:
/// plans run long stretches of items with the same test.
class TableTestRunner {
public:
    // Looks the test up again only when the name differs from the last one or the last lookup
    // failed. A plan of long same-test runs therefore searches the table about once per run. An
    // unknown name returns false, and the next item searches again.
    bool operator()(const structPathToScan& item) {
        if (item.testFunction != lastName_ || lastTest_ == nullptr) {
            // Cleared before the search, so a name that is not found cannot reuse the test found
            // for an earlier name.
            lastTest_ = nullptr;
            for (const NamedScanTest& test : ScanTestTable()) {
                if (test.name == item.testFunction) {
                    lastTest_ = test.test;
                    // lastName_ is a std::string, so the remembered name is the runner's own copy
                    // of the item's text.
                    lastName_ = item.testFunction;
                    break;
                }
            }
            if (lastTest_ == nullptr)
                return false;
        }
        try {
            (CleaningFunc().*lastTest_)(item);
            // true says only that the test ran to its end. Whatever the test concludes about the
            // item is not reflected in this result.
            return true;
        } catch (const std::bad_alloc&) {
            // Out of memory and other standard exceptions are logged under "NextScan" and end in
            // false, so NextScan keeps its position.
            LogError("NextScan", OwnFailure(kFailureOutOfMemory));
        } catch (const std::exception&) {
            LogError("NextScan", OwnFailure(kFailureUnexpected));
        }
        return false;
    }

private:
    // Name of the test held in lastTest_. It stays set after a failed lookup, which is why the
    // null check above forces another search.
    std::string lastName_;
    void (classCleaningFunc::*lastTest_)(const structPathToScan&) = nullptr;
};

} // namespace

// Gives the header a view of kEntries without exposing the array or its builders.
const std::span<const ScanPlanEntry> kScanPlanEntries{kEntries};

// Keeps table order, and the pointers refer into the static kEntries, so they stay valid for the
// program's whole run. An entry is dropped when its option reads off, or when it is
// version-limited and the code is above 6. For example, code 10 drops ids 46 and 47.
std::vector<const ScanPlanEntry*> EnabledScanPlanEntries(myOptions& options,
                                                         int osVersionCode) noexcept {
    std::vector<const ScanPlanEntry*> enabled;
    // Reserves room for all 35 entries, so push_back never reallocates.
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

constexpr std::string_view kWow64Node = "Wow6432Node";

// Opens the key for reading in the native view. Any result other than kSuccess counts as not
// opening, whether the key is missing or access is refused.
bool KeyOpens(uint32_t root, const std::string& path) {
    platform::RegKey key;
    return platform::RegOpenKey(root, path, platform::kKeyRead | platform::kKeyWow64_64Key, key) ==
           platform::kSuccess;
}

/// The path where the 32-bit view keeps the key a 32-bit program opens as `path`: a
/// "Wow6432Node" step after every key on the way that has one (the root included), as Windows
/// and Wine redirect. Equal to path when nothing on the way is redirected.
std::string StoredPath32(uint32_t root, std::string_view path) {
    // Builds the path level by level and probes for a Wow6432Node below each level reached. For
    // example, with HKLM and "SOFTWARE\Microsoft\Foo", where only SOFTWARE has that subkey, the
    // result is "SOFTWARE\Wow6432Node\Microsoft\Foo". For HKCR with an empty path, the result is
    // "Wow6432Node" if the root has one.
    std::string stored;
    auto stepIntoWow64Node = [&] {
        std::string probe =
            stored.empty() ? std::string(kWow64Node) : stored + "\\" + std::string(kWow64Node);
        if (KeyOpens(root, probe))
            stored = std::move(probe);
    };
    stepIntoWow64Node();
    while (!path.empty()) {
        // With no further backslash, substr takes the rest of the path and remove_prefix empties
        // it, which ends the loop after the last name.
        const size_t slash = path.find('\\');
        const std::string_view name = path.substr(0, slash);
        // A leading or doubled backslash yields an empty name, which adds nothing to the stored
        // path.
        if (!name.empty())
            stored += (stored.empty() ? "" : "\\") + std::string(name);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        stepIntoWow64Node();
    }
    return stored;
}

/// The keys a 64-bit Windows (7 and later) shares between its two views, as Microsoft lists
/// them for WOW64 and as Wine links them: paths below HKLM\SOFTWARE ...
constexpr std::string_view kSharedSoftwareKeys[] = {
    "Clients",
    "Microsoft\\COM3",
    "Microsoft\\Cryptography\\Calais\\Current",
    "Microsoft\\Cryptography\\Calais\\Readers",
    "Microsoft\\Cryptography\\Services",
    "Microsoft\\CTF\\SystemShared",
    "Microsoft\\CTF\\TIP",
    "Microsoft\\DFS",
    "Microsoft\\Driver Signing",
    "Microsoft\\EnterpriseCertificates",
    "Microsoft\\EventSystem",
    "Microsoft\\MSMQ",
    "Microsoft\\Non-Driver Signing",
    "Microsoft\\Notepad\\DefaultFonts",
    "Microsoft\\OLE",
    "Microsoft\\RAS",
    "Microsoft\\RPC",
    "Microsoft\\Shared Tools\\MSInfo",
    "Microsoft\\SystemCertificates",
    "Microsoft\\TermServLicensing",
    "Microsoft\\Transaction Server",
    "Microsoft\\Windows\\CurrentVersion\\App Paths",
    "Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
    "Microsoft\\Windows\\CurrentVersion\\Group Policy",
    "Microsoft\\Windows\\CurrentVersion\\Policies",
    "Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
    "Microsoft\\Windows\\CurrentVersion\\Setup",
    "Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations",
    "Microsoft\\Windows NT\\CurrentVersion\\Console",
    "Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
    "Microsoft\\Windows NT\\CurrentVersion\\FontLink",
    "Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
    "Microsoft\\Windows NT\\CurrentVersion\\Fonts",
    "Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
    "Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
    "Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
    "Microsoft\\Windows NT\\CurrentVersion\\LanguagePack",
    "Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
    "Microsoft\\Windows NT\\CurrentVersion\\Perflib",
    "Microsoft\\Windows NT\\CurrentVersion\\Ports",
    "Microsoft\\Windows NT\\CurrentVersion\\Print",
    "Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
    "Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
    "Policies",
    "RegisteredApplications",
};
/// ... and the keys at the root of the classes whose 32-bit branch is linked to the native key.
constexpr std::string_view kSharedClassesKeys[] = {"AppId", "Protocols", "TypeLib"};

/// Whether text is prefix, or begins with prefix and a backslash, letter case aside.
bool AtOrBelow(std::string_view text, std::string_view prefix) {
    // Case is ignored and a whole name is required. For example, "Typelib" is at or below
    // "TypeLib", while "TypeLibX" is not, because its next character is not a backslash.
    return text.size() >= prefix.size() &&
           platform::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix) &&
           (text.size() == prefix.size() || text[prefix.size()] == '\\');
}

/// Whether the 32-bit view of a key is the native key itself. The registry functions offer no
/// identity of a key (two keys can hold exactly the same), so the shared keys are the ones
/// listed above.
bool SharedByBothViews(uint32_t root, std::string_view path) {
    // For HKCR only the first name of the path is compared. The Typelib entry (id 27) matches
    // "TypeLib" and so never gets a 32-bit pass; an empty path matches nothing.
    if (root == platform::kHkeyClassesRoot) {
        const std::string_view first = path.substr(0, path.find('\\'));
        return std::any_of(std::begin(kSharedClassesKeys), std::end(kSharedClassesKeys),
                           [&](std::string_view key) { return AtOrBelow(first, key); });
    }
    // Only HKLM paths with something after "SOFTWARE\" qualify; any other root, including HKCU, is
    // never shared. A length of 9 is "SOFTWARE" plus its backslash, so "SOFTWARE" alone or
    // "SOFTWARE\" returns false.
    if (root != platform::kHkeyLocalMachine || !AtOrBelow(path, "SOFTWARE") || path.size() <= 9)
        return false;
    // Skips "SOFTWARE\". For example, "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths" leaves
    // a listed key, so entry 3 is planned once.
    const std::string_view below = path.substr(9);
    return std::any_of(std::begin(kSharedSoftwareKeys), std::end(kSharedSoftwareKeys),
                       [&](std::string_view key) { return AtOrBelow(below, key); });
}

// Text for the run log only. An empty path leaves the text ending in the backslash.
std::string ViewedPath(uint32_t root, std::string_view path) {
    return std::string(RootKeyName(root)) + "\\" + std::string(path);
}

/// The program's one copy of a test name, which items view (structPathToScan::testFunction).
std::string_view InternTestName(std::string_view name) {
    // The transparent comparator lets find take a string_view without building a string. Nodes of
    // a std::set never move and names are never erased, so every returned view stays valid for the
    // program's whole run.
    static std::set<std::string, std::less<>> names;
    auto it = names.find(name);
    if (it == names.end())
        it = names.emplace(name).first;
    return *it;
}

} // namespace

// Each new plan starts with the table runner and an empty lookup cache.
classCleaningSupport::classCleaningSupport() noexcept : runTest(TableTestRunner{}) {}

void classCleaningSupport::ResetScanRange() noexcept {
    // Emptied, the store gives the memory of a large plan back at once.
    plan.Clear();
    // Both view counts restart with the plan, so PlannedItemsPerView covers only what was planned
    // since this reset.
    plannedPerView_ = {};
    ProblemCollection().Clear();
    // Positions are 1-based: item 1 runs first.
    nextIndex = 1;
}

// Items planned through this public form carry kNone, so each read of them uses the view that the
// reading function states.
void classCleaningSupport::AddRegistrySub(int32_t id, uint32_t hKeyx, const std::string& regKey,
                                          bool fSubkeys, bool scanSubfolders,
                                          std::string_view paramTestFunction,
                                          ScanProgressView* view, uint32_t viewFlag) noexcept {
    PlanRegistry(id, hKeyx, regKey, fSubkeys, scanSubfolders, paramTestFunction, view, viewFlag,
                 RegistryView::kNone);
}

void classCleaningSupport::PlanRegistry(int32_t id, uint32_t hKeyx, const std::string& regKey,
                                        bool fSubkeys, bool scanSubfolders,
                                        std::string_view paramTestFunction, ScanProgressView* view,
                                        uint32_t viewFlag, RegistryView itemView) noexcept {
    try {
        // A group stores what all items of one walk share: id, type, root, interned test name and
        // view. The root is stored as int32_t, so 0x80000000 is kept as -2147483648;
        // NextScanDescription casts it back to the unsigned handle.
        const uint16_t group = plan.AddGroup({id, kItemRegistry, static_cast<int32_t>(hKeyx),
                                              InternTestName(paramTestFunction), itemView});
        const PlanStore::Form form = fSubkeys ? PlanStore::Form::kKey : PlanStore::Form::kValue;
        // Paths still to enumerate, the next one last: a level's children are pushed in
        // reverse so the first child's subtree is planned first, as a recursive walk does.
        std::vector<PlanStore::PathRef> pending{plan.AddStart(regKey)};
        std::vector<PlanStore::PathRef> children;
        std::string path;
        // Counts across the whole walk, not per key. With 250 entries, events are processed after
        // the 100th and the 200th.
        uint32_t enumerated = 0;
        while (!pending.empty()) {
            // Taking from the back makes the walk depth-first, in the order the header describes.
            const PlanStore::PathRef listed = pending.back();
            pending.pop_back();
            WriteRunLog("AddRegistrySub");
            // Rebuilds the listed path into a buffer reused on every turn of the loop.
            plan.PathOf(listed, path);
            platform::RegKey key;
            // Asks for full access plus the view flag. A key that does not open under that request
            // plans nothing, and neither does its subtree.
            if (platform::RegOpenKey(hKeyx, path, platform::kKeyAllAccess | viewFlag, key) !=
                platform::kSuccess)
                continue;
            children.clear();
            // Enumeration stops at the first code other than kSuccess, which covers both the end
            // of the list and any error at that index.
            for (uint32_t index = 0;; ++index) {
                const RegEnumResult entry =
                    fSubkeys ? MyRegEnumKey(key, index) : MyRegEnumValue(key, index);
                if (entry.code != platform::kSuccess)
                    break;
                // The new item is also the path reference of a child, so a deeper level is listed
                // under it.
                const PlanStore::PathRef item = plan.AddItem(group, listed, entry.name, form);
                if (scanSubfolders)
                    children.push_back(item);
                if (view && ++enumerated % kEventsEveryEntries == 0)
                    view->ProcessPendingEvents();
            }
            // Closed before the children are queued, so the walk holds at most one key open at a
            // time.
            key.Close();
            // Children A, B and C are pushed as C, B, A, so A is popped next and its subtree is
            // planned before B's.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    } catch (const std::bad_alloc&) {
        // Items planned before the failure stay in the plan; the walk simply ends early.
        LogError("AddRegistrySub", OwnFailure(kFailureOutOfMemory));
    }
}

void classCleaningSupport::AddFileSub(int32_t id, int32_t itemType, const std::string& folder,
                                      bool fAddSubfolders, std::string_view paramTestFunction,
                                      ScanProgressView* view) noexcept {
    try {
        // File items carry root 0 and kNone, because no registry view applies to them.
        const uint16_t group = plan.AddGroup(
            {id, itemType, 0, InternTestName(paramTestFunction), RegistryView::kNone});
        // Only the folder given is trimmed: a name below it is taken as the file system spells
        // it, blanks and all.
        const std::string start = StripTrailingBackslash(TrimBlanks(folder));
        // The walk keeps its pending folders, so no recursion is needed for deep trees.
        std::vector<PlanStore::PathRef> pending{plan.AddStart(start)};
        std::vector<PlanStore::PathRef> subfolders;
        std::string path;
        // Events are processed before each folder except the first, so a one-folder walk never
        // processes events.
        bool first = true;
        while (!pending.empty()) {
            const PlanStore::PathRef listed = pending.back();
            pending.pop_back();
            if (!first && view)
                view->ProcessPendingEvents();
            first = false;
            WriteRunLog("AddFileSub");
            plan.PathOf(listed, path);
            // An empty start, such as an unresolved folder, is logged and plans nothing.
            if (path.empty()) {
                WriteRunLog("AddFileSub skipped, foldername empty");
                continue;
            }
            // In folder mode each listed folder, the start folder included, becomes an item with
            // an empty name, and the test judges the folder itself.
            if (fAddSubfolders)
                plan.AddItem(group, listed, {}, PlanStore::Form::kFolderItself);
            subfolders.clear();
            platform::FileFinder finder;
            platform::FindData entry;
            for (platform::Win32Error code = finder.First(path + "\\*.*", entry);
                 code == platform::kSuccess; code = finder.Next(entry)) {
                // Plain files become items only in file mode; in folder mode they are ignored, but
                // the walk continues.
                if ((entry.attributes & platform::kFileAttributeDirectory) == 0) {
                    if (!fAddSubfolders)
                        plan.AddItem(group, listed, entry.name, PlanStore::Form::kFile);
                } else if ((entry.attributes & platform::kFileAttributeReparsePoint) == 0) {
                    // Ordinary subfolders are walked in both modes. AddFolder queues a path but
                    // makes no item, so in folder mode each folder is planned once, when its own
                    // turn comes.
                    subfolders.push_back(plan.AddFolder(listed, entry.name));
                } else if (fAddSubfolders) {
                    // A junction or link may lead back up the tree: the folder is judged,
                    // what lies behind it is not walked.
                    plan.AddItem(group, listed, entry.name, PlanStore::Form::kFile);
                }
            }
            finder.Close();
            // Reverse order again keeps the first subfolder's subtree ahead of its siblings.
            pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
        }
    } catch (const std::bad_alloc&) {
        // The failure is logged as "AddfileSub"; items planned so far remain.
        LogError("AddfileSub", OwnFailure(kFailureOutOfMemory));
    }
}

void classCleaningSupport::AddRegistryEntry(const ScanPlanEntry& entry,
                                            ScanProgressView* view) noexcept {
    try {
        const std::string path(entry.path);
        // Returns the plan size before the pass, so the caller can count the pass's items as the
        // difference. Both passes list in the native view, and their items carry k64Bit.
        auto planIn = [&](const std::string& listed) {
            const size_t first = plan.Size();
            PlanRegistry(entry.id, entry.root, listed, entry.subkeys, entry.allLevels,
                         entry.testFunction, view, platform::kKeyWow64_64Key, RegistryView::k64Bit);
            return first;
        };
        size_t first = planIn(path);
        // Counts only the native pass; the 32-bit pass is counted separately after any drop.
        plannedPerView_.native += plan.Size() - first;
        WriteRunLog("AddRegistrySub: " + ViewedPath(entry.root, path) + ", 64-bit view, " +
                    std::to_string(plan.Size() - first) + " items");

        // The 32-bit view's entries, under the path where that view keeps them.
        const std::string path32 = StoredPath32(entry.root, path);
        // With all levels, the native walk already covers a path32 that lies below path. For
        // example, HKCU "Software" (id 26) gives "Software\Wow6432Node", and the character after
        // "Software" is a backslash. An empty path with all levels covers the whole root.
        const bool insideNativeWalk =
            entry.allLevels &&
            (path.empty() || (path32.size() > path.size() && path32[path.size()] == '\\' &&
                              platform::EqualsIgnoreCase(path32.substr(0, path.size()), path)));
        std::string why;
        // One test decides that both views are the same key: no redirection on the way, a branch
        // already walked, or a listed shared key. Only when path32 differs from path is "no key"
        // checked, by opening it natively.
        if (platform::EqualsIgnoreCase(path32, path) || insideNativeWalk ||
            SharedByBothViews(entry.root, path))
            why = "the same key as the 64-bit view";
        else if (!KeyOpens(entry.root, path32))
            why = "no key";
        // Either reason ends the entry after a single pass, leaving the wow64 count unchanged.
        if (!why.empty()) {
            WriteRunLog("AddRegistrySub: " + ViewedPath(entry.root, path) +
                        ", 32-bit view: " + why);
            return;
        }
        // The second pass lists path32 itself, so its items name their Wow6432Node path rather
        // than the redirected one.
        first = planIn(path32);
        // (An empty path with all levels is one walk of both views and never reaches here, so
        // what is dropped is a single level that nothing else continues.)
        if (path.empty())
            DropKeysSharedWithNativeRoot(entry.root, first);
        // Counted after the drop, so shared root keys removed from this pass are not counted as
        // 32-bit items.
        plannedPerView_.wow64 += plan.Size() - first;
        WriteRunLog("AddRegistrySub: " + ViewedPath(entry.root, path32) + ", 32-bit view, " +
                    std::to_string(plan.Size() - first) + " items");
    } catch (const std::bad_alloc&) {
        LogError("AddRegistrySub", OwnFailure(kFailureOutOfMemory));
    }
}

// Only items from first onward are examined, so the native pass and earlier entries are never
// removed. The predicate reuses the shared-key test on the name that DropFrom hands it.
void classCleaningSupport::DropKeysSharedWithNativeRoot(uint32_t root, size_t first) {
    // At the root of the classes Wine links the 32-bit view's shared keys (AppId, TypeLib, ...)
    // to the native ones: each is judged once, as the native key it is.
    plan.DropFrom(first, [&](std::string_view name) { return SharedByBothViews(root, name); });
}

// Appends to whatever plan exists and never clears it, so ResetScanRange must come first for a
// fresh plan. Registry entries get both views; file entries pass subkeys as fAddSubfolders.
void classCleaningSupport::BuildScanPlan(ScanProgressView* view) noexcept {
    for (const ScanPlanEntry* entry : EnabledScanPlanEntries(Options(), Globals().OsVersionCode)) {
        if (entry->source == PlanSource::kRegistry)
            AddRegistryEntry(*entry, view);
        else
            AddFileSub(entry->id, entry->itemType, FolderOf(entry->source), entry->subkeys,
                       entry->testFunction, view);
    }
}

// Runs only for 1 to ScanRange(). On a failed run nextIndex stays put, so the next call retries
// the same item.
bool classCleaningSupport::NextScan() noexcept {
    if (nextIndex < 1 || nextIndex > ScanRange())
        return false;
    // Converts to 0-based: item 1 is slot 0. current_ is refilled in place, which reuses its
    // string buffers.
    plan.Fill(static_cast<size_t>(nextIndex - 1), current_);
    if (!runTest(current_))
        return false;
    // Advances only after a successful run, so nextIndex reaches ScanRange()+1 after the last
    // item.
    ++nextIndex;
    return true;
}

std::string classCleaningSupport::NextScanDescription() const {
    if (nextIndex < 1 || nextIndex > ScanRange())
        return {};
    // A full copy, made only for the item that runs next.
    const structPathToScan item = Item(nextIndex);
    switch (item.itemType) {
    case kItemRegistry:
        // Casts back to unsigned, the inverse of the signed storage in the group, before naming
        // the root.
        return std::string(RootKeyName(static_cast<uint32_t>(item.registryKey))) + "\\" +
               item.registryPath;
    case kItemShortcut:
    case kItemFileSystem:
        return item.fileName;
    default:
        return {};
    }
}

std::vector<structPathToScan> classCleaningSupport::Items() const {
    // Allocates every item at once; for a plan of hundreds of thousands of items this is large,
    // which is why the run uses Fill one item at a time instead.
    std::vector<structPathToScan> items(plan.Size());
    for (size_t i = 0; i < items.size(); ++i)
        plan.Fill(i, items[i]);
    return items;
}

structPathToScan classCleaningSupport::Item(int32_t index) const {
    structPathToScan item;
    // Outside the range the default item is returned: id 0, kItemRegistry, empty texts and kNone.
    if (index >= 1 && index <= ScanRange())
        plan.Fill(static_cast<size_t>(index - 1), item);
    return item;
}

int32_t classCleaningSupport::ItemId(int32_t index) const noexcept {
    // Reads the id without filling the item's strings.
    return index >= 1 && index <= ScanRange() ? plan.IdOf(static_cast<size_t>(index - 1)) : 0;
}

void classCleaningSupport::SetTestRunner(TestRunner runner) noexcept {
    // An empty std::function restores the table runner, with a fresh cache.
    if (runner)
        runTest = std::move(runner);
    else
        runTest = TableTestRunner{};
}

classCleaningSupport& CleaningSupport() noexcept {
    // A function-local static, built on first call (thread-safe since C++11), and shared by all
    // callers for the life of the process.
    static classCleaningSupport support;
    return support;
}

} // namespace lmx
