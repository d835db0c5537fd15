// The state of one engine call on one volume: what the volume is, how it is read, the item
// tree built from it and the zones computed over it. One context lives for one DefragStart.
#pragma once

#include "defrag/control_files.h"
#include "defrag/item_tree.h"
#include "platform/volume.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zendrel {

/// Raw access to the bytes of an open volume. The engine reads through the volume handle;
/// tests and fuzz targets hand the metadata readers an image held in memory.
class RawVolume {
public:
    virtual ~RawVolume() = default;
    /// Reads up to `buffer.size()` bytes at the absolute byte offset and answers how many
    /// were read: fewer at the end of the volume, 0 on any failure.
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) noexcept = 0;
};

/// The allocation bitmap of a volume, answered as FSCTL_GET_VOLUME_BITMAP answers it (see
/// platform::Volume::GetBitmap). The engine asks the open volume; tests hand FindGap a bitmap
/// they built.
class BitmapSource {
public:
    virtual ~BitmapSource() = default;
    virtual platform::Win32Error GetBitmap(std::uint64_t startingLcn, std::uint32_t outputBytes,
                                           platform::VolumeBitmap& answer) noexcept = 0;
};

/// The open volume of a run: its handle, read by the metadata readers and asked for its bitmap.
class OpenedVolume final : public RawVolume, public BitmapSource {
public:
    platform::Volume handle;

    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) noexcept override;
    platform::Win32Error GetBitmap(std::uint64_t startingLcn, std::uint32_t outputBytes,
                                   platform::VolumeBitmap& answer) noexcept override {
        return handle.GetBitmap(startingLcn, outputBytes, answer);
    }
};

/// A range of clusters the engine never uses as a destination; start inclusive, end
/// exclusive. A zero range reserves nothing.
struct ReservedRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

enum class EngineAction { Analyze, Defragment };

/// One engine call's context. The volume layer fills the first group (OpenVolume), the
/// readers fill the tree and may replace the geometry with what the volume's own metadata says.
struct VolumeContext {
    // The volume.
    std::u16string volumePath;      ///< mount point without trailing backslash, such as C:
    std::u16string rootPath;        ///< volumePath followed by a backslash
    std::u16string deviceName;      ///< the name the volume was opened by
    RawVolume* raw = nullptr;       ///< byte reads of the open volume; none when not open
    BitmapSource* bitmap = nullptr; ///< the allocation bitmap; none when not open
    OpenedVolume volumeHandle;      ///< the open volume; `raw` and `bitmap` refer to it
    std::uint64_t totalClusters = 0;
    std::uint64_t bytesPerCluster = 0; ///< 0 until learned
    ReservedRange mftRange, mftZoneRange, mftMirrorRange;
    std::u16string scopeMask;

    // The run.
    EngineAction action = EngineAction::Analyze;
    int stopFlag = 0; ///< 1 once a stop request was seen
    int useAccessTime = 1;
    int spaceHogsOn = 1;
    int fsKind = 0; ///< 1 NTFS; 12, 16, 32 FAT; 0 otherwise
    ItemTree tree;
    int dirMoveFailures = 0;
    std::uint64_t zoneStart[3] = {0, 0, 0}; ///< index: ItemClass
    std::uint64_t zoneEnd = 0;

    /// The protocol state whose "Stop" request the engine tests; none in tests that need no
    /// registry.
    ProtocolState* protocol = nullptr;
};

/// Tests the "Stop" request once (a registry read when there is a protocol state): a request
/// sets `stopFlag` to 1 unless it is already non-zero. Answers whether the run is stopped.
bool TestStop(VolumeContext& context) noexcept;

} // namespace zendrel
