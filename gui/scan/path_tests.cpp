// The tests of registry entries that hold, or are, a path: application paths, uninstall
// commands, autostart entries, font files, shared DLLs, installer folders, network shares,
// help files and the add-or-remove-programs cache; and two that judge keys rather than
// paths: the Start-menu order lists and empty GUID-named uninstall keys.
#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/path_admission.h"
#include "gui/scan/registry_access.h"
#include "gui/scan/text_functions.h"
#include "platform/text.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace lmx {
namespace {

/// The name that stands for a key's default value in a list of value names.
constexpr std::string_view kDefaultValueName = "$$$EMPTY$$$";
/// The cached program path of an add-or-remove-programs entry follows a header of this size.
constexpr size_t kSlowInfoCacheHeaderBytes = 28;

void LogOutOfMemory(std::string_view where) noexcept {
    LogError(where, OwnFailure(kFailureOutOfMemory));
}

uint32_t RootOf(const structPathToScan& item) {
    return static_cast<uint32_t>(item.registryKey);
}

/// Root name + "\" + key path, as findings name a key.
std::string QualifiedKey(const structPathToScan& item) {
    return std::string(RootKeyName(RootOf(item))) + "\\" + item.registryPath;
}

/// The value names of a list: cut at every ",", nothing trimmed, "$$$EMPTY$$$" the default
/// value.
std::vector<std::string> ValueNamesOf(std::string_view list) {
    std::vector<std::string> names;
    for (;;) {
        const size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        names.emplace_back(name == kDefaultValueName ? std::string_view{} : name);
        if (comma == std::string_view::npos)
            return names;
        list.remove_prefix(comma + 1);
    }
}

bool StartsWithAsciiLower(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size())
        return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i])
            return false;
    }
    return true;
}

/// The program path of a "SlowInfoCache" value as the text read reads it: after the header,
/// UTF-16LE text (an odd last byte dropped), blanks trimmed, trailing NULs dropped while more
/// than one character is left.
std::string SlowInfoCachePath(std::string_view data) {
    if (data.size() <= kSlowInfoCacheHeaderBytes)
        return {};
    data.remove_prefix(kSlowInfoCacheHeaderBytes);
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                         static_cast<unsigned char>(data[2 * i + 1]) << 8);
    }
    std::string text(TrimBlanks(platform::Utf16ToUtf8(units)));
    while (text.size() > 1 && text.back() == '\0')
        text.pop_back();
    return text;
}

} // namespace

std::string classCleaningFunc::PathTail(std::string_view keyPath, int n) {
    if (keyPath.empty() || n < 1)
        return {};
    size_t from = keyPath.size() - 1;
    size_t hit = std::string_view::npos;
    for (int i = 0; i < n; ++i) {
        hit = keyPath.rfind('\\', from);
        if (hit == std::string_view::npos)
            return {};
        if (i + 1 < n) {
            if (hit == 0)
                return {}; // nothing left to search before the first character
            from = hit - 1;
        }
    }
    return std::string(keyPath.substr(hit + 1));
}

std::string classCleaningFunc::JoinFolder(std::string_view folder, std::string_view relativePath) {
    std::string joined(folder);
    if (joined.empty() || joined.back() != '\\')
        joined += '\\';
    joined += relativePath;
    return joined;
}

bool classCleaningFunc::MenuEntryExists(std::string_view relativePath) {
    for (const std::string* folder : {&Folders().userPrograms, &Folders().allUsersPrograms}) {
        // A programs folder that could not be resolved holds nothing.
        if (folder->empty())
            continue;
        const std::string entry = JoinFolder(*folder, relativePath);
        if (FileExists(entry + ".lnk") || FileExists(entry))
            return true;
    }
    return false;
}

void classCleaningFunc::TestBrokenLink1(const structPathToScan& item, std::string_view list) {
    try {
        const uint32_t root = RootOf(item);
        const std::string display = QualifiedKey(item);
        const std::vector<std::string> names = ValueNamesOf(list);
        // Report only when every value that is set is broken, each then as its own problem.
        bool all = true;
        for (const std::string& name : names) {
            const std::string text = ReadRegistryString(root, item.registryPath, name);
            if (text.empty())
                continue;
            all = TestBrokenRegistryPath(text, display, root, kReadRegistryStringView,
                                         item.registryPath, name, item.id, true, false) &&
                  all;
        }
        if (!all)
            return;
        for (const std::string& name : names) {
            const std::string text = ReadRegistryString(root, item.registryPath, name);
            if (text.empty())
                continue;
            TestBrokenRegistryPath(text, display, root, kReadRegistryStringView, item.registryPath,
                                   name, item.id, true, true);
        }
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestBrokenLink1");
    }
}

void classCleaningFunc::TestAppPath(const structPathToScan& item) {
    TestBrokenLink1(item, "$$$EMPTY$$$,path");
}

