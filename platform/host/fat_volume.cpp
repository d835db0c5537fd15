// Only the emulation of the volume calls on a FAT image lives here: the boot sector, the
// allocation table and the folders, read with every length checked against its buffer.
#include "platform/host/fat_volume.h"
#include "platform/host/fat_volume_internal.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::host::fat {
namespace {

// Zero is excluded explicitly because 0 & (0 - 1) is also 0.
bool IsPowerOfTwo(uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// TableEntry returns this value for a cluster whose entry lies past the table's end, so reading a
// chain never goes beyond the buffer.
constexpr uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr uint8_t kAttributeVolumeLabel = 0x08;
/// Folders larger than this are corrupt (FAT allows 65,536 entries of 32 bytes).
constexpr uint64_t kMaxFolderBytes = 65536ull * 32;

/// A short-name byte as text: the byte's own character number (Latin-1), in UTF-8.
void AppendByte(std::string& text, uint8_t byte) {
    // A byte from 0x80 to 0xFF becomes two UTF-8 bytes; for example, 0xE5 becomes 0xC3 0xA5.
    if (byte < 0x80) {
        text += static_cast<char>(byte);
    } else {
        text += static_cast<char>(0xC0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3F));
    }
}

// The base comes from bytes 0 to 7 and the extension from bytes 8 to 10. Each has trailing spaces
// trimmed, and the dot is added only when the extension is not empty: "README  TXT" becomes
// "README.TXT".
std::string ShortNameText(const uint8_t* entry, bool lowerBase, bool lowerExtension) {
    auto part = [&](int from, int length, bool lower) {
        int end = from + length;
        while (end > from && entry[end - 1] == ' ')
            --end;
        std::string text;
        for (int i = from; i < end; ++i) {
            // A leading 0x05 stands for a real 0xE5 character, because 0xE5 in byte 0 marks a
            // deleted entry.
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

// Compares every field read from the boot sector plus the kind; the derived fields follow from
// these. Reload uses it to refuse an image whose layout changed, since table_'s size depends on
// that layout.
bool SameLayout(const Geometry& a, const Geometry& b) {
    return a.bytesPerSector == b.bytesPerSector && a.sectorsPerCluster == b.sectorsPerCluster &&
           a.reservedSectors == b.reservedSectors && a.fatCount == b.fatCount &&
           a.rootEntries == b.rootEntries && a.totalSectors == b.totalSectors &&
           a.sectorsPerFat == b.sectorsPerFat && a.rootCluster == b.rootCluster && a.kind == b.kind;
}

} // namespace

// Rotates the sum right by one bit and then adds the next byte, for all 11 bytes. Long-name
// entries store this value in byte 13, and ParseDirectory matches it against the short entry that
// follows them.
uint8_t ShortNameChecksum(const uint8_t* name11) noexcept {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

// Requires the 0x55 0xAA signature at bytes 510 and 511, and a jump instruction at byte 0. When a
// 16-bit total or table-size field is zero, its 32-bit field is used instead. geometry is written
// only on success.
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
    // A sector must be a power of two from 512 to 4096 bytes, and a cluster may hold at most 64
    // KiB.
    if (!IsPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096)
        return false;
    if (!IsPowerOfTwo(g.sectorsPerCluster) || g.BytesPerCluster() > 65536)
        return false;
    if (g.reservedSectors == 0 || g.fatCount == 0 || g.sectorsPerFat == 0)
        return false;
    // Rounds up to whole sectors: 512 entries take 512 × 32 = 16384 bytes, which is 32 sectors of
    // 512 bytes.
    g.rootSectors = (uint64_t{g.rootEntries} * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
    // For example, 1 reserved sector, 2 tables of 9 sectors and 14 root sectors put the first data
    // sector at 1 + 18 + 14 = 33.
    g.firstDataSector = g.reservedSectors + g.fatCount * g.sectorsPerFat + g.rootSectors;
    if (g.firstDataSector >= g.totalSectors)
        return false;
    const uint64_t clusters = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    if (clusters == 0 || clusters > 0x0FFFFFF5)
        return false;
    g.clusterCount = static_cast<uint32_t>(clusters);
    // The kind follows from the cluster count alone: 2000 clusters give FAT12, 40000 give FAT16
    // and 70000 give FAT32.
    g.kind = clusters < 4085 ? 12 : (clusters < 65525 ? 16 : 32);
    // The table must hold an entry for every cluster.
    const uint64_t tableBytes = g.sectorsPerFat * g.bytesPerSector;
    // The two reserved entries are counted too, and FAT12 packs 1.5 bytes per entry: 2000 clusters
    // need 2002 × 3 / 2 = 3003 bytes.
    const uint64_t needed = g.kind == 12   ? (clusters + 2) * 3 / 2
                            : g.kind == 16 ? (clusters + 2) * 2
                                           : (clusters + 2) * 4;
    if (tableBytes < needed)
        return false;
    if (g.kind == 32) {
        // The FAT32 root is a cluster chain whose first cluster must be a data cluster, from 2 to
        // clusterCount + 1. FAT12 and FAT16 need a fixed root area, so rootEntries must not be
        // zero.
        g.rootCluster = Le32(b + 44);
        if (g.rootCluster < 2 || g.rootCluster > g.clusterCount + 1)
            return false;
    } else if (g.rootEntries == 0) {
        return false;
    }
    geometry = g;
    return true;
}

// FAT12 entries are 12 bits at byte cluster × 1.5, rounded down. An odd cluster takes the upper 12
// bits of the little-endian pair and an even one takes the lower 12: cluster 3 reads the pair at
// byte 4 and shifts it right by 4. FAT32 drops the top 4 bits.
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

// Walks the 32-byte entries, stopping at a first byte of 0 and skipping deleted ones. Long-name
// parts must run from the entry flagged 0x40 down to sequence 1 with one shared checksum. They
// name the next short entry only if its checksum matches; otherwise the short name is used.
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
            // Sequence 0 or a sequence above 20 would index outside parts, so it drops any long
            // name collected so far.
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
            // The byte offsets of the 13 UTF-16 characters inside a long-name entry.
            static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (int i = 0; i < 13; ++i)
                part[i] = static_cast<char16_t>(Le16(e + kOffsets[i]));
            lastSequence = sequence;
            continue;
        }
        DirEntry entry;
        // lastSequence 1 means the parts reached down to part 1. They are joined from part 1
        // upward, and each part stops at a 0 or 0xFFFF padding unit.
        if (lastSequence == 1 && highest > 0 && ShortNameChecksum(e) == checksum) {
            for (int s = 0; s < highest; ++s) {
                for (char16_t c : parts[s]) {
                    if (c == 0 || c == 0xFFFF)
                        break;
                    entry.longName += c;
                }
            }
        }
        // Cleared after every short entry, so a long name never attaches to a later entry.
        clearLongName();
        // Both tests together match any entry with the 0x08 bit set, whether or not 0x10 is also
        // set.
        if ((attributes & 0x18) == kAttributeVolumeLabel || (attributes & 0x18) == 0x18)
            continue;
        entry.shortName = ShortNameText(e, false, false);
        if (entry.shortName == "." || entry.shortName == "..")
            continue;
        // Byte 12's 0x08 bit lowers the base and its 0x10 bit lowers the extension, but only when
        // there is no long name.
        entry.displayName = entry.longName.empty()
                                ? ShortNameText(e, (e[12] & 0x08) != 0, (e[12] & 0x10) != 0)
                                : Utf16ToUtf8(entry.longName);
        entry.attributes = attributes;
        // The high 16 bits of the first cluster, at offset 20, are used only on FAT32.
        entry.firstCluster = Le16(e + 26) | (kind == 32 ? uint32_t{Le16(e + 20)} << 16 : 0u);
        entry.size = Le32(e + 28);
        entry.created = DosTimeToFileTime(Le16(e + 16), Le16(e + 14), uint32_t{e[13]} * 100000);
        entry.written = DosTimeToFileTime(Le16(e + 24), Le16(e + 22), 0);
        // The access stamp has a date only, so its time is passed as 0.
        entry.accessed = DosTimeToFileTime(Le16(e + 18), 0, 0);
        entries.push_back(std::move(entry));
    }
}

// Reads the first 512 bytes, parses them, then loads the first table copy, which starts right
// after the reserved sectors, into table_. A short read or a parse failure yields null.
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

// The new table replaces table_ only after it has been read in full, so a failure leaves the old
// state. On success every cache built from the old table is dropped and the reload is counted.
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

// Counts zero entries over data clusters 2 to clusterCount + 1 once, then keeps the result; a
// value of -1 means not yet counted.
uint64_t FatVolume::FreeClusters() noexcept {
    if (freeCount_ < 0) {
        int64_t free = 0;
        for (uint32_t n = 2; n <= geometry_.clusterCount + 1; ++n)
            free += Next(n) == 0 ? 1 : 0;
        freeCount_ = free;
    }
    return static_cast<uint64_t>(freeCount_);
}

// Bit n is set when cluster n + 2 is in use. firstLcn is rounded down to its byte, and bytes past
// the volume are zero-filled. For 20 clusters the bitmap has 3 bytes, so asking for 4 bytes from
// LCN 16 copies 1 and zeroes 3.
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

// Turns a chain into runs of consecutive LCNs (cluster - 2), where each run records the VCN after
// its last cluster. The chain 5, 6, 7, 10 gives {3, 3} and {4, 8}. An invalid first cluster gives
// no runs and succeeds, while a repeated cluster clears the runs and gives kErrorFileCorrupt.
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

// The FAT12 or FAT16 root (cluster 0) is the fixed area after the tables. Other folders follow
// their chain, and any larger than kMaxFolderBytes are refused before memory is allocated. Each
// run is read into its VCN's place.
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

// id 0 marks the fixed root area, which ReadFolderBytes reads for FAT12 and FAT16.
ImageEntry FatVolume::Root() const noexcept {
    ImageEntry root;
    root.attributes = kFileAttributeDirectory;
    root.id = geometry_.kind == 32 ? geometry_.rootCluster : 0;
    return root;
}

// On FAT32, id 0 names no folder. A short name is reported only when a long name differs from it
// apart from case. The 0x37 mask keeps read-only, hidden, system, directory and archive, and
// folders report size 0.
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

// id 0, a file without clusters, and ids beyond 32 bits give no runs and succeed.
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

} // namespace platform::host::fat
