// The NTFS reader: items and extents straight from the master file table of the volume.
#pragma once

#include "defrag/volume_context.h"

namespace zendrel {

/// Reads the volume's MFT through `context.raw` and fills `context.tree`; sets `fsKind` to 1
/// and replaces the geometry with the boot sector's. False, with the tree empty, when the
/// volume is not NTFS or its metadata cannot be read.
bool AnalyzeNtfsVolume(VolumeContext& context) noexcept;

} // namespace zendrel
