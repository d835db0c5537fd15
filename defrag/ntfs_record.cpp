// NTFS boot sector, file records, fixups and attribute headers.
#include "defrag/ntfs_record.h"

#include <cstring>

namespace zendrel {
namespace {

constexpr std::size_t kResidentHeader = 24;    // through the value offset
constexpr std::size_t kNonResidentHeader = 56; // through the data size

// Clearing the lowest set bit leaves zero only for a power of two: 512 & 511 is 0, while 768 & 767
// is 512.
bool IsPowerOfTwo(std::uint64_t value) noexcept {
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

bool HasNtfsSignature(ByteSpan bootSector) noexcept {
    return bootSector.size() >= 11 && std::memcmp(&bootSector[3], "NTFS    ", 8) == 0;
}

// The fields go into a local copy, so on false the caller's geometry is left as it was.
bool ParseNtfsBootSector(ByteSpan bootSector, NtfsGeometry& geometry) noexcept {
    if (bootSector.size() < 512 || !HasNtfsSignature(bootSector)) {
        return false;
    }
    NtfsGeometry g;
    g.bytesPerSector = Le16(&bootSector[11]);
    g.sectorsPerCluster = bootSector[13];
    g.totalSectors = Le64(&bootSector[40]);
    g.mftCluster = Le64(&bootSector[48]);
    if (g.bytesPerSector < 256 || g.bytesPerSector > 4096 || !IsPowerOfTwo(g.bytesPerSector) ||
        g.sectorsPerCluster == 0) {
        return false;
    }
    g.bytesPerCluster = std::uint64_t{g.bytesPerSector} * g.sectorsPerCluster;
    const std::uint32_t code = Le32(&bootSector[64]) & 0xFF; // the count is one signed byte
    std::uint64_t recordSize = 0;
    // Code 2 with 4,096-byte clusters gives 8,192-byte records, and code 246 gives 2 to the 10th,
    // which is 1,024 bytes. Code 0 and codes 128 to 224 leave the size at 0, which the range check
    // below rejects.
    if (code < 128) {
        recordSize = code * g.bytesPerCluster;
    } else if (256 - code < 32) {
        recordSize = std::uint64_t{1} << (256 - code);
    }
    if (recordSize < 256 || recordSize > 65536) {
        return false;
    }
    g.recordSize = static_cast<std::uint32_t>(recordSize);
    geometry = g;
    return true;
}

// The array's first two bytes are the check value that ends every sector on disk, and slot k holds
// the real last two bytes of sector k, so `entries` is one more than the number of sectors. A
// 1,024-byte record with 512-byte sectors has 3 entries and checks bytes 510-511 and 1,022-1,023.
bool FixupRecord(const NtfsGeometry& geometry, std::span<std::uint8_t> record) noexcept {
    if (record.size() < 16 || std::memcmp(record.data(), "FILE", 4) != 0) {
        return false;
    }
    const std::size_t arrayOffset = Le16(&record[4]);
    const std::size_t entries = Le16(&record[6]);
    const std::size_t sector = geometry.bytesPerSector & ~1u;
    // With no entries there is nothing to restore, so the record passes without further checks.
    if (entries == 0) {
        return true;
    }
    // The last byte patched in sector k is k * sector - 1, so the last sector, entries - 1, must
    // end inside the record.
    if (sector < 2 || !Fits(record.size(), arrayOffset, 2 * entries) ||
        (entries - 1) * sector > record.size()) {
        return false;
    }
    const std::uint8_t* array = &record[arrayOffset];
    for (std::size_t k = 1; k < entries; ++k) {
        std::uint8_t* end = &record[k * sector - 2];
        if (end[0] != array[0] || end[1] != array[1]) {
            // When a mismatch returns false, the sectors before this one have already been
            // restored.
            return false;
        }
        end[0] = array[2 * k];
        end[1] = array[2 * k + 1];
    }
    return true;
}

// Only fixed offsets are read, and on false `header` is left untouched.
bool ReadRecordHeader(ByteSpan record, RecordHeader& header) noexcept {
    if (record.size() < 42) {
        return false;
    }
    header.firstAttribute = Le16(&record[20]);
    header.flags = Le16(&record[22]);
    header.bytesInUse = Le32(&record[24]);
    header.baseRecord = Le48(&record[32]);
    return true;
}

std::u16string_view AttributeTypeName(std::uint32_t type) noexcept {
    switch (type) {
    case 16:
        return u"$STANDARD_INFORMATION";
    case 32:
        return u"$ATTRIBUTE_LIST";
    case 48:
        return u"$FILE_NAME";
    case 64:
        return u"$OBJECT_ID";
    case 80:
        return u"$SECURITY_DESCRIPTOR";
    case 96:
        return u"$VOLUME_NAME";
    case 112:
        return u"$VOLUME_INFORMATION";
    case 128:
        return u"$DATA";
    case 144:
        return u"$INDEX_ROOT";
    case 160:
        return u"$INDEX_ALLOCATION";
    case 176:
        return u"$BITMAP";
    case 192:
        return u"$REPARSE_POINT";
    case 208:
        return u"$EA_INFORMATION";
    case 224:
        return u"$EA";
    case 240:
        return u"$PROPERTY_SET";
    case 256:
        return u"$LOGGED_UTILITY_STREAM";
    default:
        return {};
    }
}

// at_ moves past each attribute by that attribute's own length. corrupt_ is set before the checks
// and cleared only when all of them pass, so any early Corrupt stays. End leaves the flag clear,
// and a walk that has ended keeps returning End.
AttributeWalker::Step AttributeWalker::Next(Attribute& attribute) noexcept {
    if (corrupt_) {
        return Step::Corrupt;
    }
    if (!Fits(area_.size(), at_, 4)) {
        // When fewer than 4 bytes are left, for example at offset 98 of a 100-byte area, the walk
        // ends rather than turning corrupt.
        return Step::End;
    }
    const std::uint32_t type = Le32(&area_[at_]);
    if (type == kAttrEnd) {
        return Step::End;
    }
    corrupt_ = true; // until the attribute proves sound
    if (!Fits(area_.size(), at_, 16)) {
        return Step::Corrupt;
    }
    const std::uint8_t* header = &area_[at_];
    const std::uint32_t length = Le32(header + 4);
    // A length of 0 would leave at_ where it is and loop forever; 16 covers the common header.
    if (length < 16 || !Fits(area_.size(), at_, length)) {
        return Step::Corrupt;
    }
    const ByteSpan whole = area_.subspan(at_, length);
    Attribute a;
    a.type = type;
    a.nonResident = header[8] != 0;
    a.instance = Le16(header + 14);
    const std::size_t nameLength = header[9];
    const std::size_t nameOffset = Le16(header + 10);
    if (nameLength != 0) {
        // Name, run-list and value offsets are relative to the attribute's start and are checked
        // against its own length, not the area's.
        if (!Fits(length, nameOffset, 2 * nameLength)) {
            return Step::Corrupt;
        }
        a.nameBytes = whole.subspan(nameOffset, 2 * nameLength);
    }
    if (a.nonResident) {
        if (length < kNonResidentHeader) {
            return Step::Corrupt;
        }
        a.firstVcn = Le64(header + 16);
        const std::size_t runOffset = Le16(header + 32);
        a.dataSize = Le64(header + 48);
        if (runOffset > length) {
            return Step::Corrupt;
        }
        a.runList = whole.subspan(runOffset);
    } else {
        if (length < kResidentHeader) {
            return Step::Corrupt;
        }
        const std::uint32_t valueLength = Le32(header + 16);
        const std::size_t valueOffset = Le16(header + 20);
        if (!Fits(length, valueOffset, valueLength)) {
            return Step::Corrupt;
        }
        a.value = whole.subspan(valueOffset, valueLength);
    }
    corrupt_ = false;
    at_ += length;
    attribute = a;
    return Step::Attribute;
}

} // namespace zendrel
