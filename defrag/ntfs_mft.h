// Reads of NTFS metadata through the raw volume: records of the MFT by number (through the
// MFT's own data runs), and the bytes of a non-resident attribute.
#pragma once

#include "defrag/disk_bytes.h"
#include "defrag/item_tree.h"
#include "defrag/ntfs_record.h"
#include "defrag/volume_context.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zendrel {

/// One run of clusters in VCN order; `lcn` is kVirtualLcn for a hole.
struct ClusterRun {
    std::uint64_t vcn = 0;
    std::uint64_t length = 0;
    std::int64_t lcn = kVirtualLcn;
};

/// The runs of an extent list (extents decoded from a run list starting at VCN `firstVcn`).
std::vector<ClusterRun> RunsOfExtents(const Extent* extents, std::uint64_t firstVcn = 0);

/// Whether every real run lies inside the volume's `totalClusters` and no two real runs share
/// a cluster: what the MFT's own runs must satisfy before the reader sizes buffers by them.
bool RunsAreSound(const std::vector<ClusterRun>& runs, std::uint64_t totalClusters);

/// The bytes of a stream described by `runs`, read through the volume.
class StreamReader {
public:
    StreamReader(RawVolume& raw, const NtfsGeometry& geometry) noexcept
        : raw_(raw), geometry_(geometry) {}

    void SetRuns(std::vector<ClusterRun> runs) noexcept { runs_ = std::move(runs); }
    const std::vector<ClusterRun>& Runs() const noexcept { return runs_; }

    /// Reads `buffer.size()` bytes at byte `position` of the stream, run by run. False when a
    /// part lies in a hole or beyond the runs, or a read falls short.
    bool Read(std::uint64_t position, std::span<std::uint8_t> buffer) const noexcept;

    /// Bytes of the stream from `position` to the end of the run that holds it (0 when no
    /// real run holds it): a read of that many bytes crosses no run.
    std::uint64_t BytesLeftInRun(std::uint64_t position) const noexcept;

private:
    const ClusterRun* RunAt(std::uint64_t vcn) const noexcept;

    RawVolume& raw_;
    const NtfsGeometry& geometry_;
    std::vector<ClusterRun> runs_;
};

/// Largest non-resident attribute list the reader reads. A file has at most 65,535
/// attributes and each list entry takes 32 bytes or a little more.
inline constexpr std::uint64_t kMaxAttributeListSize = 16u << 20;

/// Reads the value of a non-resident attribute of `size` bytes (below kMaxAttributeListSize)
/// from its run list, extended to whole sectors; holes read as zeros. False when the size is
/// too large or a read fails.
bool ReadNonResident(RawVolume& raw, const NtfsGeometry& geometry, ByteSpan runList,
                     std::uint64_t size, std::vector<std::uint8_t>& out);

} // namespace zendrel
