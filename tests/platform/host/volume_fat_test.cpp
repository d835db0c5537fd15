// The host volume layer over FAT images made by mkfs.fat and mtools: run lists against
// mshowfat's chains, the bitmap against mdir's free space, the device controls' paging and
// their answers for corrupt images.
#include "platform/host/volume_image.h"
#include "platform/test_machine.h"
#include "platform/volume.h"
#include "tests/platform/host/volume_test_images.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

namespace platform {
namespace {

using volume_test::AttachImage;
using volume_test::CachedImage;

/// Every file and folder below a folder of a drive, by Windows path (without the drive).
void ListTree(const std::string& folder, std::map<std::string, FindData>& found) {
    // Keys are full paths such as "X:\Deep\er". Every entry whose attributes include the directory
    // flag is listed recursively.
    FileFinder finder;
    FindData entry;
    for (Win32Error e = finder.First(folder + "\\*", entry); e == kSuccess;
         e = finder.Next(entry)) {
        found[folder + "\\" + entry.name] = entry;
        if ((entry.attributes & kFileAttributeDirectory) != 0)
            ListTree(folder + "\\" + entry.name, found);
    }
}

// Pages through the retrieval pointers starting at VCN 0. Each extent's length is its nextVcn
// minus the VCN reached so far, and vcn ends at the last nextVcn, so the next call resumes there.
// The loop continues while the answer is more-data. last keeps the final status: success, EOF for
// an item without clusters, or the error of the open or the call.
std::vector<std::pair<int64_t, uint64_t>> RunsOf(const std::string& path, bool directory,
                                                 Win32Error& last) {
    ItemHandle item;
    last = directory ? item.OpenDirectory("\\\\?\\" + path) : item.OpenFile("\\\\?\\" + path);
    std::vector<std::pair<int64_t, uint64_t>> runs;
    if (last != kSuccess)
        return runs;
    uint64_t vcn = 0;
    RetrievalPointers answer;
    do {
        // 16016 bytes hold a 16-byte header plus 1000 extents of 16 bytes each.
        last = item.GetRetrievalPointers(vcn, 16016, answer);
        if (last != kSuccess && last != kErrorMoreData)
            break;
        for (const RetrievalExtent& run : answer.extents) {
            // Starting at VCN 0, extents with nextVcn 3 and then 7 give runs of 3 and 4 clusters.
            runs.emplace_back(run.lcn, run.nextVcn - vcn);
            vcn = run.nextVcn;
        }
    } while (last == kErrorMoreData);
    return runs;
}

// These tests only read the image, so the cached file is attached as drive X: without making a
// copy.
class FatVolumeTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const int kind = GetParam();
        image_ =
            CachedImage("fat" + std::to_string(kind) + "-v2.img", [&](const std::string& path) {
                return volume_test::MakeFatImage(path, kind, kind == 16);
            });
        ASSERT_FALSE(image_.empty()) << "mkfs.fat or mtools failed";
        AttachImage(machine_.PrefixDir(), 'x', image_);
    }

    ScratchMachine machine_;
    std::string image_;
};

TEST_P(FatVolumeTest, RunListsOfEveryItemEqualTheChainsOfMshowfat) {
    std::map<std::string, FindData> tree;
    ListTree("X:", tree);
    ASSERT_GT(tree.size(), 70u);
    std::vector<std::string> unixPaths;
    for (const auto& [path, entry] : tree) {
        // Drops "X:" and turns backslashes into slashes: "X:\Deep\er" becomes "/Deep/er".
        std::string unixPath = path.substr(2);
        std::replace(unixPath.begin(), unixPath.end(), '\\', '/');
        unixPaths.push_back(unixPath);
    }
    auto chains = volume_test::ShowFatRuns(image_, unixPaths);
    EXPECT_TRUE(tree.count("X:\\Grüße.txt")) << "long names outside ASCII";
    EXPECT_TRUE(tree.count("X:\\Deep\\er\\est\\bottom.log"));
    for (const auto& [path, entry] : tree) {
        const bool directory = (entry.attributes & kFileAttributeDirectory) != 0;
        Win32Error last = kSuccess;
        const auto runs = RunsOf(path, directory, last);
        std::string unixPath = path.substr(2);
        std::replace(unixPath.begin(), unixPath.end(), '\\', '/');
        ASSERT_TRUE(chains.count(unixPath)) << unixPath;
        const auto& expected = chains[unixPath];
        // An item with an empty chain must answer EOF rather than succeed with no runs.
        if (expected.empty()) {
            EXPECT_EQ(last, kErrorHandleEof) << path << ": an item without clusters";
        } else {
            EXPECT_EQ(last, kSuccess) << path;
        }
        EXPECT_EQ(runs, expected) << path;
    }
    if (GetParam() == 16) {
        Win32Error last = kSuccess;
        // More than 1000 runs cannot fit in one 16016-byte answer, so this path must succeed
        // across several calls.
        EXPECT_GT(RunsOf("X:\\MANY.BIN", false, last).size(), 1000u) << "paged over several calls";
    }
}

