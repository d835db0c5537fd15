// From NTFS file records to items.
#include "defrag/ntfs_streams.h"

#include "defrag/run_list.h"

#include <algorithm>

namespace zendrel {
namespace {

// A file name whose namespace byte equals this value goes to shortName; every other namespace goes
// to longName.
constexpr std::uint8_t kNameSpaceDos = 2;

// Returns the first stream matching both type and name, or null. The pointer points into
// info.streams, so a later emplace_back that grows the vector invalidates it.
StreamRecord* FindStream(RecordInfo& info, std::u16string_view name, std::uint32_t type) {
    for (StreamRecord& stream : info.streams) {
        if (stream.type == type && stream.name == name) {
            return &stream;
        }
    }
    return nullptr;
}

// The value holds the parent reference in its first 6 bytes, the name length in code units at 64,
// the namespace at 65 and the UTF-16LE name from 66. Every $FILE_NAME of 66 bytes or more sets
// parentRecord, so the last one wins, while only the first name of each kind is kept.
void ReadFileName(RecordInfo& info, ByteSpan value) {
    if (value.size() < 66) {
        return;
    }
    info.parentRecord = Le48(&value[0]);
    const std::size_t length = value[64];
    if (length == 0 || !Fits(value.size(), 66, 2 * length)) {
        return;
    }
    std::u16string& target = value[65] == kNameSpaceDos ? info.shortName : info.longName;
    if (target.empty()) {
        target.resize(length); // in the memory the text kept from earlier records
        for (std::size_t k = 0; k < length; ++k) {
            target[k] = static_cast<char16_t>(Le16(&value[66 + 2 * k]));
        }
    }
}

/// Whether `a` sorts before `b` by 16-bit code units (a prefix sorts first).
bool SortsBefore(std::u16string_view a, std::u16string_view b) noexcept {
    return a < b;
}

} // namespace

// Clearing the strings and vectors rather than replacing them keeps their storage for the next
// record. parentRecord takes the default of a default-constructed RecordInfo.
void RecordInfo::Restart(std::uint64_t number, bool directory) noexcept {
    const RecordInfo fresh;
    recordNumber = number;
    parentRecord = fresh.parentRecord;
    isDirectory = directory;
    longName.clear();
    shortName.clear();
    size = created = written = accessed = 0;
    streams.clear();
    mftData.reset();
    mftBitmap.reset();
}

// Pieces of one stream (same type and name), from several attributes or records, merge into one
// entry, and the first nonzero size stays. A piece's extents and clusters are appended only when
// it starts at the VCN where the previous piece ended. A piece ending at VCN 100 followed by one
// starting at 100 is joined; one starting at 50 adds nothing, though it may set the size.
void AddStream(RecordInfo& info, std::u16string_view name, std::uint32_t type, ByteSpan runList,
               std::uint64_t firstVcn, std::uint64_t size) {
    StreamRecord* stream = FindStream(info, name, type);
    if (stream != nullptr) {
        if (stream->size == 0) {
            stream->size = size;
        }
    } else {
        info.streams.emplace_back();
        stream = &info.streams.back();
        stream->name = name;
        stream->type = type;
        stream->size = size;
    }
    if (stream->lastRun != nullptr && stream->lastRun->nextVcn != firstVcn) {
        return;
    }
    ExtentAppender appender(stream->lastRun != nullptr ? stream->lastRun->next : stream->runs);
    const DecodedRuns decoded = DecodeRunList(runList, firstVcn, appender);
    stream->clusters += decoded.clusters;
    // lastRun moves to the new tail so the next piece continues from there; when nothing was
    // decoded, it stays where it was.
    Extent* last = stream->lastRun != nullptr ? stream->lastRun : stream->runs.get();
    while (last != nullptr && last->next != nullptr) {
        last = last->next.get();
    }
    stream->lastRun = last;
}

// Uses `primary`, falling back to `secondary`. Unnamed $DATA and the "$I30" index stream show the
// plain name. Any other stream becomes "base:name:type", so a data stream "x" of "a.txt" becomes
// "a.txt:x:$DATA", and an unknown type leaves the last part empty.
WideText StreamName(std::u16string_view primary, const StreamRecord* stream,
                    std::u16string_view secondary) noexcept {
    const std::u16string_view base = !primary.empty() ? primary : secondary;
    if (stream == nullptr || (stream->type == kAttrData && stream->name.empty()) ||
        (stream->type == kAttrIndexAllocation && stream->name == u"$I30")) {
        return base.empty() ? WideText() : WideText::Make(base);
    }
    const std::u16string_view typeName = AttributeTypeName(stream->type);
    if (base.empty() && stream->name.empty() && typeName.empty()) {
        return {};
    }
    const std::size_t length = base.size() + 1 + stream->name.size() + 1 + typeName.size();
    return WideText::Build(length, [&](char16_t* out) {
        out = std::copy(base.begin(), base.end(), out);
        *out++ = u':';
        out = std::copy(stream->name.begin(), stream->name.end(), out);
        *out++ = u':';
        std::copy(typeName.begin(), typeName.end(), out);
    });
}

// The first pass reads every attribute except attribute lists, and only the given instance when
// `instance` is set, as a list entry asks. Non-resident attributes become streams; resident ones
// give the names, times and size. The second pass follows the attribute lists. On Corrupt,
// whatever was read so far stays in `info`.
bool ParseAttributes(NtfsVolume& volume, RecordInfo& info, ByteSpan area,
                     std::optional<std::uint16_t> instance, int depth) {
    AttributeWalker walker(area);
    Attribute a;
    AttributeWalker::Step step;
    while ((step = walker.Next(a)) == AttributeWalker::Step::Attribute) {
        if (a.type == kAttrAttributeList || (instance && a.instance != *instance)) {
            continue;
        }
        if (a.nonResident) {
            // Until a size is set, each $DATA attribute, named or not, offers its size.
            if (a.type == kAttrData && info.size == 0) {
                info.size = a.dataSize;
            }
            const std::u16string name = Utf16FromLe(a.nameBytes);
            AddStream(info, name, a.type, a.runList, a.firstVcn, a.dataSize);
            // Record 0 describes the MFT itself. The indexes of its first $DATA and $BITMAP
            // streams are taken right after AddStream, before any later insert can move them.
            if (info.recordNumber == 0) {
                StreamRecord* added = FindStream(info, name, a.type);
                const auto index = static_cast<std::size_t>(added - info.streams.data());
                if (a.type == kAttrData && !info.mftData) {
                    info.mftData = index;
                } else if (a.type == kAttrBitmap && !info.mftBitmap) {
                    info.mftBitmap = index;
                }
            }
        } else if (a.type == kAttrFileName) {
            ReadFileName(info, a.value);
        } else if (a.type == kAttrStandardInformation) {
            // The times come from offsets 0 (created), 16 (written) and 24 (accessed).
            if (a.value.size() >= 32) {
                info.created = Le64(&a.value[0]);
                info.written = Le64(&a.value[16]);
                info.accessed = Le64(&a.value[24]);
            }
        } else if (a.type == kAttrData) {
            if (info.size == 0) {
                info.size = a.value.size();
            }
        }
    }
    if (step == AttributeWalker::Step::Corrupt) {
        return false;
    }
    // The MFT's own extension records are found through the runs known so far.
    if (info.recordNumber == 0 && info.mftData) {
        const StreamRecord& data = info.streams[*info.mftData];
        volume.mft.SetRuns(RunsOfExtents(data.runs.get()));
    }
    AttributeWalker lists(area);
    while (lists.Next(a) == AttributeWalker::Step::Attribute) {
        if (a.type != kAttrAttributeList) {
            continue;
        }
        if (!a.nonResident) {
            ParseAttributeList(volume, info, a.value, depth);
            continue;
        }
        // A non-resident list is read whole, rounded up to sectors, then cut to dataSize. A list
        // that cannot be read is skipped without failing the record.
        std::vector<std::uint8_t> bytes;
        if (ReadNonResident(volume.raw, volume.geometry, a.runList, a.dataSize, bytes)) {
            ParseAttributeList(volume, info, std::span(bytes).first(a.dataSize), depth);
        }
    }
    return true;
}

// Each entry names a record (48 bits at 16) and an attribute instance (at 24), and is at least 26
// bytes long. Entries for this record itself were already covered by the first pass.
// volume.listedPieces, cleared for each base record, lets each record-and-instance pair be parsed
// only once, so lists that name each other cannot loop, and `depth` caps the nesting. A malformed
// entry or a failed read ends the whole list.
void ParseAttributeList(NtfsVolume& volume, RecordInfo& info, ByteSpan list, int depth) {
    if (list.empty() || depth > kMaxAttributeListDepth) {
        return;
    }
    const std::uint32_t recordSize = volume.geometry.recordSize;
    std::vector<std::uint8_t> record;
    std::size_t at = 0;
    while (Fits(list.size(), at, 4) && Le32(&list[at]) != kAttrEnd) {
        if (!Fits(list.size(), at, 26)) {
            return;
        }
        const std::size_t length = Le16(&list[at + 4]);
        if (length < 26 || !Fits(list.size(), at, length)) {
            return;
        }
        const std::uint64_t target = Le48(&list[at + 16]);
        const std::uint16_t instance = Le16(&list[at + 24]);
        at += length;
        if (target == info.recordNumber) {
            continue;
        }
        const auto piece = std::make_pair(target, instance);
        if (std::find(volume.listedPieces.begin(), volume.listedPieces.end(), piece) !=
            volume.listedPieces.end()) {
            continue;
        }
        volume.listedPieces.push_back(piece);
        record.assign(recordSize, 0);
        std::uint64_t position = 0;
        if (!MulChecked(target, recordSize, position) || !volume.mft.Read(position, record)) {
            return;
        }
        RecordHeader header;
        // An extension record counts only when it is in use and names this record as its base.
        if (!FixupRecord(volume.geometry, record) || !ReadRecordHeader(record, header) ||
            (header.flags & kRecordInUse) == 0 || header.baseRecord != info.recordNumber ||
            header.firstAttribute >= recordSize) {
            continue;
        }
        ParseAttributes(volume, info, std::span(record).subspan(header.firstAttribute), instance,
                        depth + 1);
    }
}

// Extension records and records not in use are refused; extensions are reached through their
// base's list instead. volume.current is reused for each record. Each stream becomes one item, in
// reverse order, and a record without streams becomes a single item carrying info.size.
// Directories always get the "$I30" stream, so they show under their plain name.
bool ProcessRecord(NtfsVolume& volume, std::span<const std::uint8_t> record,
                   std::uint64_t recordNumber, ItemTree& tree, std::vector<Item*>* table,
                   RecordInfo* mftInfo) {
    RecordHeader header;
    if (!ReadRecordHeader(record, header) || (header.flags & kRecordInUse) == 0 ||
        header.baseRecord != 0) {
        return false;
    }
    if (header.firstAttribute >= record.size() || header.bytesInUse > record.size()) {
        return false;
    }
    RecordInfo& info = volume.current;
    info.Restart(recordNumber, (header.flags & kRecordIsDirectory) != 0);
    if (info.isDirectory) {
        AddStream(info, u"$I30", kAttrIndexAllocation, {}, 0, 0);
    }
    volume.listedPieces.clear();
    if (!ParseAttributes(volume, info, record.subspan(header.firstAttribute), std::nullopt, 0)) {
        return false;
    }

    // The item takes over the stream's extents, and lastRun is cleared so that no stream keeps a
    // pointer into them. If NewItem returns null, the record fails.
    const auto makeItem = [&](StreamRecord* stream) -> bool {
        std::unique_ptr<Item> item = NewItem();
        if (item == nullptr) {
            return false;
        }
        item->name = StreamName(info.longName, stream, info.shortName);
        item->shortName = StreamName(info.shortName, stream, info.longName);
        if (item->shortName.View() == item->name.View()) {
            item->shortName = item->name; // one text object for two equal names
        }
        item->size = stream != nullptr ? stream->size : info.size;
        if (stream != nullptr) {
            item->clusters = stream->clusters;
            item->extents = std::move(stream->runs);
            stream->lastRun = nullptr;
        }
        item->created = info.created;
        item->written = info.written;
        item->accessed = info.accessed;
        item->parentRecord = info.parentRecord;
        item->isDirectory = info.isDirectory ? 1 : 0;
        Item* inserted = tree.Insert(std::move(item));
        // For each record number, the table keeps the item whose name sorts first. "a.txt"
        // precedes "a.txt:x:$DATA" because it is a prefix, so the unnamed stream's item wins.
        if (table != nullptr && recordNumber < table->size()) {
            Item*& entry = (*table)[recordNumber];
            if (entry == nullptr || (inserted->name && entry->name &&
                                     SortsBefore(inserted->name.View(), entry->name.View()))) {
                entry = inserted;
            }
        }
        return true;
    };

    // The copy is taken before makeItem below moves the runs, and it carries no stream names.
    if (mftInfo != nullptr) {
        // The MFT's runs are needed after its items took them over: keep a copy.
        mftInfo->mftData = info.mftData;
        mftInfo->mftBitmap = info.mftBitmap;
        mftInfo->streams.clear();
        for (const StreamRecord& stream : info.streams) {
            StreamRecord copy;
            copy.type = stream.type;
            copy.size = stream.size;
            copy.clusters = stream.clusters;
            ExtentAppender appender(copy.runs);
            for (const Extent* e = stream.runs.get(); e != nullptr; e = e->next.get()) {
                appender.Append(e->lcn, e->nextVcn);
            }
            mftInfo->streams.push_back(std::move(copy));
        }
    }
    if (info.streams.empty()) {
        return makeItem(nullptr);
    }
    for (auto it = info.streams.rbegin(); it != info.streams.rend(); ++it) {
        if (!makeItem(&*it)) {
            return false;
        }
    }
    return true;
}

} // namespace zendrel
