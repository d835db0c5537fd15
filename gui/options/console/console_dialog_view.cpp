// The options dialogs as numbered forms on the console.
#include "gui/options/console/console_dialog_view.h"

#include "gui/core/logs.h"
#include "gui/core/text_util.h"

#include <chrono>

namespace lmx::console {
namespace {

using Clock = std::chrono::steady_clock;
/// A line of entries to choose from is at most this wide (bytes; a terminal has 80 columns).
constexpr size_t kEntriesWidth = 76;

std::string Trimmed(const std::string& text) {
    return std::string(TrimBlanks(text));
}

/// A caption as read: the access-key marks ("&Cancel") left out, "&&" kept as one "&".
std::string Shown(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        // An '&' with a character after it is dropped and that character kept: "&Cancel" gives
        // "Cancel", "&&" gives "&", and a lone '&' at the very end stays because nothing follows
        // it.
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return Printable(out);
}

/// A whole number of at most six digits; -1 for anything else.
int Number(const std::string& word) {
    // Six digits at most keep std::stoi within int; a sign, a blank or a letter fails the digit
    // test, so "-2" and "3a" give -1, while "007" gives 7.
    if (word.empty() || word.size() > 6 ||
        word.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(word);
}

} // namespace

// controls_ gets one state entry per layout control at the same position, so one index addresses
// both the layout table and the control's state; the caption starts as the layout's default.
ConsoleDialogView::ConsoleDialogView(const DialogLayout& layout, LineSource& input,
                                     std::ostream& out, MainWindowView& boxes) noexcept
    : layout_(layout), input_(input), out_(out), boxes_(boxes), caption_(layout.defaultCaption),
      controls_(layout.controls.size()) {
    for (size_t i = 0; i < controls_.size(); ++i)
        controls_[i].text = layout.controls[i].defaultText;
}

void ConsoleDialogView::SetText(int control, const std::string& text) {
    // Positions outside the layout are ignored here and in every other setter; the getters answer
    // them with an empty string, false or -1.
    if (Valid(control))
        controls_[static_cast<size_t>(control)].text = text;
}

std::string ConsoleDialogView::Text(int control) const {
    return Valid(control) ? controls_[static_cast<size_t>(control)].text : std::string();
}

void ConsoleDialogView::SetEnabled(int control, bool enabled) {
    if (Valid(control))
        controls_[static_cast<size_t>(control)].enabled = enabled;
}

bool ConsoleDialogView::Enabled(int control) const {
    return Valid(control) && controls_[static_cast<size_t>(control)].enabled;
}

void ConsoleDialogView::SetChecked(int control, bool checked) {
    if (!Valid(control))
        return;
    const DialogControlKind kind = Kind(control);
    // Checking an option button first clears every option button of its group, so at most one per
    // group stays checked; unchecking clears only this one.
    if (kind == DialogControlKind::OptionButton && checked) {
        const int group = layout_.controls[static_cast<size_t>(control)].group;
        for (size_t i = 0; i < controls_.size(); ++i)
            if (layout_.controls[i].kind == DialogControlKind::OptionButton &&
                layout_.controls[i].group == group)
                controls_[i].checked = false;
    }
    // Only option buttons and check boxes keep a checked state; for labels, lists and buttons the
    // call changes nothing.
    if (kind == DialogControlKind::OptionButton || kind == DialogControlKind::CheckBox)
        controls_[static_cast<size_t>(control)].checked = checked;
}

bool ConsoleDialogView::Checked(int control) const {
    return Valid(control) && controls_[static_cast<size_t>(control)].checked;
}

void ConsoleDialogView::SetListItems(int control, const std::vector<std::string>& items) {
    if (!Valid(control))
        return;
    controls_[static_cast<size_t>(control)].items = items;
    // New entries drop the selection to -1, none, since an old index may not fit the new list; a
    // list must be filled before anything in it is selected.
    controls_[static_cast<size_t>(control)].index = -1;
}

void ConsoleDialogView::SetListIndex(int control, int index) {
    // Accepts -1 for no selection up to the last entry; with 24 entries an index of 24 is ignored
    // and the previous selection stays.
    if (Valid(control) && index >= -1 &&
        index < static_cast<int>(controls_[static_cast<size_t>(control)].items.size()))
        controls_[static_cast<size_t>(control)].index = index;
}

int ConsoleDialogView::ListIndex(int control) const {
    return Valid(control) ? controls_[static_cast<size_t>(control)].index : -1;
}

MessageBoxAnswer ConsoleDialogView::ShowMessageBox(const std::string& text,
                                                   const std::string& caption,
                                                   MessageBoxButtons buttons) {
    return boxes_.ShowMessageBox(text, caption, buttons);
}

int ConsoleDialogView::FirstOfKind(DialogControlKind kind) const noexcept {
    for (size_t i = 0; i < layout_.controls.size(); ++i)
        if (layout_.controls[i].kind == kind)
            return static_cast<int>(i);
    return -1;
}

void ConsoleDialogView::Print(const std::string& text) {
    out_ << text << '\n';
    out_.flush();
}

// Walks the layout in order and numbers what the user can change. Labels add no choice but caption
// what follows, and Default and Cancel buttons are left out because ok and cancel reach them.
// Example: bold label "Scan", option "Daily at:" of group 1, a list, option "Never" of group 1
// gives choice 1, group 1 headed "Scan", and choice 2, the list labelled "Daily at:".
std::vector<ConsoleDialogView::Choice> ConsoleDialogView::Choices() const {
    std::vector<Choice> choices;
    std::string heading;    // the last bold label
    std::string besideText; // the last caption a list stands beside
    for (size_t i = 0; i < layout_.controls.size(); ++i) {
        const DialogControl& control = layout_.controls[i];
        const int position = static_cast<int>(i);
        switch (control.kind) {
        case DialogControlKind::BoldLabel:
            heading = besideText = Shown(controls_[i].text);
            break;
        case DialogControlKind::Label:
            besideText = Shown(controls_[i].text);
            break;
        case DialogControlKind::OptionButton: {
            besideText = Shown(controls_[i].text);
            bool seen = false;
            // A group becomes one choice, at its first button; later buttons of the group only
            // update besideText.
            for (const Choice& choice : choices)
                seen = seen || (choice.group == control.group);
            if (!seen)
                choices.push_back({position, control.group, heading});
            break;
        }
        case DialogControlKind::DropDownList:
        case DialogControlKind::ComboBox:
            // A list carries no caption of its own, so it is labelled by the caption seen last.
            choices.push_back({position, 0, besideText});
            break;
        case DialogControlKind::CheckBox:
        case DialogControlKind::Button:
            besideText = Shown(controls_[i].text);
            choices.push_back({position, 0, besideText});
            break;
        case DialogControlKind::DefaultButton:
        case DialogControlKind::CancelButton:
            break;
        }
    }
    return choices;
}

std::string ConsoleDialogView::ValueOf(const Choice& choice) const {
    const Control& control = controls_[static_cast<size_t>(choice.control)];
    switch (Kind(choice.control)) {
    case DialogControlKind::OptionButton:
        for (size_t i = 0; i < controls_.size(); ++i)
            if (layout_.controls[i].kind == DialogControlKind::OptionButton &&
                layout_.controls[i].group == choice.group && controls_[i].checked)
                return Shown(controls_[i].text);
        return "(none)";
    case DialogControlKind::DropDownList:
    case DialogControlKind::ComboBox:
        if (control.index >= 0 && static_cast<size_t>(control.index) < control.items.size())
            return Printable(control.items[static_cast<size_t>(control.index)]);
        return "(none)";
    case DialogControlKind::CheckBox:
        return control.checked ? "[x]" : "[ ]";
    default:
        return {};
    }
}

void ConsoleDialogView::PrintForm() {
    Print("== " + Printable(caption_) + " ==");
    const std::vector<Choice> choices = Choices();
    for (size_t i = 0; i < choices.size(); ++i) {
        const Choice& choice = choices[i];
        const DialogControlKind kind = Kind(choice.control);
        // Numbers count from 1 in the order of Choices(), which ShowModal rebuilds the same way,
        // so "2" edits the second line. A check box reads "3) [x] Label", a list "2) Label 15:00",
        // a button only its caption.
        std::string line = "  " + std::to_string(i + 1) + ") ";
        if (kind == DialogControlKind::CheckBox)
            line += ValueOf(choice) + " " + choice.label;
        else if (kind == DialogControlKind::Button)
            line += choice.label;
        else
            line += choice.label + " " + ValueOf(choice);
        if (!Enabled(choice.control))
            line += "  (disabled)";
        Print(line);
    }
    // The ok and cancel line shows the captions of the first Default and Cancel buttons; without
    // such a button, Text(-1) leaves its caption empty.
    Print("  ok) " + Shown(Text(FirstOfKind(DialogControlKind::DefaultButton))) + "   cancel) " +
          Shown(Text(FirstOfKind(DialogControlKind::CancelButton))));
}

bool ConsoleDialogView::ReadLine(std::string& line) {
    // The deadline is set once and renewed only after a tick, so lines read or rejected meanwhile
    // do not postpone the timer.
    auto nextTick = Clock::now() + std::chrono::milliseconds(timerMs_);
    for (;;) {
        // -1 is passed when no timer is set; otherwise the time left to the tick, never below 0:
        // with 500 ms set and 200 ms gone, 300.
        int wait = -1;
        if (timerMs_ > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now());
            wait = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        bool cut = false;
        switch (input_.Next(line, wait, cut)) {
        case LineSource::Wait::kLine:
            if (!cut)
                return true;
            Print("(that line is too long and was ignored)");
            break;
        case LineSource::Wait::kTimeout:
            if (events_ != nullptr)
                events_->OnTimer();
            // The next tick counts from after OnTimer returns, so a slow handler does not bring
            // ticks one after another.
            nextTick = Clock::now() + std::chrono::milliseconds(timerMs_);
            break;
        case LineSource::Wait::kEnd:
            return false;
        }
    }
}

void ConsoleDialogView::Edit(const Choice& choice) {
    const int control = choice.control;
    const DialogControlKind kind = Kind(control);
    if (!Enabled(control)) {
        Print("  (that choice is disabled)");
        return;
    }
    if (kind == DialogControlKind::Button) {
        // A button is pressed at once, without a prompt; events_ was set by ShowModal, the only
        // caller of Edit in this file.
        events_->OnClick(control);
        return;
    }
    // The entries to choose from: a group's option buttons or a list's entries.
    std::vector<int> options;
    std::vector<std::string> entries;
    if (kind == DialogControlKind::OptionButton) {
        for (size_t i = 0; i < controls_.size(); ++i)
            if (layout_.controls[i].kind == DialogControlKind::OptionButton &&
                layout_.controls[i].group == choice.group) {
                options.push_back(static_cast<int>(i));
                entries.push_back(Shown(controls_[i].text));
            }
    } else if (kind != DialogControlKind::CheckBox) {
        for (const std::string& item : controls_[static_cast<size_t>(control)].items)
            entries.push_back(Printable(item));
    }
    // The entries side by side, as many to a line as fit a narrow terminal.
    std::string row;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string entry = std::to_string(i + 1) + ") " + entries[i];
        // A new row starts when the entry and its two-space gap would pass 76 bytes; the first
        // entry of a row is always taken, even one wider than that. With the 24 hours, "    1)
        // 00:00" is 12 bytes and each next entry adds 10, so seven fit on the first row.
        if (!row.empty() && row.size() + 2 + entry.size() > kEntriesWidth) {
            Print(row);
            row.clear();
        }
        row += (row.empty() ? "    " : "  ") + entry;
    }
    if (!row.empty())
        Print(row);
    if (kind == DialogControlKind::CheckBox)
        Print("  " + choice.label + " [" + (Checked(control) ? "y" : "n") + "] (y/n):");
    else
        Print("  " + choice.label + " [" + ValueOf(choice) + "]:");

