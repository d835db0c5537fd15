// Disk images as volumes of the host build: a drive whose "dosdevices/x::" entry names an
// image file is served by a file-system driver over that image (ours for FAT, libntfs-3g for
// NTFS). Only the emulation of the volume calls uses this header, and the folder search of the
// host build, which lists such drives from the image.
#pragma once

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/volume.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::host {

/// Reads up to size bytes at a byte offset of an image; answers how many were read (fewer at
/// the end, 0 on failure).
using ImageReader = std::function<size_t(uint64_t offset, uint8_t* buffer, size_t size)>;

/// One entry of a folder of an image, as a folder search answers it.
struct ImageEntry {
    std::string name;      ///< the long name as the file system spells it
    std::string shortName; ///< the 8.3 name when it differs from the long name, else empty
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t created = 0; ///< FILETIME, UTC
    uint64_t accessed = 0;
    uint64_t written = 0;
    /// The driver's number for the entry (first cluster on FAT, MFT reference on NTFS).
    uint64_t id = 0;
    /// The id of the folder that holds the entry (set by the lookups of this layer).
    uint64_t parent = 0;
};

/// Writes size bytes at a byte offset of an image; false when not all were written.
using ImageWriter = std::function<bool(uint64_t offset, const uint8_t* buffer, size_t size)>;

/// A file system read from an image. One object per mounted image, shared by the open
/// volumes, searches and items of that image.
class ImageFileSystem {
public:
    virtual ~ImageFileSystem() = default;
    virtual uint64_t TotalClusters() const noexcept = 0;
    virtual uint64_t BytesPerCluster() const noexcept = 0;
    virtual uint64_t FreeClusters() noexcept = 0;
    /// The allocation bits of `bytes` * 8 clusters from firstLcn (a multiple of 8), 1 meaning in
    /// use. False when they cannot be read.
    virtual bool ReadBitmap(uint64_t firstLcn, size_t bytes, uint8_t* out) noexcept = 0;
    /// FSCTL_GET_NTFS_VOLUME_DATA; kErrorNotSupported for other file systems.
    virtual Win32Error GetNtfsData(NtfsVolumeData&) noexcept { return kErrorNotSupported; }
    /// Takes in changes that another program made to the image since it was mounted; false
    /// when the file system cannot, and the image must be mounted anew.
    virtual bool Reload() noexcept { return false; }
    /// The entry of the root folder (no name).
    virtual ImageEntry Root() const noexcept = 0;
    /// The entries of a folder without "." and "..", in the order the folder keeps them.
    virtual Win32Error ListFolder(const ImageEntry& folder,
                                  std::vector<ImageEntry>& entries) noexcept = 0;
    /// The cluster runs of an entry's data (a folder's index), in VCN order; none when the data
    /// lives inside the metadata or the entry has no clusters.
    virtual Win32Error GetRuns(const ImageEntry& entry,
                               std::vector<RetrievalExtent>& runs) noexcept = 0;
    /// FSCTL_MOVE_FILE of an entry's clusters (platform/volume.h has the answers); on success
    /// the entry's id follows its data when the driver's id is its first cluster. A file
    /// system that cannot move answers kErrorInvalidFunction, as a Windows file system answers
    /// a device control it does not implement.
    virtual Win32Error MoveClusters(ImageEntry&, uint64_t /*startingVcn*/, uint64_t /*startingLcn*/,
                                    uint32_t /*clusterCount*/) noexcept {
        return kErrorInvalidFunction;
    }
};

/// FSCTL_MOVE_FILE on a mounted image: the driver's move, after which the image's cached
/// folder listings are dropped and its mount stays valid (the driver knows its own writes).
Win32Error MoveImageClusters(const std::shared_ptr<ImageFileSystem>& fileSystem, ImageEntry& entry,
                             uint64_t startingVcn, uint64_t startingLcn,
                             uint32_t clusterCount) noexcept;

/// The image file that the drive's "dosdevices/x::" entry names, or empty when the entry is
/// missing or does not name a regular file.
std::string DriveImagePath(char letter);

/// Whether the prefix has the drive at all: as a folder ("x:") or as an image ("x::").
bool DriveExists(char letter);

/// The file system of an image, mounted once and shared while the image file stays unchanged
/// (same size and modification time); none when the image holds no FAT or NTFS volume.
std::shared_ptr<ImageFileSystem> MountImage(const std::string& imagePath);

/// Looks an item of an image drive up by its Windows path ("X:\dir\file", also with the
/// "\\?\" prefix). nullopt when the path's drive is not an image drive; otherwise the result
/// of the lookup (kErrorFileNotFound, kErrorPathNotFound), with the file system and the entry
/// when it succeeds.
std::optional<Win32Error> LookupImageItem(const std::string& windowsPath,
                                          std::shared_ptr<ImageFileSystem>& fileSystem,
                                          ImageEntry& entry);

/// The folder search of the host build for an image drive: nullopt when the pattern's drive
/// is not an image drive; otherwise the entries of the pattern's folder that match its mask
/// ("." and ".." included below the root, as Windows lists them) and the search result.
std::optional<Win32Error> ListImageFolder(const std::string& pattern,
                                          std::vector<FindData>& matches);

/// The FILETIME (UTC) of a local DOS date and time, 0 when the date is invalid.
uint64_t DosTimeToFileTime(uint16_t date, uint16_t time, uint32_t extraHundredNs) noexcept;

} // namespace platform::host
