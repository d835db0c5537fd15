// The FAT12/16/32 driver of the host build: boot sector, allocation table and directories of
// a FAT image, read through an ImageReader. The parsers are pure functions over bytes (the
// fuzz target feeds them memory); FatVolume keeps the table in memory and moves clusters as
// cluster copies plus table edits, written back through one writer in an order that keeps
// every file's data whole at any interruption.
#pragma once

#include "platform/host/volume_image.h"

#include <span>
#include <unordered_map>
#include <utility>

namespace platform::host::fat {

/// The layout of a FAT volume, from its boot sector.
struct Geometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t rootEntries = 0; ///< FAT12/16: entries of the fixed root folder
    uint64_t totalSectors = 0;
    uint64_t sectorsPerFat = 0;
    uint32_t rootCluster = 0; ///< FAT32: first cluster of the root folder
    uint64_t rootSectors = 0;
    uint64_t firstDataSector = 0;
    uint32_t clusterCount = 0; ///< valid cluster numbers are 2 .. clusterCount + 1
    int kind = 0;              ///< 12, 16 or 32

    uint64_t BytesPerCluster() const noexcept {
        return uint64_t{bytesPerSector} * sectorsPerCluster;
    }
    /// Byte offset of a cluster (2 .. clusterCount + 1) in the image.
    uint64_t ClusterOffset(uint32_t cluster) const noexcept {
        return (uint64_t{cluster - 2} * sectorsPerCluster + firstDataSector) * bytesPerSector;
    }
};

/// Reads the boot sector (at least 512 bytes). False for anything that is not a FAT boot
/// sector with a sane layout: the signature and jump, a sector size that is a power of two
/// from 512 to 4,096 bytes, a cluster size that is a power of two up to 64 KiB, reserved
/// sectors and at least one FAT, a data area inside the volume, a FAT large enough for every
/// cluster, and on FAT32 a root cluster that is one of the volume's clusters.
bool ParseBootSector(std::span<const uint8_t> sector, Geometry& geometry) noexcept;

/// The FAT entry of a cluster from the raw table bytes; 0x0FFFFFFF (end of chain) when the
/// entry lies beyond the table.
uint32_t TableEntry(std::span<const uint8_t> table, int kind, uint32_t cluster) noexcept;

/// One folder entry with a short entry at its end (deleted entries, volume labels, "." and
/// ".." are not reported).
struct DirEntry {
    std::u16string longName; ///< empty when there is no valid long name
    std::string shortName;   ///< 8.3 name as stored ("FOO.C"), each byte one character
    std::string displayName; ///< the name Windows shows: the long name, else the short name
                             ///< with the lower-case flags applied
    uint8_t attributes = 0;
    uint32_t firstCluster = 0;
    uint32_t size = 0;
    uint64_t created = 0, accessed = 0, written = 0; ///< FILETIME, UTC
};

/// Parses 32-byte folder entries in order, until an entry whose first byte is 0 or the end
/// of the bytes. Long names are taken only when their sequence runs down to 1 and their
/// checksum matches the short entry that follows them.
void ParseDirectory(std::span<const uint8_t> bytes, int kind, std::vector<DirEntry>& entries);

/// The checksum of an 11-byte short name that long-name entries carry.
uint8_t ShortNameChecksum(const uint8_t* name11) noexcept;

/// A FAT volume over an image.
class FatVolume final : public ImageFileSystem {
public:
    /// None when the image holds no readable FAT volume. Without a writer the volume is
    /// read-only and moves answer ERROR_WRITE_PROTECT.
    static std::unique_ptr<FatVolume> Mount(ImageReader reader, ImageWriter writer = {}) noexcept;

    /// Test hook that plays a machine stopped in the middle of a move: after this many more
    /// image writes (of every FAT volume of the process) each further write fails, and the
    /// volume that failed answers every later move ERROR_IO_DEVICE. A negative count lifts
    /// the limit.
    static void SetWriteLimitForTesting(int64_t writes) noexcept;

    uint64_t TotalClusters() const noexcept override { return geometry_.clusterCount; }
    uint64_t BytesPerCluster() const noexcept override { return geometry_.BytesPerCluster(); }
    uint64_t FreeClusters() noexcept override;
    bool ReadBitmap(uint64_t firstLcn, size_t bytes, uint8_t* out) noexcept override;
    ImageEntry Root() const noexcept override;
    Win32Error ListFolder(const ImageEntry& folder,
                          std::vector<ImageEntry>& entries) noexcept override;
    Win32Error GetRuns(const ImageEntry& entry,
                       std::vector<RetrievalExtent>& runs) noexcept override;
    /// Copies the clusters to the destination, links the copies into the chain (the entry of
    /// the cluster before them, or the folder entry, is the one write that switches), then
    /// frees the old clusters; the first FAT copy takes these steps in this order, the other
    /// copies take all of them at the end. A folder's "." entry and its subfolders' ".."
    /// entries follow its first cluster; the FAT32 free count is marked unknown while the move
    /// runs.
    Win32Error MoveClusters(ImageEntry& entry, uint64_t startingVcn, uint64_t startingLcn,
                            uint32_t clusterCount) noexcept override;

