// Only the emulation of Windows on a Wine prefix lives in platform/host: here links of the
// prefix's files.
#include "platform/links.h"

#include "platform/host/host_paths.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>

namespace platform {

Win32Error IsLinkOrJunction(const std::string& path, bool& isLink) noexcept {
    try {
        std::string unixPath = host::ResolveHostPath(path);
        while (unixPath.size() > 1 && unixPath.back() == '/')
            unixPath.pop_back();
        struct stat st {};
        if (unixPath.empty() || lstat(unixPath.c_str(), &st) != 0)
            return host::Win32ErrorFromErrno(unixPath.empty() ? ENOENT : errno, path);
        isLink = S_ISLNK(st.st_mode);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
