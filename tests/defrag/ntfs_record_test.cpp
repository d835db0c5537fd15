// Table tests of the NTFS structures: boot sector, fixups, run lists, attribute headers,
// stream names and the joining of attribute pieces.
#include "defrag/ntfs_record.h"
#include "defrag/ntfs_streams.h"
#include "defrag/run_list.h"
#include "tests/defrag/image_volume.h"

#include <gtest/gtest.h>

#include <vector>

namespace zendrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A minimal boot sector holding only the fields the parser checks: the signature at 3, bytes per
// sector at 11, sectors per cluster at 13, total sectors at 40, the MFT cluster at 48 and the
// record-size code at 64.
Bytes BootSector(std::uint16_t bytesPerSector, std::uint8_t sectorsPerCluster,
                 std::uint8_t recordCode) {
    Bytes boot(512, 0);
    const char signature[] = "NTFS    ";
    std::copy(signature, signature + 8, boot.begin() + 3);
    PutLe16(&boot[11], bytesPerSector);
    boot[13] = sectorsPerCluster;
    boot[40] = 0x00; // total sectors 0x10000
    boot[42] = 0x01;
    boot[48] = 4; // MFT at cluster 4
    boot[64] = recordCode;
    return boot;
}

TEST(NtfsRecordTest, BootSectorGeometry) {
    struct Case {
        std::uint16_t bytesPerSector;
        std::uint8_t sectorsPerCluster, code;
        std::uint32_t recordSize; // 0: refused
    };
    // Codes 0x80 and above are read as negative powers of two in bytes; smaller codes count
    // clusters. Sizes the parser will not accept expect 0.
    const Case cases[] = {
        {512, 8, 0xF6, 1024},  // 2^10 bytes
        {512, 8, 1, 4096},     // one 4,096-byte cluster
        {512, 1, 2, 1024},     // two clusters
        {4096, 1, 0xF4, 4096}, // 2^12
        {512, 8, 0, 0},        // records of 0 bytes
        {512, 8, 0xE2, 0},     // 2^30 bytes
        {512, 8, 0x80, 0},     // 2^128
        {512, 128, 64, 0},     // 64 clusters of 64 KiB
        {0, 8, 0xF6, 0},       // no sector size
        {500, 8, 0xF6, 0},     // not a power of two
        {512, 0, 0xF6, 0},     // no sectors per cluster
    };
    for (const Case& c : cases) {
        NtfsGeometry g;
        const bool parsed =
            ParseNtfsBootSector(BootSector(c.bytesPerSector, c.sectorsPerCluster, c.code), g);
        // The message names the code and sector size, since the cases have no labels.
        EXPECT_EQ(parsed, c.recordSize != 0) << int(c.code) << " " << c.bytesPerSector;
        if (parsed) {
            EXPECT_EQ(g.recordSize, c.recordSize);
            // The cluster size is the product of bytes per sector and sectors per cluster, for
            // example 512 × 8 = 4,096.
            EXPECT_EQ(g.bytesPerCluster, std::uint64_t{c.bytesPerSector} * c.sectorsPerCluster);
            EXPECT_EQ(g.mftCluster, 4u);
            EXPECT_EQ(g.totalSectors, 0x10000u);
        }
    }
    Bytes fat = BootSector(512, 8, 0xF6);
    // Changing the first signature byte makes the sector a non-NTFS one, and a 100-byte buffer is
    // too short for a boot sector.
    fat[3] = 'M';
    NtfsGeometry g;
    EXPECT_FALSE(ParseNtfsBootSector(fat, g));
    EXPECT_FALSE(ParseNtfsBootSector(Bytes(100, 0), g));
}

/// A 1,024-byte record of two 512-byte sectors protected by check value 0x0007.
Bytes ProtectedRecord() {
    Bytes record(1024, 0xAB);
    std::copy_n("FILE", 4, record.begin());
    PutLe16(&record[4], 48); // array offset
    // The count includes the check value itself, so 3 covers two sectors.
    PutLe16(&record[6], 3);  // check value and two replacements
    // The array holds the check value, then the two sector-end words to restore in order.
    PutLe16(&record[48], 0x0007);
    PutLe16(&record[50], 0x1111);
    PutLe16(&record[52], 0x2222);
    // Each sector's last two bytes must hold the check value before fixup; the fixup checks them
    // and puts the replacements there.
    PutLe16(&record[510], 0x0007);
    PutLe16(&record[1022], 0x0007);
    return record;
}