TEST_P(FatVolumeTest, BitmapAndFreeSpaceAgreeWithMdir) {
    std::string mdir;
    volume_test::Run("mdir -i " + volume_test::Quote(image_) + " ::/", &mdir);
    const size_t at = mdir.find(" bytes free");
    ASSERT_NE(at, std::string::npos) << mdir;
    std::string digits;
    // Keeps only the digits between the start of that line and " bytes free", so separators are
    // dropped: "1 234 567 bytes free" gives 1234567.
    for (size_t i = mdir.rfind('\n', at) + 1; i < at; ++i)
        if (mdir[i] >= '0' && mdir[i] <= '9')
            digits += mdir[i];
    const uint64_t freeBytes = std::stoull(digits);

    std::string mountPoint;
    ASSERT_EQ(GetVolumeMountPoint("X:\\Deep\\er", mountPoint), kSuccess);
    EXPECT_EQ(mountPoint, "X:\\");
    std::string guid;
    ASSERT_EQ(GetVolumeGuidName("X:\\", guid), kSuccess);
    Volume volume;
    // The GUID name ends in a backslash. Dropping it opens the volume itself rather than its root
    // folder.
    ASSERT_EQ(volume.Open(guid.substr(0, guid.size() - 1)), kSuccess);

    VolumeBitmap probe;
    // 24 bytes are a 16-byte header (starting LCN and bitmap size) plus 8 bytes of bits, covering
    // 64 clusters. The volume is larger, so the answer is more-data.
    ASSERT_EQ(volume.GetBitmap(0, 24, probe), kErrorMoreData);
    EXPECT_EQ(probe.startingLcn, 0u);
    EXPECT_EQ(probe.bits.size(), 8u);
    const uint64_t total = probe.bitmapSize;

    // The whole bitmap, read in small windows from unaligned starts.
    uint64_t freeClusters = 0;
    // The walk starts at the unaligned LCN 3, and each answer begins at the start rounded down to
    // a multiple of 8, so 3 gives 0. Each window of 16 + 64 bytes covers 512 clusters, and later
    // starts are already aligned.
    for (uint64_t lcn = 3; lcn < total;) {
        VolumeBitmap answer;
        const Win32Error e = volume.GetBitmap(lcn, 16 + 64, answer);
        ASSERT_TRUE(e == kSuccess || e == kErrorMoreData) << e;
        EXPECT_EQ(answer.startingLcn, lcn & ~uint64_t{7});
        EXPECT_EQ(answer.bitmapSize, total - answer.startingLcn);
        // Stops at total because the last byte may carry bits past the volume's end.
        for (uint64_t i = 0; i < answer.bits.size() * 8 && answer.startingLcn + i < total; ++i) {
            // For the first window lcn is 3 but the answer starts at 0, so clusters 0 to 2 are
            // counted from 0 as well. Otherwise the counting starts at lcn, which equals the
            // answer's start.
            if (answer.startingLcn + i >= (lcn == 3 ? 0 : lcn) &&
                ((answer.bits[i / 8] >> (i % 8)) & 1) == 0)
                ++freeClusters;
        }
        lcn = answer.startingLcn + answer.bits.size() * 8;
        if (e == kSuccess)
            break;
    }
    DiskSpace space;
    ASSERT_EQ(GetDiskSpace("X:\\", space), kSuccess);
    EXPECT_EQ(space.freeBytes, freeBytes);
    // The cluster size is totalBytes divided by the cluster count. Free clusters times that size
    // must match mdir's free bytes.
    EXPECT_EQ(freeClusters * (space.totalBytes / total), freeBytes);

    VolumeBitmap beyond;
    // A start past the last cluster is refused, and 23 bytes cannot hold a 24-byte minimal answer.
    EXPECT_EQ(volume.GetBitmap(total + 8, 100, beyond), kErrorInvalidParameter);
    EXPECT_EQ(volume.GetBitmap(0, 23, beyond), kErrorInsufficientBuffer);
    NtfsVolumeData ntfs;
    EXPECT_EQ(volume.GetNtfsVolumeData(ntfs), kErrorNotSupported);
    // A file path is refused, because disk space is asked of a folder.
    EXPECT_EQ(GetDiskSpace("X:\\SMALL.TXT", space), kErrorDirectory);

    uint8_t boot[512];
    uint32_t got = 0;
    ASSERT_EQ(volume.ReadAt(0, boot, sizeof boot, got), kSuccess);
    EXPECT_EQ(got, 512u);
    // Byte 510 of the boot sector holds the first byte of the 0x55 0xAA signature.
    EXPECT_EQ(boot[510], 0x55);
}

