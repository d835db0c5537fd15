// What a view of the update windows offers: the wait window UpdateWaitDialog, the update window
// UpdateDialog (its label, progress bar and two buttons) and the boxes of the update. No
// behaviour lives here: which text shows, when the bar moves and what a button does belong to
// the logic (update.h); a view only draws and reports the buttons.
//
// Conventions are the main window view's (main_window_view.h): text is UTF-8 with CR LF line
// breaks, nothing throws, every call comes from the one user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lmx {

class MainWindowView;
class UpdateDialog;

/// The controls of UpdateDialog (7485 x 3060 twips, white, fixed dialog, not in the task bar,
/// centred): lblText Arial 12, progress (the common-controls bar), btnYes, btnNo.
enum class UpdateControl { lblText, progress, btnYes, btnNo };

class UpdateView {
public:
    virtual ~UpdateView() = default;

    /// Shows UpdateWaitDialog (9645 x 2355 twips, white, fixed dialog without a close box,
    /// not in the task bar, centred, owned by the main window; lblText centred, Arial 14.25)
    /// and returns at once.
    virtual void ShowWaitDialog(const std::string& caption, const std::string& label) = 0;
    virtual void CloseWaitDialog() = 0;

    /// Makes UpdateDialog, hidden, with the progress bar hidden; false when it cannot be made.
    virtual bool MakeDialog() = 0;
    /// Shows the dialog modally and returns once CloseDialog has been called. Clicks on the
    /// buttons go to dialog.OnYes() and dialog.OnNo(); the dialog's close box is a "No".
    virtual void RunDialog(UpdateDialog& dialog) = 0;
    /// Closes the dialog (RunDialog returns when the current click has returned).
    virtual void CloseDialog() = 0;
    virtual void SetDialogCaption(const std::string& caption) = 0;
    virtual void SetControlText(UpdateControl control, const std::string& text) = 0;
    virtual void SetControlVisible(UpdateControl control, bool visible) = 0;
    /// The progress bar's range 0 to maximum and its value.
    virtual void SetProgress(int32_t maximum, int32_t value) = 0;

    /// Lets the waiting events run (the download does between chunks).
    virtual void ProcessPendingEvents() = 0;
    /// A modal box with the warning icon and an OK button (ShowWarning).
    virtual void ShowWarningBox(const std::string& text, const std::string& caption) = 0;
    /// A modal OK box.
    virtual void ShowOkBox(const std::string& text, const std::string& caption) = 0;
    /// Gives the main window the focus.
    virtual void FocusMainWindow() = 0;
};

/// The update windows of the program's own view, next to the main window's view. Each view
/// library defines it (gui/online/win32 for lmx4.exe, gui/online/console for the host build);
/// only the program's entries link it, through UseUpdateInWindow.
std::unique_ptr<UpdateView> MakeUpdateView(MainWindowView& mainView);

} // namespace lmx
