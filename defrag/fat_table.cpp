// FAT boot sector, allocation table and cluster chains.
#include "defrag/fat_table.h"

namespace zendrel {
namespace {

/// Notices a chain that comes back to a cluster it visited before (Brent's method): the walk
/// offers its clusters in chain order and learns of a loop within about twice the chain's
/// distinct clusters, with no memory per cluster. A chain that loops never ends.
class LoopGuard {
public:
    /// False when `cluster` was visited before; `LoopLength` is then the length of the loop.
    bool Visit(std::uint64_t cluster) noexcept {
        if (cluster == mark_) {
            return false;
        }
        if (++sinceMark_ == span_) {
            mark_ = cluster;
            span_ *= 2;
            sinceMark_ = 0;
        }
        return true;
    }
    std::uint64_t LoopLength() const noexcept { return sinceMark_ + 1; }

private:
    std::uint64_t mark_ = 0; // no cluster of a chain is below 2
    std::uint64_t span_ = 1;
    std::uint64_t sinceMark_ = 0;
};

/// Walks the chain at `first` into the item's extents and `clusters`, at most `limit` clusters,
/// while its clusters are data clusters. Answers the length of the loop the chain runs into,
/// or 0 when it ends.
std::uint64_t WalkChain(const FatTable& table, Item& item, std::uint64_t first,
                        std::uint64_t limit) noexcept {
    item.extents.reset();
    ExtentAppender appender(item.extents);
    LoopGuard guard;
    std::uint64_t loop = 0;
    std::uint64_t runStart = 0, previous = 0, clusters = 0;
    for (std::uint64_t cluster = first; clusters < limit && table.IsValid(cluster);) {
        if (!guard.Visit(cluster)) {
            loop = guard.LoopLength();
            break;
        }
        if (clusters == 0) {
            runStart = cluster;
        } else if (cluster != previous + 1) {
            appender.Append(static_cast<std::int64_t>(runStart - 2), clusters);
            runStart = cluster;
        }
        ++clusters;
        previous = cluster;
        const std::uint32_t next = table.Entry(cluster);
        if (table.IsEnd(next)) {
            break;
        }
        cluster = next;
    }
    if (clusters != 0) {
        appender.Append(static_cast<std::int64_t>(runStart - 2), clusters);
    }
    item.clusters = clusters;
    return loop;
}

} // namespace

bool ParseFatBootSector(ByteSpan boot, FatGeometry& geometry) noexcept {
    if (boot.size() < 512 || boot[510] != 0x55 || boot[511] != 0xAA) {
        return false;
    }
    if (!((boot[0] == 0xEB && boot[2] == 0x90) || boot[0] == 0xE9)) {
        return false;
    }
    FatGeometry g;
    g.bytesPerSector = Le16(&boot[11]);
    g.sectorsPerCluster = boot[13];
    if (g.bytesPerSector == 0 || g.sectorsPerCluster == 0) {
        return false;
    }
    g.reservedSectors = Le16(&boot[14]);
    g.fatCount = boot[16];
    g.rootEntries = Le16(&boot[17]);
    g.totalSectors = Le16(&boot[19]);
    if (g.totalSectors == 0) {
        g.totalSectors = Le32(&boot[32]);
    }
    g.sectorsPerFat = Le16(&boot[22]);
    if (g.sectorsPerFat == 0) {
        g.sectorsPerFat = Le32(&boot[36]);
    }
    g.rootCluster = Le32(&boot[44]);
    g.rootDirectorySectors =
        (std::uint64_t{g.rootEntries} * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
    g.firstDataSector = g.reservedSectors + g.fatCount * g.sectorsPerFat + g.rootDirectorySectors;
    if (g.firstDataSector > g.totalSectors) {
        return false; // no data area: not a volume this reader can describe
    }
    g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    g.kind = g.clusterCount < 4085 ? 12 : g.clusterCount < 65525 ? 16 : 32;
    g.bytesPerCluster = std::uint64_t{g.bytesPerSector} * g.sectorsPerCluster;
    const std::uint64_t n = g.clusterCount;
    const std::uint64_t bytes = g.kind == 12   ? n + (n + 1) / 2 + 1
                                : g.kind == 16 ? n * 2 + 2
                                               : n * 4 + 4;
    g.fatBytes = (bytes + g.bytesPerSector - 1) / g.bytesPerSector * g.bytesPerSector;
    geometry = g;
    return true;
}

std::uint32_t FatTable::Entry(std::uint64_t n) const noexcept {
    switch (kind_) {
    case 12: {
        const std::uint64_t at = n + n / 2;
        if (!Fits(bytes_.size(), at, 2)) {
            return 0;
        }
        const std::uint16_t value = Le16(&bytes_[at]);
        return (n & 1) != 0 ? value >> 4 : value & 0xFFF;
    }
    case 16:
        return Fits(bytes_.size(), n * 2, 2) ? Le16(&bytes_[n * 2]) : 0;
    default:
        return Fits(bytes_.size(), n * 4, 4) ? Le32(&bytes_[n * 4]) & 0x0FFFFFFF : 0;
    }
}

bool FatTable::IsEnd(std::uint32_t entry) const noexcept {
    switch (kind_) {
    case 12:
        return entry >= 0xFF8;
    case 16:
        return entry >= 0xFFF8;
    default:
        return entry >= 0x0FFFFFF8;
    }
}

bool ChainRuns(const FatTable& table, std::uint64_t first, std::uint64_t bytesPerCluster,
               std::vector<ChainRun>& runs) {
    constexpr std::uint64_t kMaxBytes = std::uint64_t{4} << 30;
    runs.clear();
    LoopGuard guard;
    std::uint64_t cluster = first;
    std::uint64_t bytes = 0;
    for (;;) {
        if (!table.IsValid(cluster) || !guard.Visit(cluster)) {
            return false;
        }
        bytes += bytesPerCluster;
        if (bytes >= kMaxBytes) {
            return false;
        }
        if (!runs.empty() && runs.back().firstCluster + runs.back().length == cluster) {
            ++runs.back().length;
        } else {
            runs.push_back({cluster, 1});
        }
        const std::uint32_t next = table.Entry(cluster);
        if (table.IsEnd(next)) {
            return true;
        }
        cluster = next;
    }
}

void ChainExtents(const FatTable& table, Item& item, std::uint64_t first) noexcept {
    item.extents.reset();
    item.clusters = 0;
    if (first == 0) {
        return;
    }
    const std::uint64_t loop = WalkChain(table, item, first, UINT64_MAX);
    if (loop == 0) {
        return;
    }
    // The chain loops: the file is corrupt. It keeps each of its clusters once, up to where
    // the chain comes back (they are still taken), and is never moved. The loop begins at the
    // first cluster that equals the one `loop` steps after it.
    std::uint64_t a = first, b = first;
    for (std::uint64_t k = 0; k < loop; ++k) {
        b = table.Entry(b);
    }
    std::uint64_t lead = 0;
    while (a != b) {
        a = table.Entry(a);
        b = table.Entry(b);
        ++lead;
    }
    WalkChain(table, item, first, lead + loop);
    item.unmovable = 1;
}

} // namespace zendrel
