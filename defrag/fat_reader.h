// The FAT reader: items and extents of FAT12, FAT16 and FAT32 volumes from their allocation
// table and directories.
#pragma once

#include "defrag/volume_context.h"

namespace zendrel {

/// Reads the volume's boot sector, FAT and directories through `context.raw` and fills
/// `context.tree`; sets `fsKind` to 12, 16 or 32 and replaces the geometry with the boot
/// sector's. False when the volume is not FAT or its metadata cannot be read.
bool AnalyzeFatVolume(VolumeContext& context) noexcept;

} // namespace zendrel