    /// Reads the table again after another program changed the image (also one left by a
    /// failed write: the image is known again); false when the boot sector no longer
    /// describes the same layout (the image must be mounted anew).
    bool Reload() noexcept override;

    const Geometry& Layout() const noexcept { return geometry_; }
    /// The next cluster of a chain.
    uint32_t Next(uint32_t cluster) const noexcept;
    /// Whether a cluster number is one of the volume's clusters.
    bool IsValidCluster(uint32_t cluster) const noexcept {
        return cluster >= 2 && cluster <= geometry_.clusterCount + 1;
    }
    /// The clusters of a chain as runs of consecutive clusters (file order). The walk ends at
    /// an end marker or a free or invalid cluster. A chain that comes back to a cluster it
    /// holds is corrupt: no runs and kErrorFileCorrupt, as Windows answers a corrupt file.
    Win32Error ChainRuns(uint32_t firstCluster, std::vector<RetrievalExtent>& runs) const;
    /// The bytes of a folder: the fixed root of FAT12/16 for cluster 0, else the chain. False
    /// when a read fails or the chain leaves the volume.
    bool ReadFolderBytes(uint32_t firstCluster, std::vector<uint8_t>& bytes) const;

private:
    FatVolume(ImageReader reader, ImageWriter writer, const Geometry& geometry)
        : reader_(std::move(reader)), writer_(std::move(writer)), geometry_(geometry) {}

    bool Write(uint64_t offset, const uint8_t* bytes, size_t size);
    void SetNext(uint32_t cluster, uint32_t value);
    /// Writes table sectors (sorted and made unique first) to one FAT copy.
    bool WriteSectors(std::vector<uint64_t>& sectors, uint32_t copy);
    /// Writes the table sectors changed since the last call to the first FAT copy.
    bool WriteChangedTable();
    /// Writes every table sector the move changed to the other FAT copies.
    bool WriteMirrors();
    bool CopyClusters(const std::vector<uint32_t>& from, uint32_t to, bool patchDot);
    /// The image offset of the short entry whose first cluster is `first` in a folder, and the
    /// entry's bytes.
    bool FindEntryOffset(uint32_t folder, uint32_t first, uint64_t& offset,
                         uint8_t (&entry)[32]) const;
    bool SetEntryCluster(uint64_t offset, uint32_t cluster);
    /// Writes the entry's bytes with the cluster put in.
    bool SetEntryCluster(uint64_t offset, uint8_t (&entry)[32], uint32_t cluster);
    bool PointSubfoldersAt(uint32_t oldFirst, uint32_t newFirst);
    /// The FAT32 free count in the information sector, written only when it changes (the
    /// sector is read once per mount).
    bool SetFsInfoFreeCount(uint32_t count);
    /// Reads the table sectors that hold the entries of the clusters from the image, once per
    /// move and with one read per run of sectors not read yet: another program may have
    /// written them since they were read. False when a read fails.
    bool RefreshEntries(uint32_t firstCluster, uint32_t lastCluster, std::vector<bool>& fresh);
    /// RefreshEntries, ahead of the walks, of the sectors the table in memory says a move will
    /// read (the folder's chain, the file's chain, the destination), with one read for sectors
    /// that lie close together. The walks still refresh whatever else they reach.
    bool PrefetchEntries(uint32_t parent, uint32_t first, uint64_t startingVcn,
                         uint64_t startingLcn, uint32_t clusterCount, std::vector<bool>& fresh);

    ImageReader reader_;
    ImageWriter writer_;
    Geometry geometry_;
    std::vector<uint8_t> table_;           ///< the first FAT copy, as the image holds it
    std::vector<uint64_t> changedSectors_; ///< table sectors changed and not yet written
    std::vector<uint64_t> mirrorSectors_;  ///< sectors of this move not yet in the other copies
    std::vector<uint8_t> copyBuffer_;      ///< the data of a move on its way, kept between moves
    std::vector<uint8_t> refreshBuffer_;   ///< table sectors read back from the image
    std::vector<std::pair<uint64_t, uint64_t>> prefetchSpans_; ///< sector spans, kept for reuse
    std::vector<bool> fresh_;    ///< table sectors read back from the image in the current move
    bool fsInfoRead_ = false;    ///< the FAT32 information sector was read
    uint64_t fsInfoOffset_ = 0;  ///< its offset, 0 when there is none to keep
    uint32_t fsInfoCount_ = 0;   ///< the free count it holds
    uint64_t reloads_ = 0;       ///< tables read anew since the mount
    int64_t freeCount_ = -1;     ///< free clusters once counted, kept by SetNext
    std::vector<uint8_t> inUse_; ///< allocation bits by LCN once built, kept by SetNext
    bool failed_ = false;        ///< a write failed: the image is no longer known
};

} // namespace platform::host::fat
