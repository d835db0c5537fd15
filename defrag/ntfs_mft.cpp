// Reads of NTFS metadata through the raw volume.
#include "defrag/ntfs_mft.h"

#include "defrag/run_list.h"

#include <algorithm>

namespace zendrel {
// Each extent holds its first cluster (lcn) and the VCN just past its end (nextVcn), so each run
// starts where the previous one ended. With firstVcn 0, extents (lcn 100, nextVcn 8) and then a
// hole ending at 12 give the runs {0, 8, 100} and {8, 4, hole}. A null list gives no runs.
std::vector<ClusterRun> RunsOfExtents(const Extent* extents, std::uint64_t firstVcn) {
    std::vector<ClusterRun> runs;
    std::uint64_t vcn = firstVcn;
    for (const Extent* e = extents; e != nullptr; e = e->next.get()) {
        runs.push_back({vcn, e->nextVcn - vcn, e->lcn});
        vcn = e->nextVcn;
    }
    return runs;
}

bool RunsAreSound(const std::vector<ClusterRun>& runs, std::uint64_t totalClusters) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> real;
    for (const ClusterRun& run : runs) {
        if (run.lcn == kVirtualLcn) {
            continue;
        }
        const auto lcn = static_cast<std::uint64_t>(run.lcn);
        // The check uses subtraction so that lcn + length cannot overflow. With 1,000 clusters, a
        // run at 990 may be at most 10 long. Once the ranges are sorted by start below, any
        // overlap shows up between two neighbours.
        if (lcn > totalClusters || run.length > totalClusters - lcn) {
            return false;
        }
        real.emplace_back(lcn, lcn + run.length);
    }
    std::sort(real.begin(), real.end());
    for (std::size_t k = 1; k < real.size(); ++k) {
        if (real[k].first < real[k - 1].second) {
            return false;
        }
    }
    return true;
}

const ClusterRun* StreamReader::RunAt(std::uint64_t vcn) const noexcept {
    // Runs are in VCN order: find the last run starting at or before `vcn`.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), vcn,
                               [](std::uint64_t v, const ClusterRun& run) { return v < run.vcn; });
    if (it == runs_.begin()) {
        return nullptr;
    }
    --it;
    // The run found here starts at or before `vcn`, so the subtraction cannot wrap. With runs at
    // VCN 0 (8 long) and VCN 8 (4 long), VCN 9 lands in the second run and VCN 12 lands in none.
    if (vcn - it->vcn >= it->length || it->lcn == kVirtualLcn) {
        return nullptr;
    }
    return &*it;
}

std::uint64_t StreamReader::BytesLeftInRun(std::uint64_t position) const noexcept {
    const std::uint64_t bpc = geometry_.bytesPerCluster;
    const ClusterRun* run = RunAt(position / bpc);
    if (run == nullptr) {
        return 0;
    }
    std::uint64_t end = 0;
    // With 4,096-byte clusters, a run at VCN 8 of 4 clusters ends at byte 49,152, which leaves
    // 9,152 bytes from position 40,000. When the product overflows, the distance to the largest
    // 64-bit value is returned.
    if (!MulChecked(run->vcn + run->length, bpc, end)) {
        return ~std::uint64_t{0} - position;
    }
    return end - position;
}

bool StreamReader::Read(std::uint64_t position, std::span<std::uint8_t> buffer) const noexcept {
    const std::uint64_t bpc = geometry_.bytesPerCluster;
    while (!buffer.empty()) {
        const ClusterRun* run = RunAt(position / bpc);
        if (run == nullptr) {
            return false;
        }
        const std::uint64_t inRun = position - run->vcn * bpc;
        std::uint64_t runStart = 0;
        std::uint64_t volumeOffset = 0;
        if (!MulChecked(static_cast<std::uint64_t>(run->lcn), bpc, runStart) ||
            !AddChecked(runStart, inRun, volumeOffset)) {
            return false;
        }
        // BytesLeftInRun finds the same run, which holds the position, so each piece is at least
        // one byte and the loop always advances. A failed read may leave the earlier pieces
        // already filled.
        const std::uint64_t piece =
            std::min<std::uint64_t>(buffer.size(), BytesLeftInRun(position));
        if (raw_.ReadAt(volumeOffset, buffer.first(piece)) != piece) {
            return false;
        }
        buffer = buffer.subspan(piece);
        position += piece;
    }
    return true;
}

bool ReadNonResident(RawVolume& raw, const NtfsGeometry& geometry, ByteSpan runList,
                     std::uint64_t size, std::vector<std::uint8_t>& out) {
    if (size >= kMaxAttributeListSize) {
        return false;
    }
    const std::uint64_t sector = geometry.bytesPerSector;
    // The size is rounded up to whole sectors, so 1,000 bytes with 512-byte sectors gives 1,024.
    // The buffer starts zeroed and each real run lands at vcn * bytesPerCluster, so holes read as
    // zeros.
    const std::uint64_t rounded = (size + sector - 1) / sector * sector;
    std::unique_ptr<Extent> extents;
    ExtentAppender appender(extents);
    DecodeRunList(runList, 0, appender);
    std::vector<std::uint8_t> bytes(rounded, 0);
    const std::uint64_t bpc = geometry.bytesPerCluster;
    for (const ClusterRun& run : RunsOfExtents(extents.get())) {
        std::uint64_t at = 0;
        std::uint64_t from = 0;
        if (run.lcn == kVirtualLcn || !MulChecked(run.vcn, bpc, at) || at >= rounded) {
            continue;
        }
        std::uint64_t length = 0;
        if (!MulChecked(run.length, bpc, length) ||
            !MulChecked(static_cast<std::uint64_t>(run.lcn), bpc, from)) {
            return false;
        }
        // A one-cluster run of 4,096 bytes read into a 1,024-byte buffer copies only 1,024 bytes.
        length = std::min(length, rounded - at);
        if (raw.ReadAt(from, std::span(bytes).subspan(at, length)) != length) {
            return false;
        }
    }
    out = std::move(bytes);
    return true;
}

} // namespace zendrel
