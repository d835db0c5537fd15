// The moves of the host build's FAT driver: clusters copied to free ones and the table and
// folder entries edited, written in an order that keeps every file's data whole when a move
// stops after any of its writes.
#include "platform/host/fat_volume.h"
#include "platform/host/fat_volume_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace platform::host::fat {
namespace {

constexpr Win32Error kErrorWriteProtect = 19;
constexpr Win32Error kErrorIoDevice = 1117;
/// Table sectors between two that a move reads or writes, read or written along with them.
constexpr uint64_t kNearSectors = 8;
/// Clusters copied per read and write while a move runs.
constexpr size_t kCopyBytes = 1 << 20;

std::atomic<int64_t> gWritesLeft{-1};

void PutLe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* p, uint32_t value) {
    PutLe16(p, value);
    PutLe16(p + 2, value >> 16);
}

} // namespace

void FatVolume::SetWriteLimitForTesting(int64_t writes) noexcept {
    gWritesLeft = writes;
}

bool FatVolume::Write(uint64_t offset, const uint8_t* bytes, size_t size) {
    int64_t left = gWritesLeft.load();
    while (left >= 0) {
        if (left == 0) {
            failed_ = true;
            return false;
        }
        if (gWritesLeft.compare_exchange_weak(left, left - 1))
            break;
    }
    if (!writer_(offset, bytes, size)) {
        failed_ = true;
        return false;
    }
    return true;
}

void FatVolume::SetNext(uint32_t cluster, uint32_t value) {
    if ((Next(cluster) == 0) != (value == 0)) {
        if (freeCount_ >= 0)
            freeCount_ += value == 0 ? 1 : -1;
        const uint32_t lcn = cluster - 2;
        if (!inUse_.empty() && lcn < geometry_.clusterCount)
            inUse_[lcn / 8] = static_cast<uint8_t>(inUse_[lcn / 8] ^ (1u << (lcn % 8)));
    }
    const uint32_t bps = geometry_.bytesPerSector;
    auto mark = [&](uint64_t at) { changedSectors_.push_back(at / bps); };
    uint8_t* t = table_.data();
    if (geometry_.kind == 12) {
        const uint64_t at = uint64_t{cluster} + cluster / 2;
        uint16_t pair = Le16(t + at);
        pair = (cluster & 1) != 0 ? static_cast<uint16_t>((pair & 0x000F) | ((value & 0xFFF) << 4))
                                  : static_cast<uint16_t>((pair & 0xF000) | (value & 0xFFF));
        PutLe16(t + at, pair);
        mark(at);
        mark(at + 1);
    } else if (geometry_.kind == 16) {
        PutLe16(t + uint64_t{cluster} * 2, value);
        mark(uint64_t{cluster} * 2);
    } else {
        const uint64_t at = uint64_t{cluster} * 4;
        // The top four bits are reserved and keep their value.
        PutLe32(t + at, (Le32(t + at) & 0xF0000000) | (value & 0x0FFFFFFF));
        mark(at);
    }
}

bool FatVolume::WriteSectors(std::vector<uint64_t>& sectors, uint32_t copy) {
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    const Geometry& g = geometry_;
    const uint64_t base = (g.reservedSectors + copy * g.sectorsPerFat) * g.bytesPerSector;
    // Sectors a few apart are written with the ones between them when those were read back
    // in this move and found unchanged: the image holds what the table holds there.
    auto freshBetween = [&](uint64_t from, uint64_t to) {
        if (to - from > kNearSectors + 1 || to > fresh_.size())
            return false;
        for (uint64_t sector = from + 1; sector < to; ++sector) {
            if (!fresh_[sector])
                return false;
        }
        return true;
    };
    for (size_t i = 0; i < sectors.size();) {
        size_t j = i + 1;
        while (j < sectors.size() && freshBetween(sectors[j - 1], sectors[j]))
            ++j;
        const uint64_t from = sectors[i] * g.bytesPerSector;
        const uint64_t bytes = (sectors[j - 1] + 1) * g.bytesPerSector - from;
        if (!Write(base + from, table_.data() + from, bytes))
            return false;
        i = j;
    }
    return true;
}

