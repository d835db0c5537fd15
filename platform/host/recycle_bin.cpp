// Only the emulation of Windows calls on a Wine prefix lives in platform/host: here the Recycle
// Bin as Wine keeps it, the freedesktop Trash of the user, and a system without restore points.
#include "platform/recycle_bin.h"

#include "platform/host/host_paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

namespace platform {
namespace {

constexpr Win32Error kErrorNotSameDevice = 17;

/// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when the variable is unset or not absolute.
std::string TrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return std::string(dataHome) + "/Trash";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr)
        return {};
    return std::string(home) + "/.local/share/Trash";
}

/// Creates a folder and the missing ones above it, private to the user as the Trash wants.
bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

/// The path as the Path= key holds it: every byte but the unreserved ones and "/" as %XX.
std::string EscapeTrashPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' ||
                           byte == '_' || byte == '.' || byte == '~';
        if (plain) {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 15]);
        }
    }
    return escaped;
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

/// The n-th candidate name in the Trash: the name itself, then "stem.n.ext".
std::string Candidate(const std::string& name, int n) {
    if (n == 1)
        return name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

Win32Error MoveToRecycleBin(const std::string& path) noexcept {
    try {
        std::string source = host::ResolveHostPath(path);
        if (source.empty())
            return kErrorPathNotFound;
        while (source.size() > 1 && source.back() == '/')
            source.pop_back();
        struct stat status {};
        if (lstat(source.c_str(), &status) != 0)
            return host::Win32ErrorFromErrno(errno, path);
        const std::string trash = TrashFolder();
        if (trash.empty() || !MakeFolders(trash + "/files") || !MakeFolders(trash + "/info"))
            return kErrorAccessDenied;
        const std::string name = source.substr(source.rfind('/') + 1);
        if (name.empty())
            return kErrorAccessDenied;
        // The info file is made first and exclusively: it reserves the name in the Trash.
        for (int n = 1; n < 10000; ++n) {
            const std::string candidate = Candidate(name, n);
            const std::string info = trash + "/info/" + candidate + ".trashinfo";
            const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return kErrorAccessDenied;
            }
            const std::string text = "[Trash Info]\nPath=" + EscapeTrashPath(source) +
                                     "\nDeletionDate=" + DeletionDate() + "\n";
            const bool written = WriteAll(fd, text) && fsync(fd) == 0;
            close(fd);
            const std::string target = trash + "/files/" + candidate;
            if (written && access(target.c_str(), F_OK) != 0 && errno == ENOENT &&
                rename(source.c_str(), target.c_str()) == 0)
                return kSuccess;
            const int error = errno;
            unlink(info.c_str());
            if (!written)
                return kErrorAccessDenied;
            if (access(target.c_str(), F_OK) == 0)
                continue; // a leftover without its info file: take the next name
            // A bin on another file system cannot take the object by a rename; it stays.
            return error == EXDEV ? kErrorNotSameDevice : host::Win32ErrorFromErrno(error, path);
        }
        return kErrorAccessDenied;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error CreateSystemRestorePoint(const std::string& /*description*/) noexcept {
    return kErrorServiceDisabled;
}

} // namespace platform
