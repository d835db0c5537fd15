// Dialog views that show nothing and keep what a real dialog keeps: captions, enabled states,
// ticks and selections, list entries and a selected index. A test gives a script per window
// name that runs while the window is shown modally: it reads the controls and clicks them as a
// user would (a click on an option button selects it and clears its group, a click on a check
// box toggles it, then the logic hears of the click). Message boxes answer from a queue and are
// recorded.
#pragma once

#include "gui/options/options_view.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lmx::testing {

class RecordingDialogViews;

class RecordingDialog final : public DialogView {
public:
    struct Control {
        std::string text;
        bool enabled = true;
        bool checked = false;
        std::vector<std::string> items;
        int index = -1;
    };

    RecordingDialog(RecordingDialogViews& views, const DialogLayout& layout)
        : views_(views), layout_(layout), controls_(layout.controls.size()) {}

    void SetCaption(const std::string& caption) override { caption_ = caption; }
    void SetText(int control, const std::string& text) override {
        if (Valid(control))
            controls_[control].text = text;
    }
    std::string Text(int control) const override { return Valid(control) ? At(control).text : ""; }
    void SetEnabled(int control, bool enabled) override {
        if (Valid(control))
            controls_[control].enabled = enabled;
    }
    bool Enabled(int control) const override { return Valid(control) && At(control).enabled; }
    void SetChecked(int control, bool checked) override {
        if (!Valid(control))
            return;
        const DialogControl& c = layout_.controls[control];
        if (checked && c.kind == DialogControlKind::OptionButton)
            for (size_t i = 0; i < controls_.size(); ++i)
                if (layout_.controls[i].group == c.group)
                    controls_[i].checked = false;
        controls_[control].checked = checked;
    }
    bool Checked(int control) const override { return Valid(control) && At(control).checked; }
    void SetListItems(int control, const std::vector<std::string>& items) override {
        if (Valid(control)) {
            controls_[control].items = items;
            controls_[control].index = -1;
        }
    }
    void SetListIndex(int control, int index) override {
        if (Valid(control) && index >= -1 && index < static_cast<int>(At(control).items.size()))
            controls_[control].index = index;
    }
    int ListIndex(int control) const override { return Valid(control) ? At(control).index : -1; }
    void SetTimer(uint32_t intervalMs) override { timerMs_ = intervalMs; }
    void ShowModal(DialogEvents& events) override;
    void Close() override { closed_ = true; }
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                    MessageBoxButtons buttons) override;

    // --- What the test's script does ---
    /// A user's click: option buttons select, check boxes toggle, then the logic hears it.
    void Click(int control) {
        const DialogControl& c = layout_.controls[control];
        if (c.kind == DialogControlKind::OptionButton)
            SetChecked(control, true);
        else if (c.kind == DialogControlKind::CheckBox)
            controls_[control].checked = !controls_[control].checked;
        events_->OnClick(control);
    }
    void Tick() { events_->OnTimer(); }
    const Control& At(int control) const { return controls_[control]; }
    const std::string& Caption() const { return caption_; }
    uint32_t TimerMs() const { return timerMs_; }
    bool Closed() const { return closed_; }

private:
    bool Valid(int control) const {
        return control >= 0 && control < static_cast<int>(controls_.size());
    }

    RecordingDialogViews& views_;
    const DialogLayout& layout_;
    std::vector<Control> controls_;
    std::string caption_;
    uint32_t timerMs_ = 0;
    bool closed_ = false;
    DialogEvents* events_ = nullptr;
};

class RecordingDialogViews final : public DialogViewMaker {
public:
    struct Box {
        std::string text;
        std::string caption;
        MessageBoxButtons buttons;
    };
    using Script = std::function<void(RecordingDialog&)>;

    std::unique_ptr<DialogView> MakeDialogView(const DialogLayout& layout,
                                               DialogView* owner) override {
        made.push_back(std::string(layout.name) + (owner ? " owned by a dialog" : ""));
        return std::make_unique<RecordingDialog>(*this, layout);
    }

    /// The script each window runs while shown, by the window's name.
    std::map<std::string, Script> scripts;
    /// The answers of the next boxes (a box without one answers its default).
    std::deque<MessageBoxAnswer> answers;
    std::vector<Box> boxes;
    std::vector<std::string> made;
    /// Windows whose script ended without closing them.
    std::vector<std::string> leftOpen;
};

inline void RecordingDialog::ShowModal(DialogEvents& events) {
    events_ = &events;
    const auto script = views_.scripts.find(std::string(layout_.name));
    if (script != views_.scripts.end())
        script->second(*this);
    if (!closed_)
        views_.leftOpen.push_back(std::string(layout_.name));
}

inline MessageBoxAnswer RecordingDialog::ShowMessageBox(const std::string& text,
                                                        const std::string& caption,
                                                        MessageBoxButtons buttons) {
    views_.boxes.push_back({text, caption, buttons});
    if (views_.answers.empty())
        return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::Yes
               : buttons == MessageBoxButtons::Ok  ? MessageBoxAnswer::Ok
                                                   : MessageBoxAnswer::No;
    const MessageBoxAnswer answer = views_.answers.front();
    views_.answers.pop_front();
    return answer;
}

} // namespace lmx::testing
