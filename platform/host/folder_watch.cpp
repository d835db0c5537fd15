// Only the emulation of Windows on a Wine prefix lives in platform/host: here folder change
// notification, through inotify.
#include "platform/folder_watch.h"

#include "platform/host/host_paths.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

// Owns the inotify descriptor and closes it when destroyed, so resetting or replacing state_
// releases the watch.
struct FolderWatch::State {
    int fd = -1;
    ~State() {
        if (fd >= 0)
            close(fd);
    }
};

FolderWatch::FolderWatch() noexcept = default;
FolderWatch::~FolderWatch() = default;
FolderWatch::FolderWatch(FolderWatch&& other) noexcept = default;
FolderWatch& FolderWatch::operator=(FolderWatch&& other) noexcept = default;

bool FolderWatch::Valid() const noexcept {
    return state_ != nullptr && state_->fd >= 0;
}

Win32Error FolderWatch::Start(const std::string& folder) noexcept {
    try {
        // Any earlier watch is dropped first, so a failed Start leaves the object invalid rather
        // than still watching the old folder.
        state_.reset();
        const std::string unixPath = host::ResolveHostPath(folder);
        struct stat st {};
        if (unixPath.empty() || stat(unixPath.c_str(), &st) != 0)
            return host::Win32ErrorFromErrno(ENOENT, folder);
        if (!S_ISDIR(st.st_mode))
            return 267; // ERROR_DIRECTORY
        // Held in a unique_ptr until fully set up, so each early return closes the descriptor
        // through ~State.
        auto state = std::make_unique<State>();
        // Non-blocking, so the drain loop in Wait ends when no events remain instead of blocking.
        state->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (state->fd < 0)
            return host::Win32ErrorFromErrno(errno, folder);
        if (inotify_add_watch(state->fd, unixPath.c_str(),
                              IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0)
            return host::Win32ErrorFromErrno(errno, folder);
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

bool FolderWatch::Wait(uint32_t timeoutMs) noexcept {
    // Without a watch, Wait sleeps the whole timeout and reports a change, so callers just rescan
    // on every period.
    if (!Valid()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return true;
    }
    pollfd entry{state_->fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(timeoutMs));
    // Zero is a timeout and a negative value is a poll error; both report no change.
    if (ready <= 0)
        return false;
    // Drain every event that came: one wake-up stands for all of them.
    alignas(inotify_event) char buffer[4096];
    while (read(state_->fd, buffer, sizeof buffer) > 0) {
    }
    return true;
}

} // namespace platform
