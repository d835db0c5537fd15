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

#include "gui/scan/scan_item.h"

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
    /// empty default value (21).
    void ScanHKCR_CLSID_subkey(uint32_t root, const std::string& clsid, std::string_view subkey);
    /// A type library: its files (31, 41), help folders (the item's number) and whether it
    /// carries anything at all (33).
    void TestHKCRTypelib(const structPathToScan& item);
    /// The file entry "\0\win32" of one type-library version key ("Typelib\{guid}\1.0").
    void SCANREG_HKCR_Typelib_win32(const std::string& versionPath);
    /// Reports a type-library key without content (33).
    void TestEmptyActiveXKey(uint32_t root, const std::string& key);
    /// Whether a type-library key holds anything of use: a named value, an absolute path, a
    /// path with a variable, a non-empty "win32" subkey, at any depth. A key that cannot be
    /// opened counts as content.
    bool KeyHasContent(uint32_t root, const std::string& key);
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
    /// Whether HKCR "CLSID\" clsid "\" subkey exists.
    bool ClsidSubkeyExists(const std::string& clsid, std::string_view subkey);
    /// The icon path of an HKCR key (22): its "DefaultIcon" without the icon index.
    void TestDefaultIcon(const std::string& name);
    /// The shell verbs of an HKCR key: commands naming a missing program (14) and verb keys
    /// that hold nothing (29).
    void SCANREG_FileExtsHKCR_testShell(const std::string& name);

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
