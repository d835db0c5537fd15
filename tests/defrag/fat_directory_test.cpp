// Table tests of the FAT structures: geometry and kind, chains and their extents, directory
// entries with long names and checksums, DOS times.
#include "defrag/fat_directory.h"
#include "defrag/fat_table.h"
#include "tests/defrag/image_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zendrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// A boot sector of 512-byte sectors, one sector per cluster, one FAT of `fatSectors`, 512
/// root entries (32 sectors) and enough sectors for `clusters` data clusters.
Bytes BootSector(std::uint64_t clusters, std::uint32_t fatSectors = 64) {
    Bytes boot(512, 0);
    boot[0] = 0xEB;
    boot[2] = 0x90;
    PutLe16(&boot[11], 512);
    boot[13] = 1;
    PutLe16(&boot[14], 1);
    boot[16] = 1;
    PutLe16(&boot[17], 512);
    const std::uint64_t total = 1 + fatSectors + 32 + clusters;
    boot[32] = static_cast<std::uint8_t>(total);
    boot[33] = static_cast<std::uint8_t>(total >> 8);
    boot[34] = static_cast<std::uint8_t>(total >> 16);
    PutLe16(&boot[22], static_cast<std::uint16_t>(fatSectors));
    boot[510] = 0x55;
    boot[511] = 0xAA;
    return boot;
}

