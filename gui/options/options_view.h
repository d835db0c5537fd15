// What a view of the options window and the scan-range window offers: a modal dialog made from
// a table of controls (dialog_layout.h), whose controls the logic addresses by their position
// in that table. No behaviour lives here: what a click does, when a list is enabled and what is
// saved is the logic's (options_dialog.h); a view only draws, keeps the controls' states and
// reports clicks and timer ticks.
//
// Conventions: text is UTF-8; nothing throws; a call about a control the table does not hold,
// or of the wrong kind, does nothing and answers the neutral value (false, -1, empty). Events
// go back to the DialogEvents given to ShowModal, on the one user-interface thread, while
// ShowModal runs.
#pragma once

#include "gui/options/dialog_layout.h"
#include "gui/window/main_window_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lmx {

/// What a shown dialog reports to its logic.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    /// A button, option button or check box was clicked (its state already changed).
    virtual void OnClick(int control) = 0;
    /// The dialog's timer ticked.
    virtual void OnTimer() = 0;
    /// The user closed the window by its close box or Escape: the same as the cancel button.
    virtual void OnCloseBox() = 0;
};

/// One modal dialog window with the controls of its layout, made hidden.
class DialogView {
public:
    virtual ~DialogView() = default;

    virtual void SetCaption(const std::string& caption) = 0;
    /// The caption of a label, button, check box or option button.
    virtual void SetText(int control, const std::string& text) = 0;
    virtual std::string Text(int control) const = 0;
    virtual void SetEnabled(int control, bool enabled) = 0;
    virtual bool Enabled(int control) const = 0;

    /// Check boxes and option buttons: ticked or selected. Selecting an option button clears
    /// the others of its group.
    virtual void SetChecked(int control, bool checked) = 0;
    virtual bool Checked(int control) const = 0;

    /// Drop-down lists and combo boxes: the entries, and the selected index (-1: none).
    virtual void SetListItems(int control, const std::vector<std::string>& items) = 0;
    virtual void SetListIndex(int control, int index) = 0;
    virtual int ListIndex(int control) const = 0;

    /// Starts the dialog's timer (it ticks while the dialog is shown).
    virtual void SetTimer(uint32_t intervalMs) = 0;

    /// Shows the dialog modally, centred on its owner, and returns when Close was called.
    virtual void ShowModal(DialogEvents& events) = 0;
    /// Ends ShowModal once the current event returns.
    virtual void Close() = 0;

    /// A modal message box owned by this dialog.
    virtual MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                            MessageBoxButtons buttons) = 0;
};

/// Implemented by a main window view that can show dialogs.
class DialogViewMaker {
public:
    virtual ~DialogViewMaker() = default;
    /// Makes a hidden dialog of this layout, owned by another dialog or, without one, by the
    /// main window; null when it cannot be made.
    virtual std::unique_ptr<DialogView> MakeDialogView(const DialogLayout& layout,
                                                       DialogView* owner) = 0;
};

} // namespace lmx
