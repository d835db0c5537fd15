// Volumes as the defragmenter sees them: the mount point and GUID name of a volume, its free
// space, the volume opened as a device (raw reads, allocation bitmap, NTFS volume data), and
// files opened for their cluster runs.
//
// Error contract as in platform/files.h: kSuccess or the Win32 error code Windows answers for
// the same call; out-parameters are left untouched when a call fails, except the answers of
// the device controls on kErrorMoreData, which then hold the part that fit. No function throws.
//
// Cluster numbers: an LCN counts clusters from the start of the volume's data area (cluster 0
// of NTFS is the boot sector; cluster 0 of FAT is the first cluster of the data area, which
// the FAT itself numbers 2). A VCN counts the clusters of one file from 0.
#pragma once

#include "platform/errors.h"
#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/// Enables "SeBackupPrivilege" in the process token, one privilege, enabled
/// (OpenProcessToken, LookupPrivilegeValueW, AdjustTokenPrivileges).
[[nodiscard]] Win32Error EnableBackupPrivilege() noexcept;

/// GetVolumePathNameW: the mount point of the volume that holds a path, with its trailing
/// backslash ("C:\" for "C:\Windows\x.dll" and for "C:"). A drive the machine lacks answers
/// kErrorFileNotFound.
[[nodiscard]] Win32Error GetVolumeMountPoint(const std::string& path, std::string& mountPoint,
                                             uint32_t bufferChars = kMaxPath) noexcept;

/// GetVolumeNameForVolumeMountPointW (buffer of 50 characters): the volume GUID name
/// "\\?\Volume{...}\" of a mount point given with its trailing backslash; a mount point
/// without it answers kErrorInvalidName.
[[nodiscard]] Win32Error GetVolumeGuidName(const std::string& mountPoint,
                                           std::string& volumeName) noexcept;

/// GetDiskFreeSpaceExW of a folder: bytes free to the caller, total bytes, bytes free. A file
/// answers kErrorDirectory.
struct DiskSpace {
    uint64_t freeToCaller = 0;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
};
[[nodiscard]] Win32Error GetDiskSpace(const std::string& folder, DiskSpace& space) noexcept;

/// One answer of FSCTL_GET_VOLUME_BITMAP (VOLUME_BITMAP_BUFFER).
struct VolumeBitmap {
    /// The first cluster the answer describes: the requested one rounded down to a multiple
    /// of 8.
    uint64_t startingLcn = 0;
    /// Clusters from startingLcn to the end of the volume, also when `bits` holds fewer.
    uint64_t bitmapSize = 0;
    /// One bit per cluster from startingLcn, bit 0 of byte 0 first, 1 meaning in use. As many
    /// bytes as the output buffer had room for after its 16-byte header, and no more than the
    /// volume needs.
    std::vector<uint8_t> bits;
};

/// The answer of FSCTL_GET_NTFS_VOLUME_DATA (NTFS_VOLUME_DATA_BUFFER, 96 bytes).
struct NtfsVolumeData {
    uint64_t volumeSerialNumber = 0;
    uint64_t numberSectors = 0;
    uint64_t totalClusters = 0;
    uint64_t freeClusters = 0;
    uint64_t totalReserved = 0;
    uint32_t bytesPerSector = 0;
    uint32_t bytesPerCluster = 0;
    uint32_t bytesPerFileRecordSegment = 0;
    uint32_t clustersPerFileRecordSegment = 0;
    uint64_t mftValidDataLength = 0;
    uint64_t mftStartLcn = 0;
    uint64_t mft2StartLcn = 0;
    uint64_t mftZoneStart = 0;
    uint64_t mftZoneEnd = 0;
};

class ItemHandle;

/// A volume opened as a device (CreateFileW of "\\.\C:" or "\\?\Volume{...}" without trailing
/// backslash, GENERIC_READ, shared for reading and writing, OPEN_EXISTING). Owns its handle,
/// move-only.
class Volume {
public:
    Volume() noexcept;
    ~Volume();
    Volume(Volume&& other) noexcept;
    Volume& operator=(Volume&& other) noexcept;
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    /// Opens the device; a volume already open is closed first.
    [[nodiscard]] Win32Error Open(const std::string& deviceName) noexcept;
    bool Valid() const noexcept;
    void Close() noexcept;

    /// Reads up to size bytes at an absolute byte offset of the volume (callers read whole
    /// sectors at sector offsets, as the device requires). bytesRead is fewer at the end of
    /// the volume. A volume that is not a block device answers kErrorInvalidFunction.
    [[nodiscard]] Win32Error ReadAt(uint64_t offset, void* buffer, uint32_t size,
                                    uint32_t& bytesRead) noexcept;

