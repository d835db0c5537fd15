// Tests of the analysis over trees the test builds: the zones, the classification of a
// defragment run with its edge cases, and the last-access setting read from the registry.
#include "defrag/analysis.h"
#include "platform/registry.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace zendrel {
namespace {

// One run of an item's extents: the first cluster and the count of clusters; a run at kVirtualLcn
// holds no clusters on disk.
struct Run {
    std::int64_t lcn;
    std::uint64_t length;
};

// Builds an item whose extents follow the runs in order and hands it to the context's tree, which
// keeps it; the returned pointer is the one Insert gives back. For
// {100,10},{kVirtualLcn,4},{300,20} the appender gets the end VCNs 10, 14 and 34, and clusters
// becomes 30.
Item* Add(VolumeContext& context, std::initializer_list<Run> runs, ItemClass kind,
          int unmovable = 0, int excluded = 0) {
    auto item = NewItem();
    ExtentAppender appender(item->extents);
    // Append takes each run's end VCN, the first VCN after it, so the running sum must grow before
    // the call.
    std::uint64_t vcn = 0;
    for (const Run& run : runs) {
        vcn += run.length;
        EXPECT_TRUE(appender.Append(run.lcn, vcn));
        // A virtual run still uses up VCNs, but none of its length counts as clusters.
        if (run.lcn != kVirtualLcn)
            item->clusters += run.length;
    }
    item->isDirectory = kind == ItemClass::Directory ? 1 : 0;
    item->spaceHog = kind == ItemClass::SpaceHog ? 1 : 0;
    item->unmovable = unmovable;
    item->excluded = excluded;
    return context.tree.Insert(std::move(item));
}

// The three ends that ComputeZones leaves: zoneStart[1], zoneStart[2] and zoneEnd.
struct Zones {
    std::uint64_t end0, end1, end2;
};

// Recomputes the zones each time, so a test can change the context and call this again; zone 0
// must always start at cluster 0.
Zones ZonesOf(VolumeContext& context) {
    ComputeZones(context);
    EXPECT_EQ(context.zoneStart[0], 0u);
    return {context.zoneStart[1], context.zoneStart[2], context.zoneEnd};
}

void ExpectZones(VolumeContext& context, Zones expected, const char* what) {
    const Zones zones = ZonesOf(context);
    EXPECT_EQ(zones.end0, expected.end0) << what;
    EXPECT_EQ(zones.end1, expected.end1) << what;
    EXPECT_EQ(zones.end2, expected.end2) << what;
}

// The expected values here and below show the slack added to the ends of zone 0 and zone 1, not to
// zone 2: 10 and 10 more, then nothing.
TEST(ComputeZonesTest, EmptyVolumeGetsOnlyTheSlackOfOnePercent) {
    VolumeContext context;
    context.totalClusters = 1099; // 1 % is 10.99, truncated to 10
    ExpectZones(context, {10, 20, 20}, "no items");
    // Cluster 500 lies past the end at 20, so this unmovable item adds nothing.
    Add(context, {{500, 30}}, ItemClass::Ordinary, /*unmovable=*/1);
    ExpectZones(context, {10, 20, 20}, "an unmovable item beyond every zone reserves nothing");
}

TEST(ComputeZonesTest, MovableItemsFillTheirZonesInClassOrder) {
    VolumeContext context;
    context.totalClusters = 1000;
    Add(context, {{700, 5}}, ItemClass::Directory);
    Add(context, {{100, 10}, {kVirtualLcn, 4}, {300, 20}}, ItemClass::Ordinary);
    Add(context, {{900, 7}}, ItemClass::SpaceHog);
    // Zone 0 ends at 5 + 10 = 15, zone 1 at 15 + 30 + 10 = 55 (the ordinary item's virtual run
    // counts no clusters), and zone 2 at 55 + 7 = 62.
    ExpectZones(context, {15, 55, 62}, "directories 5, ordinary 30, space hogs 7, slack 10");
    context.dirMoveFailures = 21;
    // The directory now stays: it counts no more, and its clusters at 700 lie beyond the zones.
    ExpectZones(context, {10, 50, 57}, "directories after more than 20 failed moves");
    // The bound is inclusive: at exactly 20 failures the directory counts again and the first
    // result returns.
    context.dirMoveFailures = 20;
    ExpectZones(context, {15, 55, 62}, "20 failures still count");
}

TEST(ComputeZonesTest, ReservedRangesAndStayingItemsGrowTheZoneTheyLieInUntilStable) {
    VolumeContext context;
    context.totalClusters = 1000;
    // The one movable item gives a start of (10, 50, 50) before anything is reserved.
    Add(context, {{600, 30}}, ItemClass::Ordinary);
    Add(context, {{20, 10}}, ItemClass::Ordinary, /*unmovable=*/1);
    // An excluded item reserves like an unmovable one once a zone end passes its clusters.
    Add(context, {{55, 4}}, ItemClass::Ordinary, 0, /*excluded=*/1);
    // It lies within the range's 8 clusters and adds nothing more: zone 0 ends at 18, not 20.
    Add(context, {{5, 2}}, ItemClass::Ordinary, /*unmovable=*/1); // inside the MFT range
    context.mftRange = {0, 8};
    // Round 1 (10, 50, 50): the range adds 8 to zone 0, the item at 20 adds 10 to zone 1, the
    // one at 55 lies beyond. Round 2 (18, 68, 68): the one at 55 now adds 4 to zone 1.
    // Round 3 (18, 72, 72) reserves the same, so round 4 repeats it and the search ends.
    ExpectZones(context, {18, 72, 72}, "stable after the zones stopped growing");
}

TEST(ComputeZonesTest, AZoneRangeThatTheFirstZoneReachesMovesIntoIt) {
    VolumeContext context;
    context.totalClusters = 1000;
    Add(context, {{800, 5}}, ItemClass::Directory);
    Add(context, {{850, 30}}, ItemClass::Ordinary);
    Add(context, {{950, 7}}, ItemClass::SpaceHog);
    // 31 is 15 + 16, and 171 is 55 + 16 + 100; once zone 0 ends at 31 it covers the zone range's
    // start at 16, so its 100 clusters move to zone 0 and 31 becomes 131.
    context.mftRange = {0, 16};
    context.mftZoneRange = {16, 116};
    // (15, 55, 62) -> the MFT in zone 0, its zone in zone 1 -> (31, 171, 178) -> both in zone 0
    // -> (131, 171, 178) -> stable.
    ExpectZones(context, {131, 171, 178}, "MFT and MFT zone");
}

// ---------------------------------------------------------------------------------------------

constexpr std::uint64_t kDay = 864000000000ull;
// kDay is 86,400 seconds in 100-nanosecond units, the unit of accessed; kNow is passed to
// ClassifyItem, so no case depends on the clock.
constexpr std::uint64_t kNow = 133000000000000000ull;

// The inputs of one item and its context, then the three marks ClassifyItem must leave.
struct ClassifyCase {
    const char* what;
    const char16_t* path;
    const char16_t* name;
    std::uint64_t size;
    std::uint64_t accessed;
    int isDirectory;
    int useAccessTime;
    EngineAction action;
    int excluded, spaceHog, unmovable;
};

// Each edge is one step apart: 52,428,800 bytes is no space hog and one byte more is, 29 days is
// recent and 31 days is old, and C:\b lies outside the mask C:\a*.
const ClassifyCase kClassifyCases[] = {
    {"50 MiB is not a space hog by size", u"C:\\a\\big.bin", u"big.bin", 52428800, kNow, 0, 1,
     EngineAction::Defragment, 0, 0, 0},
    {"one byte more is", u"C:\\a\\big.bin", u"big.bin", 52428801, kNow, 0, 1,
     EngineAction::Defragment, 0, 1, 0},
    {"read 31 days ago", u"C:\\a\\old.bin", u"old.bin", 10, kNow - 31 * kDay, 0, 1,
     EngineAction::Defragment, 0, 1, 0},
    {"read 29 days ago", u"C:\\a\\old.bin", u"old.bin", 10, kNow - 29 * kDay, 0, 1,
     EngineAction::Defragment, 0, 0, 0},
    {"no access time counts as old", u"C:\\a\\x.bin", u"x.bin", 10, 0, 0, 1,
     EngineAction::Defragment, 0, 1, 0},
    {"old but access times not kept", u"C:\\a\\old.bin", u"old.bin", 10, kNow - 31 * kDay, 0, 0,
     EngineAction::Defragment, 0, 0, 0},
    {"space-hog mask", u"C:\\a\\setup.LOG", u"setup.LOG", 10, kNow, 0, 1, EngineAction::Defragment,
     0, 1, 0},
    {"a folder is never a space hog", u"C:\\a\\Fonts", u"Fonts", 99999999999, 0, 1, 1,
     EngineAction::Defragment, 0, 0, 0},
    {"outside the scope", u"C:\\b\\x.bin", u"x.bin", 10, kNow, 0, 1, EngineAction::Defragment, 1, 0,
     0},
    {"the listed file's companions are in scope", u"C:\\a\\SYSTEM.LOG", u"SYSTEM.LOG", 10, kNow, 0,
     1, EngineAction::Defragment, 0, 1, 0},
    {"control files are excluded", u"C:\\a\\DEFRAG.TXT", u"DEFRAG.TXT", 10, kNow, 0, 1,
     EngineAction::Defragment, 1, 0, 0},
    {"an excluded item is no space hog", u"C:\\b\\big.bin", u"big.bin", 52428801, 0, 0, 1,
     EngineAction::Defragment, 1, 0, 0},
    {"files in BOOTWIZ stay", u"C:\\a\\BOOTWIZ\\x", u"x", 10, kNow, 0, 1, EngineAction::Defragment,
     0, 0, 1},
    {"the folder BOOTWIZ itself may move", u"C:\\a\\BOOTWIZ", u"BOOTWIZ", 0, kNow, 1, 1,
     EngineAction::Defragment, 0, 0, 0},
    {"$BadClus stays, even out of scope", u"C:\\$BadClus", u"$badclus", 10, kNow, 0, 1,
     EngineAction::Defragment, 1, 0, 1},
    {"the analyze action sets no marks", u"C:\\b\\DEFRAG.TXT", u"DEFRAG.TXT", 52428801, 0, 0, 1,
     EngineAction::Analyze, 0, 0, 0},
};

// Each case gets a fresh context with the same volume and scope mask, and the item's path is set
// directly, so no parent chain is needed.
TEST(ClassifyTest, MarksInTheirOrderWithTheirEdges) {
    for (const ClassifyCase& c : kClassifyCases) {
        VolumeContext context;
        context.volumePath = u"C:";
        context.scopeMask = u"C:\\a*";
        context.action = c.action;
        context.useAccessTime = c.useAccessTime;
        auto item = NewItem();
        item->path = WideText::Make(c.path);
        item->name = WideText::Make(c.name);
        item->size = c.size;
        item->accessed = c.accessed;
        item->isDirectory = c.isDirectory;
        ClassifyItem(context, *item, kNow);
        EXPECT_EQ(item->excluded, c.excluded) << c.what;
        EXPECT_EQ(item->spaceHog, c.spaceHog) << c.what;
        EXPECT_EQ(item->unmovable, c.unmovable) << c.what;
    }
}

// Neither path is set here, so ClassifyItem must join the volume path and the names of the parent
// chain with backslashes; the mask in lower case still matches the "D:" paths.
TEST(ClassifyTest, PathsAreBuiltFromTheNamesAndShareEqualTexts) {
    VolumeContext context;
    context.volumePath = u"D:";
    context.scopeMask = u"d:\\*";
    context.action = EngineAction::Defragment;
    auto folder = NewItem();
    folder->name = WideText::Make(u"Long Folder");
    folder->shortName = WideText::Make(u"LONGFO~1");
    auto file = NewItem();
    file->name = WideText::Make(u"file.txt");
    file->shortName = WideText::Make(u"FILE.TXT");
    file->parentItem = folder.get();
    file->accessed = kNow;
    ClassifyItem(context, *file, kNow);
    EXPECT_EQ(file->path.View(), u"D:\\Long Folder\\file.txt");
    EXPECT_EQ(file->shortPath.View(), u"D:\\LONGFO~1\\FILE.TXT");
    EXPECT_EQ(file->excluded, 0) << "the short path is in scope too";

    auto plain = NewItem();
    plain->name = WideText::Make(u"ABC.TXT");
    // Both fields refer to one text, so the long and short paths would be equal.
    plain->shortName = plain->name;
    context.action = EngineAction::Analyze;
    ClassifyItem(context, *plain, kNow);
    EXPECT_EQ(plain->path.View(), u"D:\\ABC.TXT");
    EXPECT_FALSE(plain->shortPath) << "the analyze action builds the long path only";
}

// Runs on a scratch machine, but still saves any value that is there and writes it back at the
// end.
TEST(AccessTimeSettingTest, OnlyTheDwordOneTurnsAccessTimesOff) {
    platform::ScratchMachine machine;
    const char* key = "SYSTEM\\CurrentControlSet\\Control\\FileSystem";
    platform::RegKey fileSystem;
    ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, key, platform::kKeyAllAccess,
                                     fileSystem),
              platform::kSuccess);
    // Writes the setting as a 4-byte DWORD; an ASSERT inside the lambda only ends the lambda, not
    // the test.
    const auto put = [&](std::uint32_t value) {
        ASSERT_EQ(
            platform::RegSetValue(fileSystem, "NtfsDisableLastAccessUpdate", platform::kRegDword,
                                  reinterpret_cast<const std::uint8_t*>(&value), sizeof value),
            platform::kSuccess);
    };
    std::uint8_t saved[4] = {};
    std::uint32_t savedSize = sizeof saved;
    // A 4-byte buffer is enough for a DWORD; hadValue decides below whether to restore it.
    const bool hadValue =
        platform::RegQueryValueRaw(fileSystem, "NtfsDisableLastAccessUpdate", nullptr, saved,
                                   &savedSize) == platform::kSuccess;
    put(1);
    EXPECT_FALSE(MaintainsAccessTimes());
    put(0);
    EXPECT_TRUE(MaintainsAccessTimes());
    put(0x80000001); // a value the system manages itself: not the 1 that turns them off
    EXPECT_TRUE(MaintainsAccessTimes());
    (void)platform::RegDeleteValue(fileSystem, "NtfsDisableLastAccessUpdate");
    EXPECT_TRUE(MaintainsAccessTimes()) << "value absent";
    if (hadValue)
        (void)platform::RegSetValueRaw(fileSystem, "NtfsDisableLastAccessUpdate",
                                       platform::kRegDword, saved, savedSize);
}

} // namespace
} // namespace zendrel
