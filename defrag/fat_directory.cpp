// FAT directory entries, long names and DOS times.
#include "defrag/fat_directory.h"

#include "platform/clock.h"

#include <algorithm>
#include <array>

namespace zendrel {
namespace {

constexpr std::size_t kEntrySize = 32;
constexpr std::uint8_t kDeleted = 0xE5;
// A long-name entry has the attributes read-only, hidden, system and volume label (0x0F) and
// neither directory nor archive: the low six bits equal 0x0F.
constexpr std::uint8_t kAttributeBits = 0x3F;
constexpr std::uint8_t kLongNameAttributes = 0x0F;
// Set in the first byte of the part with the highest sequence, which the directory stores first;
// the other parts follow it in falling order.
constexpr std::uint8_t kLastLongPart = 0x40;
// Each part holds 13 UTF-16 units, spread over bytes 1 to 10, 14 to 25 and 28 to 31 of its entry.
constexpr std::size_t kPartUnits = 13;
// The sequence takes the low six bits, so at most 63 parts, 819 units.
constexpr std::size_t kMaxParts = 63;

/// The long-name state between entries: the parts stored so far.
struct LongNameState {
    std::array<char16_t, kMaxParts * kPartUnits> units{};
    // The checksum the flagged part carried; every later part and the short entry must match it.
    std::uint8_t checksum = 0;
    unsigned lastSequence = 0; ///< 0: no long name being gathered
    // The sequence of the flagged part, which sets how many parts Name joins.
    unsigned highest = 0;

    void Clear() noexcept { lastSequence = highest = 0; }

    void Store(const std::uint8_t* entry, unsigned sequence) noexcept {
        static constexpr std::size_t kOffsets[kPartUnits] = {1,  3,  5,  7,  9,  14, 16,
                                                             18, 20, 22, 24, 28, 30};
        // Sequence n lands at unit (n - 1) × 13: part 2 fills units 13 to 25.
        char16_t* part = &units[(sequence - 1) * kPartUnits];
        for (std::size_t k = 0; k < kPartUnits; ++k) {
            part[k] = static_cast<char16_t>(Le16(entry + kOffsets[k]));
        }
        lastSequence = sequence;
    }

    /// Parts 1 up to the highest, joined, up to the first NUL.
    std::u16string Name() const {
        // The first NUL ends the name and cuts any padding after it; a name that fills all its
        // parts has no NUL and is kept whole.
        const std::u16string_view all(units.data(), highest * kPartUnits);
        return std::u16string(all.substr(0, all.find(u'\0')));
    }
};

std::u16string ShortName(const std::uint8_t* entry) {
    std::u16string name;
    std::size_t baseLength = 8;
    // Trailing blanks of the 8-byte base and 3-byte extension are padding: "README  TXT" reads
    // "README.TXT", and a blank extension gives no dot.
    while (baseLength > 0 && entry[baseLength - 1] == ' ') {
        --baseLength;
    }
    for (std::size_t k = 0; k < baseLength; ++k) {
        // A first byte 0x05 stands for 0xE5, which in that place would mark the entry deleted;
        // bytes become units by value, without a code page.
        name.push_back(static_cast<char16_t>(k == 0 && entry[0] == 0x05 ? 0xE5 : entry[k]));
    }
    std::size_t extLength = 3;
    while (extLength > 0 && entry[8 + extLength - 1] == ' ') {
        --extLength;
    }
    if (extLength > 0) {
        name.push_back(u'.');
        for (std::size_t k = 0; k < extLength; ++k) {
            name.push_back(static_cast<char16_t>(entry[8 + k]));
        }
    }
    return name;
}

} // namespace

std::uint8_t ShortNameChecksum(const std::uint8_t* name11) noexcept {
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k < 11; ++k) {
        // Rotates the sum right by one bit, then adds the next byte: a sum of 3 becomes 0x81
        // before the add.
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[k]);
    }
    return sum;
}

