// Only Win32 calls and their translation live in platform/win32: here folder change
// notification.
#include "platform/folder_watch.h"

#include "platform/text.h"

#include <windows.h>

#include <new>

namespace platform {

// Destroying the state closes the notification handle, so resetting or replacing state_ ends the
// watch.
struct FolderWatch::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~State() {
        if (handle != INVALID_HANDLE_VALUE)
            FindCloseChangeNotification(handle);
    }
};

FolderWatch::FolderWatch() noexcept = default;
FolderWatch::~FolderWatch() = default;
FolderWatch::FolderWatch(FolderWatch&& other) noexcept = default;
FolderWatch& FolderWatch::operator=(FolderWatch&& other) noexcept = default;

bool FolderWatch::Valid() const noexcept {
    return state_ != nullptr && state_->handle != INVALID_HANDLE_VALUE;
}

Win32Error FolderWatch::Start(const std::string& folder) noexcept {
    try {
        // The earlier watch ends first, so a failed Start leaves no watch and Valid is false.
        state_.reset();
        const std::u16string wide = Utf8ToUtf16(folder);
        auto state = std::make_unique<State>();
        // Watches only this folder, not its subfolders, for name changes, writes and size changes.
        state->handle = FindFirstChangeNotificationW(
            reinterpret_cast<const wchar_t*>(wide.c_str()), FALSE,
            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
        if (state->handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return error == 0 ? 31 : static_cast<Win32Error>(error);
        }
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

bool FolderWatch::Wait(uint32_t timeoutMs) noexcept {
    if (!Valid()) {
        // Without a watch it sleeps for the timeout and answers true, so every period counts as a
        // possible change.
        Sleep(timeoutMs);
        return true;
    }
    // A timeout or a failed wait answers false and does not re-arm.
    if (WaitForSingleObject(state_->handle, timeoutMs) != WAIT_OBJECT_0)
        return false;
    // Re-arms the notification for the next change.
    FindNextChangeNotification(state_->handle);
    return true;
}

} // namespace platform
