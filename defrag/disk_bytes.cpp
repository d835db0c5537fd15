// Reads of metadata through the raw volume, shared by the NTFS and FAT readers.
#include "defrag/disk_bytes.h"

#include "defrag/volume_context.h"

#include <algorithm>

namespace zendrel {

bool ReadVolumeBytes(RawVolume& raw, std::uint64_t offset, std::uint64_t length,
                     std::vector<std::uint8_t>& out) {
    constexpr std::uint64_t kPiece = 1u << 20;
    while (length > 0) {
        const std::uint64_t piece = std::min(length, kPiece);
        const std::size_t at = out.size();
        out.resize(at + piece);
        if (raw.ReadAt(offset, std::span(out).subspan(at)) != piece) {
            return false;
        }
        offset += piece;
        length -= piece;
    }
    return true;
}

} // namespace zendrel
