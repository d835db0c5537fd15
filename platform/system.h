// Facts about the running program and the system: where the program lives and which Windows
// version the system reports.
//
// Error contract: the result is kSuccess or the Win32 error code Windows answers;
// out-parameters are left untouched when a call fails. No function throws. Text is UTF-8.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>

namespace platform {

/// Whether the machine the program works on is there. Windows: always. Host build: the Wine
/// prefix named by WINEPREFIX (else ~/.wine) must be one that wineboot made (system.reg,
/// user.reg and drive_c), since the host build never makes a machine of its own; otherwise
/// false, with a message for the user in problem. A program checks it before it touches the
/// machine.
[[nodiscard]] bool MachineIsThere(std::string& problem) noexcept;

/// The full Windows path of the running program's executable (GetModuleFileNameW of the main
/// module). On the host build a Unix path is seen through drive Z: ("Z:\usr\bin\lmx4").
[[nodiscard]] Win32Error GetProgramPath(std::string& path) noexcept;

// Platform ids of OSVERSIONINFO.
inline constexpr uint32_t kPlatformWin32Windows = 1; ///< the Windows 9x family
inline constexpr uint32_t kPlatformWin32Nt = 2;

/// What GetVersionExW reports (OSVERSIONINFOW).
struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platformId = 0;
};

/// GetVersionExW. The programs carry no declaration of compatibility with later Windows
/// versions, so every version after Windows 8 reports 6.2, as Windows reports it to them.
[[nodiscard]] Win32Error GetOsVersion(OsVersion& version) noexcept;

} // namespace platform
