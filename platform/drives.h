// Drives as the hive optimizer sees them: the device a drive letter names, and whether the
// storage under a volume has a seek penalty (a spinning disk) or not (a solid-state drive).
//
// Error contract as in platform/files.h: kSuccess or the Win32 error code Windows answers for
// the same call; out-parameters are left untouched when a call fails. No function throws.
#pragma once

#include "platform/errors.h"

#include <string>

namespace platform {

/// QueryDosDeviceW of a drive such as "C:" (buffer of 260 characters): the first target of
/// the name, such as "\Device\HarddiskVolume1". A drive the machine lacks answers
/// kErrorFileNotFound. On the host build the prefix's folder drives answer
/// "\Device\HarddiskVolume" + their position in letter order (1 for the first), as Wine
/// numbers them, and a disk-image drive answers "\Device\DiskImage" + its letter.
[[nodiscard]] Win32Error QueryDosDeviceTarget(const std::string& deviceName,
                                              std::string& target) noexcept;

/// IOCTL_STORAGE_QUERY_PROPERTY with StorageDeviceSeekPenaltyProperty on the volume device of a
/// drive letter ("\\.\C:", opened without access rights): whether reads far apart cost a seek.
/// A device that cannot tell answers kErrorNotSupported (Wine does for every drive, and so
/// does the host build for folder drives); a disk-image drive of the host build answers true.
[[nodiscard]] Win32Error QuerySeekPenalty(char driveLetter, bool& incursSeekPenalty) noexcept;

} // namespace platform
