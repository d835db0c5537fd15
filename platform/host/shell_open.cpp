// Only the emulation of Windows on a Wine prefix lives in platform/host: here the desktop's
// opener for documents and web addresses.
#include "platform/shell_open.h"

#include "platform/host/host_paths.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <string>
#include <thread>

extern char** environ;

namespace platform {
namespace {

/// A Windows path ("C:\..." or "C:/...") names a file of the prefix; anything else (a web
/// address, a Unix path) goes to the opener as it is.
std::string OpenerArgument(const std::string& address) {
    const bool windowsPath = address.size() >= 3 &&
                             std::isalpha(static_cast<unsigned char>(address[0])) &&
                             address[1] == ':' && (address[2] == '\\' || address[2] == '/');
    if (!windowsPath)
        return address;
    const std::string unixPath = host::ResolveHostPath(address);
    return unixPath.empty() ? address : unixPath;
}

} // namespace

intptr_t ShellOpen(const std::string& address) noexcept {
    try {
        if (address.empty() || address.find('\0') != std::string::npos)
            return 2; // SE_ERR_FNF
        std::string program = "xdg-open";
        std::string argument = OpenerArgument(address);
        // "--" is not understood by xdg-open; an argument that looks like an option is made
        // a path instead, so it is never read as one.
        if (argument[0] == '-')
            argument = "./" + argument;
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            return 2;
        // The opener is not waited for; a thread of its own collects it when it ends.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
        return 42;
    } catch (...) {
        return 8; // SE_ERR_OOM
    }
}

} // namespace platform