bool FatVolume::WriteChangedTable() {
    // The first copy is the one Windows and fsck.fat read: each step of a move reaches it in
    // order; the other copies follow once per move (WriteMirrors).
    if (!WriteSectors(changedSectors_, 0))
        return false;
    mirrorSectors_.insert(mirrorSectors_.end(), changedSectors_.begin(), changedSectors_.end());
    changedSectors_.clear();
    return true;
}

bool FatVolume::WriteMirrors() {
    for (uint32_t copy = 1; copy < geometry_.fatCount; ++copy) {
        if (!WriteSectors(mirrorSectors_, copy))
            return false;
    }
    mirrorSectors_.clear();
    return true;
}

bool FatVolume::CopyClusters(const std::vector<uint32_t>& from, uint32_t to, bool patchDot) {
    const uint64_t bpc = BytesPerCluster();
    const size_t perCopy = std::max<size_t>(1, kCopyBytes / bpc);
    // The destination is one run: each block of it is gathered from the source runs with one
    // read per run and written with one write.
    for (size_t block = 0; block < from.size(); block += perCopy) {
        const size_t end = std::min(from.size(), block + perCopy);
        const size_t bytes = static_cast<size_t>((end - block) * bpc);
        if (copyBuffer_.size() < bytes)
            copyBuffer_.resize(bytes);
        uint8_t* buffer = copyBuffer_.data();
        for (size_t i = block; i < end;) {
            size_t j = i + 1;
            while (j < end && from[j] == from[j - 1] + 1)
                ++j;
            const size_t runBytes = static_cast<size_t>((j - i) * bpc);
            if (reader_(geometry_.ClusterOffset(from[i]), buffer + (i - block) * bpc, runBytes) !=
                runBytes)
                return false;
            i = j;
        }
        if (patchDot && block == 0 && std::memcmp(buffer, ".          ", 11) == 0) {
            PutLe16(buffer + 26, to);
            if (geometry_.kind == 32)
                PutLe16(buffer + 20, to >> 16);
        }
        if (!Write(geometry_.ClusterOffset(to + static_cast<uint32_t>(block)), buffer, bytes))
            return false;
    }
    return true;
}

bool FatVolume::FindEntryOffset(uint32_t folder, uint32_t first, uint64_t& offset,
                                uint8_t (&entry)[32]) const {
    const Geometry& g = geometry_;
    std::vector<uint8_t> bytes;
    if (!ReadFolderBytes(folder, bytes))
        return false;
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        const uint8_t* e = bytes.data() + at;
        if (e[0] == 0)
            return false;
        if (e[0] == 0xE5 || (e[11] & kLongNameMask) == kLongNameAttributes || e[0] == '.')
            continue;
        const uint32_t cluster = Le16(e + 26) | (g.kind == 32 ? uint32_t{Le16(e + 20)} << 16 : 0u);
        if (cluster != first)
            continue;
        std::memcpy(entry, e, sizeof entry);
        if (folder == 0 && g.kind != 32) {
            offset = (g.reservedSectors + g.fatCount * g.sectorsPerFat) * g.bytesPerSector + at;
            return true;
        }
        uint64_t vcn = 0;
        const uint64_t wanted = at / BytesPerCluster();
        std::vector<RetrievalExtent> runs;
        if (ChainRuns(folder, runs) != kSuccess)
            return false;
        for (const RetrievalExtent& run : runs) {
            if (wanted < run.nextVcn) {
                const uint32_t cluster2 = static_cast<uint32_t>(run.lcn + 2 + (wanted - vcn));
                offset = g.ClusterOffset(cluster2) + at % BytesPerCluster();
                return true;
            }
            vcn = run.nextVcn;
        }
        return false;
    }
    return false;
}

bool FatVolume::SetEntryCluster(uint64_t offset, uint32_t cluster) {
    uint8_t entry[32];
    if (reader_(offset, entry, sizeof entry) != sizeof entry)
        return false;
    return SetEntryCluster(offset, entry, cluster);
}

