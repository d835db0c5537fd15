// The update windows of the host build's console: the wait window and the labels print as
// lines, the questions of the update window are the console's Yes/No boxes (default No, so
// nothing is downloaded or kept by the end of a script's input), the bar prints once a tenth
// of the way.
#include "gui/online/update.h"
#include "gui/window/console/console_view.h"
#include "gui/window/main_window_view.h"

#include <iostream>

namespace lmx {
namespace {

class ConsoleUpdateView final : public UpdateView {
public:
    explicit ConsoleUpdateView(MainWindowView& mainView) noexcept : main_(mainView) {}

    void ShowWaitDialog(const std::string&, const std::string& label) override { Print(label); }
    void CloseWaitDialog() override {}

    bool MakeDialog() override {
        open_ = true;
        return true;
    }
    void RunDialog(UpdateDialog& dialog) override {
        while (open_) {
            const MessageBoxAnswer answer =
                main_.ShowMessageBox(label_, caption_, MessageBoxButtons::YesNoDefaultNo);
            if (answer == MessageBoxAnswer::Yes)
                dialog.OnYes();
            else
                dialog.OnNo();
        }
    }
    void CloseDialog() override { open_ = false; }
    void SetDialogCaption(const std::string& caption) override { caption_ = caption; }
    void SetControlText(UpdateControl control, const std::string& text) override {
        if (control != UpdateControl::lblText)
            return;
        label_ = text;
        if (downloading_)
            Print(text);
    }
    void SetControlVisible(UpdateControl control, bool visible) override {
        if (control == UpdateControl::progress) {
            downloading_ = visible;
            printedTenths_ = 0;
        }
    }
    void SetProgress(int32_t maximum, int32_t value) override {
        if (!downloading_ || maximum <= 0)
            return;
        const int32_t tenths = static_cast<int32_t>(int64_t{value} * 10 / maximum);
        if (tenths > printedTenths_) {
            printedTenths_ = tenths;
            Print(std::to_string(tenths * 10) + " %");
        }
    }

    void ProcessPendingEvents() override { main_.ProcessPendingEvents(); }
    void ShowWarningBox(const std::string& text, const std::string& caption) override {
        main_.ShowMessageBox(text, caption, MessageBoxButtons::Ok);
    }
    void ShowOkBox(const std::string& text, const std::string& caption) override {
        main_.ShowMessageBox(text, caption, MessageBoxButtons::Ok);
    }
    void FocusMainWindow() override { main_.Focus(); }

private:
    static void Print(const std::string& text) {
        std::cout << console::Printable(text, "  ") << std::endl;
    }

    MainWindowView& main_;
    std::string caption_;
    std::string label_;
    bool open_ = false;
    bool downloading_ = false;
    int32_t printedTenths_ = 0;
};

} // namespace

std::unique_ptr<UpdateView> MakeUpdateView(MainWindowView& mainView) {
    return std::make_unique<ConsoleUpdateView>(mainView);
}

} // namespace lmx
