// One work item of the scan plan: a registry key or value, a shortcut, or a file or folder,
// with the name of the test that judges it.
#pragma once

#include "gui/scan/registry_access.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

// Kinds of work item (itemType).
inline constexpr int32_t kItemRegistry = 0;
inline constexpr int32_t kItemShortcut = 1;
inline constexpr int32_t kItemFileSystem = 2;

struct structPathToScan {
    /// Number of the plan entry that produced the item; tests pass it on as pInternalType.
    int32_t id = 0;
    int32_t itemType = kItemRegistry;
    /// Root key handle value (0x80000000 HKCR, ...); 0 for file items.
    int32_t registryKey = 0;
    /// Key path below the root; items made from the root of HKCR begin with a backslash.
    std::string registryPath;
    /// Value name for value items; empty for key items.
    std::string registryValueName;
    /// Full path of the file or folder for file items; empty for registry items.
    std::string fileName;
    /// Name of the classCleaningFunc test that judges the item. A plan holds hundreds of
    /// thousands of items, so they share the name's text: this views a name that lives as long
    /// as the program (a literal, or the plan's own copy of a name it was given).
    std::string_view testFunction;
    /// The view every read of a registry item uses. The plan lists the 32-bit view's entries
    /// under the path where that view keeps them (its "Wow6432Node" branch) and reads all its
    /// items in the native view; kNone: each read uses the view its function states.
    RegistryView registryView = RegistryView::kNone;
};

/// The view a test reads a registry item in: the item's own, else the function's.
constexpr RegistryView ReadView(const structPathToScan& item, RegistryView documented) noexcept {
    return item.registryView != RegistryView::kNone ? item.registryView : documented;
}

} // namespace lmx