TEST(FatDirectoryTest, GeometryAndKindFollowTheClusterCount) {
    struct Case {
        std::uint64_t clusters;
        int kind;
    };
    for (const Case c :
         {Case{3000, 12}, Case{4084, 12}, Case{4085, 16}, Case{65524, 16}, Case{65525, 32}}) {
        FatGeometry g;
        ASSERT_TRUE(ParseFatBootSector(BootSector(c.clusters), g)) << c.clusters;
        EXPECT_EQ(g.clusterCount, c.clusters);
        EXPECT_EQ(g.kind, c.kind) << c.clusters;
        EXPECT_EQ(g.firstDataSector, 1u + 64 + 32);
        EXPECT_EQ(g.bytesPerCluster, 512u);
        EXPECT_EQ(g.fatBytes % 512, 0u);
    }
    struct Broken {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    for (const Broken b :
         {Broken{"signature", 510, 0}, Broken{"jump", 0, 0x90},
          Broken{"short jump without nop", 2, 0}, Broken{"sector size", 12, 0},
          Broken{"sectors per cluster", 13, 0}, Broken{"data area past the end", 23, 0xFF}}) {
        Bytes boot = BootSector(3000);
        boot[b.at] = b.value;
        if (b.at == 12) {
            boot[11] = 0;
        }
        FatGeometry g;
        EXPECT_FALSE(ParseFatBootSector(boot, g)) << b.what;
    }
    Bytes jump = BootSector(3000);
    jump[0] = 0xE9;
    jump[2] = 0;
    FatGeometry g;
    EXPECT_TRUE(ParseFatBootSector(jump, g));
}

/// A FAT16 table with the given entries from cluster 2 on, for a volume of 100 clusters.
FatTable Table16(std::vector<std::uint16_t> entries) {
    FatGeometry g;
    g.kind = 16;
    g.clusterCount = 100;
    Bytes bytes(2 * 102, 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        PutLe16(&bytes[2 * (k + 2)], entries[k]);
    }
    return FatTable(g, bytes);
}

std::string Extents(const FatTable& table, std::uint64_t first) {
    Item item;
    ChainExtents(table, item, first);
    return testing::ExtentText(item) + " (" + std::to_string(item.clusters) + ")";
}

TEST(FatDirectoryTest, ChainsAndTheirExtents) {
    // Chain 5, 6, 7, 10, 11: extents (LCN 3, next VCN 3) and (LCN 8, next VCN 5).
    std::vector<std::uint16_t> fat(100, 0);
    const auto link = [&](std::uint16_t from, std::uint16_t to) { fat[from - 2] = to; };
    link(5, 6), link(6, 7), link(7, 10), link(10, 11), link(11, 0xFFFF);
    link(20, 21), link(21, 20);               // a cycle
    link(30, 31), link(31, 0);                // into a free cluster
    link(40, 41), link(41, 0xFFF7);           // into a bad (reserved) cluster
    link(50, 51), link(51, 200);              // beyond the last cluster (101)
    link(60, 61), link(61, 62), link(62, 61); // into a cycle after one cluster
    link(70, 70);                             // onto itself
    const FatTable table = Table16(fat);
    Item item;
    ChainExtents(table, item, 5);
    ASSERT_NE(item.extents, nullptr);
    EXPECT_EQ(item.extents->lcn, 3);
    EXPECT_EQ(item.extents->nextVcn, 3u);
    EXPECT_EQ(item.extents->next->lcn, 8);
    EXPECT_EQ(item.extents->next->nextVcn, 5u);
    EXPECT_EQ(FragmentCount(item), 2u);

    EXPECT_EQ(Extents(table, 0), " (0)") << "an empty file";
    EXPECT_EQ(Extents(table, 31), "29+1 (1)");
    EXPECT_EQ(Extents(table, 50), "48+2 (2)") << "ends where the chain leaves the volume";
    // A chain that comes back to one of its clusters is corrupt: each cluster counts once and
    // the file is never moved.
    for (const auto& [first, extents] : {std::pair<std::uint16_t, const char*>{20, "18+2 (2)"},
                                         {60, "58+3 (3)"},
                                         {70, "68+1 (1)"}}) {
        EXPECT_EQ(Extents(table, first), extents) << first;
        Item looped;
        ChainExtents(table, looped, first);
        EXPECT_EQ(looped.unmovable, 1) << first;
    }
    EXPECT_EQ(item.unmovable, 0);

    std::vector<ChainRun> runs;
    EXPECT_TRUE(ChainRuns(table, 5, 512, runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].firstCluster, 10u);
    EXPECT_EQ(runs[1].length, 2u);
    for (const std::uint64_t first : {0, 1, 20, 30, 40, 50, 60, 70, 102}) {
        EXPECT_FALSE(ChainRuns(table, first, 512, runs)) << first;
    }
}

TEST(FatDirectoryTest, Fat12EntriesShareBytes) {
    FatGeometry g;
    g.kind = 12;
    g.clusterCount = 10;
    // Entries 2 = 0x003, 3 = 0xFFF: bytes 3..5 hold 03 F0 FF.
    Bytes bytes = {0xF8, 0xFF, 0xFF, 0x03, 0xF0, 0xFF, 0, 0};
    const FatTable table(g, bytes);
    EXPECT_EQ(table.Entry(2), 0x003u);
    EXPECT_EQ(table.Entry(3), 0xFFFu);
    EXPECT_TRUE(table.IsEnd(table.Entry(3)));
    EXPECT_EQ(table.Entry(11), 0u) << "past the table";
}

/// A short entry.
Bytes Short(const char* name11, std::uint8_t attributes = 0x20, std::uint16_t cluster = 0,
            std::uint32_t size = 0) {
    Bytes e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    PutLe16(&e[26], cluster);
    e[28] = static_cast<std::uint8_t>(size);
    e[29] = static_cast<std::uint8_t>(size >> 8);
    return e;
}

/// A long-name entry with sequence byte `sequence` and 13 characters of `part`.
Bytes Long(std::uint8_t sequence, std::u16string_view part, std::uint8_t checksum) {
    Bytes e(32, 0xFF);
    e[0] = sequence;
    e[11] = 0x0F;
    e[12] = 0;
    e[13] = checksum;
    e[26] = e[27] = 0;
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t k = 0; k < 13; ++k) {
        const char16_t c = k < part.size() ? part[k] : (k == part.size() ? u'\0' : u'\xFFFF');
        PutLe16(&e[kOffsets[k]], c);
    }
    return e;
}