    std::string line;
    // At the end of input the value stays; ShowModal's next read meets the end too and closes the
    // window.
    if (!ReadLine(line))
        return; // the form ends at the end of input
    const std::string answer = Trimmed(line);
    if (answer.empty())
        return; // Enter keeps the value
    if (kind == DialogControlKind::CheckBox) {
        // y, yes, n and no are taken in any letter case; anything else leaves the box as it was.
        const std::string word = LowerAscii(answer);
        const bool yes = word == "y" || word == "yes";
        if (!yes && word != "n" && word != "no") {
            Print("  (answer y or n)");
            return;
        }
        // The event follows SetChecked so the handler reads the new state, and an unchanged answer
        // sends none.
        if (yes != Checked(control)) {
            SetChecked(control, yes);
            events_->OnClick(control);
        }
        return;
    }
    // A number picks by position, "3" giving index 2; otherwise the exact shown text of an entry
    // is matched, case-sensitive, the last of equal entries winning. "0" gives -1 and is then
    // tried as text.
    int chosen = Number(answer) - 1;
    if (chosen < 0)
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == answer)
                chosen = static_cast<int>(i);
    if (chosen < 0 || static_cast<size_t>(chosen) >= entries.size()) {
        Print("  (no such entry; the value stays)");
        return;
    }
    if (kind == DialogControlKind::OptionButton) {
        // The chosen button, not the group's first, is reported, after its group was updated; a
        // list changes without any event.
        SetChecked(options[static_cast<size_t>(chosen)], true);
        events_->OnClick(options[static_cast<size_t>(chosen)]);
    } else {
        SetListIndex(control, chosen);
    }
}