TEST(NtfsRecordTest, FixupRestoresSectorEndsOrRefusesTheRecord) {
    NtfsGeometry g;
    // The sector size sets the stride of the protected words: byte 510 for the first sector and
    // 1022 for the second.
    g.bytesPerSector = 512;
    Bytes record = ProtectedRecord();
    ASSERT_TRUE(FixupRecord(g, record));
    EXPECT_EQ(Le16(&record[510]), 0x1111);
    EXPECT_EQ(Le16(&record[1022]), 0x2222);

    struct Case {
        const char* what;
        std::size_t at;
        std::uint16_t value;
    };
    const Case broken[] = {
        {"torn write in sector 2", 1022, 0x0008},
        {"torn write in sector 1", 510, 0x0000},
        {"array count past the record", 6, 4},
        {"array offset past the record", 4, 1020},
        {"signature", 0, 0x4142},
    };
    for (const Case& c : broken) {
        Bytes bad = ProtectedRecord();
        PutLe16(&bad[c.at], c.value);
        EXPECT_FALSE(FixupRecord(g, bad)) << c.what;
    }
    Bytes shortRecord = ProtectedRecord();
    // The array promises two sectors but only one and a bit are there, so the record is refused
    // rather than read past its end.
    shortRecord.resize(600); // the second sector is missing
    EXPECT_FALSE(FixupRecord(g, shortRecord));
    // Twelve bytes cannot contain the array at offset 48.
    EXPECT_FALSE(FixupRecord(g, std::span(record).first(12)));
}

/// The runs a run list decodes to, as text: "lcn+length" or "hole+length".
std::string Decode(const Bytes& runs, std::uint64_t firstVcn = 0, bool* complete = nullptr) {
    std::unique_ptr<Extent> extents;
    ExtentAppender appender(extents);
    const DecodedRuns decoded = DecodeRunList(runs, firstVcn, appender);
    if (complete != nullptr) {
        *complete = decoded.complete;
    }
    std::string text;
    std::uint64_t vcn = firstVcn;
    for (const Extent* e = extents.get(); e != nullptr; e = e->next.get()) {
        text += (text.empty() ? "" : " ") +
                (e->lcn == kVirtualLcn ? std::string("hole") : std::to_string(e->lcn)) + "+" +
                std::to_string(e->nextVcn - vcn);
        vcn = e->nextVcn;
    }
    return text;
}

