// The options window and the scan-range window.
#include "gui/options/options_dialog.h"

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/schedule/schedule.h"
#include "gui/window/main_window.h"
#include "gui/window/program_start.h"
#include "platform/files.h"

#include <cstdio>
#include <new>
#include <utility>

namespace lmx {
namespace {

namespace ow = options_window;

// Prefixes passed to TranslateForm for the two windows; the weekday defaults are GetText's
// fallbacks for text_keys::kWeekdayKeys, taken in the same order, Monday first.
constexpr std::string_view kOptionsPrefix = "frmOptionsPro";
constexpr std::string_view kScanRangePrefix = "frmOptionsRange";
constexpr std::string_view kWeekdayDefaults[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                 "Friday", "Saturday", "Sunday"};

/// A dialog as TranslateForm sees it: the layout's names and kinds, the view's captions.
class TranslatableDialog final : public TranslatableWindow {
public:
    TranslatableDialog(DialogView& view, const DialogLayout& layout)
        : view_(view), layout_(layout) {}
    std::string Name() const override { return std::string(layout_.name); }
    void SetCaption(const std::string& caption) override { view_.SetCaption(caption); }
    // Controls are listed in layout order, so the position TranslateForm hands back to
    // SetControlCaption is the control's position in the view.
    std::vector<ControlDescription> Controls() const override {
        std::vector<ControlDescription> controls;
        controls.reserve(layout_.controls.size());
        for (const DialogControl& control : layout_.controls)
            controls.push_back({std::string(control.name), KindOf(control.kind), control.index});
        return controls;
    }
    void SetControlCaption(size_t position, const std::string& caption) override {
        view_.SetText(static_cast<int>(position), caption);
    }

private:
    // Both label kinds become a label, both list kinds a combo box and all three button kinds a
    // push button.
    static ControlKind KindOf(DialogControlKind kind) {
        switch (kind) {
        case DialogControlKind::Label:
        case DialogControlKind::BoldLabel:
            return ControlKind::Label;
        case DialogControlKind::OptionButton:
            return ControlKind::OptionButton;
        case DialogControlKind::DropDownList:
        case DialogControlKind::ComboBox:
            return ControlKind::ComboBox;
        case DialogControlKind::CheckBox:
            return ControlKind::CheckBox;
        case DialogControlKind::Button:
        case DialogControlKind::DefaultButton:
        case DialogControlKind::CancelButton:
            return ControlKind::PushButton;
        }
        // Reached only by a value outside the enumerators above.
        return ControlKind::Other;
    }

    DialogView& view_;
    const DialogLayout& layout_;
};

void Translate(DialogView& view, const DialogLayout& layout, std::string_view prefix) noexcept {
    // An out-of-memory failure is swallowed, leaving each control with the text it had, default or
    // partly translated, so the window still opens.
    try {
        TranslatableDialog window(view, layout);
        TranslateForm(window, prefix);
    } catch (const std::bad_alloc&) {
    }
}

/// "00:00" to "23:00"; the index is the hour.
std::vector<std::string> HourEntries() {
    // The index equals the hour, so a list index can be stored as the hour and back: index 7 shows
    // "07:00".
    std::vector<std::string> hours;
    for (int hour = 0; hour < 24; ++hour) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d:00", hour);
        hours.emplace_back(text);
    }
    return hours;
}

bool IsHour(int32_t value) {
    return value >= 0 && value <= 23;
}

} // namespace

// --- The scan-range window ------------------------------------------------------------------

OptionsScanAreas::OptionsScanAreas(DialogView& view) noexcept
    : view_(view), boxes_{{{view, 0},
                           {view, 1},
                           {view, 2},
                           {view, 3},
                           {view, 4},
                           {view, 5},
                           {view, 6},
                           {view, 7},
                           {view, 8},
                           {view, 9},
                           {view, 10},
                           {view, 11},
                           {view, 12},
                           {view, 13},
                           {view, 14}}} {}

OptionsScanAreas::~OptionsScanAreas() {
    const auto options = LinkedOptions();
    // Undoes the links Form_Load made, box by box in the same order.
    for (size_t i = 0; i < options.size(); ++i)
        options[i]->UnlinkFormField(boxes_[i]);
}

