// The Win32 view of the options window and the scan-range window: a modal dialog window built
// from its control table, with a fixed dialog border, no minimize or maximize box, owned by the
// main window or by another dialog (so it has no task-bar button), centred on its owner, white,
// in the table's font. The OK button is pressed by Enter, the cancel button by Escape.
//
// The window class is "Lumavex." + the window's name ("Lumavex.OptionsDialog"), and each
// control's window id is kFirstControlId + its position in the table, so tools that drive the
// window from outside find the window and its controls.
#pragma once

#include "gui/options/options_view.h"
#include "gui/window/win32/handles.h"

#include <vector>

namespace lmx::win32 {

/// The window id of the control at position 0 of a dialog's table.
inline constexpr int kFirstControlId = 100;

class Win32DialogView final : public DialogView {
public:
    /// Makes the hidden window; Valid() tells whether it could be made.
    Win32DialogView(HINSTANCE instance, const DialogLayout& layout, HWND owner) noexcept;
    ~Win32DialogView() override;
    Win32DialogView(const Win32DialogView&) = delete;
    Win32DialogView& operator=(const Win32DialogView&) = delete;

    bool Valid() const noexcept { return window_.Valid(); }
    HWND Handle() const noexcept { return window_.Get(); }

    void SetCaption(const std::string& caption) override;
    void SetText(int control, const std::string& text) override;
    std::string Text(int control) const override;
    void SetEnabled(int control, bool enabled) override;
    bool Enabled(int control) const override;
    void SetChecked(int control, bool checked) override;
    bool Checked(int control) const override;
    void SetListItems(int control, const std::vector<std::string>& items) override;
    void SetListIndex(int control, int index) override;
    int ListIndex(int control) const override;
    void SetTimer(uint32_t intervalMs) override;
    void ShowModal(DialogEvents& events) override;
    void Close() override;
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                    MessageBoxButtons buttons) override;

    /// The window procedure of every dialog window.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    HWND Control(int control) const noexcept;
    bool IsKind(int control, DialogControlKind kind) const noexcept;
    bool IsList(int control) const noexcept;
    void OnCommand(int id, int code) noexcept;
    /// The position of the first control of this kind; -1 when there is none.
    int FirstOfKind(DialogControlKind kind) const noexcept;

    const DialogLayout& layout_;
    HWND owner_;
    Window window_;
    std::vector<HWND> controls_;
    Font font_;
    Font boldFont_;
    Brush white_;
    uint32_t timerMs_ = 0;
    DialogEvents* events_ = nullptr;
    bool closed_ = false;
};

} // namespace lmx::win32