Bytes Join(std::initializer_list<Bytes> entries) {
    Bytes all;
    for (const Bytes& e : entries) {
        all.insert(all.end(), e.begin(), e.end());
    }
    return all;
}

TEST(FatDirectoryTest, EntriesAndLongNames) {
    const char* shortName = "LONGFI~1TXT";
    const std::uint8_t sum = ShortNameChecksum(reinterpret_cast<const std::uint8_t*>(shortName));
    const Bytes contents = Join({
        Short("VOLUME     ", 0x08), // label: no item
        Short(".          ", 0x10),
        Short("..         ", 0x10),
        Long(0x42, u"ame.txt", sum),
        Long(0x01, u"A long file n", sum),
        Short(shortName, 0x20, 7, 300), // long name in two parts
        Long(0x41, u"Other name", static_cast<std::uint8_t>(sum + 1)),
        Short(shortName, 0x20, 8), // checksum mismatch: short only
        Long(0x43, u"x", sum),
        Long(0x01, u"y", sum), // part 2 missing: dropped
        Short(shortName, 0x20, 9),
        Short("\xE5"
              "DELETEDTXT"), // deleted
        Short("\x05"
              "BC     TXT"), // first character 0xE5
        Short("FOO        "),
        Short("FOO     C  "),
        Short("SUBDIR     ", 0x10, 12),
        Short("ODD     TXT", 0x18), // directory and label: no item
        Bytes(32, 0),               // end of the directory
        Short("AFTER   TXT"),
    });
    const std::vector<FatDirectoryEntry> entries = ParseDirectory(contents, false);
    std::vector<std::string> names;
    for (const FatDirectoryEntry& e : entries) {
        names.push_back(testing::Utf8(e.shortName) + "|" + testing::Utf8(e.longName));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"LONGFI~1.TXT|A long file name.txt", "LONGFI~1.TXT|",
                                               "LONGFI~1.TXT|",
                                               "\xC3\xA5"
                                               "BC.TXT|",
                                               "FOO|", "FOO.C|", "SUBDIR|"}));
    EXPECT_EQ(entries[0].firstCluster, 7u);
    EXPECT_EQ(entries[0].size, 300u);
    EXPECT_TRUE(entries[6].IsDirectory());
    EXPECT_TRUE(ParseDirectory(Bytes(31, 'A'), false).empty()) << "shorter than one entry";

    // FAT32 adds the high half of the first cluster.
    Bytes high = Short("BIG     BIN", 0x20, 0x0002);
    PutLe16(&high[20], 0x0001);
    EXPECT_EQ(ParseDirectory(high, true)[0].firstCluster, 0x10002u);
    EXPECT_EQ(ParseDirectory(high, false)[0].firstCluster, 0x0002u);
}

TEST(FatDirectoryTest, DosDateAndTime) {
    struct Case {
        std::uint16_t date, time;
        std::uint64_t fileTime; // 0: refused
    };
    const Case cases[] = {
        {0x0021, 0x0000, 119600064000000000ull}, // 1980-01-01
        {(44 << 9) | (3 << 5) | 5, (14 << 11) | (57 << 5) | 3,
         133541242260000000ull},                               // 2024-03-05 14:57:06
        {(44 << 9) | (2 << 5) | 29, 0, 133536384000000000ull}, // 2024-02-29
        {0x0000, 0x0000, 0},                                   // month 0
        {(43 << 9) | (13 << 5) | 1, 0, 0},                     // month 13
        {0x0021, 30, 0},                                       // second 60
        {0x0021, 24 << 11, 0},                                 // hour 24
    };
    for (const Case& c : cases) {
        std::uint64_t fileTime = 0;
        EXPECT_EQ(DosDateTimeToFileTime(c.date, c.time, fileTime), c.fileTime != 0) << c.date;
        if (c.fileTime != 0) {
            EXPECT_EQ(fileTime, c.fileTime);
        }
    }
    EXPECT_EQ(DosTimeToUtc(0, 0, 0), 0u);
}

} // namespace
} // namespace zendrel
