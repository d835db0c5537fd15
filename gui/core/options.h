// The boolean options of lmx4: each one a myBool stored as "1"/"0" in setup.ini or data.ini,
// and the one option set myOptions with every member, key, default and store.
#pragma once

#include <string>
#include <string_view>

namespace lmx {

/// What a window view offers for a check box: its value, 1 checked and 0 unchecked.
class CheckBoxControl {
public:
    virtual ~CheckBoxControl() = default;
    virtual int Value() const = 0;
    virtual void SetValue(int value) = 0;
};

/// One persisted boolean option.
class myBool {
public:
    /// Stores the key and the store (data.ini when persistent, else setup.ini), reads the
    /// value with the default and forgets any linked check box.
    void Init(std::string_view setupEntryName, bool defaultValue, bool persistent) noexcept;

    bool value() const noexcept { return value_; }
    /// Sets the value and stores it at once.
    void value(bool newValue) noexcept;
    /// Writes the current value to its store.
    void Save() noexcept;
    /// Shows the value in the check box and remembers the box.
    void LinkFormField(CheckBoxControl& checkBox) noexcept;
    /// Takes the linked box's state as the value and stores it; nothing without a box.
    void SaveChange() noexcept;
    /// Forgets the linked box when it is this one (its window is going away).
    void UnlinkFormField(const CheckBoxControl& checkBox) noexcept;

    const std::string& setupEntryName() const noexcept { return setupEntryName_; }
    bool persistent() const noexcept { return persistent_; }

private:
    std::string StoreFile() const noexcept;

    std::string setupEntryName_;
    bool persistent_ = false;
    bool value_ = false;
    CheckBoxControl* linkedCheckBox_ = nullptr;
};

/// Every option of the program. Made and read when first used, after the folders are known.
class myOptions {
public:
    myOptions() noexcept;

    myBool& autoPause() noexcept { return autoPause_; }
    myBool& scanrange_Fonts() noexcept { return scanrange_Fonts_; }
    myBool& scanrange_EmptyFolders() noexcept { return scanrange_EmptyFolders_; }
    myBool& scanrange_MenuOrder() noexcept { return scanrange_MenuOrder_; }
    myBool& scanrange_FileTemp() noexcept { return scanrange_FileTemp_; }
    myBool& scanrange_FileCache() noexcept { return scanrange_FileCache_; }
    myBool& scanrange_Shortcuts() noexcept { return scanrange_Shortcuts_; }
    myBool& scanrange_ActiveX() noexcept { return scanrange_ActiveX_; }
    myBool& scanrange_BrokenPaths() noexcept { return scanrange_BrokenPaths_; }
    myBool& scanrange_InstallUninstall() noexcept { return scanrange_InstallUninstall_; }
    myBool& scanrange_RunEntries() noexcept { return scanrange_RunEntries_; }
    myBool& scanrange_Clsid() noexcept { return scanrange_Clsid_; }
    myBool& scanrange_UnusedSuffixes() noexcept { return scanrange_UnusedSuffixes_; }
    myBool& scanrange_Help() noexcept { return scanrange_Help_; }
    myBool& scanrange_TypeLib() noexcept { return scanrange_TypeLib_; }
    myBool& scanrange_EmptyKeys() noexcept { return scanrange_EmptyKeys_; }
    myBool& telemetry_allowed() noexcept { return telemetry_allowed_; }
    myBool& telemetry_asked_explicitly() noexcept { return telemetry_asked_explicitly_; }
    myBool& turbo_basic() noexcept { return turbo_basic_; }
    myBool& turbo_advanced() noexcept { return turbo_advanced_; }
    myBool& turbo_network() noexcept { return turbo_network_; }
    myBool& junk_autorun() noexcept { return junk_autorun_; }
    myBool& block_spy_ips() noexcept { return block_spy_ips_; }

    /// Reads every option again from its store (after the stores changed under the program).
    void Reload() noexcept;

private:
    myBool autoPause_, scanrange_Fonts_, scanrange_EmptyFolders_, scanrange_MenuOrder_,
        scanrange_FileTemp_, scanrange_FileCache_, scanrange_Shortcuts_, scanrange_ActiveX_,
        scanrange_BrokenPaths_, scanrange_InstallUninstall_, scanrange_RunEntries_,
        scanrange_Clsid_, scanrange_UnusedSuffixes_, scanrange_Help_, scanrange_TypeLib_,
        scanrange_EmptyKeys_, telemetry_allowed_, telemetry_asked_explicitly_, turbo_basic_,
        turbo_advanced_, turbo_network_, junk_autorun_, block_spy_ips_;
};

/// The one option set of the program, made on first use.
myOptions& Options() noexcept;

} // namespace lmx
