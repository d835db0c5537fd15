// Only the emulation of Windows on a Wine prefix lives in platform/host: here the choice of the
// prefix and the test whether a folder is one.
#include "platform/host/wine_prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform::host {

std::string PrefixDirNamedBy(const char* winePrefix, const char* home) {
    std::string dir;
    if (winePrefix && *winePrefix)
        dir = winePrefix;
    else if (home && *home)
        dir = std::string(home) + "/.wine";
    else
        dir = "/.wine";
    // Strips trailing slashes but keeps a lone "/": "/home/u/pfx//" becomes "/home/u/pfx", and "/"
    // stays "/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string WinePrefixDir() {
    return PrefixDirNamedBy(std::getenv("WINEPREFIX"), std::getenv("HOME"));
}

std::string ResolvedFolder(const std::string& dir, const std::string& base) {
    namespace fs = std::filesystem;
    std::string full = dir;
    if (full.empty() || full[0] != '/') {
        std::string from = base;
        if (from.empty()) {
            char cwd[PATH_MAX];
            // When getcwd fails, the root folder stands in as the base.
            from = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        }
        full = from + "/" + full;
    }
    // realpath succeeds only when the full path exists; with a null buffer it allocates the
    // answer, which is freed once copied.
    if (char* real = realpath(full.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        return resolved;
    }
    // For a path that does not exist, only its text is normalized, so "/a/b/../c/" becomes "/a/c"
    // even if b is a link.
    std::string normal = fs::path(full).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

namespace {

bool IsKind(const std::string& path, mode_t kind) {
    // stat follows symbolic links, so a link to a regular file or folder counts as that kind.
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

} // namespace

bool IsWinePrefix(const std::string& dir) {
    return IsKind(dir + "/system.reg", S_IFREG) && IsKind(dir + "/user.reg", S_IFREG) &&
           IsKind(dir + "/drive_c", S_IFDIR);
}

std::string MachineProblem() {
    const std::string dir = WinePrefixDir();
    if (IsWinePrefix(dir))
        return {};
    const char* set = std::getenv("WINEPREFIX");
    std::string message = set && *set ? "WINEPREFIX names " + dir
                                      : "WINEPREFIX is not set and Wine's default prefix is " + dir;
    // A missing prefix folder gets its own message, since listing every missing part would say
    // less.
    if (!IsKind(dir, S_IFDIR)) {
        message += ", a folder that does not exist";
    } else {
        std::string missing;
        // drive_c must be a folder and the two registry files regular files; a prefix holding only
        // drive_c yields "(it has no system.reg, user.reg)".
        for (const char* part : {"system.reg", "user.reg", "drive_c"}) {
            if (!IsKind(dir + "/" + part, std::string(part) == "drive_c" ? S_IFDIR : S_IFREG))
                missing += std::string(missing.empty() ? "" : ", ") + part;
        }
        message += ", which is not a Wine prefix (it has no " + missing + ")";
    }
    return message + ". Make a prefix there with wineboot, or set WINEPREFIX to one; nothing was "
                     "changed.";
}

} // namespace platform::host
