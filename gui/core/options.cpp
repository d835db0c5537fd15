// The boolean options and the option set.
#include "gui/core/options.h"

#include "gui/core/settings.h"

#include <new>

namespace lmx {
namespace {

// Chooses the file an option lives in: Setup means setup.ini and Persistent means data.ini, as
// myBool::StoreFile maps them.
enum class Store { Setup, Persistent };

struct OptionSpec {
    std::string_view key;
    bool defaultValue;
    Store store;
};

// Every option, in the order of myOptions' members: key, default, store. Keys are written as
// listed here; reads find them whatever their capitals in the file.
constexpr OptionSpec kOptionTable[] = {
    {"auto_pause", true, Store::Setup},
    {"scanrange_fonts", true, Store::Setup},
    {"scanrange_emptyfolders", true, Store::Setup},
    {"scanrange_MenuOrder", true, Store::Setup},
    {"scanrange_FileTemp", true, Store::Setup},
    {"scanrange_FileCache", true, Store::Setup},
    {"scanrange_Shortcuts", true, Store::Setup},
    {"scanrange_ActiveX", true, Store::Setup},
    {"scanrange_BrokenPaths", true, Store::Setup},
    {"scanrange_InstallUninstall", true, Store::Setup},
    {"scanrange_RunEntries", true, Store::Setup},
    {"scanrange_Clsid", true, Store::Setup},
    {"scanrange_UnusedSuffixes", true, Store::Setup},
    {"scanrange_Help", true, Store::Setup},
    {"scanrange_TypeLib", true, Store::Setup},
    {"scanrange_EmptyKeys", true, Store::Setup},
    {"telemetry_allowed", false, Store::Persistent},
    {"telemetry_asked_explicitly", false, Store::Persistent},
    {"turbo_basic", false, Store::Setup},
    {"turbo_advanced", false, Store::Setup},
    {"turbo_network", false, Store::Setup},
    {"junk_autorun", false, Store::Setup},
    {"block_spy_ips", false, Store::Persistent},
};

} // namespace

void myBool::Init(std::string_view setupEntryName, bool defaultValue, bool persistent) noexcept {
    try {
        // If copying the key runs out of memory, the key is left empty rather than partly copied.
        setupEntryName_ = setupEntryName;
    } catch (const std::bad_alloc&) {
        setupEntryName_.clear();
    }
    persistent_ = persistent;
    // The value is read only here. Later changes in the file are seen only after another Init, as
    // Reload does.
    value_ = ReadSetupBool(setupEntryName_, defaultValue, StoreFile());
    // Init clears any link, so a Reload drops every check box link.
    linkedCheckBox_ = nullptr;
}

void myBool::value(bool newValue) noexcept {
    // Every set writes through to the file at once; nothing is batched.
    value_ = newValue;
    Save();
}

void myBool::Save() noexcept {
    WriteSetupBool(setupEntryName_, value_, StoreFile());
}

void myBool::LinkFormField(CheckBoxControl& checkBox) noexcept {
    // The box gets 1 or 0. Later edits in the box reach the option only through SaveChange.
    checkBox.SetValue(value_ ? 1 : 0);
    linkedCheckBox_ = &checkBox;
}

void myBool::SaveChange() noexcept {
    if (linkedCheckBox_ == nullptr)
        return;
    // Only a box value of exactly 1 counts as checked; any other number stores false.
    value(linkedCheckBox_->Value() == 1);
}

void myBool::UnlinkFormField(const CheckBoxControl& checkBox) noexcept {
    // The boxes are compared by address, so unlinking a box that is not the linked one changes
    // nothing.
    if (linkedCheckBox_ == &checkBox)
        linkedCheckBox_ = nullptr;
}

std::string myBool::StoreFile() const noexcept {
    // The store path is worked out on each call rather than kept.
    return persistent_ ? PersistentDataFile() : SetupFile();
}

myOptions::myOptions() noexcept {
    // Every option is read from its file during construction.
    Reload();
}

void myOptions::Reload() noexcept {
    // The members must be listed in kOptionTable's order, because the shared index pairs each
    // member with its key.
    myBool* const members[] = {
        &autoPause_,
        &scanrange_Fonts_,
        &scanrange_EmptyFolders_,
        &scanrange_MenuOrder_,
        &scanrange_FileTemp_,
        &scanrange_FileCache_,
        &scanrange_Shortcuts_,
        &scanrange_ActiveX_,
        &scanrange_BrokenPaths_,
        &scanrange_InstallUninstall_,
        &scanrange_RunEntries_,
        &scanrange_Clsid_,
        &scanrange_UnusedSuffixes_,
        &scanrange_Help_,
        &scanrange_TypeLib_,
        &scanrange_EmptyKeys_,
        &telemetry_allowed_,
        &telemetry_asked_explicitly_,
        &turbo_basic_,
        &turbo_advanced_,
        &turbo_network_,
        &junk_autorun_,
        &block_spy_ips_,
    };
    // This checks only that the counts match. Swapping two entries would give each member the
    // other's key, default and store without any error.
    static_assert(std::size(members) == std::size(kOptionTable));
    for (size_t i = 0; i < std::size(kOptionTable); ++i) {
        const OptionSpec& option = kOptionTable[i];
        members[i]->Init(option.key, option.defaultValue, option.store == Store::Persistent);
    }
}

// A function-local static: the set is built, and so read from its files, on the first call, and
// later calls return the same set.
myOptions& Options() noexcept {
    static myOptions options;
    return options;
}

} // namespace lmx
