// The FAT reader on corrupted copies of a real image: directories linked into their own
// subtree, cyclic and broken chains, truncated images and random damage end quietly.
#include "defrag/disk_bytes.h"
#include "defrag/fat_reader.h"
#include "defrag/ntfs_reader.h"
#include "tests/defrag/reader_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace zendrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ImagePath;
using testing::MemoryVolume;

Bytes ReadImage(const std::string& name) {
    return testing::ReadImageFile(name);
}

/// The offset of the first directory entry with this 11-byte short name.
std::size_t EntryOffset(const Bytes& image, const char* name11) {
    const auto at = std::search(image.begin(), image.end(), name11, name11 + 11);
    EXPECT_NE(at, image.end()) << name11;
    return static_cast<std::size_t>(at - image.begin());
}

struct Analysis {
    bool done = false;
    std::size_t items = 0;
};

Analysis Analyze(const Bytes& image, std::size_t length = SIZE_MAX) {
    testing::PatchedVolume volume(image, length);
    VolumeContext context;
    context.raw = &volume;
    Analysis result;
    result.done = AnalyzeNtfsVolume(context) || AnalyzeFatVolume(context);
    result.items = context.tree.Count();
    return result;
}

TEST(FatCorruptImageTest, DirectoriesLinkedIntoTheirOwnSubtreeAreWalkedOnce) {
    const Bytes image = ReadImage("fat16.img");
    ASSERT_FALSE(image.empty());
    const Analysis sound = Analyze(image);
    ASSERT_TRUE(sound.done);

    const std::size_t deep = EntryOffset(image, "DEEP       ");
    const std::size_t level2 = EntryOffset(image, "LEVEL2~1   ");
    const std::size_t level3 = EntryOffset(image, "LEVEL3~1   ");
    for (const std::size_t target : {deep, level2}) {
        Bytes bad = image;
        // Level 3 now names its parent's parent (Deep) or its parent (Level 2): the entry stays
        // an item, the directory it names is not walked again, and Level 3's own subtree is
        // no longer reached.
        bad[level3 + 26] = image[target + 26];
        bad[level3 + 27] = image[target + 27];
        const Analysis looped = Analyze(bad);
        EXPECT_TRUE(looped.done);
        EXPECT_EQ(looped.items, sound.items - 6) << "Level 4 to 8 and the bottom file";
    }
}

TEST(FatCorruptImageTest, BrokenChainsEndTheDirectoryNotTheReader) {
    const Bytes image = ReadImage("fat16.img");
    ASSERT_FALSE(image.empty());
    const std::size_t fat = 512; // one reserved sector
    const std::size_t deep = EntryOffset(image, "DEEP       ");
    const std::uint16_t cluster = Le16(&image[deep + 26]);
    const std::size_t sound = Analyze(image).items;
    for (const std::uint16_t entry :
         {cluster, std::uint16_t{0}, std::uint16_t{0xFFF7}, std::uint16_t{0xFFF0}}) {
        Bytes bad = image;
        PutLe16(&bad[fat + 2 * cluster], entry); // a cycle, free, bad, past the volume
        const Analysis result = Analyze(bad);
        EXPECT_TRUE(result.done) << entry;
        EXPECT_EQ(result.items, sound - 9) << "Deep stays, its subtree is gone";
    }
}

TEST(FatCorruptImageTest, TruncatedAndDamagedImagesEndQuietly) {
    const Bytes image = ReadImage("fat12.img");
    ASSERT_FALSE(image.empty());
    for (const std::size_t length : {0, 100, 511, 512, 1024, 4096, 20000, 200000}) {
        Analyze(image, length);
    }
    // Random damage to the boot sector, the tables and the root directory.
    std::mt19937 random(5);
    for (int round = 0; round < 100; ++round) {
        Bytes bad = image;
        for (int k = 0; k < 8; ++k) {
            bad[random() % 20000] = static_cast<std::uint8_t>(random());
        }
        Analyze(bad);
    }
}

} // namespace
} // namespace zendrel
