// An update view that shows nothing and records what the update asks of it, in order, as
// short lines ("label: ...", "warning: ...", "progress 4/5"), and answers the update window's
// questions from the test's script (a question without an answer left is a "No").
#pragma once

#include "gui/online/update.h"

#include <deque>
#include <string>
#include <vector>

namespace lmx::testing {

class RecordingUpdateView final : public UpdateView {
public:
    /// The answers to the update window's questions, in order: true is "Yes".
    std::deque<bool> answers;
    std::vector<std::string> record;
    /// The bar as the view shows it.
    int32_t progressMaximum = 0;
    int32_t progressValue = 0;
    bool progressVisible = true;
    bool dialogMade = false;

    void ShowWaitDialog(const std::string& caption, const std::string& label) override {
        record.push_back("wait: " + caption + " | " + label);
    }
    void CloseWaitDialog() override { record.push_back("wait closed"); }
    bool MakeDialog() override {
        dialogMade = true;
        open_ = true;
        return true;
    }
    void RunDialog(UpdateDialog& dialog) override {
        while (open_) {
            const bool yes = !answers.empty() && answers.front();
            if (!answers.empty())
                answers.pop_front();
            record.push_back(yes ? "click Yes" : "click No");
            if (yes)
                dialog.OnYes();
            else
                dialog.OnNo();
        }
    }
    void CloseDialog() override {
        open_ = false;
        record.push_back("dialog closed");
    }
    void SetDialogCaption(const std::string& caption) override {
        record.push_back("caption: " + caption);
    }
    void SetControlText(UpdateControl control, const std::string& text) override {
        if (control == UpdateControl::lblText)
            record.push_back("label: " + text);
    }
    void SetControlVisible(UpdateControl control, bool visible) override {
        if (control == UpdateControl::progress)
            progressVisible = visible;
    }
    void SetProgress(int32_t maximum, int32_t value) override {
        progressMaximum = maximum;
        progressValue = value;
    }
    void ProcessPendingEvents() override {}
    void ShowWarningBox(const std::string& text, const std::string& caption) override {
        record.push_back("warning: " + text + " | " + caption);
    }
    void ShowOkBox(const std::string& text, const std::string& caption) override {
        record.push_back("ok: " + text + " | " + caption);
    }
    void FocusMainWindow() override { record.push_back("focus"); }

    /// The lines that begin with a prefix.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : record)
            if (line.starts_with(prefix))
                lines.push_back(line);
        return lines;
    }

private:
    bool open_ = false;
};

} // namespace lmx::testing
