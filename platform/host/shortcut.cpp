// Only the emulation of the shell link object lives in platform/host: the link file of the
// prefix is read whole (it is small) and handed to the shell-link reader.
#include "platform/shortcut.h"

#include "platform/host/host_paths.h"
#include "platform/host/shell_link.h"
#include "platform/host/unix_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

Win32Error Read(const std::string& path, ShortcutInfo& info) {
    host::Descriptor file;
    uint64_t size = 0;
    if (const Win32Error error = host::OpenRegularFile(path, file, size); error != kSuccess)
        return error;
    // Only what a link can hold is read: a huge file fails as damaged, not by its size.
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(size, host::kLargestShellLink));
    std::vector<uint8_t> bytes;
    if (!host::ReadAt(file.Get(), 0, limit, bytes))
        return kErrorAccessDenied;
    return host::ParseShellLink(bytes, info);
}

} // namespace

Win32Error ReadShortcut(const std::string& path, ShortcutInfo& info) noexcept {
    try {
        return Read(path, info);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

} // namespace platform
