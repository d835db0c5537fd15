// NTFS on-disk structures read by the MFT reader: the boot sector, file records with their
// update sequence (fixups), and the attribute headers inside a record. Pure functions over
// byte buffers; every field is checked against its buffer before it is read.
#pragma once

#include "defrag/disk_bytes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace zendrel {

/// The volume layout from the boot sector.
struct NtfsGeometry {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint64_t totalSectors = 0;
    std::uint64_t mftCluster = 0;
    std::uint32_t recordSize = 0;
    std::uint64_t bytesPerCluster = 0;
};

/// Whether bytes 3 to 10 of the boot sector are "NTFS" and four blanks.
bool HasNtfsSignature(ByteSpan bootSector) noexcept;

/// Reads the geometry of an NTFS boot sector (512 bytes or more). The record size code at 64
/// is a number of clusters below 128, otherwise 2 to the power (256 - code) bytes. False for a
/// layout no volume has: a sector of other than 256 to 4,096 bytes (a power of two), no
/// sectors per cluster, or records of other than 256 to 65,536 bytes; the reader then leaves
/// the volume alone rather than size buffers by it.
bool ParseNtfsBootSector(ByteSpan bootSector, NtfsGeometry& geometry) noexcept;

/// Checks one file record and restores the last two bytes of every sector from the update
/// sequence array. False, for a record to skip, when it is shorter than 16 bytes, does not
/// start with "FILE", its array or one of its sectors reaches beyond the record, or a sector
/// end does not hold the check value (a torn write).
bool FixupRecord(const NtfsGeometry& geometry, std::span<std::uint8_t> record) noexcept;

/// The fields of a file record header the reader uses.
struct RecordHeader {
    std::uint16_t firstAttribute = 0;
    std::uint16_t flags = 0; ///< bit 0 in use, bit 1 directory
    std::uint32_t bytesInUse = 0;
    std::uint64_t baseRecord = 0; ///< not 0 for an extension record
};
inline constexpr std::uint16_t kRecordInUse = 0x0001;
inline constexpr std::uint16_t kRecordIsDirectory = 0x0002;

/// The header of a record that passed FixupRecord (which guarantees its first 16 bytes);
/// false when the record is too short for the header.
bool ReadRecordHeader(ByteSpan record, RecordHeader& header) noexcept;

/// Attribute types the reader acts on.
inline constexpr std::uint32_t kAttrStandardInformation = 16;
inline constexpr std::uint32_t kAttrAttributeList = 32;
inline constexpr std::uint32_t kAttrFileName = 48;
inline constexpr std::uint32_t kAttrData = 128;
inline constexpr std::uint32_t kAttrIndexAllocation = 160;
inline constexpr std::uint32_t kAttrBitmap = 176;
inline constexpr std::uint32_t kAttrEnd = 0xFFFFFFFF;

/// The name of an attribute type for stream names ("$DATA"); empty for an unknown type.
std::u16string_view AttributeTypeName(std::uint32_t type) noexcept;

/// One attribute of a record, its fields checked against the attribute's own length.
struct Attribute {
    std::uint32_t type = 0;
    std::uint16_t instance = 0;
    bool nonResident = false;
    ByteSpan nameBytes; ///< UTF-16LE, empty without a name
    // Resident attributes.
    ByteSpan value;
    // Non-resident attributes.
    std::uint64_t firstVcn = 0;
    std::uint64_t dataSize = 0;
    ByteSpan runList; ///< from the run-list offset to the end of the attribute
};

/// Walks the attributes of a buffer (the attribute area of a record) in order.
class AttributeWalker {
public:
    explicit AttributeWalker(ByteSpan area) noexcept : area_(area) {}
    enum class Step { Attribute, End, Corrupt };
    /// The next attribute. End at type 0xFFFFFFFF or at the end of the buffer; Corrupt, after
    /// which the walk stays corrupt, for an attribute shorter than its header, reaching beyond
    /// the buffer, or with a name or value beyond its own length.
    Step Next(Attribute& attribute) noexcept;

private:
    ByteSpan area_;
    std::size_t at_ = 0;
    bool corrupt_ = false;
};

} // namespace zendrel
