// The tests of the scan, one method per kind of entry, and the table that finds a test by its
// name for the scan plan. Each test judges one work item and reports what it finds through
// addProblem; none answers anything, and each catches and logs its own failures under its
// name, so a bad item never ends the scan.
//
// Paths read from the registry are only tested for existence: no test opens one for writing,
// runs it or deletes it. The registry is only read.
//
// Every finding records the registry view of the read that judged it (registry_access.h), so
// the repair acts on exactly the entry that was found broken.
#pragma once

#include "gui/scan/registry_access.h"
#include "gui/scan/scan_item.h"
#include "platform/clock.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lmx {

class ScanProgressView;

class classCleaningFunc {
public:
    /// The window whose pending events the longer tests let it process; none in tests that
    /// need no window. The scan run sets it for its duration.
    ScanProgressView* progressView = nullptr;

    // COM classes and type libraries (com_tests.cpp).

    /// A programmatic identifier at the HKCR root that names a class that is not registered
    /// (18); also its icon path and shell verbs.
    void TestActiveXHKCR(const structPathToScan& item);
    /// A class key whose server, handler or icon entries point nowhere or are empty (15, 21,
    /// 22).
    void ScanHKCR_CLSID(const structPathToScan& item);
    /// One server or icon subkey of a class: its path (21, or 22 for "DefaultIcon") or its
    /// empty default value (21). branch precedes "CLSID\" in the class's path: empty for the
    /// native classes, "Wow6432Node\" for those of the 32-bit view.
    void ScanHKCR_CLSID_subkey(uint32_t root, const std::string& clsid, std::string_view subkey,
                               std::string_view branch = {});
    /// A type library: its files (31, 41), help folders (the item's number) and whether it
    /// carries anything at all (33).
    void TestHKCRTypelib(const structPathToScan& item);
    /// The file entry "\0\win32" of one type-library version key ("Typelib\{guid}\1.0").
    void SCANREG_HKCR_Typelib_win32(const std::string& versionPath);
    /// Reports a type-library key without content (33), judged in view.
    void TestEmptyActiveXKey(uint32_t root, const std::string& key,
                             RegistryView view = kRegistryKeyEmptyView);
    /// Whether a type-library key holds anything of use: a named value, an absolute path, a
    /// path with a variable, a non-empty "win32" subkey, at any depth. A key that cannot be
    /// opened counts as content.
    bool KeyHasContent(uint32_t root, const std::string& key,
                       RegistryView view = RegistryView::kDefault);
    /// A class key whose "TypeLib" names a GUID that is not registered.
    void TestCLSIDTypelib(const structPathToScan& item);
    /// An interface key whose "TypeLib", "ProxyStubClsid32" or "ProxyStubClsid" names a GUID
    /// that is not registered.
    void TestInterfaceTypelib(const structPathToScan& item);
    /// The GUID references of a class or interface key, by the subkey names of the list
    /// (separated by ",").
    void TestTypelibSubvalues(const structPathToScan& item, std::string_view list);
    /// Whether a class is registered: HKCR "CLSID\" guid or "Wow6432Node\CLSID\" guid.
    bool RegistryExistsClsid(const std::string& guid);
    /// Whether HKCR branch "CLSID\" clsid "\" subkey exists.
    bool ClsidSubkeyExists(const std::string& clsid, std::string_view subkey,
                           std::string_view branch = {});
    /// The icon path of an HKCR key (22): its "DefaultIcon" without the icon index. name is
    /// the key's path below HKCR.
    void TestDefaultIcon(const std::string& name);
    /// The shell verbs of an HKCR key: commands naming a missing program (14) and verb keys
    /// that hold nothing (29), opened and judged in view.
    void SCANREG_FileExtsHKCR_testShell(const std::string& name,
                                        RegistryView view = RegistryView::kDefault);

    // Path-valued entries (path_tests.cpp).

    /// Reports the values of the list (names separated by ","; "$$$EMPTY$$$" is the default
    /// value) only when every one of them that is set names a missing path.
    void TestBrokenLink1(const structPathToScan& item, std::string_view list);
    /// An application path key whose default value and "path" value both point nowhere (3).
    void TestAppPath(const structPathToScan& item);
    /// An uninstall key whose "UninstallString" names a missing program (4).
    void TestUninstallString(const structPathToScan& item);
    /// A value whose data is a path (autostart and font lists: 5 to 8).
    void TestValueAsPath(const structPathToScan& item);
    /// A value whose name is a path (shared DLLs, installer folders: 9, 16).
    void TestValuenameAsPath(const structPathToScan& item);
    /// A network share whose "Path=" folder is missing (24).
    void TestSharedFolder(const structPathToScan& item);
    /// A help file (value name) missing from its folder (value data) (34, 35).
    void TestHelp(const structPathToScan& item);
    /// A Start-menu order key of an entry that is in neither programs folder (37 to 39).
    void TestMenuOrder(const structPathToScan& item);
    /// A GUID-named uninstall key that holds nothing (40).
    void TestEmptyKey(const structPathToScan& item);
    /// An add-or-remove-programs cache entry whose recorded program is missing (20).
    void TestArpCache(const structPathToScan& item);

