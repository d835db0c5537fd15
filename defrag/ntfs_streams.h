// From NTFS file records to items: the attributes of a base record (and of its extension
// records, found through its attribute list) gathered into streams, each stream one item.
#pragma once

#include "defrag/disk_bytes.h"
#include "defrag/item_tree.h"
#include "defrag/ntfs_mft.h"
#include "defrag/ntfs_record.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zendrel {

/// One stream of a record: the pieces of one attribute (type and name) with their runs.
struct StreamRecord {
    std::u16string name; ///< empty: none
    std::uint32_t type = 0;
    std::unique_ptr<Extent> runs;
    Extent* lastRun = nullptr;
    std::uint64_t clusters = 0;
    std::uint64_t size = 0;
};

/// What the attributes of one base record say.
struct RecordInfo {
    std::uint64_t recordNumber = 0;
    std::uint64_t parentRecord = 5; ///< the root directory until a "$FILE_NAME" says otherwise
    bool isDirectory = false;
    std::u16string longName;  ///< the first name that is not an 8.3 name; empty: none
    std::u16string shortName; ///< the first 8.3 name; empty: none
    std::uint64_t size = 0;
    std::uint64_t created = 0, written = 0, accessed = 0;
    /// In order of creation; the item order is newest first.
    std::vector<StreamRecord> streams;
    /// Record 0 only: the streams holding the MFT's data and bitmap (indexes into `streams`).
    std::optional<std::size_t> mftData, mftBitmap;

    /// Starts over for another record; the lists and names keep their memory.
    void Restart(std::uint64_t number, bool directory) noexcept;
};

/// The reading state shared by the records of one volume.
struct NtfsVolume {
    NtfsVolume(RawVolume& volume, const NtfsGeometry& g) noexcept
        : raw(volume), geometry(g), mft(volume, geometry) {}
    NtfsVolume(const NtfsVolume&) = delete;
    NtfsVolume& operator=(const NtfsVolume&) = delete;
    RawVolume& raw;
    NtfsGeometry geometry;
    /// The MFT's data runs, so that extension records can be found.
    StreamReader mft;
    /// The (record, instance) pairs already parsed through the attribute list of the current
    /// base record: a list that names a piece twice, or an extension record whose own list
    /// leads back, parses each piece once instead of again and again.
    std::vector<std::pair<std::uint64_t, std::uint16_t>> listedPieces;
    /// The information of the record being processed: one object for every record, so that
    /// its lists and names keep their memory and a record allocates only what its items keep.
    RecordInfo current;
};

/// Adds one piece of a non-resident attribute to the stream of its type and name, created in
/// front of the list when new. A piece that does not continue the stream's runs (its first
/// VCN is not the last run's end) is ignored.
void AddStream(RecordInfo& info, std::u16string_view name, std::uint32_t type, ByteSpan runList,
               std::uint64_t firstVcn, std::uint64_t size);

/// The name of an item for one stream: the primary name (or, when empty, the secondary); for
/// the unnamed "$DATA", the "$I30" index allocation or no stream just that, otherwise
/// base:stream:$TYPE. None when all parts are empty.
WideText StreamName(std::u16string_view primary, const StreamRecord* stream,
                    std::u16string_view secondary) noexcept;

/// Depth of attribute lists reached through extension records that the reader follows.
inline constexpr int kMaxAttributeListDepth = 1000;

/// Gathers the attributes of `area` into `info`: only the attribute with `instance` when one
/// is given. False when an attribute is corrupt (its length or a field beyond its end).
bool ParseAttributes(NtfsVolume& volume, RecordInfo& info, ByteSpan area,
                     std::optional<std::uint16_t> instance, int depth);

/// Follows the entries of an attribute list to the extension records of `info`'s record and
/// parses the attributes they name.
void ParseAttributeList(NtfsVolume& volume, RecordInfo& info, ByteSpan list, int depth);

/// Creates the items of one base record (fixed up) and inserts them into `tree`. With a
/// record table, the record's entry gets the item that stands for it as a parent. For record
/// 0, `mftInfo` receives the record's information (the MFT's runs and sizes). False for a
/// record that makes no items: not in use, an extension record, a corrupt header or attribute.
bool ProcessRecord(NtfsVolume& volume, std::span<const std::uint8_t> record,
                   std::uint64_t recordNumber, ItemTree& tree, std::vector<Item*>* table,
                   RecordInfo* mftInfo);

} // namespace zendrel
