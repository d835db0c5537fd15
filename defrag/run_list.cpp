// NTFS run-list decoding.
#include "defrag/run_list.h"

namespace zendrel {
namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

/// The little-endian number of `count` bytes at `p`, sign-extended from its last byte when
/// `isSigned`.
std::uint64_t ReadVarying(const std::uint8_t* p, unsigned count, bool isSigned) noexcept {
    std::uint64_t value = 0;
    for (unsigned k = 0; k < count; ++k) {
        value |= static_cast<std::uint64_t>(p[k]) << (8 * k);
    }
    if (isSigned && count < 8 && (p[count - 1] & 0x80) != 0) {
        value |= ~std::uint64_t{0} << (8 * count);
    }
    return value;
}

} // namespace

DecodedRuns DecodeRunList(ByteSpan runs, std::uint64_t firstVcn, ExtentAppender& out) noexcept {
    DecodedRuns result;
    result.nextVcn = firstVcn;
    std::uint64_t cluster = 0;
    std::size_t at = 0;
    while (at < runs.size()) {
        const std::uint8_t header = runs[at];
        if (header == 0) {
            result.complete = true;
            return result;
        }
        const unsigned lengthBytes = header & 0x0F;
        const unsigned offsetBytes = header >> 4;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8 ||
            !Fits(runs.size(), at + 1, lengthBytes + offsetBytes)) {
            return result;
        }
        const std::uint64_t length = ReadVarying(&runs[at + 1], lengthBytes, false);
        const std::uint64_t offset =
            offsetBytes == 0 ? 0 : ReadVarying(&runs[at + 1 + lengthBytes], offsetBytes, true);
        at += 1 + lengthBytes + offsetBytes;
        // Clusters wrap like the file system's own 64-bit arithmetic; a cluster outside
        // 0 .. 2^63 cannot be on any volume and ends the list.
        const bool isVirtual = offsetBytes == 0;
        const std::uint64_t nextCluster = cluster + offset;
        if (length == 0 || length >= kLimit || result.nextVcn + length >= kLimit ||
            (!isVirtual && nextCluster >= kLimit)) {
            return result;
        }
        cluster = nextCluster;
        result.nextVcn += length;
        if (!out.Append(isVirtual ? kVirtualLcn : static_cast<std::int64_t>(cluster),
                        result.nextVcn)) {
            return result;
        }
        if (!isVirtual) {
            result.clusters += length;
        }
    }
    return result;
}

} // namespace zendrel