    /// FSCTL_GET_VOLUME_BITMAP from a starting cluster into an output buffer of outputBytes
    /// (16 header bytes, then the bitmap). kErrorMoreData when the bitmap did not fit (the
    /// answer holds the part that did); kErrorInsufficientBuffer for fewer than 24 bytes;
    /// kErrorInvalidParameter for a start beyond the volume; kErrorNotSupported by a file
    /// system without a cluster bitmap.
    [[nodiscard]] Win32Error GetBitmap(uint64_t startingLcn, uint32_t outputBytes,
                                       VolumeBitmap& answer) noexcept;

    /// FSCTL_GET_NTFS_VOLUME_DATA; kErrorNotSupported on other file systems.
    [[nodiscard]] Win32Error GetNtfsVolumeData(NtfsVolumeData& data) noexcept;

    /// FSCTL_MOVE_FILE (MOVE_FILE_DATA): moves clusterCount clusters of the item from
    /// startingVcn to the free clusters from startingLcn on, while the item stays open. A
    /// destination that is not wholly free answers kErrorAccessDenied and changes nothing; a
    /// VCN at or beyond the item's allocation answers kErrorHandleEof; a count that reaches
    /// beyond the allocation moves the clusters up to its end; an item of another volume, or a
    /// destination beyond the volume, answers kErrorInvalidParameter.
    [[nodiscard]] Win32Error MoveFileData(ItemHandle& item, uint64_t startingVcn,
                                          uint64_t startingLcn, uint32_t clusterCount) noexcept;

    struct State; ///< the implementation's handle state
private:
    std::unique_ptr<State> state_;
};

/// What GetFileInformationByHandle answers (BY_HANDLE_FILE_INFORMATION).
struct FileInformation {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t volumeSerialNumber = 0;
    uint64_t size = 0;
    uint32_t numberOfLinks = 0;
    uint64_t fileIndex = 0;
};

/// One run of FSCTL_GET_RETRIEVAL_POINTERS: the run ends before nextVcn; lcn -1 marks a hole of
/// a sparse or compressed stream.
struct RetrievalExtent {
    uint64_t nextVcn = 0;
    int64_t lcn = -1;
};

/// One answer of FSCTL_GET_RETRIEVAL_POINTERS (RETRIEVAL_POINTERS_BUFFER).
struct RetrievalPointers {
    /// The VCN where the first answered run begins (the start of the run holding the
    /// requested VCN).
    uint64_t startingVcn = 0;
    std::vector<RetrievalExtent> extents;
};

/// A file or folder opened for its information and its cluster runs (CreateFileW with
/// sharing for reading, writing and deleting, OPEN_EXISTING). Owns its handle, move-only.
class ItemHandle {
public:
    ItemHandle() noexcept;
    ~ItemHandle();
    ItemHandle(ItemHandle&& other) noexcept;
    ItemHandle& operator=(ItemHandle&& other) noexcept;
    ItemHandle(const ItemHandle&) = delete;
    ItemHandle& operator=(const ItemHandle&) = delete;

    /// Opens a folder: GENERIC_READ with FILE_FLAG_BACKUP_SEMANTICS.
    [[nodiscard]] Win32Error OpenDirectory(const std::string& path) noexcept;
    /// Opens any other item: FILE_READ_ATTRIBUTES with FILE_FLAG_NO_BUFFERING.
    [[nodiscard]] Win32Error OpenFile(const std::string& path) noexcept;
    bool Valid() const noexcept;
    void Close() noexcept;

    /// GetFileInformationByHandle.
    [[nodiscard]] Win32Error GetInformation(FileInformation& information) noexcept;

    /// FSCTL_GET_RETRIEVAL_POINTERS from a starting VCN into an output buffer of outputBytes
    /// (16 header bytes, then 16 bytes per run). kErrorMoreData when more runs follow (the
    /// answer holds those that fit); kErrorHandleEof for a VCN at or beyond the allocation,
    /// which is every VCN of an item whose data lives inside the metadata;
    /// kErrorInsufficientBuffer for fewer than 32 bytes.
    [[nodiscard]] Win32Error GetRetrievalPointers(uint64_t startingVcn, uint32_t outputBytes,
                                                  RetrievalPointers& answer) noexcept;

    /// FlushFileBuffers.
    [[nodiscard]] Win32Error Flush() noexcept;

    struct State; ///< the implementation's handle state
private:
    friend class Volume; // the move call passes the item's handle to the volume's device control
    std::unique_ptr<State> state_;
};

} // namespace platform
