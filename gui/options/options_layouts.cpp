// The control tables of the options window and the scan-range window.
#include "gui/options/options_dialog.h"

namespace lmx {
namespace {

using K = DialogControlKind;

// Top to bottom. The scan's two option buttons and its hour list form one group, the
// optimization's two option buttons the other.
constexpr DialogControl kOptionsControls[] = {
    {"labelScanTime", -1, K::BoldLabel, "Scan period", 0, 12, 10, 336, 16},
    {"ScanPeriodOption", 0, K::OptionButton, "Daily at:", 1, 20, 31, 118, 18},
    {"ScanHourPeriodic", -1, K::DropDownList, "", 0, 142, 29, 72, 260},
    {"ScanPeriodOption", 1, K::OptionButton, "Never (will run manually)", 1, 20, 55, 320, 18},
    {"labelDefragTime", -1, K::BoldLabel, "Optimize period", 0, 12, 84, 336, 16},
    {"DefragPeriodOption", 0, K::OptionButton, "Never (will run manually)", 2, 20, 105, 320, 18},
    {"DefragPeriodOption", 1, K::OptionButton, "Weekly at:", 2, 20, 129, 118, 18},
    {"DefragDay", -1, K::DropDownList, "", 0, 142, 127, 110, 200},
    {"DefragHour", -1, K::DropDownList, "", 0, 258, 127, 72, 260},
    {"ScanAreas", -1, K::Button, "Scan range...", 0, 12, 160, 160, 24},
    {"DeleteRS", -1, K::CheckBox, "Delete files marked \"Read only\" or \"System\"", 0, 12, 196,
     336, 18},
    {"StartNotification", -1, K::CheckBox, "Notify on start", 0, 12, 218, 336, 18},
    {"PauseOnActivity", -1, K::CheckBox, "Pause scan when user activity is detected", 0, 12, 240,
     336, 18},
    {"PlayFinishSound", -1, K::CheckBox, "Play sound when finished", 0, 12, 262, 336, 18},
    {"TelemetryAllowed", -1, K::CheckBox, "Allow anonymous telemetry", 0, 12, 284, 336, 18},
    {"ShowTelemetry", -1, K::Button, "Show telemetry data...", 0, 12, 308, 160, 24},
    {"labelLang", -1, K::BoldLabel, "Language", 0, 12, 344, 336, 16},
    {"LanguageList", -1, K::ComboBox, "", 0, 12, 364, 180, 200},
    {"labelSelfLearning", -1, K::BoldLabel, "Ignore list", 0, 12, 398, 336, 16},
    {"DeleteSelfLearningCache", -1, K::Button, "Delete ignore list", 0, 12, 418, 160, 24},
    {"OKButton", -1, K::DefaultButton, "OK", 0, 168, 460, 86, 26},
    {"CancelButton", -1, K::CancelButton, "&Cancel", 0, 262, 460, 86, 26},
};
// The table must have exactly one row per enumerator of options_window::Control, because the logic
// addresses each control by that enumerator as its position. Adding a row without a matching
// enumerator, or the reverse, stops the build here.
static_assert(std::size(kOptionsControls) == options_window::kControlCount);
// These name checks at a few positions catch a row that moved while the count stayed the same,
// such as two rows swapped.
static_assert(kOptionsControls[options_window::ScanHourPeriodic].name == "ScanHourPeriodic");
static_assert(kOptionsControls[options_window::DefragHour].name == "DefragHour");
static_assert(kOptionsControls[options_window::LanguageList].name == "LanguageList");
static_assert(kOptionsControls[options_window::CancelButton].name == "CancelButton");

// The client area is 360 by 498 in pixels at 96 DPI, and the view scales it. The OK and Cancel row
// starts at 460 and is 26 high, so it ends at 486 and leaves a 12-pixel bottom margin. 825 is the
// font size in hundredths of a point, so 8.25 pt Arial.
constexpr DialogLayout kOptionsLayout{
    "OptionsDialog", "Options", kOptionsControls, 360, 498, "Arial", 825,
};

// Left column Fonts to Help files, right column ActiveX issues to Empty registry keys.
constexpr int16_t kLeft = 12, kRight = 218, kRow = 24, kBoxWidth = 196, kBoxHeight = 20;
// Gives the top of check-box row n: 12 plus n times 24. Row(7) is 180, the last left-hand box, and
// Row(8) is 204, which places the buttons at 214.
constexpr int16_t Row(int n) {
    return static_cast<int16_t>(12 + n * kRow);
}

// The order of the rows is the order of scan_range_window's positions, in which the boxes are
// linked and saved. The left column holds rows 0 to 7 and the right column rows 0 to 6.
constexpr DialogControl kScanAreasControls[] = {
    {"Fonts", -1, K::CheckBox, "Fonts", 0, kLeft, Row(0), kBoxWidth, kBoxHeight},
    {"EmptyFolders", -1, K::CheckBox, "Empty folders", 0, kLeft, Row(1), kBoxWidth, kBoxHeight},
    {"OrderMenu", -1, K::CheckBox, "Menu order", 0, kLeft, Row(2), kBoxWidth, kBoxHeight},
    {"TemporaryFiles", -1, K::CheckBox, "Temporary files", 0, kLeft, Row(3), kBoxWidth, kBoxHeight},
    {"CacheFiles", -1, K::CheckBox, "Cache files", 0, kLeft, Row(4), kBoxWidth, kBoxHeight},
    {"ShortcutLinks", -1, K::CheckBox, "Shortcuts", 0, kLeft, Row(5), kBoxWidth, kBoxHeight},
    {"UnusedFileSuff", -1, K::CheckBox, "Unused file suffixes", 0, kLeft, Row(6), kBoxWidth,
     kBoxHeight},
    {"HelpFiles", -1, K::CheckBox, "Help files", 0, kLeft, Row(7), kBoxWidth, kBoxHeight},
    {"ActiveXIssues", -1, K::CheckBox, "ActiveX issues", 0, kRight, Row(0), kBoxWidth, kBoxHeight},
    {"BrokenFilePaths", -1, K::CheckBox, "Broken paths", 0, kRight, Row(1), kBoxWidth, kBoxHeight},
    {"InstallUninstallFiles", -1, K::CheckBox, "Install and uninstall files", 0, kRight, Row(2),
     kBoxWidth, kBoxHeight},
    {"Autoruns", -1, K::CheckBox, "Autorun entries", 0, kRight, Row(3), kBoxWidth, kBoxHeight},
    {"CLSIDs", -1, K::CheckBox, "CLSIDs", 0, kRight, Row(4), kBoxWidth, kBoxHeight},
    {"TypeLibraries", -1, K::CheckBox, "Type libraries", 0, kRight, Row(5), kBoxWidth, kBoxHeight},
    {"EmptyRegistryKeys", -1, K::CheckBox, "Empty registry keys", 0, kRight, Row(6), kBoxWidth,
     kBoxHeight},
    {"OKButton", -1, K::DefaultButton, "OK", 0, 230, Row(8) + 10, 86, 26},
    {"CancelButton", -1, K::CancelButton, "Cancel", 0, 324, Row(8) + 10, 86, 26},
};
// Fifteen check boxes plus OK and Cancel make 17 rows, and OKButton must fall on position 15.
static_assert(std::size(kScanAreasControls) == scan_range_window::kCheckBoxCount + 2);
static_assert(kScanAreasControls[scan_range_window::OKButton].name == "OKButton");

// Height Row(8)+46 is 250, and the buttons end at 214+26 = 240. The width 422 clears the right
// column's edge at 218+196 = 414. 900 is 9 pt.
constexpr DialogLayout kScanAreasLayout{
    "OptionsScanAreas", "Scan range", kScanAreasControls, 422, Row(8) + 46, "Arial", 900,
};

} // namespace

// Returns the static constexpr table, which lives for the whole program; the view keeps only a
// reference to the layout.
const DialogLayout& OptionsDialogLayout() noexcept {
    return kOptionsLayout;
}

const DialogLayout& OptionsScanAreasLayout() noexcept {
    return kScanAreasLayout;
}

} // namespace lmx