TEST_P(FatVolumeTest, RetrievalPointersPageAndEndAsWindowsAnswers) {
    ItemHandle file;
    ASSERT_EQ(file.OpenFile("\\\\?\\X:\\Fragmented File.dat"), kSuccess);
    const auto expected = volume_test::ShowFatRuns(image_, "/Fragmented File.dat");
    ASSERT_GE(expected.size(), 2u) << "the recipe fragments this file";
    RetrievalPointers answer;
    // 31 bytes cannot hold the 16-byte header plus one 16-byte extent. 32 bytes hold exactly one
    // extent, and with at least two runs the answer is more-data.
    EXPECT_EQ(file.GetRetrievalPointers(0, 31, answer), kErrorInsufficientBuffer);
    ASSERT_EQ(file.GetRetrievalPointers(0, 32, answer), kErrorMoreData);
    ASSERT_EQ(answer.extents.size(), 1u);
    EXPECT_EQ(answer.startingVcn, 0u);
    const uint64_t second = answer.extents[0].nextVcn;
    // second + 1 lies inside the second run, and the answer must start at that run's first VCN.
    ASSERT_EQ(file.GetRetrievalPointers(second + 1, 16016, answer), kSuccess);
    EXPECT_EQ(answer.startingVcn, second) << "the run holding the requested VCN";
    EXPECT_EQ(file.GetRetrievalPointers(100000, 16016, answer), kErrorHandleEof);

    FileInformation information;
    ASSERT_EQ(file.GetInformation(information), kSuccess);
    EXPECT_EQ(information.size, 9000u);
    EXPECT_NE(information.lastWriteTime, 0u);

    ItemHandle empty;
    ASSERT_EQ(empty.OpenFile("\\\\?\\X:\\EMPTY.TXT"), kSuccess) << "names ignore case";
    EXPECT_EQ(empty.GetRetrievalPointers(0, 16016, answer), kErrorHandleEof);
    ItemHandle folder;
    EXPECT_EQ(folder.OpenFile("\\\\?\\X:\\Deep"), kErrorAccessDenied);
    EXPECT_EQ(folder.OpenDirectory("\\\\?\\X:\\Deep"), kSuccess);
    // A missing parent folder gives path-not-found, while a missing last component gives
    // file-not-found.
    EXPECT_EQ(folder.OpenDirectory("\\\\?\\X:\\Nothing\\x"), kErrorPathNotFound);
    EXPECT_EQ(folder.OpenDirectory("\\\\?\\X:\\Nothing"), kErrorFileNotFound);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatVolumeTest, ::testing::Values(12, 16, 32));

// ---------------------------------------------------------------------------------------------
// Corrupt images: every answer is an error code or a finite listing, never a crash or a hang.

