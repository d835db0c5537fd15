// Only the emulation of the volume calls on a FAT image lives here: the boot sector, the
// allocation table and the folders, read with every length checked against its buffer.
#include "platform/host/fat_volume.h"

#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace platform::host::fat {
namespace {

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

bool IsPowerOfTwo(uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

constexpr uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr uint8_t kAttributeDirectory = 0x10;
constexpr uint8_t kAttributeVolumeLabel = 0x08;
constexpr uint8_t kLongNameMask = 0x3F;
constexpr uint8_t kLongNameAttributes = 0x0F;
/// Folders larger than this are corrupt (FAT allows 65,536 entries of 32 bytes).
constexpr uint64_t kMaxFolderBytes = 65536ull * 32;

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

bool IsEndOrBad(uint32_t entry, int kind) {
    switch (kind) {
    case 12:
        return entry >= 0xFF7;
    case 16:
        return entry >= 0xFFF7;
    default:
        return entry >= 0x0FFFFFF7;
    }
}

/// A short-name byte as text: the byte's own character number (Latin-1), in UTF-8.
void AppendByte(std::string& text, uint8_t byte) {
    if (byte < 0x80) {
        text += static_cast<char>(byte);
    } else {
        text += static_cast<char>(0xC0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3F));
    }
}

std::string ShortNameText(const uint8_t* entry, bool lowerBase, bool lowerExtension) {
    auto part = [&](int from, int length, bool lower) {
        int end = from + length;
        while (end > from && entry[end - 1] == ' ')
            --end;
        std::string text;
        for (int i = from; i < end; ++i) {
            uint8_t byte = (i == 0 && entry[0] == 0x05) ? 0xE5 : entry[i];
            if (lower && byte >= 'A' && byte <= 'Z')
                byte = static_cast<uint8_t>(byte + ('a' - 'A'));
            AppendByte(text, byte);
        }
        return text;
    };
    std::string name = part(0, 8, lowerBase);
    const std::string extension = part(8, 3, lowerExtension);
    if (!extension.empty())
        name += "." + extension;
    return name;
}

/// Notices a chain that comes back to a cluster it visited before (Brent's method): the walk
/// offers its clusters in chain order and learns of a loop within about twice the chain's
/// distinct clusters, with no memory per cluster. A chain that loops never ends, so it is corrupt.
class LoopGuard {
public:
    /// False when `cluster` was visited before.
    bool Visit(uint32_t cluster) noexcept {
        if (cluster == mark_)
            return false;
        if (++sinceMark_ == span_) {
            mark_ = cluster;
            span_ *= 2;
            sinceMark_ = 0;
        }
        return true;
    }

private:
    uint32_t mark_ = 0; // no cluster of a chain is below 2
    uint64_t span_ = 1;
    uint64_t sinceMark_ = 0;
};

bool SameLayout(const Geometry& a, const Geometry& b) {
    return a.bytesPerSector == b.bytesPerSector && a.sectorsPerCluster == b.sectorsPerCluster &&
           a.reservedSectors == b.reservedSectors && a.fatCount == b.fatCount &&
           a.rootEntries == b.rootEntries && a.totalSectors == b.totalSectors &&
           a.sectorsPerFat == b.sectorsPerFat && a.rootCluster == b.rootCluster && a.kind == b.kind;
}

} // namespace