// Entry i is linked to boxes_[i], the box built with control position i, so this order must follow
// the check boxes' positions 0 to 14 in the layout.
std::array<myBool*, scan_range_window::kCheckBoxCount> OptionsScanAreas::LinkedOptions() noexcept {
    myOptions& o = Options();
    // The order of the check boxes.
    return {&o.scanrange_Fonts(),
            &o.scanrange_EmptyFolders(),
            &o.scanrange_MenuOrder(),
            &o.scanrange_FileTemp(),
            &o.scanrange_FileCache(),
            &o.scanrange_Shortcuts(),
            &o.scanrange_UnusedSuffixes(),
            &o.scanrange_Help(),
            &o.scanrange_ActiveX(),
            &o.scanrange_BrokenPaths(),
            &o.scanrange_InstallUninstall(),
            &o.scanrange_RunEntries(),
            &o.scanrange_Clsid(),
            &o.scanrange_TypeLib(),
            &o.scanrange_EmptyKeys()};
}

void OptionsScanAreas::Form_Load() noexcept {
    Translate(view_, OptionsScanAreasLayout(), kScanRangePrefix);
    const auto options = LinkedOptions();
    for (size_t i = 0; i < options.size(); ++i)
        options[i]->LinkFormField(boxes_[i]);
}

void OptionsScanAreas::Show() noexcept {
    // Unlike the options window, no timer is set for this one.
    Form_Load();
    view_.ShowModal(*this);
}

void OptionsScanAreas::OKButton_Click() noexcept {
    // OK saves every linked option's change; Cancel closes without saving any.
    for (myBool* option : LinkedOptions())
        option->SaveChange();
    view_.Close();
}

void OptionsScanAreas::CancelButton_Click() noexcept {
    view_.Close();
}

void OptionsScanAreas::OnClick(int control) {
    // The check boxes need no handler here; only the two buttons are acted on.
    if (control == scan_range_window::OKButton)
        OKButton_Click();
    else if (control == scan_range_window::CancelButton)
        CancelButton_Click();
}

// --- The options window ---------------------------------------------------------------------

OptionsDialog::OptionsDialog(DialogView& view, DialogViewMaker& views, WindowSeams& seams) noexcept
    : view_(view), views_(views), seams_(seams), pauseOnActivity_(view, ow::PauseOnActivity),
      telemetryAllowed_(view, ow::TelemetryAllowed) {}

OptionsDialog::~OptionsDialog() {
    Options().autoPause().UnlinkFormField(pauseOnActivity_);
    Options().telemetry_allowed().UnlinkFormField(telemetryAllowed_);
}

void OptionsDialog::foptTranslateLstDays(int control) noexcept {
    // Names come in kWeekdayKeys order, so list index 0 is Monday, which the schedule stores as
    // day 1. Out of memory leaves the list as it was.
    try {
        std::vector<std::string> days;
        for (size_t i = 0; i < text_keys::kWeekdayKeys.size(); ++i)
            days.push_back(GetText(text_keys::kWeekdayKeys[i], kWeekdayDefaults[i]));
        view_.SetListItems(control, days);
    } catch (const std::bad_alloc&) {
    }
}

