// The tests of class registrations under HKEY_CLASSES_ROOT: programmatic identifiers naming
// classes that are not registered, class keys whose servers or icons are missing or empty,
// type libraries whose files or help folders are gone or whose keys carry nothing, class and
// interface keys referring to GUIDs that are not registered; and the icon and shell-verb
// checks made on every named HKCR key.
#include "gui/core/failure.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/path_admission.h"
#include "gui/scan/registry_access.h"
#include "gui/scan/scan_view.h"
#include "gui/scan/text_functions.h"
#include "platform/text.h"

#include <new>
#include <string>
#include <vector>

namespace lmx {
namespace {

using platform::kHkeyClassesRoot;
using platform::kHkeyLocalMachine;

constexpr int32_t kShellVerbTest = 14;
constexpr int32_t kClassServerTest = 15;
constexpr int32_t kClassSubkeyTest = 21;
constexpr int32_t kIconTest = 22;
constexpr int32_t kEmptyVerbTest = 29;
constexpr int32_t kTypelibFileTest = 31;
constexpr int32_t kEmptyTypelibKeyTest = 33;
constexpr int32_t kEmptyTypelibFileTest = 41;

/// The files a type library can live in.
constexpr std::string_view kTypelibExtensions = "exe,dll,ocx,tlb,olb,";

void LogOutOfMemory(std::string_view where) noexcept {
    LogError(where, OwnFailure(kFailureOutOfMemory));
}

/// The part of a path after its last backslash (the whole path when it has none).
std::string LastName(std::string_view path) {
    const size_t slash = path.rfind('\\');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

/// The key of an item made from the HKCR root ("\name", or "Wow6432Node\name" for the 32-bit
/// view's own keys): its path without the leading backslash.
std::string KeyBelowRoot(std::string_view path) {
    if (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    return std::string(path);
}

/// The branch a class key lies in: what precedes "CLSID\{guid}" in its path ("" for the
/// native classes, "Wow6432Node\" for the 32-bit view's).
std::string ClassesBranch(std::string_view classKey, const std::string& clsid) {
    const std::string tail = "CLSID\\" + clsid;
    if (classKey.size() < tail.size() ||
        !platform::EqualsIgnoreCase(classKey.substr(classKey.size() - tail.size()), tail))
        return {};
    return std::string(classKey.substr(0, classKey.size() - tail.size()));
}

/// An icon value without its icon index: cut before the last "," when that is not the first
/// character.
std::string WithoutIconIndex(std::string value) {
    const size_t comma = value.rfind(',');
    if (comma != std::string::npos && comma > 0)
        value.resize(comma);
    return value;
}

bool KeyExists(uint32_t root, std::string_view prefix, const std::string& guid) {
    return RegistryKeyExists(root, std::string(prefix) + guid);
}

/// Whether a GUID a class or interface refers to is registered as a class, type library or
/// interface, in either view.
bool GuidReferenceRegistered(classCleaningFunc& tests, const std::string& guid) {
    if (tests.RegistryExistsClsid(guid))
        return true;
    for (std::string_view prefix :
         {"TypeLib\\", "Interface\\", "Wow6432Node\\TypeLib\\", "Wow6432Node\\Interface\\"}) {
        if (KeyExists(kHkeyClassesRoot, prefix, guid))
            return true;
    }
    return false;
}

/// Whether the class a programmatic identifier names is registered: for the classes root or
/// the machine's classes, in either view.
bool ProgidClassRegistered(classCleaningFunc& tests, const std::string& guid) {
    return tests.RegistryExistsClsid(guid) ||
           KeyExists(kHkeyLocalMachine, "SOFTWARE\\Classes\\CLSID\\", guid) ||
           KeyExists(kHkeyLocalMachine, "SOFTWARE\\Wow6432Node\\Classes\\CLSID\\", guid);
}

/// Whether the text is an absolute path ("X:\" followed by more) or a path with a variable.
bool LooksLikePath(std::string_view data) {
    if (data.size() > 3 && data.substr(1, 2) == ":\\")
        return true;
    return data.find('%') != std::string_view::npos && data.find('\\') != std::string_view::npos;
}

} // namespace

void classCleaningFunc::TestActiveXHKCR(const structPathToScan& item) {
    try {
        const std::string name = LastName(item.registryPath);
        if (name.empty() || name.front() == '.')
            return; // file extensions are judged by their own tests
        const std::string key = KeyBelowRoot(item.registryPath);
        TestDefaultIcon(key);
        SCANREG_FileExtsHKCR_testShell(key, ReadView(item, RegistryView::kDefault));
        const std::string clsid = ReadRegistryString(kHkeyClassesRoot, key + "\\CLSID", "");
        if (clsid.empty() || clsid.front() != '{' || clsid.back() != '}')
            return;
        if (ProgidClassRegistered(*this, clsid))
            return;
        // The page-setup object of old Internet Explorer versions names a class that never
        // shipped; it is no fault of the machine.
        if (platform::EqualsIgnoreCase(name, "headerfooter.headerfooter") ||
            platform::EqualsIgnoreCase(name, "headerfooter.headerfooter.1"))
            return;
        ReportProblem(kProblemRegistry, item.id, "HKCR\\" + key, "HKCR\\" + key,
                      static_cast<uint32_t>(item.registryKey), kReadRegistryStringView, key, "", 0,
                      "", "", GetText(text_keys::kDescriptionActivex));
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestActiveXHKCR");
    }
}

void classCleaningFunc::TestDefaultIcon(const std::string& name) {
    // No handler of its own: a failure belongs to the calling test.
    const std::string key = name + "\\DefaultIcon";
    const std::string value = WithoutIconIndex(ReadRegistryString(kHkeyClassesRoot, key, ""));
    TestBrokenRegistryPath(value, "HKCR\\" + key, kHkeyClassesRoot, kReadRegistryStringView, key,
                           "", kIconTest, true, true);
}

void classCleaningFunc::SCANREG_FileExtsHKCR_testShell(const std::string& name, RegistryView view) {
    try {
        const std::string shell = name + "\\shell";
        platform::RegKey key;
        if (platform::RegOpenKey(kHkeyClassesRoot, shell, platform::kKeyAllAccess | ViewFlag(view),
                                 key) != platform::kSuccess)
            return;
        for (uint32_t index = 0;; ++index) {
            std::string verb;
            if (platform::RegEnumKey(key, index, verb) != platform::kSuccess)
                break;
            const std::string verbKey = shell + "\\" + verb;
            const std::string command = verbKey + "\\command";
            TestBrokenRegistryPath(ReadRegistryString(kHkeyClassesRoot, command, ""),
                                   "HKCR\\" + command, kHkeyClassesRoot, kReadRegistryStringView,
                                   command, "", kShellVerbTest, true, true);
            if (RegistryKeyEmpty(kHkeyClassesRoot, verbKey, true, view)) {
                ReportKeyProblem(kEmptyVerbTest, kHkeyClassesRoot, view, verbKey, "",
                                 GetText(text_keys::kDescriptionRegistryEmptyvalue) + " HKCR\\" +
                                     verbKey);
            }
            if (progressView != nullptr)
                progressView->ProcessPendingEvents();
        }
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("SCANREG_FileExtsHKCR_testShell");
    }
}

void classCleaningFunc::ScanHKCR_CLSID(const structPathToScan& item) {
    try {
        const uint32_t root = static_cast<uint32_t>(item.registryKey);
        const std::string clsid = LastName(item.registryPath);
        const std::string branch = ClassesBranch(item.registryPath, clsid);
        const RegistryView view = ReadView(item, kRegistryKeyEmptyView);
        for (std::string_view subkey :
             {"LocalServer32", "LocalServer", "InprocServer", "DefaultIcon"})
            ScanHKCR_CLSID_subkey(root, clsid, subkey, branch);
        // The in-process server alone is judged only when nothing else serves the class.
        if (!ClsidSubkeyExists(clsid, "InprocServer32", branch))
            return;
        for (std::string_view other :
             {"InprocHandler", "InprocHandler32", "LocalServer32", "LocalServer",
              "PersistentHandler", "DefaultIcon", "InprocServer"}) {
            if (ClsidSubkeyExists(clsid, other, branch))
                return;
        }
        const std::string rootName(RootKeyName(root));
        const std::string key = item.registryPath + "\\InprocServer32";
        const std::string value = ReadRegistryString(root, key, "");
        if (!value.empty()) {
            TestBrokenRegistryPath(value, rootName + "\\" + key, root, kReadRegistryStringView, key,
                                   "", kClassServerTest, true, true);
            return;
        }
        const std::string serverKey = branch + "CLSID\\" + clsid + "\\InprocServer32";
        if (!RegistryKeyEmpty(root, serverKey, false, view))
            return;
        // The key found empty is the entry judged: its view and its value's type.
        ReportProblem(kProblemRegistry, kClassServerTest, rootName + "\\" + key, "", root, view,
                      key, "", GetRegistryValueTypeInView(root, key, "", view), "", "",
                      GetText(text_keys::kDescriptionRegistryEmptyvalue) + " " + rootName + "\\" +
                          key);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("ScanHKCR_CLSID");
    }
}

void classCleaningFunc::ScanHKCR_CLSID_subkey(uint32_t root, const std::string& clsid,
                                              std::string_view subkey, std::string_view branch) {
    try {
        WriteRunLog("ScanHKCR_CLSID_subkey");
        if (!ClsidSubkeyExists(clsid, subkey, branch))
            return;
        const std::string rootName(RootKeyName(root));
        const std::string key =
            std::string(branch) + "CLSID\\" + clsid + "\\" + std::string(subkey);
        std::string value = ReadRegistryString(root, key, "");
        if (!value.empty()) {
            const bool icon = platform::EqualsIgnoreCase(subkey, "defaulticon");
            if (icon)
                value = WithoutIconIndex(std::move(value));
            TestBrokenRegistryPath(value, rootName + "\\" + key, root, kReadRegistryStringView, key,
                                   "", icon ? kIconTest : kClassSubkeyTest, true, true);
            return;
        }
        // The empty default value alone decides; other values of the subkey are not looked at.
        ReportProblem(kProblemRegistry, kClassSubkeyTest, rootName + "\\" + key, "", root,
                      kReadRegistryStringView, key, "", GetRegistryValueType(root, key, ""), "", "",
                      GetText(text_keys::kDescriptionRegistryEmptyvalue) + " " + rootName + "\\" +
                          key);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("ScanHKCR_CLSID_subkey");
    }
}

void classCleaningFunc::TestHKCRTypelib(const structPathToScan& item) {
    try {
        std::string guid = LastName(item.registryPath);
        if (guid.empty() || !IsGuidString(guid))
            return;
        const uint32_t root = static_cast<uint32_t>(item.registryKey);
        const RegistryView view = ReadView(item, RegistryView::kDefault);
        {
            platform::RegKey key;
            if (platform::RegOpenKey(root, item.registryPath,
                                     platform::kKeyAllAccess | ViewFlag(view),
                                     key) != platform::kSuccess)
                return;
            for (uint32_t index = 0;; ++index) {
                const RegEnumResult version = MyRegEnumKey(key, index);
                if (version.code != platform::kSuccess)
                    break;
                if (version.name.empty())
                    continue;
                SCANREG_HKCR_Typelib_win32(item.registryPath + "\\" + version.name);
                const std::string help = item.registryPath + "\\" + version.name + "\\HELPDIR";
                if (!RegistryKeyExists(kHkeyClassesRoot, help))
                    continue;
                if (RegistryKeyEmpty(kHkeyClassesRoot, help, false, view)) {
                    ReportProblem(kProblemRegistry, item.id, "HKCR\\" + help, "HKCR\\" + help, root,
                                  view, help, "", 0, "", "",
                                  GetText(text_keys::kDescriptionEmptyActivexKey));
                    continue;
                }
                const std::string path =
                    GetPathFromRegistryValue(ReadRegistryString(root, help, ""));
                if (!path.empty() && !FileExistsEx(path)) {
                    ReportProblem(kProblemRegistry, item.id, "HKCR\\" + help, "HKCR\\" + help, root,
                                  kReadRegistryStringView, help, "", 0, "", "",
                                  GetText(text_keys::kDescriptionBrokenpath) + " " + path);
                }
            }
        }
        TestEmptyActiveXKey(root, item.registryPath, view);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestHKCRTypelib");
    }
}

void classCleaningFunc::SCANREG_HKCR_Typelib_win32(const std::string& versionPath) {
    try {
        WriteRunLog("SCANREG_HKCR_Typelib_win32");
        const size_t slash = versionPath.rfind('\\');
        if (slash == std::string::npos)
            return;
        // Only versions "major.minor" of two whole numbers; "1.a" is not tested.
        const std::vector<std::string> parts = SplitText(versionPath.substr(slash + 1), ".");
        if (parts.size() != 2 || !IsNumberText(parts[0]) || !IsNumberText(parts[1]))
            return;
        const std::string key = versionPath + "\\0\\win32";
        const std::string value = ReadRegistryString(kHkeyClassesRoot, key, "");
        if (!RegistryKeyExists(kHkeyClassesRoot, key))
            return;
        if (!value.empty()) {
            TestBrokenRegistryPathEx(value, kHkeyClassesRoot, kReadRegistryStringView, key, "",
                                     kTypelibFileTest, kTypelibExtensions, false);
            return;
        }
        ReportKeyProblem(kEmptyTypelibFileTest, kHkeyClassesRoot, kReadRegistryStringView, key, "",
                         GetText(text_keys::kDescriptionRegistryEmptyvalue) + " HKCR\\" + key);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("SCANREG_HKCR_Typelib_win32");
    }
}

void classCleaningFunc::TestEmptyActiveXKey(uint32_t root, const std::string& key,
                                            RegistryView view) {
    if (KeyHasContent(root, key, view))
        return;
    try {
        ReportProblem(kProblemRegistry, kEmptyTypelibKeyTest, "HKCR\\" + key, "HKCR\\" + key,
                      kHkeyClassesRoot, view, key, "", 0, "", "",
                      GetText(text_keys::kDescriptionEmptyActivexKey) + " " + key);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestEmptyActiveXKey");
    }
}

bool classCleaningFunc::KeyHasContent(uint32_t root, const std::string& key, RegistryView view) {
    try {
        platform::RegKey opened;
        if (platform::RegOpenKey(root, key, platform::kKeyAllAccess | ViewFlag(view), opened) !=
            platform::kSuccess)
            return true; // what cannot be looked at is never called empty
        for (uint32_t index = 0;; ++index) {
            const RegEnumResult subkey = MyRegEnumKey(opened, index);
            if (subkey.code != platform::kSuccess)
                break;
            if (subkey.name.empty())
                continue;
            const std::string child = key + "\\" + subkey.name;
            if (KeyHasContent(root, child, view))
                return true;
            if (platform::EqualsIgnoreCase(subkey.name, "win32") &&
                !ReadRegistryString(kHkeyClassesRoot, child, "").empty())
                return true;
        }
        for (uint32_t index = 0;; ++index) {
            const RegEnumResult value = MyRegEnumValue(opened, index);
            // A value whose name does not fit the buffer is a named value all the same.
            if (value.code == platform::kErrorMoreData)
                return true;
            if (value.code != platform::kSuccess)
                break;
            if (!value.name.empty())
                return true;
            if (LooksLikePath(ReadRegistryString(kHkeyClassesRoot, key, value.name)))
                return true;
        }
        return false;
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("KeyHasContent");
        return true;
    }
}

void classCleaningFunc::TestCLSIDTypelib(const structPathToScan& item) {
    TestTypelibSubvalues(item, "TypeLib");
}

void classCleaningFunc::TestInterfaceTypelib(const structPathToScan& item) {
    TestTypelibSubvalues(item, "TypeLib,ProxyStubClsid32,ProxyStubClsid");
}

void classCleaningFunc::TestTypelibSubvalues(const structPathToScan& item, std::string_view list) {
    try {
        std::string own = LastName(item.registryPath);
        if (!IsGuidString(own))
            return;
        const uint32_t root = static_cast<uint32_t>(item.registryKey);
        for (const std::string& subkey : SplitText(list, ",")) {
            const std::string key = item.registryPath + "\\" + subkey;
            // IsGuidString trims the blanks around the reference.
            std::string guid = ReadRegistryString(root, key, "");
            if (!IsGuidString(guid) || GuidReferenceRegistered(*this, guid))
                continue;
            ReportProblem(kProblemRegistry, item.id, "HKCR\\" + key, "HKCR\\" + key, root,
                          kReadRegistryStringView, key, "", 0, "", "",
                          GetText(text_keys::kDescriptionMisssigTypelib, "Missing type library") +
                              " " + guid);
        }
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestTypelibSubvalues");
    }
}

bool classCleaningFunc::RegistryExistsClsid(const std::string& guid) {
    try {
        return KeyExists(kHkeyClassesRoot, "CLSID\\", guid) ||
               KeyExists(kHkeyClassesRoot, "Wow6432Node\\CLSID\\", guid);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("RegistryExistsClsid");
        return true; // a class that cannot be looked up is never reported missing
    }
}

bool classCleaningFunc::ClsidSubkeyExists(const std::string& clsid, std::string_view subkey,
                                          std::string_view branch) {
    try {
        return RegistryKeyExists(kHkeyClassesRoot, std::string(branch) + "CLSID\\" + clsid + "\\" +
                                                       std::string(subkey));
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("ClsidSubkeyExists");
        return false;
    }
}

} // namespace lmx
