// The options window OptionsDialog and the scan-range window OptionsScanAreas.
//
// The options window shows the schedules of the daily scan ("search") and the weekly
// optimization ("optimize"), four behaviour switches, the telemetry consent, the language and
// the button that empties the ignore list; it stores nothing while it is open, everything on
// OK and nothing on Cancel. Its "Scan range..." button opens the scan-range window, whose
// fifteen check boxes choose the groups of tests a scan runs; that window saves them on its own
// OK, whatever the options window does afterwards.
//
// Each showing makes a new window that reads the current values afresh; the window is
// discarded when it closes. No step reports an error: a value that cannot be shown or stored is
// skipped and the others go on.
#pragma once

#include "gui/core/options.h"
#include "gui/options/options_view.h"
#include "gui/window/window_seams.h"

#include <array>
#include <string_view>

namespace lmx {

/// The controls of the options window, by their position in its layout.
namespace options_window {
enum Control : int {
    labelScanTime,
    ScanPeriodOption0, ///< "Daily at:"
    ScanHourPeriodic,
    ScanPeriodOption1, ///< "Never (will run manually)"
    labelDefragTime,
    DefragPeriodOption0, ///< "Never (will run manually)"
    DefragPeriodOption1, ///< "Weekly at:"
    DefragDay,
    DefragHour,
    ScanAreas,
    DeleteRS,
    StartNotification,
    PauseOnActivity,
    PlayFinishSound,
    TelemetryAllowed,
    ShowTelemetry,
    labelLang,
    LanguageList,
    labelSelfLearning,
    DeleteSelfLearningCache,
    OKButton,
    CancelButton,
    kControlCount,
};
/// timerRefresh's interval.
inline constexpr uint32_t kRefreshIntervalMs = 200;
/// The hour both hour lists show until a schedule sets another.
inline constexpr int kPreselectedHour = 15;
} // namespace options_window

/// The controls of the scan-range window: the fifteen check boxes in the order they are linked
/// and saved, then the two buttons.
namespace scan_range_window {
inline constexpr int kCheckBoxCount = 15;
inline constexpr int OKButton = kCheckBoxCount;
inline constexpr int CancelButton = kCheckBoxCount + 1;
} // namespace scan_range_window

const DialogLayout& OptionsDialogLayout() noexcept;
const DialogLayout& OptionsScanAreasLayout() noexcept;

/// A check box of a dialog as myBool sees it.
class DialogCheckBox final : public CheckBoxControl {
public:
    DialogCheckBox(DialogView& view, int control) noexcept : view_(view), control_(control) {}
    int Value() const override { return view_.Checked(control_) ? 1 : 0; }
    void SetValue(int value) override { view_.SetChecked(control_, value == 1); }

private:
    DialogView& view_;
    int control_;
};

/// The scan-range window over its view.
class OptionsScanAreas final : private DialogEvents {
public:
    explicit OptionsScanAreas(DialogView& view) noexcept;
    /// Forgets the check boxes it linked to the options.
    ~OptionsScanAreas() override;
    OptionsScanAreas(const OptionsScanAreas&) = delete;
    OptionsScanAreas& operator=(const OptionsScanAreas&) = delete;

    /// Localizes the window and links each check box to its option.
    void Form_Load() noexcept;
    /// Form_Load, then shows the window modally until it closes.
    void Show() noexcept;
    /// Saves the fifteen options from their boxes and closes.
    void OKButton_Click() noexcept;
    /// Closes without saving.
    void CancelButton_Click() noexcept;

private:
    void OnClick(int control) override;
    void OnTimer() override {}
    void OnCloseBox() override { CancelButton_Click(); }
    std::array<myBool*, scan_range_window::kCheckBoxCount> LinkedOptions() noexcept;

    DialogView& view_;
    std::array<DialogCheckBox, scan_range_window::kCheckBoxCount> boxes_;
};

/// The options window over its view; views makes the scan-range window's view.
class OptionsDialog final : private DialogEvents {
public:
    OptionsDialog(DialogView& view, DialogViewMaker& views,
                  WindowSeams& seams = WindowSeamsOf()) noexcept;
    /// Forgets the check boxes it linked to the options.
    ~OptionsDialog() override;
    OptionsDialog(const OptionsDialog&) = delete;
    OptionsDialog& operator=(const OptionsDialog&) = delete;

    /// Writes "frmOptions.Load", localizes the window, fills the lists and shows the current
    /// values.
    void Form_Load() noexcept;
    /// Form_Load, starts timerRefresh and shows the window modally until it closes.
    void Show() noexcept;

    void ScanPeriodOption_Click(int index) noexcept;
    void ScanAreas_Click() noexcept;
    void ShowTelemetry_Click() noexcept;
    void DeleteSelfLearningCache_Click() noexcept;
    void OKButton_Click() noexcept;
    void CancelButton_Click() noexcept;
    void timerRefresh_Timer() noexcept;
    /// Fills a list with the seven weekday names, Monday first.
    void foptTranslateLstDays(int control) noexcept;

private:
    void OnClick(int control) override;
    void OnTimer() override { timerRefresh_Timer(); }
    void OnCloseBox() override { CancelButton_Click(); }

    DialogView& view_;
    DialogViewMaker& views_;
    WindowSeams& seams_;
    DialogCheckBox pauseOnActivity_;
    DialogCheckBox telemetryAllowed_;
};

/// Makes the options window over the main window, shows it and discards it when it closed.
void ShowOptionsWindow(DialogViewMaker& views, WindowSeams& seams = WindowSeamsOf()) noexcept;

/// Fills the window's seam ShowOptionsWindow: the options window over the one main window,
/// whose view makes the dialogs.
void UseOptionsInWindow(WindowSeams& seams);

} // namespace lmx
