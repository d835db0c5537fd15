// FAT on-disk structures: the boot sector with the geometry derived from it, and the file
// allocation table with its cluster chains. Pure functions over byte buffers.
#pragma once

#include "defrag/disk_bytes.h"
#include "defrag/item_tree.h"

#include <cstdint>
#include <vector>

namespace zendrel {

/// The layout of a FAT volume.
struct FatGeometry {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t fatCount = 0;
    std::uint32_t rootEntries = 0;
    std::uint64_t totalSectors = 0;
    std::uint64_t sectorsPerFat = 0;
    std::uint32_t rootCluster = 0; ///< FAT32
    std::uint64_t rootDirectorySectors = 0;
    std::uint64_t firstDataSector = 0;
    std::uint64_t clusterCount = 0;
    int kind = 0; ///< 12, 16 or 32
    std::uint64_t bytesPerCluster = 0;
    std::uint64_t fatBytes = 0; ///< size of the table to read, whole sectors
};

/// Reads a FAT boot sector (512 bytes): the 0x55 0xAA signature, a jump 0xEB .. 0x90 or 0xE9,
/// sectors and clusters of a size other than 0, and a data area that starts inside the volume.
/// The kind follows from the cluster count: FAT12 below 4,085, FAT16 below 65,525.
bool ParseFatBootSector(ByteSpan bootSector, FatGeometry& geometry) noexcept;

/// The allocation table of a volume.
class FatTable {
public:
    FatTable(const FatGeometry& geometry, std::vector<std::uint8_t> bytes) noexcept
        : kind_(geometry.kind), lastCluster_(geometry.clusterCount + 1), bytes_(std::move(bytes)) {}

    /// The entry of cluster `n`; 0 (a free cluster, which ends every chain) for an entry
    /// beyond the table.
    std::uint32_t Entry(std::uint64_t n) const noexcept;
    /// Whether an entry marks the end of a chain.
    bool IsEnd(std::uint32_t entry) const noexcept;
    /// Whether a cluster number names a data cluster: 2 to cluster count + 1.
    bool IsValid(std::uint64_t n) const noexcept { return n >= 2 && n <= lastCluster_; }
    std::uint64_t LastCluster() const noexcept { return lastCluster_; }

private:
    int kind_;
    std::uint64_t lastCluster_;
    std::vector<std::uint8_t> bytes_;
};

/// The runs of consecutive clusters of a chain.
struct ChainRun {
    std::uint64_t firstCluster = 0;
    std::uint64_t length = 0;
};

/// The chain from `first` up to its end marker, as runs of consecutive clusters. False when a
/// cluster is not a data cluster (a chain into free or reserved clusters), or the chain comes
/// back to one of its clusters (a loop) or holds 4 GiB or more.
bool ChainRuns(const FatTable& table, std::uint64_t first, std::uint64_t bytesPerCluster,
               std::vector<ChainRun>& runs);

/// Sets the item's extents and `clusters` from the chain at `first` (0: none), following the
/// chain while its clusters are data clusters: a chain into a free, reserved or missing
/// cluster gives the extents up to the fault. A chain that comes back to one of its clusters
/// gives each cluster once, up to where it comes back, and makes the item unmovable.
void ChainExtents(const FatTable& table, Item& item, std::uint64_t first) noexcept;

} // namespace zendrel
