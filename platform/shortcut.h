// Reading a shell link (".lnk"): the fields a shortcut stores, as the shell link object answers
// them, without resolving the link (the stored target is answered unchanged).
//
// The Windows build asks the shell link object (IShellLinkW through IPersistFile::Load); the
// host build reads the shell-link file format itself. Both answer the same fields for the same
// file. A ".lnk" file is outside input: a damaged or hostile file fails, never crashes.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>

namespace platform {

/// The fields of a shortcut. Texts are UTF-8, each cut at 259 characters as the shell's
/// 260-character buffers cut them.
struct ShortcutInfo {
    /// The target path (GetPath with SLGP_UNCPRIORITY); empty for targets that are not files.
    std::string target;
    std::string description;
    std::string arguments;
    /// Virtual key in the low byte, modifier flags in the high byte (GetHotkey).
    uint16_t hotKey = 0;
    std::string iconPath;
    int32_t iconIndex = 0;
    std::string workingFolder;
    /// SW_SHOWNORMAL, SW_SHOWMAXIMIZED or SW_SHOWMINNOACTIVE (GetShowCmd).
    int32_t showCommand = 1;
};

/// Reads the shortcut file at path. kSuccess; the Win32 code of a file that cannot be opened
/// (kErrorFileNotFound, kErrorAccessDenied, ...); kErrorInvalidData for a file that is not a
/// readable link. info is left untouched on failure.
[[nodiscard]] Win32Error ReadShortcut(const std::string& path, ShortcutInfo& info) noexcept;

} // namespace platform
