// Change notification of one folder: a program that waits for a file to be written sleeps until
// something in the folder changes instead of polling it.
//
// No function throws.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

/// Watches one folder (not its subfolders) for files created, written, renamed or deleted.
/// Windows: FindFirstChangeNotificationW. Host build: inotify. Owns its handle, move-only.
class FolderWatch {
public:
    FolderWatch() noexcept;
    ~FolderWatch();
    FolderWatch(FolderWatch&& other) noexcept;
    FolderWatch& operator=(FolderWatch&& other) noexcept;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    /// Starts watching the folder (a watch already running is ended first).
    /// kErrorPathNotFound / kErrorFileNotFound for a missing folder.
    [[nodiscard]] Win32Error Start(const std::string& folder) noexcept;
    /// Waits at most timeoutMs milliseconds for a change and answers whether one came. Without
    /// a running watch it just sleeps the time and answers true, so a caller that checks its
    /// file after every wait polls instead.
    bool Wait(uint32_t timeoutMs) noexcept;
    bool Valid() const noexcept;

    struct State; ///< the implementation's watch
private:
    std::unique_ptr<State> state_;
};

} // namespace platform
