// The FAT reader on FAT12, FAT16 and FAT32 images made by mkfs.fat and filled by mtools: every
// file's and directory's extents and fragment count equal the chains mshowfat reports.
#include "defrag/fat_reader.h"
#include "defrag/ntfs_reader.h"
#include "tests/defrag/reader_images.h"

#include <gtest/gtest.h>

namespace zendrel {
namespace {

using testing::FileVolume;
using testing::ImagePath;

TEST(FatImageTest, ItemsMatchTheChainsOfMshowfat) {
    for (const int kind : {12, 16, 32}) {
        const std::string name = "fat" + std::to_string(kind);
        FileVolume image(ImagePath(name + ".img"));
        ASSERT_TRUE(image.IsOpen()) << ImagePath(name + ".img");
        VolumeContext context;
        context.raw = &image;
        EXPECT_FALSE(AnalyzeNtfsVolume(context)) << name;
        ASSERT_TRUE(AnalyzeFatVolume(context)) << name;
        EXPECT_EQ(context.fsKind, kind);
        EXPECT_EQ(context.bytesPerCluster, 512u);
        const std::size_t lines = testing::ExpectItemsMatchReference(context.tree, name);
        EXPECT_GT(lines, 150u) << name;
        EXPECT_EQ(context.tree.Count(), lines) << name << ": one item per file and directory";
    }
}

TEST(FatImageTest, NamesTimesAndParents) {
    FileVolume image(ImagePath("fat32.img"));
    VolumeContext context;
    context.raw = &image;
    ASSERT_TRUE(AnalyzeFatVolume(context));
    std::map<std::u16string, const Item*> byName;
    for (const Item* item = context.tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        byName[std::u16string(item->name.View())] = item;
    }
    // A long name outside ASCII keeps its 8.3 form beside it; names equal but for case share
    // one text; a name without a long form takes the short one.
    const Item* greeting = byName.at(u"Grüße ☃ naïve.txt");
    EXPECT_FALSE(greeting->shortName.SameObject(greeting->name));
    EXPECT_EQ(greeting->shortName.View().size(), 12u) << testing::Utf8(greeting->shortName.View());
    EXPECT_TRUE(byName.at(u"SHORT.TXT")->shortName.SameObject(byName.at(u"SHORT.TXT")->name));
    const Item* mixed = byName.at(u"MixedCase.Txt");
    EXPECT_EQ(mixed->shortName.View(), u"MIXEDC~1.TXT");

    const Item* bottom = byName.at(u"bottom file.txt");
    int depth = 0;
    for (const Item* p = bottom->parentItem; p != nullptr; p = p->parentItem) {
        EXPECT_EQ(p->isDirectory, 1);
        ++depth;
    }
    EXPECT_EQ(depth, 9);
    EXPECT_EQ(bottom->size, 5000u);
    // Written moments before the test run (DOS times have 2-second steps; any time zone).
    EXPECT_GT(bottom->written, 133000000000000000ull);
    EXPECT_NE(bottom->created, 0u);
    EXPECT_NE(bottom->accessed, 0u);
}

} // namespace
} // namespace zendrel