class CorruptFatTest : public ::testing::Test {
protected:
    /// A copy of the FAT16 test image with bytes patched at offsets.
    std::string Patched(const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& patches,
                        uint64_t truncateTo = 0) {
        // Every corrupt image starts from the FAT16 image.
        const std::string source = CachedImage("fat16-v2.img", [](const std::string& path) {
            return volume_test::MakeFatImage(path, 16, true);
        });
        const std::string copy = machine_.PrefixDir() + "/corrupt.img";
        // Tests call Patched more than once, so each call replaces the previous copy.
        std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
        std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
        for (const auto& [offset, bytes] : patches) {
            file.seekp(static_cast<std::streamoff>(offset));
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        file.close();
        // truncateTo of 0 means the copy keeps its full length.
        if (truncateTo != 0)
            std::filesystem::resize_file(copy, truncateTo);
        AttachImage(machine_.PrefixDir(), 'x', copy);
        return copy;
    }

    /// Lists the whole drive and reads every run list; answers how many entries were seen.
    size_t Exercise() {
        std::map<std::string, FindData> tree;
        ListTree("X:", tree);
        for (const auto& [path, entry] : tree) {
            Win32Error last = kSuccess;
            RunsOf(path, (entry.attributes & kFileAttributeDirectory) != 0, last);
        }
        Volume volume;
        if (volume.Open("\\\\.\\X:") == kSuccess) {
            VolumeBitmap answer;
            (void)volume.GetBitmap(0, 16 + 65536, answer);
        }
        // The entry count lets the caller check that listing a damaged tree stays finite.
        return tree.size();
    }

    ScratchMachine machine_;
};

TEST_F(CorruptFatTest, CyclicChainsEndAfterEveryClusterWasSeenOnce) {
    // Every FAT entry of the data area points at cluster 2: all chains run into one loop.
    std::vector<uint8_t> loop;
    // 4000 little-endian 16-bit FAT16 entries, each holding the value 2.
    for (int n = 0; n < 4000; ++n) {
        loop.push_back(2);
        loop.push_back(0);
    }
    uint8_t boot[512];
    // An unpatched copy is read first to find the reserved sector count in bytes 14 and 15. The
    // FAT starts after the reserved sectors, at 512 bytes per sector, and the +4 skips entries 0
    // and 1, so entries 2 to 4001 all point at cluster 2.
    std::ifstream(Patched({}), std::ios::binary).read(reinterpret_cast<char*>(boot), 512);
    const uint64_t reserved = boot[14] | (boot[15] << 8);
    Patched({{512 * reserved + 4, loop}});
    EXPECT_LT(Exercise(), 100000u);
}

TEST_F(CorruptFatTest, AbsurdGeometryAndTruncationAreRefusedQuietly) {
    for (const auto& patch : std::vector<std::pair<uint64_t, std::vector<uint8_t>>>{
             {11, {0, 0}},       // no bytes per sector
             {11, {0x00, 0x80}}, // 32,768 bytes per sector
             {13, {0}},          // no sectors per cluster
             {16, {0}},          // no FAT
             {22, {0xFF, 0xFF}}, // a FAT larger than the volume
             {19, {1, 0}},       // one sector in all
             {510, {0, 0}}}) {   // no signature
        // Each patch goes alone onto a fresh copy.
        Patched({patch});
        Volume volume;
        // Opening still succeeds; the refusals must come on use, as not-supported for the bitmap
        // and as a failed listing.
        ASSERT_EQ(volume.Open("\\\\.\\X:"), kSuccess);
        VolumeBitmap answer;
        EXPECT_EQ(volume.GetBitmap(0, 24, answer), kErrorNotSupported) << patch.first;
        FileFinder finder;
        FindData entry;
        EXPECT_NE(finder.First("X:\\*", entry), kSuccess);
    }
    // The copy is cut to 300 KiB, and Exercise only has to return.
    Patched({}, 300 * 1024); // the folders and most files lie beyond the end
    Exercise();
}

TEST_F(CorruptFatTest, FoldersNamingThemselvesOrTheRootAreNotDescended) {
    const std::string image = Patched({});
    // The first root entry becomes a folder whose data is the root (cluster 0 on FAT16), the
    // second a folder in place of a file. The root folder follows the reserved sectors and FATs.
    uint8_t boot[512];
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(boot), 512);
    // Bytes 22 and 23 give the sectors per FAT, and byte 16 gives the number of FATs. With 4
    // reserved sectors and 2 FATs of 32 sectors, the root folder starts at sector 68, which is
    // byte 34816.
    const uint64_t fatSectors = boot[22] | (boot[23] << 8);
    const uint64_t root = ((boot[14] | (boot[15] << 8)) + boot[16] * fatSectors) * 512;
    // Offset 11 is the attribute byte, and 0x10 marks a folder. Offsets 26 and 27 hold the first
    // cluster's low word, set to 0 here. The entry at +32 gets the folder flag but keeps its
    // cluster.
    Patched({{root + 11, {0x10}}, {root + 26, {0, 0}}, {root + 32 + 11, {0x10}}});
    EXPECT_LT(Exercise(), 100000u);
}

TEST(DosTimeTest, FolderTimesFollowTheMachinesTimeZoneWhenItChanges) {
    // 2024-03-10 12:00:00 local; the conversions are kept, but never across a change of zone.
    const uint16_t date = static_cast<uint16_t>((2024 - 1980) << 9 | 3 << 5 | 10);
    const uint16_t time = static_cast<uint16_t>(12 << 11);
    // The previous TZ is saved so it can be restored, or unset if there was none.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    // One hour in 100-nanosecond FILETIME units is 3600 × 10^7.
    constexpr uint64_t kHour = 36000000000ull;
    setenv("TZ", "UTC0", 1);
    const uint64_t utc = host::DosTimeToFileTime(date, time, 0);
    setenv("TZ", "EST5", 1);
    const uint64_t east = host::DosTimeToFileTime(date, time, 0);
    setenv("TZ", "UTC0", 1);
    // Switching back to UTC must give the UTC result again, so a conversion is not reused after
    // the zone changes.
    const uint64_t again = host::DosTimeToFileTime(date, time, 0);
    if (previous != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // tzset makes the C library reload the restored TZ for the tests that follow.
    tzset();
    EXPECT_EQ(utc, 133545456000000000ull);
    // Under EST5, noon local time is 17:00 UTC, five hours later than noon in UTC.
    EXPECT_EQ(east, utc + 5 * kHour);
    EXPECT_EQ(again, utc);
}

} // namespace
} // namespace platform
