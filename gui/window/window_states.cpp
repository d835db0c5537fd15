// Form1's states, labels and progress: the phase labels for ProgramState, the progress bar,
// the Stop link, the window's load, activation, resize, layout and position, the character
// picture, and the ScanRunView members the scan and the repair call.
#include "gui/window/main_window.h"

#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/scan/problem_collection.h"
#include "gui/window/program_start.h"
#include "platform/system.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <random>

namespace lmx {
namespace {

// Client size in pixels at 96 dpi; OnLoad scales it by dpiFactor_.
constexpr int32_t kBaseWidth = 1000;
constexpr int32_t kBaseHeight = 600;
// Height of the strip kept free below the panels. FillClientArea and LayoutPanels subtract it, and
// OnLoad adds it to the window height.
constexpr int32_t kBottomBand = 100;
// Six pixels taller than the bottom band, so the cover also overlaps the last 6 px of the panel
// above it.
constexpr int32_t kBottomCoverHeight = 106;
// Taken off the screen height as the client height of a maximized window.
constexpr int32_t kMaximizedHeightLoss = 60;
// Left and right margin of the progress panel's children.
constexpr int32_t kPanelChildMargin = 50;
// Side length of the square character picture, which sits on the bottom edge of the client area.
constexpr int32_t kCharacterSize = 100;
// Twips per pixel at standard resolution: 1440 / 96 = 15.
constexpr double kStandardDpi = 96;
constexpr double kTwipsPerInch = 1440;

// One engine for the process. OnLoad seeds it; until then it runs from its default seed.
std::mt19937& RandomEngine() {
    static std::mt19937 engine;
    return engine;
}

// A uniform value in [0, 1).
double Random() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(RandomEngine());
}

/// Runs a procedure, writing a caught failure under its name.
template <typename Body> void Guarded(std::string_view where, Body&& body) noexcept {
    try {
        body();
    } catch (const std::bad_alloc&) {
        LogError(where, OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError(where, OwnFailure(kFailureUnexpected));
    }
}

// Reads the global ProgramState fresh on each call.
ProgramStateCode State() noexcept {
    return Globals().ProgramState;
}

/// 100 x part / whole rounded; false when whole is 0 (the percentage cannot be computed).
bool Percentage(double part, double whole, int32_t& percent) {
    // percent is left as it was when false is returned. Example: part 37, whole 80 gives 46.25,
    // which rounds to 46.
    if (whole == 0)
        return false;
    percent = static_cast<int32_t>(std::nearbyint(100.0 * part / whole));
    return true;
}

} // namespace

std::string GetWindowTitle() noexcept {
    try {
        const std::string uniqid = GetUniqid();
        // Keeps only the last 8 characters of the uniqid; a shorter one is used whole. Any
        // std::exception leaves the caption empty.
        const std::string tail = uniqid.size() > 8 ? uniqid.substr(uniqid.size() - 8) : uniqid;
        return GetText(text_keys::kMainName) + " v." + std::to_string(kProgramRevision) + " - #" +
               tail;
    } catch (const std::exception&) {
        return {};
    }
}

// --- ScanRunView ------------------------------------------------------------------------------

void Form1::ProcessPendingEvents() {
    view_.ProcessPendingEvents();
}

void Form1::SetSearchProgressLabel(const std::string& text) {
    view_.SetControlText(WindowControl::lblSearchProgress, text);
}

void Form1::SetPhaseLabel(const std::string& text) {
    view_.SetControlText(WindowControl::lblPhaseInfo, text);
}

void Form1::SetCurrentProgressText(const std::string& text) {
    // Only stored; ProgressTimer_Timer puts it into lblSearchProgress while a repair runs.
    currentProgressText_ = text;
}

void Form1::SetProblemsFound(int32_t count) {
    problemsFound_ = count;
}

// Redraws the bar with the current value, which is not checked against the new maximum.
void Form1::SetProgressMax(double maximum) {
    progressMax_ = maximum;
    view_.SetProgressBar(progressMin_, progressMax_, progressValue_);
}

void Form1::SetProgressValue(int32_t value) {
    SetProgressbar(value);
}

// A value outside min..max is dropped, not clamped. With 0..100, a value of 101 leaves the bar as
// it was.
void Form1::SetProgressbar(double value) noexcept {
    Guarded("SetProgressbar", [&] {
        if (value < progressMin_ || value > progressMax_)
            return;
        progressValue_ = value;
        view_.SetProgressBar(progressMin_, progressMax_, progressValue_);
    });
}

void Form1::RefreshList() {
    WriteRunLog("RefreshList.Start");
    // Puts the bar back to its minimum.
    progressValue_ = progressMin_;
    view_.SetProgressBar(progressMin_, progressMax_, progressValue_);
}

void Form1::UpdateProgressScanLabel() {
    Guarded("UpdateProgressScanLabel", [&] {
        const int32_t count = ProblemCollection().Count();
        // With no problems, the count label is hidden rather than showing 0.
        if (count == 0) {
            view_.SetControlVisible(WindowControl::lblSearchStat, false);
        } else {
            view_.SetControlText(WindowControl::lblSearchStat,
                                 GetText(text_keys::kFrmprogressProblems, "Problems:") + " " +
                                     std::to_string(count));
            view_.SetControlVisible(WindowControl::lblSearchStat, true);
        }
        // Lets the label repaint while a scan is still running.
        view_.ProcessPendingEvents();
    });
}

bool Form1::Visible() const {
    return view_.WindowVisible();
}

void Form1::Focus() {
    view_.Focus();
}

bool Form1::UserActivityDetected() {
    try {
        bool activity = false;
        int32_t x = 0;
        int32_t y = 0;
        if (view_.CursorPosition(x, y)) {
            // The first successful cursor read always counts as activity, because there is no
            // earlier position to compare with. When the cursor cannot be read, only the keys
            // decide.
            activity = !haveCursor_ || x != cursorX_ || y != cursorY_;
            haveCursor_ = true;
            cursorX_ = x;
            cursorY_ = y;
        }
        // Every key is queried, so the "pressed since the last query" bits are all consumed.
        for (int32_t key = 0; key <= 255; ++key)
            if ((view_.AsyncKeyState(key) & 0x8001) != 0)
                activity = true;
        return activity;
    } catch (const std::exception&) {
        return false;
    }
}

void Form1::ShutdownWindows(bool reboot) {
    try {
        platform::OsVersion version;
        // Only an NT platform with a major version above 3 needs the privilege step. Elsewhere the
        // session is ended directly.
        const bool nt = platform::GetOsVersion(version) == platform::kSuccess &&
                        version.platformId == platform::kPlatformWin32Nt && version.major > 3;
        // On NT, a missing seam or a privilege that cannot be enabled ends the call without
        // shutting down.
        if (nt && !(system_.EnableShutdownPrivilege && system_.EnableShutdownPrivilege()))
            return;
        view_.ExitWindowsSession(reboot);
    } catch (const std::exception&) {
    }
}

// --- Labels -----------------------------------------------------------------------------------

std::string Form1::PhaseText(bool& failed) const {
    // failed becomes true only while scanning or repairing with progressMax_ at 0.
    failed = false;
    int32_t percent = 0;
    switch (State()) {
    case ProgramStateCode::Scanning:
    case ProgramStateCode::Repairing:
        // Example: value 30 of maximum 120 gives 25, so "%1" becomes "25".
        failed = !Percentage(progressValue_, progressMax_, percent);
        return ReplaceAll(GetText(State() == ProgramStateCode::Scanning
                                      ? text_keys::kFrmmainPhaseScanning
                                      : text_keys::kFrmmainPhaseRepairing),
                          "%1", std::to_string(percent));
    case ProgramStateCode::CreatingRestorePoint:
        return GetText(text_keys::kFrmmainPhaseRestorepoint);
    case ProgramStateCode::OptimizationAnalysis:
        return GetText(text_keys::kFrmmainPhaseDefragScan);
    case ProgramStateCode::OptimizationRun: {
        // Without the optimizer's seams, size is 0, so the text shows 0 %.
        const double size = seams_.OptimizerProgressSize ? seams_.OptimizerProgressSize() : 0;
        const double position =
            seams_.OptimizerProgressPosition ? seams_.OptimizerProgressPosition() : 0;
        // zendrel writes a position of -1 when it ends; the text never shows less than 0 %.
        if (size > 0)
            Percentage(std::clamp(position, 0.0, size), size, percent);
        return ReplaceAll(GetText(text_keys::kFrmmainPhaseDefragRun), "%1",
                          std::to_string(percent));
    }
    case ProgramStateCode::Stopping:
        return GetText(text_keys::kFrmmainBtnStopWait);
    case ProgramStateCode::Idle:
        break;
    }
    // Idle, and any state outside the cases above, shows the idle text.
    return GetText(text_keys::kFrmmainPhaseIdle);
}

void Form1::SetWindowLabels(bool fReloadAll) {
    Guarded("SetWindowLabels", [&] {
        if (fReloadAll)
            PickCharacterPicture();
        view_.SetCaption(GetWindowTitle());
        // While a run stops, the link keeps saying so and takes no second click.
        const bool stopping = State() == ProgramStateCode::Stopping;
        view_.SetControlText(
            WindowControl::lblStopCurrentAction,
            GetText(stopping ? text_keys::kFrmmainBtnStopWait : text_keys::kFrmmainBtnStop));
        // stopLinkDisabled_ holds the last enabled state sent to the view, so the view is called
        // only when that state changes.
        if (stopLinkDisabled_ != stopping) {
            stopLinkDisabled_ = stopping;
            view_.SetControlEnabled(WindowControl::lblStopCurrentAction, !stopping);
        }
        bool failed = false;
        const std::string phase = PhaseText(failed);
        // On failure the caption and Stop link are already set, but the tray item, the label
        // visibility and the phase label keep their old values.
        if (failed) {
            LogError("SetWindowLabels", OwnFailure(kFailureUnexpected));
            return;
        }
        // A reference into trayMenu_, so each case below rewrites that item's caption in place.
        std::string& repairItem = trayMenu_[static_cast<size_t>(TrayMenuItem::mnuRepair)];
        switch (State()) {
        case ProgramStateCode::Scanning:
        case ProgramStateCode::Repairing:
        case ProgramStateCode::CreatingRestorePoint:
            view_.SetControlVisible(WindowControl::lblSearchStat, true);
            view_.SetControlVisible(WindowControl::lblSearchProgress, true);
            repairItem = GetText(text_keys::kFrmmainBtnStopScan);
            break;
        case ProgramStateCode::OptimizationAnalysis:
        case ProgramStateCode::OptimizationRun:
            view_.SetControlVisible(WindowControl::lblSearchStat, false);
            view_.SetControlVisible(WindowControl::lblSearchProgress, false);
            repairItem = GetText(text_keys::kFrmmainBtnStop);
            break;
        // While stopping, label visibility stays as the run left it.
        case ProgramStateCode::Stopping:
            repairItem = GetText(text_keys::kFrmmainBtnStopWait);
            break;
        // Back at idle: the count label is cleared, the last final message shows, the bar returns
        // to its minimum and the tray icon to its first frame.
        case ProgramStateCode::Idle:
            view_.SetControlVisible(WindowControl::lblSearchStat, false);
            view_.SetControlText(WindowControl::lblSearchStat, {});
            view_.SetControlText(WindowControl::lblSearchProgress, Globals().LastFinalMessage);
            view_.SetControlVisible(WindowControl::lblSearchProgress, true);
            progressValue_ = progressMin_;
            view_.SetProgressBar(progressMin_, progressMax_, progressValue_);
            TraySetIcon(TrayIconFrame::Frame1);
            repairItem = GetText(text_keys::kFrmmainMnuRepair);
            break;
        }
        view_.SetControlText(WindowControl::lblPhaseInfo, phase);
        // The tip is updated only while the window is hidden, as it is when the program sits in
        // the tray.
        if (!view_.WindowVisible())
            TraySetTip(Globals().ProgramName + ": " + phase);
    });
}

void Form1::OnStopLinkClick() noexcept {
    WriteRunLog("lblStopCurrentAction_Click");
    const ProgramStateCode state = State();
    // Clicks are ignored while idle, while a restore point is being made, and while already
    // stopping.
    if (state == ProgramStateCode::Idle || state == ProgramStateCode::CreatingRestorePoint ||
        state == ProgramStateCode::Stopping)
        return;
    Guarded("lblStopCurrentAction_Click", [&] {
        // The run ends at its next check point and sets the program idle itself; until then
        // the program is busy and shows that it is stopping, so nothing else can start on top
        // of a run that is still working (an optimization waits for zendrel's end).
        Globals().ProgramState = ProgramStateCode::Stopping;
        // Present only when the optimizer has joined the program.
        if (seams_.SetOptimizerStopFlag)
            seams_.SetOptimizerStopFlag(true);
        // Relabels at once, so the link shows the wait text and is disabled.
        SetWindowLabels(false);
        view_.Focus();
        view_.ProcessPendingEvents();
    });
}

// --- Size, layout, position -------------------------------------------------------------------

double Form1::TwipsPerPixel() const noexcept {
    // Example: 120 dpi gives 1440 / 120 = 12. A resolution of 0 or less falls back to 15.
    const int32_t dpi = view_.LogPixelsX();
    return dpi > 0 ? kTwipsPerInch / dpi : kTwipsPerInch / kStandardDpi;
}

void Form1::ReadWorkArea() noexcept {
    PixelRect area;
    if (view_.WorkArea(area)) {
        workAreaWidth_ = area.width;
        workAreaHeight_ = area.height;
    } else {
        // When the work area cannot be read, the full screen size is used instead.
        workAreaWidth_ = view_.GetSystemMetric(SystemMetric::CxScreen);
        workAreaHeight_ = view_.GetSystemMetric(SystemMetric::CyScreen);
    }
}

int32_t Form1::ClientWidth() const noexcept {
    switch (view_.GetWindowState()) {
    case WindowState::Maximized:
        return view_.GetSystemMetric(SystemMetric::CxScreen);
    case WindowState::Minimized:
        return 0;
    case WindowState::Normal:
        break;
    }
    // A normal window loses one dialog frame on each side. Example: 1006 px wide with 3 px frames
    // gives 1000.
    return view_.WindowBounds().width - 2 * view_.GetSystemMetric(SystemMetric::CxDlgFrame);
}

int32_t Form1::ClientHeight() const noexcept {
    switch (view_.GetWindowState()) {
    case WindowState::Maximized:
        // Maximized: the screen height less 60. Minimized: 0.
        return view_.GetSystemMetric(SystemMetric::CyScreen) - kMaximizedHeightLoss;
    case WindowState::Minimized:
        return 0;
    case WindowState::Normal:
        break;
    }
    return view_.WindowBounds().height - (view_.GetSystemMetric(SystemMetric::CyCaption) +
                                          2 * view_.GetSystemMetric(SystemMetric::CyDlgFrame));
}

void Form1::FillClientArea(WindowControl panel) noexcept {
    // The panel covers everything above the bottom band.
    view_.SetControlBounds(panel, {0, 0, ClientWidth(), ClientHeight() - kBottomBand});
    view_.SetControlVisible(panel, true);
}

// Children keep their top and height; only left and width follow the client width. Example: width
// 1000 gives left 50 and width 900.
void Form1::LayoutPanels() noexcept {
    const int32_t width = ClientWidth();
    view_.SetControlBounds(WindowControl::picProgressInfo,
                           {0, 0, width, ClientHeight() - kBottomBand});
    for (WindowControl child :
         {WindowControl::progressSearch, WindowControl::lblPhaseInfo, WindowControl::lblSearchStat,
          WindowControl::lblSearchProgress, WindowControl::lblStopCurrentAction}) {
        PixelRect bounds = view_.ControlBounds(child);
        bounds.left = kPanelChildMargin;
        bounds.width = width - 2 * kPanelChildMargin;
        view_.SetControlBounds(child, bounds);
    }
    view_.SetControlBounds(WindowControl::picBottomCover,
                           {0, ClientHeight() - kBottomCoverHeight, width, kBottomCoverHeight});
    view_.SetControlVisible(WindowControl::picBottomCover, true);
}

void Form1::SavePosition() noexcept {
    WriteRunLog("Form1.SavePosition");
    const WindowState state = view_.GetWindowState();
    // The state is always written; the position only in the normal state, so maximizing or
    // minimizing keeps the last normal position.
    WriteSetupInt("frmmain_window_state", static_cast<int32_t>(state));
    if (state != WindowState::Normal)
        return;
    const PixelRect bounds = view_.WindowBounds();
    const double twips = TwipsPerPixel();
    // Stored in twips. Example: left 200 px at 96 dpi gives 3000.
    WriteSetupInt("frmmain_window_left", static_cast<int32_t>(std::lround(bounds.left * twips)));
    WriteSetupInt("frmmain_window_top", static_cast<int32_t>(std::lround(bounds.top * twips)));
}

void Form1::PlaceCharacterPicture(double r3) noexcept {
    // r3 in [0, 1) places the left edge between 20 % and 90 % of the client width. Example: width
    // 1000 with r3 0.5 gives 550.
    const int32_t left = static_cast<int32_t>((0.2 + 0.7 * r3) * ClientWidth());
    view_.SetControlBounds(WindowControl::picCharacter,
                           {left, ClientHeight() - kCharacterSize, kCharacterSize, kCharacterSize});
}

void Form1::PickCharacterPicture() noexcept {
    try {
        int number = 1;
        // Picture 1 comes up about half the time. Otherwise r2 chooses 3, 2, 4, 5 or 6, each in a
        // fifth of its range, so each shows about a tenth of the time.
        if (Random() > 0.5) {
            const double r2 = Random();
            number = r2 > 0.8 ? 3 : r2 > 0.6 ? 2 : r2 > 0.4 ? 4 : r2 > 0.2 ? 5 : 6;
        }
        const std::string path =
            ProgramFolderFile(std::string(files::kCharacterPicturePrefix) + std::to_string(number) +
                              std::string(files::kCharacterPictureSuffix));
        LogFileCheck(path);
        PlaceCharacterPicture(Random());
        // A missing file gives no warning here; only a file that exists but cannot be read does.
        if (!view_.LoadPicture(WindowControl::picCharacter, path) && FileExists(path))
            LogWarning("picture cannot be read: " + path);
    } catch (const std::exception&) {
    }
}

// --- Load, activation, resize -----------------------------------------------------------------

void Form1::OnLoad() noexcept {
    Guarded("Form_Load", [&] {
        WriteRunLog("Form1.Load");
        // Without a TickCount64 call the seed is 0, and each start picks the same pictures.
        RandomEngine().seed(static_cast<uint32_t>(system_.TickCount64 ? system_.TickCount64() : 0));
        progressMin_ = 0;
        progressMax_ = 100;
        progressValue_ = 0;
        currentProgressText_.clear();
        rememberedState_ = -1;
        embedded_ = placed_ = configured_ = false;
        pendingPage_.clear();
        completeRefreshCount_ = 0;
        upkeepCounter_ = 0;

        const int32_t dpi = view_.LogPixelsX();
        // Example: 120 dpi gives a factor of 1.25.
        dpiFactor_ = dpi > 0 ? dpi / kStandardDpi : 1;

        // The current state is the default, so a missing key changes nothing. A value outside
        // 0..Maximized is only logged.
        const int32_t stored =
            ReadSetupInt("frmmain_window_state", static_cast<int32_t>(view_.GetWindowState()));
        if (stored >= 0 && stored <= static_cast<int32_t>(WindowState::Maximized))
            view_.SetWindowState(static_cast<WindowState>(stored));
        else
            LogWarning("setup.ini frmmain_window_state is no window state: " +
                       std::to_string(stored));

        // Example: at a factor of 1.25 with 3 px frames, the width is 1250 + 6 = 1256. The height
        // is 750 + 100 plus the caption and two frames.
        const int32_t width = static_cast<int32_t>(kBaseWidth * dpiFactor_) +
                              2 * view_.GetSystemMetric(SystemMetric::CxDlgFrame);
        const int32_t height = static_cast<int32_t>(kBaseHeight * dpiFactor_) + kBottomBand +
                               view_.GetSystemMetric(SystemMetric::CyCaption) +
                               2 * view_.GetSystemMetric(SystemMetric::CyDlgFrame);
        const int32_t screenWidth = view_.GetSystemMetric(SystemMetric::CxScreen);
        const int32_t screenHeight = view_.GetSystemMetric(SystemMetric::CyScreen);
        // Centred on the full screen. This must come before LayoutPanels, which reads the client
        // size from these bounds.
        view_.SetWindowBounds(
            {(screenWidth - width) / 2, (screenHeight - height) / 2, width, height});

        SetWindowLabels(true);
        TranslateTrayMenu();
        LayoutPanels();
        ShowPictureBox("main");
        RefreshList();
        // The page is reloaded only when its panel is visible.
        if (view_.ControlVisible(WindowControl::picInternet))
            ReloadPage();
    });
}

void Form1::OnActivate() noexcept {
    Guarded("Form_Activate", [&] {
        SetWindowLabels(false);
        WriteRunLog("Form_Activate");
        const struct {
            std::string_view name;
            SystemMetric metric;
        } metrics[] = {
            {"SM_CXFRAME: ", SystemMetric::CxFrame},
            {"SM_CYFRAME: ", SystemMetric::CyFrame},
            {"SM_CYCAPTION: ", SystemMetric::CyCaption},
            {"SM_CXDLGFRAME: ", SystemMetric::CxDlgFrame},
            {"SM_CYDLGFRAME: ", SystemMetric::CyDlgFrame},
            {"SM_CXBORDER: ", SystemMetric::CxBorder},
            {"SM_CXEDGE: ", SystemMetric::CxEdge},
        };
        for (const auto& [name, metric] : metrics)
            WriteRunLog(std::string(name) + std::to_string(view_.GetSystemMetric(metric)));
        const double twips = TwipsPerPixel();
        const PixelRect page = view_.ControlBounds(WindowControl::picInternet);
        WriteRunLog("picInternet.width: " + std::to_string(std::lround(page.width * twips)));
        WriteRunLog("picInternet.height: " + std::to_string(std::lround(page.height * twips)));
        // Both values come from the horizontal resolution and are rounded, so X and Y are always
        // logged alike.
        WriteRunLog("Screen.TwipsPerPixelX: " + std::to_string(std::lround(twips)));
        WriteRunLog("Screen.TwipsPerPixelY: " + std::to_string(std::lround(twips)));
        EnsureBrowser(true);
        embedded_ = true;
        // The page is made visible only once: on the first activation that finds it created.
        if (!configured_ && view_.PageExists()) {
            view_.SetPageVisible(true);
            configured_ = true;
        }
        // A run shows its progress panel; an activation in between must not hide it.
        if (State() == ProgramStateCode::Idle)
            ShowPictureBox("main");
    });
}

void Form1::OnResize() noexcept {
    try {
        WriteRunLog("Form1.Resize");
        SavePosition();
        const WindowState state = view_.GetWindowState();
        // rememberedState_ keeps the last state that was not minimized; minimizing sends the
        // window to the tray instead.
        if (state != WindowState::Minimized)
            rememberedState_ = static_cast<int32_t>(state);
        else
            GotoTray();
    } catch (const std::exception&) {
        // A caught failure goes to the app log under the unexpected-failure code.
        WriteAppLog("Error in Form1.Form_Resize, error " + std::to_string(kFailureUnexpected));
    }
}

void Form1::OnCharacterPictureClick() noexcept {
    embedded_ = true;
    // A click marks the page as embedded and reloads it with true.
    ReloadPage(true);
}

void Form1::ProgressTimer_Timer() noexcept {
    try {
        // Outside a repair the timer leaves the label untouched.
        if (State() != ProgramStateCode::Repairing)
            return;
        view_.SetControlText(WindowControl::lblSearchProgress, currentProgressText_);
        view_.ProcessPendingEvents();
    } catch (const std::exception&) {
    }
}

} // namespace lmx
