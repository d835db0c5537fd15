// The two ways back that the system itself keeps for a repair: the Recycle Bin, from which the
// user can put a deleted file back, and the system restore point.
//
// Error contract: the result is kSuccess or a Win32 error code; no function throws. Paths are
// Windows paths in UTF-8.
#pragma once

#include "platform/errors.h"

#include <string>

namespace platform {

/// What a system without system restore (or with it switched off) answers.
inline constexpr Win32Error kErrorServiceDisabled = 1058;

/// Moves a file or folder into the Recycle Bin, from which it can be put back. kSuccess only
/// when the object went there: an object that the bin cannot take is left where it is (it is
/// never deleted for good without the user's consent), and so is a missing one
/// (kErrorFileNotFound / kErrorPathNotFound).
///
/// Windows: the shell's delete with undo (SHFileOperationW, FOF_ALLOWUNDO), its result and its
/// aborted flag checked. Host build: the freedesktop Trash of the user, as Wine keeps it
/// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash): the object moves to "files/" and
/// "info/<name>.trashinfo" names its original path and the time of deletion.
[[nodiscard]] Win32Error MoveToRecycleBin(const std::string& path) noexcept;

/// Creates a system restore point of the kind "settings are about to change"
/// (MODIFY_SETTINGS, BEGIN_SYSTEM_CHANGE) with this description. The result is the system's
/// status: kSuccess when the point was made. The host build answers as a machine without
/// system restore (kErrorServiceDisabled).
[[nodiscard]] Win32Error CreateSystemRestorePoint(const std::string& description) noexcept;

} // namespace platform