void classCleaningFunc::TestUninstallString(const structPathToScan& item) {
    TestBrokenLink1(item, "UninstallString");
}

void classCleaningFunc::TestValueAsPath(const structPathToScan& item) {
    try {
        const uint32_t root = RootOf(item);
        const std::string text =
            ReadRegistryString(root, item.registryPath, item.registryValueName);
        TestBrokenRegistryPath(text, QualifiedKey(item) + "\\" + item.registryValueName, root,
                               kReadRegistryStringView, item.registryPath, item.registryValueName,
                               item.id, true, true);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestValueAsPath");
    }
}

void classCleaningFunc::TestValuenameAsPath(const structPathToScan& item) {
    try {
        // The name was read by the plan's enumeration, in the item's view.
        TestBrokenRegistryPath(item.registryValueName, QualifiedKey(item), RootOf(item),
                               ReadView(item, RegistryView::kDefault), item.registryPath,
                               item.registryValueName, item.id, false, true);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestValuenameAsPath");
    }
}

void classCleaningFunc::TestSharedFolder(const structPathToScan& item) {
    try {
        const std::string& share = item.registryValueName;
        // Hidden and administrative shares ("C$", "print$") are the system's own.
        if (share.empty() || share.back() == '$')
            return;
        const uint32_t root = RootOf(item);
        const RegistryView view = ReadView(item, kReadRegistryMultiStringView);
        const std::optional<std::vector<std::string>> entries =
            ReadRegistryMultiString(root, item.registryPath, share, view);
        if (!entries) {
            LogError("TestSharedFolder", Win32Failure(platform::kErrorFileNotFound));
            return;
        }
        std::string folder;
        for (const std::string& entry : *entries) {
            if (StartsWithAsciiLower(entry, "path="))
                folder = entry.substr(5);
        }
        TestBrokenRegistryPath(folder, QualifiedKey(item) + "\\" + share, root, view,
                               item.registryPath, share, item.id, true, true);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestSharedFolder");
    }
}

void classCleaningFunc::TestHelp(const structPathToScan& item) {
    try {
        const uint32_t root = RootOf(item);
        const std::string& file = item.registryValueName;
        const std::string path = ReadRegistryString(root, item.registryPath, file) + "\\" + file;
        TestBrokenRegistryPath(path, QualifiedKey(item) + "\\" + file, root,
                               kReadRegistryStringView, item.registryPath, file, item.id, true,
                               true);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestHelp");
    }
}

void classCleaningFunc::TestMenuOrder(const structPathToScan& item) {
    try {
        const uint32_t root = RootOf(item);
        // A key another program removed since the plan listed it is nothing to repair; a key
        // that cannot be opened would otherwise pass for one without subkeys.
        if (!RegistryKeyExists(root, item.registryPath))
            return;
        // Only the deepest keys are judged.
        const RegistryView view = ReadView(item, kRegistryKeyHasSubkeysView);
        if (RegistryKeyHasSubkeys(root, item.registryPath, view))
            return;
        // The last one to five key names are the entry's place below a programs folder.
        for (int n = 1; n <= 5; ++n) {
            if (MenuEntryExists(PathTail(item.registryPath, n)))
                return;
        }
        ReportProblem(kProblemRegistry, item.id, item.registryPath, "", root, view,
                      item.registryPath, "", 0, "", "",
                      GetText(text_keys::kDescriptionWronglink) + " ");
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestMenuOrder");
    }
}

void classCleaningFunc::TestEmptyKey(const structPathToScan& item) {
    try {
        std::string name = PathTail(item.registryPath, 1);
        if (!IsGuidString(name))
            return;
        const uint32_t root = RootOf(item);
        const RegistryView view = ReadView(item, kRegistryKeyEmptyView);
        if (!RegistryKeyEmpty(root, item.registryPath, false, view))
            return;
        ReportKeyProblem(item.id, root, view, item.registryPath, "",
                         GetText(text_keys::kDescriptionRegistryEmptyvalue) + QualifiedKey(item));
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestEmptyKey");
    }
}

void classCleaningFunc::TestArpCache(const structPathToScan& item) {
    try {
        const uint32_t root = RootOf(item);
        constexpr std::string_view kValue = "SlowInfoCache";
        if (!RegistryValueExists(root, item.registryPath, kValue,
                                 ReadView(item, kRegistryValueExistsView)))
            return;
        const std::string path =
            SlowInfoCachePath(ReadRegistryString(root, item.registryPath, kValue));
        // A cache entry without a recorded program.
        if (!path.empty() && path.front() == '\0')
            return;
        TestBrokenRegistryPath(path, QualifiedKey(item), root, kReadRegistryStringView,
                               item.registryPath, kValue, item.id, true, true);
    } catch (const std::bad_alloc&) {
        LogOutOfMemory("TestArpCache");
    }
}

} // namespace lmx
