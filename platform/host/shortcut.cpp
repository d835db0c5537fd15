// Only the emulation of the shell link object lives in platform/host: the link file of the
// prefix is read whole (it is small) and handed to the shell-link reader.
#include "platform/shortcut.h"

#include "platform/host/host_paths.h"
#include "platform/host/shell_link.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

/// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

/// Reads the first `limit` bytes of the file, fewer when it is shorter.
bool ReadHead(int fd, size_t limit, std::vector<uint8_t>& bytes) {
    bytes.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return true;
}

Win32Error Read(const std::string& path, ShortcutInfo& info) {
    const std::string unixPath = host::ResolveHostPath(path);
    if (unixPath.empty())
        return kErrorPathNotFound;
    const Descriptor file(open(unixPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return host::Win32ErrorFromErrno(errno, path);
    struct stat st {};
    if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return kErrorAccessDenied; // a folder or a device, as opening it for reading answers
    // Only what a link can hold is read: a huge file fails as damaged, not by its size.
    const size_t limit = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(st.st_size), host::kLargestShellLink));
    std::vector<uint8_t> bytes;
    if (!ReadHead(file.Get(), limit, bytes))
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