TEST(NtfsRecordTest, RunListDecoding) {
    struct Case {
        const char* what;
        Bytes runs;
        std::string expected;
        bool complete;
    };
    // Each run's header byte gives the width of its length field in the low nibble and of its
    // offset field in the high nibble. Offsets are relative to the previous real run, so 100, then
    // +256, then -10, gives 356 and 346.
    const Case cases[] = {
        {"one run", {0x11, 0x08, 0x20, 0x00}, "32+8", true},
        {"offsets add up, negative too",
         {0x11, 0x04, 0x64, 0x21, 0x02, 0x00, 0x01, 0x11, 0x01, 0xF6, 0x00},
         "100+4 356+2 346+1",
         true},
        {"a hole has no offset field",
         {0x11, 0x02, 0x0A, 0x01, 0x03, 0x11, 0x02, 0x05, 0x00},
         "10+2 hole+3 15+2",
         true},
        {"an offset of 0 is cluster 0 ($Boot)", {0x11, 0x08, 0x00, 0x00}, "0+8", true},
        {"run bytes past the list end", {0x11, 0x04, 0x64, 0x32, 0x01}, "100+4", false},
        {"no end marker", {0x11, 0x04, 0x64}, "100+4", false},
        {"a length of 0", {0x11, 0x04, 0x64, 0x11, 0x00, 0x05, 0x00}, "100+4", false},
        {"a field wider than 8 bytes",
         {0x11, 0x04, 0x64, 0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
         "100+4",
         false},
        {"a cluster below 0", {0x11, 0x04, 0x64, 0x11, 0x01, 0x9B, 0x00}, "100+4", false},
        {"empty", {}, "", false},
    };
    for (const Case& c : cases) {
        bool complete = false;
        EXPECT_EQ(Decode(c.runs, 0, &complete), c.expected) << c.what;
        EXPECT_EQ(complete, c.complete) << c.what;
    }
    // With a first VCN of 10, lengths are still measured from there, so the run prints as 4 long.
    EXPECT_EQ(Decode({0x11, 0x04, 0x64, 0x00}, 10), "100+4") << "a piece starting at VCN 10";
}

/// An attribute area: one resident attribute with a name, then the end marker.
Bytes ResidentAttribute(std::uint32_t type, std::uint32_t length, std::uint8_t nameLength,
                        std::uint16_t valueOffset, std::uint32_t valueLength) {
    // A buffer large enough for the header and an end marker. Only the low bytes of type and value
    // length are set, which is enough for the values used.
    Bytes area(std::max<std::uint32_t>(length, 24) + 8, 0);
    area[0] = static_cast<std::uint8_t>(type);
    area[4] = static_cast<std::uint8_t>(length);
    area[5] = static_cast<std::uint8_t>(length >> 8);
    area[9] = nameLength;
    PutLe16(&area[10], 24);
    area[16] = static_cast<std::uint8_t>(valueLength);
    PutLe16(&area[20], valueOffset);
    // The end marker goes right after the attribute, and only when its length is at least 16, so
    // the broken cases with length 0 or 12 get no marker.
    for (std::size_t k = length; length >= 16 && k < length + 4 && k < area.size(); ++k) {
        area[k] = 0xFF;
    }
    return area;
}

TEST(NtfsRecordTest, AttributeWalkerChecksEveryLength) {
    struct Case {
        const char* what;
        Bytes area;
        bool sound;
    };
    const Case cases[] = {
        {"sound", ResidentAttribute(48, 40, 2, 32, 8), true},
        {"length 0", ResidentAttribute(48, 0, 0, 24, 0), false},
        {"length below the header", ResidentAttribute(48, 12, 0, 24, 0), false},
        {"length past the buffer", ResidentAttribute(48, 400, 0, 24, 0), false},
        {"name past the attribute", ResidentAttribute(48, 40, 20, 32, 8), false},
        {"value past the attribute", ResidentAttribute(48, 40, 0, 32, 9), false},
    };
    for (const Case& c : cases) {
        Bytes area = c.area;
        // The attribute claims 400 bytes, but the buffer is cut to 64.
        if (c.what == std::string("length past the buffer")) {
            area.resize(64);
        }
        AttributeWalker walker(area);
        Attribute a;
        const AttributeWalker::Step first = walker.Next(a);
        if (c.sound) {
            ASSERT_EQ(first, AttributeWalker::Step::Attribute) << c.what;
            EXPECT_EQ(a.type, 48u);
            EXPECT_EQ(a.nameBytes.size(), 4u);
            EXPECT_EQ(a.value.size(), 8u);
            EXPECT_EQ(walker.Next(a), AttributeWalker::Step::End) << c.what;
        } else {
            EXPECT_EQ(first, AttributeWalker::Step::Corrupt) << c.what;
            // After reporting corruption once, the walker keeps reporting it rather than
            // continuing from a bad offset.
            EXPECT_EQ(walker.Next(a), AttributeWalker::Step::Corrupt) << "stays corrupt";
        }
    }
}

TEST(NtfsRecordTest, StreamNames) {
    StreamRecord data;
    data.type = kAttrData;
    StreamRecord named;
    named.type = kAttrData;
    named.name = u"Zone.Identifier";
    StreamRecord index;
    index.type = kAttrIndexAllocation;
    index.name = u"$I30";
    StreamRecord bitmap;
    bitmap.type = kAttrBitmap;
    StreamRecord unknown;
    unknown.type = 0x1234;
    struct Case {
        std::u16string_view primary;
        const StreamRecord* stream;
        std::u16string_view secondary;
        const char16_t* expected; // none: nullptr
    };
    // An empty primary name falls back to the secondary name. Unnamed data and the $I30 index take
    // the plain name, named data gets ":name:$DATA", and any other type gets "::" plus a type
    // name, which is empty for unknown types.
    const Case cases[] = {
        {u"file.txt", nullptr, u"FILE.TXT", u"file.txt"},
        {u"", nullptr, u"FILE.TXT", u"FILE.TXT"},
        {u"", nullptr, u"", nullptr},
        {u"file.txt", &data, u"", u"file.txt"},
        {u"file.txt", &named, u"", u"file.txt:Zone.Identifier:$DATA"},
        {u"dir", &index, u"", u"dir"},
        {u"$MFT", &bitmap, u"", u"$MFT::$BITMAP"},
        {u"", &unknown, u"", nullptr},
        {u"x", &unknown, u"", u"x::"},
        {u"", &bitmap, u"", u"::$BITMAP"},
    };
    for (const Case& c : cases) {
        const WideText name = StreamName(c.primary, c.stream, c.secondary);
        if (c.expected == nullptr) {
            // An empty WideText tests false, which is how "no name" is reported.
            EXPECT_FALSE(name) << testing::Utf8(c.primary);
        } else {
            EXPECT_EQ(name.View(), std::u16string_view(c.expected));
        }
    }
}

TEST(NtfsRecordTest, PiecesJoinOnlyWhenTheyContinueTheStream) {
    RecordInfo info;
    // Arguments are stream name, attribute type, run list, the piece's first VCN and the stream
    // size; only the first piece carries a size.
    AddStream(info, u"", kAttrData, Bytes{0x11, 0x04, 0x64, 0x00}, 0, 9000);
    // The stream so far ends at VCN 4, so a piece from VCN 7 does not continue it and is dropped.
    AddStream(info, u"", kAttrData, Bytes{0x11, 0x02, 0x10, 0x00}, 7, 0);  // a gap: ignored
    // Each piece's run list restarts its offsets, so the continuation lands at 32 rather than
    // relative to 100.
    AddStream(info, u"", kAttrData, Bytes{0x11, 0x02, 0x20, 0x00}, 4, 0);  // continues
    AddStream(info, u"s", kAttrData, Bytes{0x11, 0x01, 0x30, 0x00}, 0, 5); // another stream
    ASSERT_EQ(info.streams.size(), 2u);
    const StreamRecord& main = info.streams[0];
    // The clusters are 4 + 2 from the two joined pieces; the size, 9000, is the one from the first
    // piece.
    EXPECT_EQ(main.clusters, 6u);
    EXPECT_EQ(main.size, 9000u);
    Item item;
    // The runs are moved into an Item only so that ExtentText can print them.
    item.extents = std::move(info.streams[0].runs);
    EXPECT_EQ(testing::ExtentText(item), "100+4 32+2");
    EXPECT_EQ(info.streams[1].name, u"s");
}

} // namespace
} // namespace zendrel
