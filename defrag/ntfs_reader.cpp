// The NTFS reader: the boot sector, record 0 (the MFT's own record), the MFT bitmap, then
// every record in use, read in windows that never cross a run of the MFT.
#include "defrag/ntfs_reader.h"

#include "defrag/log.h"
#include "defrag/ntfs_mft.h"
#include "defrag/ntfs_record.h"
#include "defrag/ntfs_streams.h"

#include <algorithm>
#include <new>
#include <vector>

namespace zendrel {
namespace {

constexpr std::size_t kWindowBytes = 262144;
constexpr std::uint64_t kRootDirectory = 5;

/// The MFT bitmap: its real runs read one after the other. Its runs must lie on the volume
/// and not overlap, so that a corrupt run list cannot make the reader read (and hold) more
/// than the volume has.
bool ReadMftBitmap(RawVolume& raw, const NtfsGeometry& geometry, std::uint64_t totalClusters,
                   const StreamRecord& stream, std::vector<std::uint8_t>& bitmap) {
    const std::vector<ClusterRun> runs = RunsOfExtents(stream.runs.get());
    if (!RunsAreSound(runs, totalClusters)) {
        return false;
    }
    for (const ClusterRun& run : runs) {
        if (run.lcn == kVirtualLcn) {
            continue;
        }
        // Sound runs lie inside the volume, whose size in bytes fits 64 bits.
        std::uint64_t offset = 0, length = 0;
        if (!MulChecked(static_cast<std::uint64_t>(run.lcn), geometry.bytesPerCluster, offset) ||
            !MulChecked(run.length, geometry.bytesPerCluster, length) ||
            !ReadVolumeBytes(raw, offset, length, bitmap)) {
            return false;
        }
    }
    return true;
}

bool BitIsSet(const std::vector<std::uint8_t>& bitmap, std::uint64_t i) noexcept {
    return (bitmap[i / 8] >> (i % 8) & 1) != 0;
}

/// The records after record 0, window by window. False when a window cannot be read.
bool ProcessRecords(VolumeContext& context, NtfsVolume& volume,
                    const std::vector<std::uint8_t>& bitmap, std::vector<Item*>& table) {
    const std::uint64_t recordSize = volume.geometry.recordSize;
    const std::uint64_t count = table.size();
    std::vector<std::uint8_t> window(std::max<std::uint64_t>(kWindowBytes, recordSize));
    std::uint64_t windowFirst = 0, windowEnd = 0; // records [first, end) are in the window
    for (std::uint64_t i = 1; i < count; ++i) {
        if (TestStop(context)) {
            return true;
        }
        if (!BitIsSet(bitmap, i)) {
            continue;
        }
        if (i < windowFirst || i >= windowEnd) {
            // Up to a window of records, up to the end of the run that holds record i.
            const std::uint64_t position = i * recordSize;
            const std::uint64_t inRun = volume.mft.BytesLeftInRun(position) / recordSize;
            const std::uint64_t records =
                std::max<std::uint64_t>(1, std::min({kWindowBytes / recordSize, count - i, inRun}));
            if (!volume.mft.Read(position, std::span(window).first(records * recordSize))) {
                return false;
            }
            windowFirst = i;
            windowEnd = i + records;
        }
        const std::span<std::uint8_t> record =
            std::span(window).subspan((i - windowFirst) * recordSize, recordSize);
        if (FixupRecord(volume.geometry, record)) {
            ProcessRecord(volume, record, i, context.tree, &table, nullptr);
        }
    }
    return true;
}

void LinkParents(ItemTree& tree, const std::vector<Item*>& table) noexcept {
    for (Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        const std::uint64_t parent = item->parentRecord;
        item->parentItem =
            (parent == kRootDirectory || parent >= table.size()) ? nullptr : table[parent];
    }
}

bool Analyze(VolumeContext& context) {
    WriteLogLine("AnalyzeNtfsVolume.1");
    RawVolume& raw = *context.raw;
    std::uint8_t boot[512];
    NtfsGeometry geometry;
    if (raw.ReadAt(0, boot) != sizeof boot || !ParseNtfsBootSector(boot, geometry)) {
        return false;
    }
    context.fsKind = 1;
    context.bytesPerCluster = geometry.bytesPerCluster;
    context.totalClusters = geometry.totalSectors / geometry.sectorsPerCluster;
    WriteLogLine("AnalyzeNtfsVolume.2");

    std::vector<std::uint8_t> record0(geometry.recordSize);
    std::uint64_t mftOffset = 0;
    if (!MulChecked(geometry.mftCluster, geometry.bytesPerCluster, mftOffset) ||
        raw.ReadAt(mftOffset, record0) != record0.size()) {
        return false;
    }
    WriteLogLine("AnalyzeNtfsVolume.3");
    if (!FixupRecord(geometry, record0)) {
        return false;
    }
    WriteLogLine("AnalyzeNtfsVolume.4");

    NtfsVolume volume(raw, geometry);
    // Until record 0 is read, the MFT is known to start at its cluster.
    volume.mft.SetRuns({{0, 1, static_cast<std::int64_t>(geometry.mftCluster)}});
    RecordInfo mft;
    if (!ProcessRecord(volume, record0, 0, context.tree, nullptr, &mft) || !mft.mftData ||
        !mft.mftBitmap) {
        return false;
    }
    const StreamRecord& data = mft.streams[*mft.mftData];
    const StreamRecord& bitmapStream = mft.streams[*mft.mftBitmap];
    if (data.size == 0 || bitmapStream.size == 0) {
        return false;
    }
    std::vector<ClusterRun> dataRuns = RunsOfExtents(data.runs.get());
    if (!RunsAreSound(dataRuns, context.totalClusters)) {
        return false;
    }
    volume.mft.SetRuns(std::move(dataRuns));

    std::vector<std::uint8_t> bitmap;
    if (!ReadMftBitmap(raw, geometry, context.totalClusters, bitmapStream, bitmap)) {
        return false;
    }
    WriteLogLine("AnalyzeNtfsVolume.5");

    // Bits beyond the bitmap's runs would read as clear: those records are not in use.
    const std::uint64_t count = std::min(
        {bitmapStream.size * 8, data.size / geometry.recordSize, std::uint64_t{bitmap.size()} * 8});
    std::vector<Item*> table(count, nullptr);
    if (count > 0) {
        table[0] = context.tree.Root();
    }
    WriteLogLine("AnalyzeNtfsVolume.6");

    if (!ProcessRecords(context, volume, bitmap, table) || context.stopFlag != 0) {
        return false;
    }
    LinkParents(context.tree, table);
    return true;
}

} // namespace

bool AnalyzeNtfsVolume(VolumeContext& context) noexcept {
    if (context.raw == nullptr) {
        return false;
    }
    bool done = false;
    try {
        done = Analyze(context);
    } catch (const std::bad_alloc&) {
        done = false;
    }
    if (!done) {
        context.tree.Free();
    }
    return done;
}

} // namespace zendrel
