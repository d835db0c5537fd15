// The FAT reader: boot sector and allocation table, then the directory tree from the root,
// one item per file and directory.
#include "defrag/fat_reader.h"

#include "defrag/fat_directory.h"
#include "defrag/fat_table.h"

#include <new>
#include <unordered_set>
#include <vector>

namespace zendrel {
namespace {

constexpr std::uint64_t kTicksPer10Ms = 100000;

struct FatVolume {
    RawVolume& raw;
    const FatGeometry& geometry;
    const FatTable& table;
};

/// The byte offset of a data cluster (no overflow for clusters of a parsed geometry).
std::uint64_t ClusterOffset(const FatGeometry& g, std::uint64_t cluster) noexcept {
    return ((cluster - 2) * g.sectorsPerCluster + g.firstDataSector) * g.bytesPerSector;
}

/// The contents of the chain at `first`, read run by run; false for no chain (first cluster
/// 0), a corrupt chain or a failed read.
bool ReadChain(const FatVolume& volume, std::uint64_t first, std::vector<std::uint8_t>& out) {
    out.clear();
    std::vector<ChainRun> runs;
    if (first == 0 || !ChainRuns(volume.table, first, volume.geometry.bytesPerCluster, runs)) {
        return false;
    }
    for (const ChainRun& run : runs) {
        if (!ReadVolumeBytes(volume.raw, ClusterOffset(volume.geometry, run.firstCluster),
                             run.length * volume.geometry.bytesPerCluster, out)) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<Item> MakeItem(const FatVolume& volume, const FatDirectoryEntry& entry,
                               Item* parent) {
    std::unique_ptr<Item> item = NewItem();
    if (item == nullptr) {
        return nullptr;
    }
    item->shortName = WideText::Make(entry.shortName);
    if (!entry.longName.empty()) {
        item->name = WideText::Make(entry.longName);
    }
    ShareEqualTexts(item->name, item->shortName);
    item->size = entry.size;
    ChainExtents(volume.table, *item, entry.firstCluster);
    item->created = DosTimeToUtc(entry.createdDate, entry.createdTime,
                                 std::uint64_t{entry.createdFine} * kTicksPer10Ms);
    item->written = DosTimeToUtc(entry.writtenDate, entry.writtenTime, 0);
    item->accessed = DosTimeToUtc(entry.accessedDate, 0, 0);
    item->parentItem = parent;
    item->isDirectory = entry.IsDirectory() ? 1 : 0;
    return item;
}

/// One directory being walked: its entries and the next one to take.
struct DirectoryFrame {
    std::vector<FatDirectoryEntry> entries;
    std::size_t next = 0;
    Item* parent = nullptr;
};

/// Inserts the items of the directory `contents` and, depth first, of its subdirectories, in
/// the order of the entries. A directory's chain is walked once: an entry naming a directory
/// already walked (itself, an ancestor, or one cross-linked with another entry) keeps its
/// item but is not descended again, so a corrupt tree cannot loop.
void WalkDirectories(VolumeContext& context, const FatVolume& volume, ByteSpan rootContents) {
    const bool fat32 = volume.geometry.kind == 32;
    std::unordered_set<std::uint32_t> walked;
    if (fat32) {
        walked.insert(volume.geometry.rootCluster);
    }
    std::vector<DirectoryFrame> stack;
    stack.push_back({ParseDirectory(rootContents, fat32), 0, nullptr});
    std::vector<std::uint8_t> contents;
    while (!stack.empty()) {
        DirectoryFrame& frame = stack.back();
        if (frame.next >= frame.entries.size() || context.stopFlag != 0) {
            stack.pop_back();
            continue;
        }
        const FatDirectoryEntry& entry = frame.entries[frame.next++];
        std::unique_ptr<Item> item = MakeItem(volume, entry, frame.parent);
        if (item == nullptr) {
            continue;
        }
        Item* inserted = context.tree.Insert(std::move(item));
        if (!entry.IsDirectory() || !walked.insert(entry.firstCluster).second ||
            !ReadChain(volume, entry.firstCluster, contents)) {
            continue;
        }
        stack.push_back({ParseDirectory(contents, fat32), 0, inserted});
    }
}

bool Analyze(VolumeContext& context) {
    RawVolume& raw = *context.raw;
    std::uint8_t boot[512];
    FatGeometry geometry;
    if (raw.ReadAt(0, boot) != sizeof boot || !ParseFatBootSector(boot, geometry)) {
        return false;
    }
    context.fsKind = geometry.kind;
    context.bytesPerCluster = geometry.bytesPerCluster;
    context.totalClusters = geometry.clusterCount;
    std::vector<std::uint8_t> fatBytes;
    if (!ReadVolumeBytes(raw, std::uint64_t{geometry.reservedSectors} * geometry.bytesPerSector,
                         geometry.fatBytes, fatBytes)) {
        return false;
    }
    const FatTable table(geometry, std::move(fatBytes));
    const FatVolume volume{raw, geometry, table};

    std::vector<std::uint8_t> root;
    if (geometry.kind == 32) {
        ReadChain(volume, geometry.rootCluster, root);
        WalkDirectories(context, volume, root);
        return true;
    }
    const std::uint64_t rootOffset =
        (geometry.reservedSectors + geometry.fatCount * geometry.sectorsPerFat) *
        geometry.bytesPerSector;
    if (rootOffset > (geometry.clusterCount + 1) * geometry.bytesPerCluster) {
        return false;
    }
    const std::uint64_t rootBytes = geometry.rootDirectorySectors * geometry.bytesPerSector;
    if (!ReadVolumeBytes(raw, rootOffset, rootBytes, root)) {
        return false;
    }
    WalkDirectories(context, volume, root);
    return true;
}

} // namespace

bool AnalyzeFatVolume(VolumeContext& context) noexcept {
    if (context.raw == nullptr) {
        return false;
    }
    try {
        return Analyze(context);
    } catch (const std::bad_alloc&) {
        context.tree.Free();
        return false;
    }
}

} // namespace zendrel