std::vector<FatDirectoryEntry> ParseDirectory(ByteSpan contents, bool fat32) {
    std::vector<FatDirectoryEntry> entries;
    LongNameState longName;
    for (std::size_t at = 0; at + kEntrySize <= contents.size(); at += kEntrySize) {
        const std::uint8_t* entry = &contents[at];
        // A first byte 0 marks the first never-used entry; nothing after it is read.
        if (entry[0] == 0) {
            break;
        }
        if (entry[0] == kDeleted) {
            continue;
        }
        const std::uint8_t attributes = entry[11];
        if ((attributes & kAttributeBits) == kLongNameAttributes) {
            const unsigned sequence = entry[0] & 0x3F;
            if (sequence == 0) {
                longName.Clear();
            } else if ((entry[0] & kLastLongPart) != 0) {
                longName.Clear();
                longName.checksum = entry[13];
                longName.highest = sequence;
                longName.Store(entry, sequence);
            } else if (longName.lastSequence != 0 && sequence + 1 == longName.lastSequence &&
                       entry[13] == longName.checksum) {
                // Only the next lower sequence with the same checksum is taken: a three-part name
                // comes as 0x43, 0x02, 0x01, and any gap or mismatch drops the whole name.
                longName.Store(entry, sequence);
            } else {
                longName.Clear();
            }
            continue;
        }
        // The long name belongs to this entry only when its parts reached sequence 1 and carry the
        // checksum of this entry's 11 name bytes.
        const bool longNameFits =
            longName.lastSequence == 1 && ShortNameChecksum(entry) == longName.checksum;
        FatDirectoryEntry item;
        item.shortName = ShortName(entry);
        if (longNameFits) {
            item.longName = longName.Name();
        }
        // Cleared after every short entry, so a long name never passes on to the next one.
        longName.Clear();
        // Bit 0x08 without 0x10 is a volume label, and both bits together are skipped too; "." and
        // ".." are left out so a walk never descends into a directory itself or its parent.
        if ((attributes & 0x18) == 0x08 || (attributes & 0x18) == 0x18 || item.shortName == u"." ||
            item.shortName == u"..") {
            continue;
        }
        item.attributes = attributes;
        item.createdFine = entry[13];
        item.createdTime = Le16(entry + 14);
        item.createdDate = Le16(entry + 16);
        item.accessedDate = Le16(entry + 18);
        item.writtenTime = Le16(entry + 22);
        item.writtenDate = Le16(entry + 24);
        item.firstCluster = Le16(entry + 26);
        // Bytes 20 and 21 give the high half of the cluster only on FAT32; otherwise they are not
        // read.
        if (fat32) {
            item.firstCluster |= static_cast<std::uint32_t>(Le16(entry + 20)) << 16;
        }
        item.size = Le32(entry + 28);
        entries.push_back(std::move(item));
    }
    return entries;
}

bool DosDateTimeToFileTime(std::uint16_t date, std::uint16_t time,
                           std::uint64_t& fileTime) noexcept {
    platform::SystemTime calendar;
    // Example time 0x6A2F: hour 13 from the top five bits, minute 17 from the next six, seconds 15
    // × 2 = 30, so seconds come in steps of two.
    calendar.year = static_cast<std::uint16_t>(1980 + (date >> 9));
    calendar.month = static_cast<std::uint16_t>((date >> 5) & 0x0F);
    calendar.day = static_cast<std::uint16_t>(date & 0x1F);
    calendar.hour = static_cast<std::uint16_t>(time >> 11);
    calendar.minute = static_cast<std::uint16_t>((time >> 5) & 0x3F);
    calendar.second = static_cast<std::uint16_t>((time & 0x1F) * 2);
    return platform::FileTimeFromSystemTime(calendar, fileTime) == platform::kSuccess;
}

std::uint64_t DosTimeToUtc(std::uint16_t date, std::uint16_t time, std::uint64_t extra) noexcept {
    std::uint64_t local = 0;
    std::uint64_t utc = 0;
    // `extra` is added to the local time before the conversion: a fine part of 150 (1.5 s) comes
    // in as 15,000,000 units of 100 ns.
    if (!DosDateTimeToFileTime(date, time, local) ||
        platform::UtcFileTimeFromLocal(local + extra, utc) != platform::kSuccess) {
        return 0;
    }
    return utc;
}

} // namespace zendrel