void OptionsDialog::Form_Load() noexcept {
    WriteRunLog("frmOptions.Load");
    // Lists are filled before their entries are selected below; a view may drop a list's selection
    // when its items are set, as the console view does.
    Translate(view_, OptionsDialogLayout(), kOptionsPrefix);
    foptTranslateLstDays(ow::DefragDay);
    try {
        const std::vector<std::string> hours = HourEntries();
        view_.SetListItems(ow::ScanHourPeriodic, hours);
        view_.SetListItems(ow::DefragHour, hours);
    } catch (const std::bad_alloc&) {
    }

    // The languages; a code outside the list selects none.
    try {
        std::vector<std::string> languages;
        // -1 stays when the user's code is not in kLanguages; with equal codes the last one is
        // selected.
        int selected = -1;
        for (const LanguageChoice& language : kLanguages) {
            if (language.code == Globals().userLanguage)
                selected = static_cast<int>(languages.size());
            languages.emplace_back(language.shownAs);
        }
        view_.SetListItems(ow::LanguageList, languages);
        view_.SetListIndex(ow::LanguageList, selected);
    } catch (const std::bad_alloc&) {
    }

    // The scan: "Never" or "Daily at:" its hour. A stored hour outside the list keeps 15:00.
    const classSchedule& search = Schedules().search;
    view_.SetListIndex(ow::ScanHourPeriodic, ow::kPreselectedHour);
    if (search.Period() == kPeriodNever) {
        // For the scan, option 1 is "Never" and option 0 the daily one; checking either clears the
        // other.
        view_.SetChecked(ow::ScanPeriodOption1, true);
    } else {
        view_.SetChecked(ow::ScanPeriodOption0, true);
        // A stored hour such as 25 fails IsHour and leaves the hour selected above.
        if (IsHour(search.HourOfDay()))
            view_.SetListIndex(ow::ScanHourPeriodic, search.HourOfDay());
    }

    // The optimization: "Never" or "Weekly at:" its day and hour.
    const classSchedule& optimize = Schedules().optimize;
    view_.SetListIndex(ow::DefragDay, 0);
    view_.SetListIndex(ow::DefragHour, ow::kPreselectedHour);
    if (optimize.Period() == kPeriodNever) {
        // For the optimization the order is the reverse: option 0 is "Never", option 1 the weekly
        // one.
        view_.SetChecked(ow::DefragPeriodOption0, true);
    } else {
        view_.SetChecked(ow::DefragPeriodOption1, true);
        // Days 1 to 7 map to indices 0 to 6: day 3 selects the third entry, Wednesday; any other
        // day keeps Monday.
        if (optimize.Day() >= 1 && optimize.Day() <= 7)
            view_.SetListIndex(ow::DefragDay, optimize.Day() - 1);
        if (IsHour(optimize.HourOfDay()))
            view_.SetListIndex(ow::DefragHour, optimize.HourOfDay());
    }

    const ProgramGlobals& globals = Globals();
    view_.SetChecked(ow::DeleteRS, globals.deleteReadOnly);
    view_.SetChecked(ow::StartNotification, globals.notifyOnStart);
    view_.SetChecked(ow::PlayFinishSound, globals.playSoundOnFinish);
    Options().autoPause().LinkFormField(pauseOnActivity_);
    Options().telemetry_allowed().LinkFormField(telemetryAllowed_);

    // The hour list is usable unless "Never" is chosen; a click on either scan option repeats this
    // test.
    view_.SetEnabled(ow::ScanHourPeriodic, !view_.Checked(ow::ScanPeriodOption1));
    timerRefresh_Timer(); // the lists show their state from the first moment
}

void OptionsDialog::Show() noexcept {
    Form_Load();
    // The refresh interval is set before the modal loop starts, so the view can tick while the
    // window waits.
    view_.SetTimer(ow::kRefreshIntervalMs);
    view_.ShowModal(*this);
}

// The argument is unused; the state is read back from the view.
void OptionsDialog::ScanPeriodOption_Click(int) noexcept {
    view_.SetEnabled(ow::ScanHourPeriodic, !view_.Checked(ow::ScanPeriodOption1));
}

void OptionsDialog::timerRefresh_Timer() noexcept {
    // The day and hour lists are usable unless "Never" is checked. OnClick has no case for the
    // optimization's options, so the lists follow them only when this runs.
    const bool weekly = !view_.Checked(ow::DefragPeriodOption0);
    view_.SetEnabled(ow::DefragDay, weekly);
    view_.SetEnabled(ow::DefragHour, weekly);
}

void OptionsDialog::ScanAreas_Click() noexcept {
    // The scan-range view gets this window's view as its parent.
    std::unique_ptr<DialogView> view = views_.MakeDialogView(OptionsScanAreasLayout(), &view_);
    if (!view) {
        LogWarning("frmOptions: the scan-range window cannot be made");
        return;
    }
    // window is declared after view, so it is destroyed first and unlinks its boxes while the view
    // still exists; Show returns only when its modal loop ends.
    OptionsScanAreas window(*view);
    window.Show();
}

void OptionsDialog::ShowTelemetry_Click() noexcept {
    // The companion tool writes the file; the system's associated program shows it.
    if (!seams_.OpenLink) {
        WriteRunLog("OpenLink: not available");
        return;
    }
    // Any exception from building the path or opening the link is logged rather than passed out of
    // this noexcept method.
    try {
        seams_.OpenLink(PathOf(files::kDeviceJson), false);
    } catch (...) {
        LogError("frmOptions.ShowTelemetry_Click", OwnFailure(kFailureUnexpected));
    }
}

void OptionsDialog::DeleteSelfLearningCache_Click() noexcept {
    // Deleting throws away what the user taught the scan: a box closed without an answer keeps
    // the list.
    if (view_.ShowMessageBox(GetText(text_keys::kFrmoptionsConfirmDeleteignore),
                             Globals().ProgramName,
                             MessageBoxButtons::YesNoDefaultNo) != MessageBoxAnswer::Yes)
        return;
    const std::string path = PathOf(files::kIgnoreList);
    const platform::Win32Error result = platform::DeleteOneFile(path);
    // A missing file or folder means there is nothing to delete and is not logged; other failures
    // are logged, and the closing message is shown in every case.
    if (result != platform::kSuccess && result != platform::kErrorFileNotFound &&
        result != platform::kErrorPathNotFound)
        LogError("frmOptions.DeleteSelfLearningCache_Click " + path, Win32Failure(result));
    // The self-learning counts stay: they belong to the repair.
    view_.ShowMessageBox(GetText(text_keys::kFrmoptionsOkdeleteignore), Globals().ProgramName,
                         MessageBoxButtons::Ok);
}