uint8_t ShortNameChecksum(const uint8_t* name11) noexcept {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

bool ParseBootSector(std::span<const uint8_t> sector, Geometry& geometry) noexcept {
    if (sector.size() < 512)
        return false;
    const uint8_t* b = sector.data();
    if (b[510] != 0x55 || b[511] != 0xAA)
        return false;
    if (!((b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9))
        return false;
    Geometry g;
    g.bytesPerSector = Le16(b + 11);
    g.sectorsPerCluster = b[13];
    g.reservedSectors = Le16(b + 14);
    g.fatCount = b[16];
    g.rootEntries = Le16(b + 17);
    g.totalSectors = Le16(b + 19) != 0 ? Le16(b + 19) : Le32(b + 32);
    g.sectorsPerFat = Le16(b + 22) != 0 ? Le16(b + 22) : Le32(b + 36);
    if (!IsPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096)
        return false;
    if (!IsPowerOfTwo(g.sectorsPerCluster) || g.BytesPerCluster() > 65536)
        return false;
    if (g.reservedSectors == 0 || g.fatCount == 0 || g.sectorsPerFat == 0)
        return false;
    g.rootSectors = (uint64_t{g.rootEntries} * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
    g.firstDataSector = g.reservedSectors + g.fatCount * g.sectorsPerFat + g.rootSectors;
    if (g.firstDataSector >= g.totalSectors)
        return false;
    const uint64_t clusters = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    if (clusters == 0 || clusters > 0x0FFFFFF5)
        return false;
    g.clusterCount = static_cast<uint32_t>(clusters);
    g.kind = clusters < 4085 ? 12 : (clusters < 65525 ? 16 : 32);
    // The table must hold an entry for every cluster.
    const uint64_t tableBytes = g.sectorsPerFat * g.bytesPerSector;
    const uint64_t needed = g.kind == 12   ? (clusters + 2) * 3 / 2
                            : g.kind == 16 ? (clusters + 2) * 2
                                           : (clusters + 2) * 4;
    if (tableBytes < needed)
        return false;
    if (g.kind == 32) {
        g.rootCluster = Le32(b + 44);
        if (g.rootCluster < 2 || g.rootCluster > g.clusterCount + 1)
            return false;
    } else if (g.rootEntries == 0) {
        return false;
    }
    geometry = g;
    return true;
}

uint32_t TableEntry(std::span<const uint8_t> table, int kind, uint32_t cluster) noexcept {
    if (kind == 12) {
        const uint64_t at = uint64_t{cluster} + cluster / 2;
        if (at + 2 > table.size())
            return kEndOfChain;
        const uint16_t pair = Le16(table.data() + at);
        return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    }
    if (kind == 16) {
        const uint64_t at = uint64_t{cluster} * 2;
        return at + 2 > table.size() ? kEndOfChain : Le16(table.data() + at);
    }
    const uint64_t at = uint64_t{cluster} * 4;
    return at + 4 > table.size() ? kEndOfChain : (Le32(table.data() + at) & 0x0FFFFFFF);
}

void ParseDirectory(std::span<const uint8_t> bytes, int kind, std::vector<DirEntry>& entries) {
    // The long-name state: parts by sequence number, the checksum, the last sequence stored.
    char16_t parts[20][13];
    int highest = 0;
    int lastSequence = 0;
    uint8_t checksum = 0;
    auto clearLongName = [&] {
        highest = 0;
        lastSequence = 0;
    };
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        const uint8_t* e = bytes.data() + at;
        if (e[0] == 0)
            break;
        if (e[0] == 0xE5)
            continue;
        const uint8_t attributes = e[11];
        if ((attributes & kLongNameMask) == kLongNameAttributes) {
            const int sequence = e[0] & 0x1F;
            const bool first = (e[0] & 0x40) != 0;
            if (sequence == 0 || sequence > 20) {
                clearLongName();
                continue;
            }
            if (first) {
                highest = sequence;
                checksum = e[13];
            } else if (lastSequence == 0 || sequence != lastSequence - 1 || e[13] != checksum) {
                clearLongName();
                continue;
            }
            char16_t* part = parts[sequence - 1];
            static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (int i = 0; i < 13; ++i)
                part[i] = static_cast<char16_t>(Le16(e + kOffsets[i]));
            lastSequence = sequence;
            continue;
        }
        DirEntry entry;
        if (lastSequence == 1 && highest > 0 && ShortNameChecksum(e) == checksum) {
            for (int s = 0; s < highest; ++s) {
                for (char16_t c : parts[s]) {
                    if (c == 0 || c == 0xFFFF)
                        break;
                    entry.longName += c;
                }
            }
        }
        clearLongName();
        if ((attributes & 0x18) == kAttributeVolumeLabel || (attributes & 0x18) == 0x18)
            continue;
        entry.shortName = ShortNameText(e, false, false);
        if (entry.shortName == "." || entry.shortName == "..")
            continue;
        entry.displayName = entry.longName.empty()
                                ? ShortNameText(e, (e[12] & 0x08) != 0, (e[12] & 0x10) != 0)
                                : Utf16ToUtf8(entry.longName);
        entry.attributes = attributes;
        entry.firstCluster = Le16(e + 26) | (kind == 32 ? uint32_t{Le16(e + 20)} << 16 : 0u);
        entry.size = Le32(e + 28);
        entry.created = DosTimeToFileTime(Le16(e + 16), Le16(e + 14), uint32_t{e[13]} * 100000);
        entry.written = DosTimeToFileTime(Le16(e + 24), Le16(e + 22), 0);
        entry.accessed = DosTimeToFileTime(Le16(e + 18), 0, 0);
        entries.push_back(std::move(entry));
    }
}

std::unique_ptr<FatVolume> FatVolume::Mount(ImageReader reader, ImageWriter writer) noexcept {
    try {
        uint8_t sector[512];
        if (reader(0, sector, sizeof sector) != sizeof sector)
            return nullptr;
        Geometry geometry;
        if (!ParseBootSector(sector, geometry))
            return nullptr;
        std::unique_ptr<FatVolume> volume(
            new FatVolume(std::move(reader), std::move(writer), geometry));
        const uint64_t tableBytes = geometry.sectorsPerFat * geometry.bytesPerSector;
        volume->table_.resize(tableBytes);
        if (volume->reader_(uint64_t{geometry.reservedSectors} * geometry.bytesPerSector,
                            volume->table_.data(), tableBytes) != tableBytes)
            return nullptr;
        return volume;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool FatVolume::Reload() noexcept {
    try {
        uint8_t sector[512];
        Geometry geometry;
        if (reader_(0, sector, sizeof sector) != sizeof sector ||
            !ParseBootSector(sector, geometry) || !SameLayout(geometry, geometry_))
            return false;
        std::vector<uint8_t> table(table_.size());
        if (reader_(uint64_t{geometry.reservedSectors} * geometry.bytesPerSector, table.data(),
                    table.size()) != table.size())
            return false;
        table_ = std::move(table);
        changedSectors_.clear();
        mirrorSectors_.clear();
        fsInfoRead_ = false;
        ++reloads_;
        freeCount_ = -1;
        inUse_.clear();
        failed_ = false; // what the image holds is known again
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32_t FatVolume::Next(uint32_t cluster) const noexcept {
    return TableEntry(table_, geometry_.kind, cluster);
}

uint64_t FatVolume::FreeClusters() noexcept {
    if (freeCount_ < 0) {
        int64_t free = 0;
        for (uint32_t n = 2; n <= geometry_.clusterCount + 1; ++n)
            free += Next(n) == 0 ? 1 : 0;
        freeCount_ = free;
    }
    return static_cast<uint64_t>(freeCount_);
}

bool FatVolume::ReadBitmap(uint64_t firstLcn, size_t bytes, uint8_t* out) noexcept {
    try {
        if (inUse_.empty()) {
            // Built once from the table; every later table edit keeps it (SetNext).
            inUse_.assign((uint64_t{geometry_.clusterCount} + 7) / 8, 0);
            for (uint32_t lcn = 0; lcn < geometry_.clusterCount; ++lcn) {
                if (Next(lcn + 2) != 0)
                    inUse_[lcn / 8] = static_cast<uint8_t>(inUse_[lcn / 8] | (1u << (lcn % 8)));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint64_t from = firstLcn / 8;
    const size_t copied = from < inUse_.size()
                              ? static_cast<size_t>(std::min<uint64_t>(bytes, inUse_.size() - from))
                              : 0;
    if (copied != 0)
        std::memcpy(out, inUse_.data() + from, copied);
    std::fill(out + copied, out + bytes, uint8_t{0});
    return true;
}

Win32Error FatVolume::ChainRuns(uint32_t firstCluster, std::vector<RetrievalExtent>& runs) const {
    runs.clear();
    uint64_t vcn = 0;
    int64_t expected = -1; // the LCN that continues the current run
    LoopGuard guard;
    for (uint32_t cluster = firstCluster; IsValidCluster(cluster);) {
        if (!guard.Visit(cluster)) {
            runs.clear();
            return kErrorFileCorrupt;
        }
        const int64_t lcn = int64_t{cluster} - 2;
        ++vcn;
        if (lcn == expected)
            runs.back().nextVcn = vcn;
        else
            runs.push_back({vcn, lcn});
        expected = lcn + 1;
        cluster = Next(cluster);
        if (cluster == 0 || IsEndOrBad(cluster, geometry_.kind))
            break;
    }
    return kSuccess;
}

bool FatVolume::ReadFolderBytes(uint32_t firstCluster, std::vector<uint8_t>& bytes) const {
    const Geometry& g = geometry_;
    if (firstCluster == 0 && g.kind != 32) {
        const uint64_t size = g.rootSectors * g.bytesPerSector;
        bytes.resize(size);
        const uint64_t offset =
            (g.reservedSectors + g.fatCount * g.sectorsPerFat) * g.bytesPerSector;
        return reader_(offset, bytes.data(), size) == size;
    }
    std::vector<RetrievalExtent> runs;
    if (ChainRuns(firstCluster, runs) != kSuccess || runs.empty() ||
        runs.back().nextVcn * BytesPerCluster() > kMaxFolderBytes)
        return false;
    bytes.resize(runs.back().nextVcn * BytesPerCluster());
    uint64_t vcn = 0;
    for (const RetrievalExtent& run : runs) {
        const uint64_t length = (run.nextVcn - vcn) * BytesPerCluster();
        const uint64_t offset = g.ClusterOffset(static_cast<uint32_t>(run.lcn + 2));
        if (reader_(offset, bytes.data() + vcn * BytesPerCluster(), length) != length)
            return false;
        vcn = run.nextVcn;
    }
    return true;
}

ImageEntry FatVolume::Root() const noexcept {
    ImageEntry root;
    root.attributes = kFileAttributeDirectory;
    root.id = geometry_.kind == 32 ? geometry_.rootCluster : 0;
    return root;
}

Win32Error FatVolume::ListFolder(const ImageEntry& folder,
                                 std::vector<ImageEntry>& entries) noexcept {
    try {
        std::vector<uint8_t> bytes;
        const uint32_t first = static_cast<uint32_t>(folder.id);
        if (first == 0 && geometry_.kind == 32)
            return kErrorFileNotFound;
        if (!ReadFolderBytes(first, bytes))
            return kErrorFileCorrupt;
        std::vector<DirEntry> parsed;
        ParseDirectory(bytes, geometry_.kind, parsed);
        entries.clear();
        for (DirEntry& d : parsed) {
            ImageEntry e;
            e.name = std::move(d.displayName);
            if (!d.longName.empty() && !EqualsIgnoreCase(e.name, d.shortName))
                e.shortName = d.shortName;
            e.attributes = d.attributes & 0x37;
            if (e.attributes == 0)
                e.attributes = kFileAttributeNormal;
            e.size = (d.attributes & kAttributeDirectory) != 0 ? 0 : d.size;
            e.created = d.created;
            e.accessed = d.accessed;
            e.written = d.written;
            e.id = d.firstCluster;
            // A folder that names its own folder or the root as its data (corrupt, or a "."
            // written under another name) would make every walk endless.
            if ((d.attributes & kAttributeDirectory) != 0 &&
                (e.id == folder.id || e.id == Root().id || !IsValidCluster(d.firstCluster)))
                continue;
            entries.push_back(std::move(e));
        }
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error FatVolume::GetRuns(const ImageEntry& entry,
                              std::vector<RetrievalExtent>& runs) noexcept {
    try {
        runs.clear();
        if (entry.id == 0 || entry.id > 0xFFFFFFFF)
            return kSuccess;
        return ChainRuns(static_cast<uint32_t>(entry.id), runs);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------
// Moves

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
