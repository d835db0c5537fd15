// Small helpers over Unix file descriptors for the host implementations that read files
// themselves (INI files, PE version resources, shell links).
#pragma once

#include "platform/errors.h"
#include "platform/host/host_paths.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace platform::host {

/// A file descriptor, closed by the destructor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    /// Closes the descriptor held and takes fd.
    void Reset(int fd) noexcept {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

/// Reads up to size bytes at offset into bytes (fewer at the end of the file); false on a read
/// error.
inline bool ReadAt(int fd, uint64_t offset, size_t size, std::vector<uint8_t>& bytes) {
    bytes.resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n =
            pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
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

/// Opens the file of the prefix at a Windows path for reading, as a reader of a whole file
/// needs it: the errors opening it answers on Windows, and kErrorAccessDenied for a folder or
/// a device. size: the file's size.
inline Win32Error OpenRegularFile(const std::string& windowsPath, Descriptor& file,
                                  uint64_t& size) {
    const std::string unixPath = ResolveHostPath(windowsPath);
    if (unixPath.empty())
        return kErrorPathNotFound;
    file.Reset(open(unixPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid())
        return Win32ErrorFromErrno(errno, windowsPath);
    struct stat st {};
    if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return kErrorAccessDenied;
    size = static_cast<uint64_t>(st.st_size);
    return kSuccess;
}

} // namespace platform::host