bool FatVolume::SetEntryCluster(uint64_t offset, uint8_t (&entry)[32], uint32_t cluster) {
    PutLe16(entry + 26, cluster);
    if (geometry_.kind == 32)
        PutLe16(entry + 20, cluster >> 16);
    return Write(offset, entry, sizeof entry);
}

bool FatVolume::PointSubfoldersAt(uint32_t oldFirst, uint32_t newFirst) {
    std::vector<uint8_t> bytes;
    if (!ReadFolderBytes(newFirst, bytes))
        return false;
    std::vector<DirEntry> entries;
    ParseDirectory(bytes, geometry_.kind, entries);
    for (const DirEntry& child : entries) {
        if ((child.attributes & kAttributeDirectory) == 0 || !IsValidCluster(child.firstCluster))
            continue;
        const uint64_t offset = geometry_.ClusterOffset(child.firstCluster) + 32;
        uint8_t dots[32];
        if (reader_(offset, dots, sizeof dots) != sizeof dots)
            return false;
        const uint32_t points =
            Le16(dots + 26) | (geometry_.kind == 32 ? uint32_t{Le16(dots + 20)} << 16 : 0u);
        if (std::memcmp(dots, "..         ", 11) != 0 || points != oldFirst)
            continue;
        if (!SetEntryCluster(offset, newFirst))
            return false;
    }
    return true;
}

bool FatVolume::SetFsInfoFreeCount(uint32_t count) {
    if (geometry_.kind != 32)
        return true;
    if (!fsInfoRead_) {
        // Read once per mount (and after a reload): the sector is ours to keep from then on.
        uint8_t boot[512];
        if (reader_(0, boot, sizeof boot) != sizeof boot)
            return false;
        fsInfoOffset_ = 0;
        const uint32_t sector = Le16(boot + 48);
        if (sector != 0 && sector != 0xFFFF && sector < geometry_.reservedSectors) {
            const uint64_t offset = uint64_t{sector} * geometry_.bytesPerSector;
            uint8_t info[512];
            if (reader_(offset, info, sizeof info) != sizeof info)
                return false;
            if (Le32(info) == 0x41615252 && Le32(info + 484) == 0x61417272) {
                fsInfoOffset_ = offset;
                fsInfoCount_ = Le32(info + 488);
            }
        }
        fsInfoRead_ = true;
    }
    if (fsInfoOffset_ == 0 || fsInfoCount_ == count)
        return true; // no free-cluster information to keep, or it holds the count already
    uint8_t bytes[4];
    PutLe32(bytes, count);
    if (!Write(fsInfoOffset_ + 488, bytes, sizeof bytes))
        return false;
    fsInfoCount_ = count;
    return true;
}

bool FatVolume::RefreshEntries(uint32_t firstCluster, uint32_t lastCluster,
                               std::vector<bool>& fresh) {
    const Geometry& g = geometry_;
    const uint64_t width = g.kind == 32 ? 4 : 2;
    auto byteOf = [&](uint32_t cluster) {
        return g.kind == 12 ? uint64_t{cluster} + cluster / 2
                            : uint64_t{cluster} * static_cast<uint64_t>(g.kind / 8);
    };
    const uint64_t firstSector = byteOf(firstCluster) / g.bytesPerSector;
    const uint64_t lastSector =
        std::min<uint64_t>((byteOf(lastCluster) + width - 1) / g.bytesPerSector, fresh.size());
    for (uint64_t sector = firstSector; sector <= lastSector && sector < fresh.size();) {
        if (fresh[sector]) {
            ++sector;
            continue;
        }
        // The sectors not read yet that follow one another, with one read.
        uint64_t end = sector + 1;
        while (end <= lastSector && end < fresh.size() && !fresh[end])
            ++end;
        const size_t bytes = static_cast<size_t>((end - sector) * g.bytesPerSector);
        if (refreshBuffer_.size() < bytes)
            refreshBuffer_.resize(bytes);
        const uint64_t offset = (g.reservedSectors + sector) * g.bytesPerSector;
        if (reader_(offset, refreshBuffer_.data(), bytes) != bytes)
            return false;
        for (uint64_t s = sector; s < end; ++s)
            fresh[s] = true;
        if (std::memcmp(table_.data() + sector * g.bytesPerSector, refreshBuffer_.data(), bytes) !=
            0) {
            // Another program changed the table: the image's version is the truth, all of it
            // (the free count written after the move is counted over the whole table).
            if (!Reload())
                return false;
            fresh.assign(fresh.size(), true);
            return true;
        }
        sector = end;
    }
    return true;
}