    /// The part of a key path after its n-th backslash counted from the end; empty when there
    /// is no such backslash.
    static std::string PathTail(std::string_view keyPath, int n);
    /// folder + relative path, with exactly one backslash between them when the folder does not
    /// end with one.
    static std::string JoinFolder(std::string_view folder, std::string_view relativePath);
    /// Whether a shortcut (relative path + ".lnk") or a folder of that relative path exists in
    /// the user's or the all-users Start-menu programs folder.
    static bool MenuEntryExists(std::string_view relativePath);

    // File types, recent lists and applications (file_type_tests.cpp).

    /// Names of recent-file lists and their values: a pattern ending in "*" matches names
    /// beginning with the part before it, any other the whole name; letter case aside.
    static constexpr std::array<std::string_view, 8> mruNames = {
        "RecentFiles",    "OpenSaveMRU", "Recent File List", "LastFile",
        "Recent Targets", "MRU Folders", "RecentFile*",      "MRU*"};
    /// Parts of key paths whose keys hold lists of sites or classes, not recent files.
    static constexpr std::array<std::string_view, 4> excludedKeyPaths = {
        "Internet Settings\\ZoneMap\\Domains", "Internet Settings\\ZoneMap\\EscDomains",
        "Software\\Microsoft\\Windows\\ShellNoRoam", "SOFTWARE\\Classes"};

    /// Whether a key or value name matches a pattern of mruNames.
    static bool IsMruName(std::string_view name) noexcept;
    /// Whether a key path contains a fragment of excludedKeyPaths, letter case aside.
    static bool IsExcludedKeyPath(std::string_view keyPath) noexcept;

    /// A per-user file extension nothing uses (17), and open-with entries naming applications
    /// that are not registered (32).
    void TestFileExtension(const structPathToScan& item);
    /// An extension at the HKCR root that carries nothing but a default naming a missing class
    /// (36); also its icon path and shell verbs.
    void TestFileExtensionHKCR(const structPathToScan& item);
    /// The shell verbs of a registered application whose commands name missing programs.
    void TestApplications(const structPathToScan& item);
    /// The recent-file lists a program keeps below the user's software branch: values of keys
    /// named like a list, and values named like one, that point to missing files.
    void TestLOFApplications(const structPathToScan& item);
    /// One file type's open and save dialog history.
    void TestOpenSave(const structPathToScan& item);
    /// One entry of the last-visited-folder list: a program name, a NUL and a folder.
    void TestLastVisitedMRU(const structPathToScan& item);

    // Shortcuts, Start-menu folders and old files (file_system_tests.cpp).

    /// A shortcut on a desktop or in a Start menu whose target is missing (1, 2, 44, 45).
    void TestShortcut(const structPathToScan& item);
    /// A Start-menu folder without any entry (46, 47).
    void TestEmptyFolder(const structPathToScan& item);
    /// Files directly in one folder of the temporary folder or the cache that nobody has read
    /// for more than a year (11, 12).
    void TestUnusedFiles(const structPathToScan& item);

    /// The fields of a shortcut file: 0, or 1 when it cannot be read (logged to the app log).
    static int GetShortcutInfo(const std::string& path, std::string& target,
                               std::string& description, std::string& arguments, uint16_t& hotKey,
                               std::string& iconPath, int32_t& iconIndex,
                               std::string& workingFolder, int32_t& showCommand);
    /// A file's last-access time in local time; today (now) when it cannot be read, logged.
    static platform::SystemTime GetDateLastAccessed(const std::string& path) noexcept;
    /// 365 x year + 12 x month + day of month: the age rule's coarse day count.
    static int32_t DayNumber(const platform::SystemTime& date) noexcept;
    /// Whether a file last accessed on a date is old on another: more than OldFileAgeDays day
    /// numbers apart.
    static bool IsOld(const platform::SystemTime& lastAccess,
                      const platform::SystemTime& today) noexcept;
    static constexpr int32_t OldFileAgeDays = 365;
};

/// A test by its name, as the scan plan names it.
struct NamedScanTest {
    std::string_view name;
    void (classCleaningFunc::*test)(const structPathToScan& item);
};

/// Every test the plan can name.
std::span<const NamedScanTest> ScanTestTable() noexcept;

/// The one test object of the program.
classCleaningFunc& CleaningFunc() noexcept;

} // namespace lmx
