// The NTFS reader. Until it reads the MFT it declines every volume, so the analysis falls
// through to the next reader.
#include "defrag/ntfs_reader.h"

namespace zendrel {

bool AnalyzeNtfsVolume(VolumeContext&) noexcept {
    return false;
}

} // namespace zendrel
