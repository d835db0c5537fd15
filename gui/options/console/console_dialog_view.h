// The options window and the scan-range window on the console: the dialog's choices as a
// numbered form, read one line at a time.
//
// The form lists every choice with its number and current value: an option group as its
// heading and the option chosen, a list as the option or heading beside it and the entry
// chosen, a check box as [x] or [ ], a button by its caption; a disabled choice says so.
// At the form's prompt:
//   a number   edits that choice: its prompt shows the current value and Enter keeps it; a
//              group or a list takes the number of an entry (or its text), a check box "y" or
//              "n"; a button is pressed
//   ok         presses the OK button (the window saves and closes)
//   cancel     presses the Cancel button (nothing is saved)
//   Enter      lists the form again
// At the end of input the window is closed as by its close box, which saves nothing. The
// dialog's timer ticks while the form waits for a line, and once more before the form is
// listed after a change. Message boxes are the console window's.
#pragma once

#include "gui/options/options_view.h"
#include "gui/window/console/console_view.h"

#include <ostream>
#include <string>
#include <vector>

namespace lmx::console {

class ConsoleDialogView final : public DialogView {
public:
    ConsoleDialogView(const DialogLayout& layout, LineSource& input, std::ostream& out,
                      MainWindowView& boxes) noexcept;

    void SetCaption(const std::string& caption) override { caption_ = caption; }
    void SetText(int control, const std::string& text) override;
    std::string Text(int control) const override;
    void SetEnabled(int control, bool enabled) override;
    bool Enabled(int control) const override;
    void SetChecked(int control, bool checked) override;
    bool Checked(int control) const override;
    void SetListItems(int control, const std::vector<std::string>& items) override;
    void SetListIndex(int control, int index) override;
    int ListIndex(int control) const override;
    void SetTimer(uint32_t intervalMs) override { timerMs_ = intervalMs; }
    void ShowModal(DialogEvents& events) override;
    void Close() override { closed_ = true; }
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                    MessageBoxButtons buttons) override;

private:
    struct Control {
        std::string text;
        bool enabled = true;
        bool checked = false;
        std::vector<std::string> items;
        int index = -1;
    };
    /// One numbered choice of the form: an option group, a list, a check box or a button.
    struct Choice {
        int control = -1; ///< the list, check box or button; the group's first option button
        int group = 0;    ///< the option group, 0 for the others
        std::string label;
    };

    bool Valid(int control) const noexcept {
        return control >= 0 && static_cast<size_t>(control) < controls_.size();
    }
    DialogControlKind Kind(int control) const noexcept {
        return layout_.controls[static_cast<size_t>(control)].kind;
    }
    std::vector<Choice> Choices() const;
    std::string ValueOf(const Choice& choice) const;
    void PrintForm();
    void Edit(const Choice& choice);
    /// Reads a line, letting the timer tick meanwhile; false at the end of input.
    bool ReadLine(std::string& line);
    void Print(const std::string& text);
    int FirstOfKind(DialogControlKind kind) const noexcept;

    const DialogLayout& layout_;
    LineSource& input_;
    std::ostream& out_;
    MainWindowView& boxes_;
    std::string caption_;
    std::vector<Control> controls_;
    uint32_t timerMs_ = 0;
    DialogEvents* events_ = nullptr;
    bool closed_ = false;
};

} // namespace lmx::console
