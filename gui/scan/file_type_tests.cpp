// The tests of file types and of what the user's programs remember: per-user and machine-wide
// file extensions that nothing uses any more, open-with lists naming applications that are
// not registered, registered applications whose verbs name missing programs, and recent-file
// lists (the common dialogs' and the programs' own below the user's software branch) whose
// entries point to files that are gone.
#include "gui/core/failure.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/path_admission.h"
#include "gui/scan/registry_access.h"
#include "gui/scan/scan_view.h"
#include "platform/text.h"

#include <new>
#include <string>

namespace lmx {
namespace {

using platform::kHkeyClassesRoot;
using platform::kHkeyLocalMachine;

constexpr int32_t kOpenWithListTest = 32;

void LogOutOfMemory(std::string_view where) noexcept {
    LogError(where, OwnFailure(kFailureOutOfMemory));
}

char LowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

/// Whether text begins with prefix, ASCII letter case aside (the patterns are ASCII).
bool StartsWithLetterCaseAside(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(prefix[i]))
            return false;
    }
    return true;
}

/// The part of a path after its last backslash (the whole path when it has none).
std::string_view LastName(std::string_view path) noexcept {
    const size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint32_t RootOf(const structPathToScan& item) noexcept {
    return static_cast<uint32_t>(item.registryKey);
}

/// Root name + "\" + key path.
std::string Qualified(uint32_t root, std::string_view key) {
    std::string name(RootKeyName(root));
    name += '\\';
    name += key;
    return name;
}

/// Opens a key as the tests open the keys they walk: all access, in the item's view (the
/// default view unless the item names one).
bool OpenForWalk(uint32_t root, std::string_view path, RegistryView view,
                 platform::RegKey& key) noexcept {
    return platform::RegOpenKey(root, path, platform::kKeyAllAccess | ViewFlag(view), key) ==
           platform::kSuccess;
}

/// The key of an item made from the HKCR root ("\name", or "Wow6432Node\name" for the 32-bit
/// view's own keys): its path without the leading backslash.
std::string KeyBelowRoot(std::string_view path) {
    if (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    return std::string(path);
}

/// Whether an application named in an open-with list is registered: as a key of its own
/// among the applications of the classes root or the machine's classes, or with an
/// application path.
bool ApplicationRegistered(const std::string& app) {
    return RegistryKeyExists(kHkeyClassesRoot, "Applications\\" + app) ||
           RegistryKeyExists(kHkeyLocalMachine, "SOFTWARE\\Classes\\Applications\\" + app) ||
           !ReadRegistryString(kHkeyLocalMachine,
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + app,
                               "")
                .empty();
}

/// Whether a programmatic identifier has a key in the classes root or the machine's classes;
/// for an extension of the 32-bit view's own classes (branch "Wow6432Node\\") also there.
bool ProgidExists(const std::string& progid, std::string_view branch = {}) {
    return RegistryKeyExists(kHkeyClassesRoot, progid) ||
           RegistryKeyExists(kHkeyLocalMachine, "SOFTWARE\\Classes\\" + progid) ||
           (!branch.empty() && RegistryKeyExists(kHkeyClassesRoot, std::string(branch) + progid));
}

/// Step 1 of the per-user extension test: any subkey besides the two lists (a "UserChoice",
/// say) means the extension is in use; so does a key that cannot be opened.
bool HasOtherSubkeys(uint32_t root, const std::string& key, RegistryView view) {
    platform::RegKey open;
    if (!OpenForWalk(root, key, view, open))
        return true;
    for (uint32_t index = 0;; ++index) {
        const RegEnumResult entry = MyRegEnumKey(open, index);
        if (entry.code != platform::kSuccess)
            return false;
        if (entry.name.empty())
            continue;
        const std::string lower = LowerAscii(entry.name);
        if (lower != "openwithlist" && lower != "openwithprogids")
            return true;
    }
}

/// Whether an open key holds a subkey or a named value. A value name too long for the
/// enumeration's buffer ends it with ERROR_MORE_DATA: that value exists, so it counts as
/// content rather than letting the key pass for empty.
bool HasSubkeyOrNamedValue(const platform::RegKey& key) {
    for (uint32_t index = 0;; ++index) {
        const RegEnumResult entry = MyRegEnumKey(key, index);
        if (entry.code != platform::kSuccess)
            break;
        if (!entry.name.empty())
            return true;
    }
    for (uint32_t index = 0;; ++index) {
        const RegEnumResult entry = MyRegEnumValue(key, index);
        if (entry.code == platform::kErrorMoreData)
            return true;
        if (entry.code != platform::kSuccess)
            return false;
        if (!entry.name.empty())
            return true;
    }
}

/// A last-visited entry as UTF-16 text: a program name, a NUL and a folder. Its stored bytes
/// are read whole (same view and buffer as ReadRegistryString, whose text of binary data
/// lacks the last byte, and so the last character of an entry stored without its closing
/// NUL); an odd byte left over is no character. Empty when the value cannot be read.
std::u16string LastVisitedText(uint32_t root, const std::string& key, const std::string& name) {
    platform::RegKey open;
    if (platform::RegOpenKey(root, key, platform::kKeyAllAccess | ViewFlag(kReadRegistryStringView),
                             open) != platform::kSuccess)
        return {};
    uint8_t bytes[kValueBufferBytes];
    uint32_t size = sizeof bytes;
    if (platform::RegQueryValueRaw(open, name, nullptr, bytes, &size) != platform::kSuccess)
        return {};
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return units;
}

} // namespace

bool classCleaningFunc::IsMruName(std::string_view name) noexcept {
    for (std::string_view pattern : mruNames) {
        if (pattern.ends_with('*')) {
            if (StartsWithLetterCaseAside(name, pattern.substr(0, pattern.size() - 1)))
                return true;
        } else if (name.size() == pattern.size() && StartsWithLetterCaseAside(name, pattern)) {
            return true;
        }
    }
    return false;
}

bool classCleaningFunc::IsExcludedKeyPath(std::string_view keyPath) noexcept {
    try {
        const std::string lower = LowerAscii(keyPath);
        for (std::string_view fragment : excludedKeyPaths) {
            if (lower.find(LowerAscii(fragment)) != std::string::npos)
                return true;
        }
        return false;
    } catch (const std::bad_alloc&) {
        // Skipping a key is the cautious answer: nothing of it is reported.
        return true;
    }
}

void classCleaningFunc::TestFileExtension(const structPathToScan& item) {
    try {
        const uint32_t root = RootOf(item);
        const std::string& key = item.registryPath;
        const std::string ext(LastName(key));
        const RegistryView view = ReadView(item, RegistryView::kDefault);
        bool inUse = HasOtherSubkeys(root, key, view);
        if (!inUse) {
            const std::string list = key + "\\OpenWithList";
            platform::RegKey open;
            if (OpenForWalk(root, list, view, open)) {
                for (uint32_t index = 0;; ++index) {
                    const RegEnumResult entry = MyRegEnumValue(open, index);
                    if (entry.code != platform::kSuccess)
                        break;
                    if (LowerAscii(entry.name) == "mrulist")
                        continue;
                    const std::string app = ReadRegistryString(root, list, entry.name);
                    // An entry naming nothing names no missing application either.
                    if (app.empty())
                        continue;
                    if (ApplicationRegistered(app)) {
                        inUse = true;
                        continue;
                    }
                    ReportKeyProblem(kOpenWithListTest, root, kReadRegistryStringView, list,
                                     entry.name,
                                     GetText(text_keys::kDescriptionBrokenpath) + " " + entry.name +
                                         " (" + app + ")");
                }
            }
        }
        if (!inUse) {
            platform::RegKey open;
            if (OpenForWalk(root, key + "\\OpenWithProgids", view, open)) {
                for (uint32_t index = 0; !inUse; ++index) {
                    const RegEnumResult entry = MyRegEnumValue(open, index);
                    if (entry.code != platform::kSuccess)
                        break;
                    inUse = !entry.name.empty() && ProgidExists(entry.name);
                }
            }
        }
        if (!inUse)
            inUse = RegistryKeyExists(kHkeyClassesRoot, ext);
        if (!ext.starts_with('.') || inUse)
            return;
        const std::string name = Qualified(root, key);
        ReportProblem(item.itemType, item.id, name, name, root, view, key, "", 0, "", "",
                      GetText(text_keys::kDescriptionUnusedFileext) + " " + ext);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestFileExtension");
    }
}

void classCleaningFunc::TestFileExtensionHKCR(const structPathToScan& item) {
    try {
        const std::string ext(LastName(item.registryPath));
        if (!ext.starts_with('.'))
            return;
        // The extension's key: the name itself, or the 32-bit view's own key of it.
        const std::string key = KeyBelowRoot(item.registryPath);
        const std::string_view branch = std::string_view(key).substr(0, key.size() - ext.size());
        const RegistryView view = ReadView(item, RegistryView::kDefault);
        TestDefaultIcon(key);
        SCANREG_FileExtsHKCR_testShell(key, view);
        if (!ReadRegistryString(kHkeyClassesRoot, key, "Content Type").empty() ||
            !ReadRegistryString(kHkeyClassesRoot, key, "PerceivedType").empty() ||
            RegistryValueExists(kHkeyClassesRoot, key, "NoOpen",
                                ReadView(item, kRegistryValueExistsView)))
            return;
        const std::string progid = ReadRegistryString(kHkeyClassesRoot, key, "");
        if (!progid.empty() && ProgidExists(progid, branch))
            return;
        const std::string handler =
            ReadRegistryString(kHkeyClassesRoot, key + "\\PersistentHandler", "");
        if (!handler.empty() && RegistryExistsClsid(handler))
            return;
        {
            platform::RegKey open;
            if (!OpenForWalk(kHkeyClassesRoot, key, view, open) || HasSubkeyOrNamedValue(open))
                return;
        }
        const uint32_t root = RootOf(item);
        const std::string name = Qualified(root, key);
        ReportProblem(kProblemRegistry, item.id, name, name, root, view, key, "", 0, "", "",
                      GetText(text_keys::kDescriptionUnusedFileext) + " " + ext);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestFileExtensionHKCR");
    }
}

void classCleaningFunc::TestApplications(const structPathToScan& item) {
    try {
        const uint32_t root = RootOf(item);
        const std::string shell = item.registryPath + "\\shell";
        platform::RegKey open;
        if (!OpenForWalk(root, shell, ReadView(item, RegistryView::kDefault), open))
            return;
        for (uint32_t index = 0;; ++index) {
            const RegEnumResult verb = MyRegEnumKey(open, index);
            if (verb.code != platform::kSuccess)
                break;
            const std::string command = shell + "\\" + verb.name + "\\command";
            TestBrokenRegistryPath(ReadRegistryString(root, command, ""), Qualified(root, command),
                                   root, kReadRegistryStringView, command, "", item.id, true, true);
            if (progressView != nullptr)
                progressView->ProcessPendingEvents();
        }
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestApplications");
    }
}

void classCleaningFunc::TestLOFApplications(const structPathToScan& item) {
    try {
        const std::string& key = item.registryPath;
        if (IsExcludedKeyPath(key))
            return;
        const uint32_t root = RootOf(item);
        platform::RegKey open;
        if (!OpenForWalk(root, key, ReadView(item, RegistryView::kDefault), open))
            return;
        const std::string_view own = LastName(key);
        const bool wholeKey = !own.empty() && IsMruName(own);
        for (uint32_t index = 0;; ++index) {
            const RegEnumResult entry = MyRegEnumValue(open, index);
            if (entry.code != platform::kSuccess)
                break;
            if (entry.name.empty() || !(wholeKey || IsMruName(entry.name)))
                continue;
            TestBrokenRegistryPath(ReadRegistryString(root, key, entry.name),
                                   Qualified(root, key) + "\\" + entry.name, root,
                                   kReadRegistryStringView, key, entry.name, item.id, true, true);
        }
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("SCANREG_LOFApplications1");
    }
}

void classCleaningFunc::TestOpenSave(const structPathToScan& item) {
    try {
        const std::string& key = item.registryPath;
        const uint32_t root = RootOf(item);
        platform::RegKey open;
        if (!OpenForWalk(root, key, ReadView(item, RegistryView::kDefault), open))
            return;
        for (uint32_t index = 0;; ++index) {
            const RegEnumResult entry = MyRegEnumValue(open, index);
            if (entry.code != platform::kSuccess)
                break;
            const std::string lower = LowerAscii(entry.name);
            if (lower == "mrulist" || lower == "mrulistex")
                continue;
            TestBrokenRegistryPath(ReadRegistryString(root, key, entry.name),
                                   Qualified(root, key) + "\\" + entry.name, root,
                                   kReadRegistryStringView, key, entry.name, item.id, true, true);
        }
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestOpenSave");
    }
}

void classCleaningFunc::TestLastVisitedMRU(const structPathToScan& item) {
    try {
        const std::string& name = item.registryValueName;
        if (LowerAscii(name) == "mrulist")
            return;
        const uint32_t root = RootOf(item);
        const std::string& key = item.registryPath;
        std::u16string units = LastVisitedText(root, key, name);
        const size_t nul = units.find(u'\0');
        if (nul != std::u16string::npos)
            units.erase(0, nul + 1);
        TestBrokenRegistryPath(platform::Utf16ToUtf8(units), Qualified(root, key) + "\\" + name,
                               root, kReadRegistryStringView, key, name, item.id, true, true);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestLastVisitedMRU");
    }
}

} // namespace lmx