void ConsoleDialogView::ShowModal(DialogEvents& events) {
    events_ = &events;
    // closed_ is reset so a view shown before can run again; Close, called from an event handler,
    // ends the loop.
    closed_ = false;
    PrintForm();
    while (!closed_) {
        Print("(" + Shown(caption_) + ": a number to change, \"ok\" or \"cancel\")");
        std::string line;
        if (!ReadLine(line)) {
            // End of input closes the window through its close box; the loop is left whether or
            // not that handler called Close.
            WriteRunLog("console: end of input in a dialog");
            events.OnCloseBox();
            break;
        }
        const std::string word = LowerAscii(Trimmed(line));
        if (word.empty()) {
            PrintForm();
            continue;
        }
        if (word == "ok" || word == "cancel") {
            // The loop goes on until that button's handler calls Close; with no such button in the
            // layout the word does nothing.
            const int button = FirstOfKind(word == "ok" ? DialogControlKind::DefaultButton
                                                        : DialogControlKind::CancelButton);
            if (button >= 0)
                events.OnClick(button);
            continue;
        }
        const std::vector<Choice> choices = Choices();
        const int number = Number(word);
        if (number < 1 || static_cast<size_t>(number) > choices.size()) {
            Print("(not a choice of this form)");
            continue;
        }
        Edit(choices[static_cast<size_t>(number) - 1]);
        if (closed_)
            break;
        // The form is printed as the window would look a moment later, its timer caught up.
        if (timerMs_ > 0)
            events.OnTimer();
        PrintForm();
    }
    events_ = nullptr;
}

} // namespace lmx::console

namespace lmx::console {

std::unique_ptr<DialogView> ConsoleView::MakeDialogView(const DialogLayout& layout, DialogView*) {
    // The parent argument is unused; the dialog reads the console's own input, writes to its
    // output and uses this view for message boxes. The progress line is ended before the form is
    // printed.
    EndProgressLine();
    return std::make_unique<ConsoleDialogView>(layout, input_, out_, *this);
}

} // namespace lmx::console
