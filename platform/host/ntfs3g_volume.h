// The NTFS images of the host build, served by libntfs-3g: the real NTFS library of Linux
// answers the bitmap, the volume data, the folders and the run lists, so that zendrel's own
// MFT reader is checked against an independent implementation.
#pragma once

#include "platform/host/volume_image.h"

namespace platform::host {

/// Mounts an NTFS image read-only; none when the image holds no NTFS volume libntfs-3g accepts.
std::unique_ptr<ImageFileSystem> MountNtfsImage(const std::string& imagePath) noexcept;

} // namespace platform::host
