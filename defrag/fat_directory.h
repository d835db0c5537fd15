// FAT directories: 32-byte entries with their long names (checked against the short name's
// checksum) and DOS dates and times. Pure functions over the bytes of a directory.
#pragma once

#include "defrag/disk_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zendrel {

/// One short entry of a directory that stands for a file or directory.
struct FatDirectoryEntry {
    std::u16string shortName;
    std::u16string longName; ///< empty: no (valid) long name
    std::uint8_t attributes = 0;
    std::uint32_t firstCluster = 0; ///< with the high half on FAT32
    std::uint32_t size = 0;
    std::uint8_t createdFine = 0; ///< units of 10 ms
    std::uint16_t createdTime = 0, createdDate = 0;
    std::uint16_t accessedDate = 0;
    std::uint16_t writtenTime = 0, writtenDate = 0;

    bool IsDirectory() const noexcept { return (attributes & 0x10) != 0; }
};

/// The checksum of an 11-byte short name that its long-name entries carry.
std::uint8_t ShortNameChecksum(const std::uint8_t* name11) noexcept;

/// The entries of a directory's contents, in order, up to the first entry whose first byte
/// is 0 or the end of the contents: deleted entries, volume labels, "." and ".." are left
/// out; a long name is kept only when its parts came in sequence down to 1 and carry the
/// checksum of the short entry that follows them. `fat32` adds the high half of the first
/// cluster.
std::vector<FatDirectoryEntry> ParseDirectory(ByteSpan contents, bool fat32);

/// DosDateTimeToFileTime: a DOS date and time (local) as a FILETIME; false for a date or time
/// no calendar has (month 0 or 13, second 60 ...).
bool DosDateTimeToFileTime(std::uint16_t date, std::uint16_t time,
                           std::uint64_t& fileTime) noexcept;

/// A DOS date and time of the machine's local time as a UTC FILETIME plus `extra` units of
/// 100 ns (DosDateTimeToFileTime, then LocalFileTimeToFileTime); 0 when either fails.
std::uint64_t DosTimeToUtc(std::uint16_t date, std::uint16_t time, std::uint64_t extra) noexcept;

} // namespace zendrel