void OptionsDialog::OKButton_Click() noexcept {
    WriteRunLog("frmOptions.OK");
    ProgramGlobals& globals = Globals();
    globals.deleteReadOnly = view_.Checked(ow::DeleteRS);
    // Each setting goes to the globals and is written at once under its setup key.
    WriteSetupBool("deletereadonly", globals.deleteReadOnly);

    // The hour is stored as the list index, since HourEntries makes index and hour equal.
    if (view_.Checked(ow::ScanPeriodOption0))
        Schedules().search.SetPeriod(kPeriodDaily, view_.ListIndex(ow::ScanHourPeriodic), 0, true);
    else
        Schedules().search.SetPeriod(kPeriodNever, 0, 0, true);

    // The day index is stored plus one: Wednesday, index 2, becomes day 3, the inverse of
    // Form_Load.
    if (view_.Checked(ow::DefragPeriodOption0))
        Schedules().optimize.SetPeriod(kPeriodNever, 0, 0, true);
    else
        Schedules().optimize.SetPeriod(kPeriodWeekly, view_.ListIndex(ow::DefragHour),
                                       view_.ListIndex(ow::DefragDay) + 1, true);

    globals.notifyOnStart = view_.Checked(ow::StartNotification);
    WriteSetupBool("notifyonstart", globals.notifyOnStart);
    globals.playSoundOnFinish = view_.Checked(ow::PlayFinishSound);
    WriteSetupBool("playsoundonfinish", globals.playSoundOnFinish);

    Options().autoPause().SaveChange();
    Options().telemetry_allowed().SaveChange();

    // No language chosen keeps the code the program has, also one the list does not offer.
    const int language = view_.ListIndex(ow::LanguageList);
    try {
        if (language >= 0 && language < static_cast<int>(std::size(kLanguages)))
            globals.userLanguage = std::string(kLanguages[language].code);
    } catch (const std::bad_alloc&) {
    }
    // The code is written even when unchanged.
    WriteSetup("user_language", globals.userLanguage);
    // Close comes last, after every setting is saved, and ends the modal loop.
    view_.Close();
}

void OptionsDialog::CancelButton_Click() noexcept {
    WriteRunLog("frmOptions.Cancel");
    view_.Close();
}

void OptionsDialog::OnClick(int control) {
    // Every other control, the check boxes, the lists and the optimization's options, has no click
    // handler here.
    switch (control) {
    case ow::ScanPeriodOption0:
        ScanPeriodOption_Click(0);
        break;
    case ow::ScanPeriodOption1:
        ScanPeriodOption_Click(1);
        break;
    case ow::ScanAreas:
        ScanAreas_Click();
        break;
    case ow::ShowTelemetry:
        ShowTelemetry_Click();
        break;
    case ow::DeleteSelfLearningCache:
        DeleteSelfLearningCache_Click();
        break;
    case ow::OKButton:
        OKButton_Click();
        break;
    case ow::CancelButton:
        CancelButton_Click();
        break;
    default:
        break;
    }
}

// --- Showing ----------------------------------------------------------------------------------

void ShowOptionsWindow(DialogViewMaker& views, WindowSeams& seams) noexcept {
    std::unique_ptr<DialogView> view = views.MakeDialogView(OptionsDialogLayout(), nullptr);
    // A maker that cannot build the view returns null; the failure is only logged and nothing is
    // shown.
    if (!view) {
        LogWarning("frmOptions: the options window cannot be made");
        return;
    }
    // window is declared after view, so it is destroyed first, unlinking its options while the
    // view still exists.
    OptionsDialog window(*view, views, seams);
    window.Show();
}

void UseOptionsInWindow(WindowSeams& seams) {
    // The lambda keeps a reference to seams, which must outlive it; the main window's view is
    // looked up at each call, and one that cannot make dialog views only leaves a note in the run
    // log.
    seams.ShowOptionsWindow = [&seams] {
        auto* views = dynamic_cast<DialogViewMaker*>(&MainWindow().view());
        if (views == nullptr) {
            WriteRunLog("ShowOptionsWindow: not available");
            return;
        }
        ShowOptionsWindow(*views, seams);
    };
}

} // namespace lmx