bool FatVolume::PrefetchEntries(uint32_t parent, uint32_t first, uint64_t startingVcn,
                                uint64_t startingLcn, uint32_t clusterCount,
                                std::vector<bool>& fresh) {
    const Geometry& g = geometry_;
    const uint64_t width = g.kind == 32 ? 4 : 2;
    std::vector<std::pair<uint64_t, uint64_t>>& spans = prefetchSpans_;
    spans.clear();
    // The sectors of the entries from one cluster to another.
    auto add = [&](uint32_t from, uint32_t to) {
        auto byteOf = [&](uint32_t cluster) {
            return g.kind == 12 ? uint64_t{cluster} + cluster / 2
                                : uint64_t{cluster} * static_cast<uint64_t>(g.kind / 8);
        };
        spans.emplace_back(byteOf(from) / g.bytesPerSector,
                           (byteOf(to) + width - 1) / g.bytesPerSector);
    };
    auto walk = [&](uint32_t start) {
        uint64_t length = 0;
        LoopGuard guard;
        for (uint32_t c = start; IsValidCluster(c) && guard.Visit(c); c = Next(c)) {
            add(c, c);
            ++length;
            if (Next(c) == 0 || IsEndOrBad(Next(c), g.kind))
                break;
        }
        return length;
    };
    if (parent != 0)
        walk(parent);
    const uint64_t length = walk(first);
    if (startingVcn < length) {
        const uint64_t count = std::min<uint64_t>(clusterCount, length - startingVcn);
        if (count != 0 && startingLcn < g.clusterCount && startingLcn + count <= g.clusterCount)
            add(static_cast<uint32_t>(startingLcn + 2),
                static_cast<uint32_t>(startingLcn + 2 + count - 1));
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size();) {
        const uint64_t from = spans[i].first;
        uint64_t to = spans[i].second;
        size_t j = i + 1;
        for (; j < spans.size() && spans[j].first <= to + kNearSectors; ++j)
            to = std::max(to, spans[j].second);
        i = j;
        if (from >= fresh.size())
            break;
        to = std::min<uint64_t>(to, fresh.size() - 1);
        const size_t bytes = static_cast<size_t>((to + 1 - from) * g.bytesPerSector);
        if (refreshBuffer_.size() < bytes)
            refreshBuffer_.resize(bytes);
        if (reader_((g.reservedSectors + from) * g.bytesPerSector, refreshBuffer_.data(), bytes) !=
            bytes)
            return false;
        if (std::memcmp(table_.data() + from * g.bytesPerSector, refreshBuffer_.data(), bytes) !=
            0) {
            if (!Reload())
                return false;
            fresh.assign(fresh.size(), true);
            return true;
        }
        for (uint64_t sector = from; sector <= to; ++sector)
            fresh[sector] = true;
    }
    return true;
}

