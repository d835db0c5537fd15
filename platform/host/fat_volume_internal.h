// What the FAT driver's readers and its moves share: little-endian fields, the attributes of
// folder entries, the end of a chain and the walk that notices a chain that loops.
#pragma once

#include <cstdint>

namespace platform::host::fat {

inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

constexpr uint8_t kAttributeDirectory = 0x10;
constexpr uint8_t kLongNameMask = 0x3F;
constexpr uint8_t kLongNameAttributes = 0x0F;

/// Whether a table entry ends a chain (end marker or bad cluster).
inline bool IsEndOrBad(uint32_t entry, int kind) {
    switch (kind) {
    case 12:
        return entry >= 0xFF7;
    case 16:
        return entry >= 0xFFF7;
    default:
        return entry >= 0x0FFFFFF7;
    }
}

/// Notices a chain that comes back to a cluster it visited before (Brent's method): the walk
/// offers its clusters in chain order and learns of a loop within about twice the chain's
/// distinct clusters, with no memory per cluster. A chain that loops never ends, so it is corrupt.
class LoopGuard {
public:
    /// False when `cluster` was visited before.
    bool Visit(uint32_t cluster) noexcept {
        if (cluster == mark_)
            return false;
        if (++sinceMark_ == span_) {
            mark_ = cluster;
            span_ *= 2;
            sinceMark_ = 0;
        }
        return true;
    }

private:
    uint32_t mark_ = 0; // no cluster of a chain is below 2
    uint64_t span_ = 1;
    uint64_t sinceMark_ = 0;
};

} // namespace platform::host::fat
