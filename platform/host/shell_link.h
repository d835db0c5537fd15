// The shell-link file format (".lnk") read from a file's own bytes, as the shell link object
// answers it through GetPath, GetDescription, GetArguments, GetHotkey, GetIconLocation,
// GetWorkingDirectory and GetShowCmd. A pure function over a byte span: every size and offset
// read from the file is checked against the bytes at hand, so any input answers a code and
// never reads outside the span.
#pragma once

#include "platform/errors.h"
#include "platform/shortcut.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::host {

/// Links larger than this are not read: the largest link the format can describe sensibly
/// (five strings of 65,535 characters, an ID list of 64 KB, a link info of a few KB) is far
/// smaller, and a huge file named ".lnk" must not cost its size in memory.
inline constexpr size_t kLargestShellLink = size_t{2} << 20;

/// Reads a shell link: the header (size 0x4C and the shell link class), the target ID list
/// (stepped over by its size, its items unread), the link info, the five strings (Unicode or
/// ANSI, the ANSI code page being Windows-1252). kSuccess, or kErrorInvalidData when the
/// header, a size or a string reaches past the bytes (info then untouched).
///
/// The target is the link info's local base path with its common path suffix (for a network
/// link the share's name, "\" and the suffix), the Unicode forms where the file has them; a
/// string of the link info that lies outside it leaves the target empty, as the shell link
/// object answers. A link without link info has no file target for the shell link object of
/// Wine, whose answers the host build gives: neither the ID list nor the environment-variables
/// block makes one. Extra data after the strings changes no field and is not read. Show
/// commands other than SW_SHOWMAXIMIZED and SW_SHOWMINNOACTIVE read as SW_SHOWNORMAL.
[[nodiscard]] Win32Error ParseShellLink(std::span<const uint8_t> bytes, ShortcutInfo& info);

} // namespace platform::host
