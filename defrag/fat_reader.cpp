// The FAT reader. Until it reads the FAT it declines every volume, so the analysis falls
// through to the directory walk.
#include "defrag/fat_reader.h"

namespace zendrel {

bool AnalyzeFatVolume(VolumeContext&) noexcept {
    return false;
}

} // namespace zendrel
