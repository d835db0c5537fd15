// The context of one engine call: the open volume read by the readers, and the stop test shared
// by the analysis, the metadata readers and the move passes.
#include "defrag/volume_context.h"

#include <algorithm>

namespace zendrel {

std::size_t OpenedVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) noexcept {
    // The device takes reads of at most 4 GiB - 1 bytes at a time.
    std::size_t total = 0;
    while (total < buffer.size()) {
        const std::uint32_t piece =
            static_cast<std::uint32_t>(std::min<std::size_t>(buffer.size() - total, 1u << 30));
        std::uint32_t got = 0;
        if (handle.ReadAt(offset + total, buffer.data() + total, piece, got) != platform::kSuccess)
            return 0;
        total += got;
        if (got < piece)
            break;
    }
    return total;
}

bool TestStop(VolumeContext& context) noexcept {
    if (context.protocol != nullptr && TestStopValue(*context.protocol) && context.stopFlag == 0)
        context.stopFlag = 1;
    return context.stopFlag != 0;
}

} // namespace zendrel