Win32Error FatVolume::MoveClusters(ImageEntry& entry, uint64_t startingVcn, uint64_t startingLcn,
                                   uint32_t clusterCount) noexcept {
    try {
        if (failed_)
            return kErrorIoDevice;
        if (!writer_)
            return kErrorWriteProtect;
        const Geometry& g = geometry_;
        const bool folder = (entry.attributes & kFileAttributeDirectory) != 0;
        if (entry.id == 0 || entry.id > 0xFFFFFFFF)
            return kErrorHandleEof; // no clusters at all
        const uint32_t first = static_cast<uint32_t>(entry.id);
        if (g.kind == 32 && folder && first == g.rootCluster)
            return kErrorAccessDenied; // the root folder stays where the boot sector says
        // Every table entry the move decides on is read from the image first, as a file system
        // that shares its disk must: another program may have written since the mount.
        std::vector<bool>& fresh = fresh_;
        fresh.assign(g.sectorsPerFat, false);
        const uint32_t parent = static_cast<uint32_t>(entry.parent);
        if (!PrefetchEntries(parent, first, startingVcn, startingLcn, clusterCount, fresh))
            return kErrorIoDevice;
        if (parent != 0) {
            LoopGuard guard;
            for (uint32_t c = parent; IsValidCluster(c) && guard.Visit(c); c = Next(c)) {
                if (!RefreshEntries(c, c, fresh))
                    return kErrorIoDevice;
                if (Next(c) == 0 || IsEndOrBad(Next(c), g.kind))
                    break;
            }
        }
        // The open item must still be the file its folder names: one that another program
        // deleted (or wrote anew elsewhere) has no clusters of its own to move.
        uint64_t entryOffset = 0;
        uint8_t entryBytes[32];
        if (!FindEntryOffset(parent, first, entryOffset, entryBytes))
            return kErrorFileCorrupt;
        const uint64_t reloadsAtLookup = reloads_;
        std::vector<uint32_t> chain;
        LoopGuard guard;
        for (uint32_t c = first; IsValidCluster(c); c = Next(c)) {
            if (!guard.Visit(c))
                return kErrorFileCorrupt; // a chain that loops has no end to move
            if (!RefreshEntries(c, c, fresh))
                return kErrorIoDevice;
            chain.push_back(c);
            const uint32_t next = Next(c);
            if (next == 0)
                return kErrorFileCorrupt;
            if (IsEndOrBad(next, g.kind))
                break;
        }
        if (startingVcn >= chain.size())
            return kErrorHandleEof;
        const uint32_t vcn = static_cast<uint32_t>(startingVcn);
        const uint32_t count =
            static_cast<uint32_t>(std::min<uint64_t>(clusterCount, chain.size() - vcn));
        if (count == 0)
            return kSuccess;
        if (startingLcn >= g.clusterCount || startingLcn + count > g.clusterCount)
            return kErrorInvalidParameter;
        const uint32_t to = static_cast<uint32_t>(startingLcn + 2);
        if (!RefreshEntries(to, to + count - 1, fresh))
            return kErrorIoDevice;
        for (uint32_t i = 0; i < count; ++i) {
            if (Next(to + i) != 0)
                return kErrorAccessDenied;
        }
        const std::vector<uint32_t> moved(chain.begin() + vcn, chain.begin() + vcn + count);

        // 1. The free count is unknown while clusters are held twice.
        mirrorSectors_.clear();
        if (!SetFsInfoFreeCount(0xFFFFFFFF))
            return kErrorIoDevice;
        // 2. The data goes to the free clusters; nothing points at them yet.
        if (!CopyClusters(moved, to, folder && vcn == 0))
            return kErrorIoDevice;
        // 3. The copies become a chain ending where the moved clusters ended.
        const uint32_t tail = Next(moved.back());
        for (uint32_t i = 0; i + 1 < count; ++i)
            SetNext(to + i, to + i + 1);
        SetNext(to + count - 1, IsEndOrBad(tail, g.kind) ? 0x0FFFFFFF : tail);
        if (!WriteChangedTable())
            return kErrorIoDevice;
        // 4. One write switches the file to the copies.
        if (vcn > 0) {
            SetNext(chain[vcn - 1], to);
            if (!WriteChangedTable())
                return kErrorIoDevice;
        } else {
            // The entry as the lookup read it, unless the table was read anew since: then
            // another program wrote, and the entry is read again too.
            const bool switched = reloads_ == reloadsAtLookup
                                      ? SetEntryCluster(entryOffset, entryBytes, to)
                                      : SetEntryCluster(entryOffset, to);
            if (!switched)
                return kErrorIoDevice;
            if (folder && !PointSubfoldersAt(first, to))
                return kErrorIoDevice;
        }
        // 5. The old clusters are free; the other table copies take the whole move at once.
        for (uint32_t c : moved)
            SetNext(c, 0);
        if (!WriteChangedTable() || !WriteMirrors())
            return kErrorIoDevice;
        if (!SetFsInfoFreeCount(static_cast<uint32_t>(FreeClusters())))
            return kErrorIoDevice;
        if (vcn == 0)
            entry.id = to;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform::host::fat
