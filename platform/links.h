// Symbolic links and junctions: a walk that must stay inside a folder asks before it enters or
// moves anything.
//
// Error contract: the result is kSuccess or a Win32 error code; out-parameters are left
// untouched when a call fails. No function throws.
#pragma once

#include "platform/errors.h"

#include <string>

namespace platform {

/// Whether the path itself (not what it points at) is a symbolic link, a junction or another
/// reparse point, for files and folders alike. Windows: FILE_ATTRIBUTE_REPARSE_POINT of
/// GetFileAttributesW. Host build: a symbolic link of the prefix's files (which Wine shows as
/// the file it points at).
[[nodiscard]] Win32Error IsLinkOrJunction(const std::string& path, bool& isLink) noexcept;

} // namespace platform
