// The volume of a run: opening it with its geometry and reserved MFT ranges, and the search
// for free runs of clusters in its allocation bitmap.
#pragma once

#include "defrag/volume_context.h"

#include <string_view>

namespace zendrel {

/// Opens the volume that holds `target` (a drive such as C: or a file path) and fills the
/// volume fields of the context: paths, device name, handle, cluster count and size, the three
/// reserved ranges (NTFS) and the scope mask. False, silently and with the volume closed, when
/// the volume cannot be opened or read, or holds the saved image of a hibernated system.
bool OpenVolume(VolumeContext& context, std::u16string_view target) noexcept;

/// Closes the volume opened by OpenVolume.
void CloseVolume(VolumeContext& context) noexcept;

/// Whether a readable "hiberfil.sys" in the root (rootPath ends with a backslash) starts
/// with non-zero bytes: the volume then holds a hibernated system and must not be changed.
bool HoldsHibernationImage(std::u16string_view rootPath) noexcept;

/// Whether a cluster lies in one of the three reserved ranges.
bool IsReserved(const VolumeContext& context, std::uint64_t lcn) noexcept;

/// One free run of clusters, start inclusive and end exclusive.
struct Gap {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

/// Looks for a free run in [from, to) (to 0: the end of the volume) of at least `minimum`
/// clusters; reserved clusters count as in use. First fit answers the first such run, last
/// fit the last one. Without a fitting run the largest run seen is answered (the first of
/// equal ones), unless `noFallback`. A remembered run at cluster 0 counts as none. False when
/// nothing is found and on any device error.
bool FindGap(VolumeContext& context, std::uint64_t from, std::uint64_t to, std::uint64_t minimum,
             bool noFallback, bool lastFit, Gap& gap) noexcept;

} // namespace zendrel
