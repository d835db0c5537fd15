// The NTFS reader on an image made by mkntfs and filled through ntfs-3g: every file's and
// stream's extents and fragment count equal the run lists ntfsinfo reports, including a file
// whose runs continue in extension records, a sparse, a compressed and a resident file, named
// streams and a directory with a large index.
#include "defrag/ntfs_reader.h"
#include "tests/defrag/reader_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace zendrel {
namespace {

using testing::FileVolume;
using testing::ImagePath;

TEST(NtfsImageTest, ItemsMatchTheRunListsOfNtfsinfo) {
    FileVolume image(ImagePath("ntfs.img"));
    ASSERT_TRUE(image.IsOpen()) << ImagePath("ntfs.img");
    VolumeContext context;
    context.raw = &image;
    ASSERT_TRUE(AnalyzeNtfsVolume(context));
    EXPECT_EQ(context.fsKind, 1);
    EXPECT_EQ(context.bytesPerCluster, 1024u);
    EXPECT_EQ(context.totalClusters, 40u * 1024 - 1); // the last sector holds the backup boot
    EXPECT_GT(testing::ExpectItemsMatchReference(context.tree, "ntfs"), 10u);
}

TEST(NtfsImageTest, NamesStreamsAndParents) {
    // Without a FUSE mount the image holds only files copied by ntfscp (see not-made.txt).
    std::ifstream notMade(ImagePath("not-made.txt"));
    const std::string missing((std::istreambuf_iterator<char>(notMade)), {});
    if (missing.find("mount unavailable") != std::string::npos) {
        GTEST_SKIP() << missing;
    }
    FileVolume image(ImagePath("ntfs.img"));
    VolumeContext context;
    context.raw = &image;
    ASSERT_TRUE(AnalyzeNtfsVolume(context));
    std::multimap<std::u16string, const Item*> byName;
    for (const Item* item = context.tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        byName.emplace(item->name.View(), item);
    }
    const auto one = [&](std::u16string_view name) -> const Item* {
        EXPECT_EQ(byName.count(std::u16string(name)), 1u) << testing::Utf8(name);
        const auto it = byName.find(std::u16string(name));
        return it == byName.end() ? nullptr : it->second;
    };
    // A named stream is a second item with the same parent.
    const Item* file = one(u"with stream.txt");
    const Item* stream = one(u"with stream.txt:Zone.Identifier:$DATA");
    ASSERT_TRUE(file != nullptr && stream != nullptr);
    EXPECT_EQ(file->parentItem, nullptr) << "in the volume root";
    EXPECT_EQ(stream->parentRecord, file->parentRecord);
    EXPECT_EQ(stream->size, 70000u);

    // A resident file: one item, no clusters.
    const Item* resident = one(u"resident.txt");
    ASSERT_NE(resident, nullptr);
    EXPECT_EQ(resident->clusters, 0u);
    EXPECT_EQ(resident->extents, nullptr);
    EXPECT_EQ(resident->size, 9u);

    // A directory with a large index: its allocation under its own name (its index bitmap is
    // small enough to stay resident, so it makes no item).
    const Item* wide = one(u"Wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->isDirectory, 1);
    EXPECT_GT(wide->clusters, 0u);
    EXPECT_EQ(byName.count(u"Wide:$I30:$BITMAP"), 0u);

    // Deep nesting: the parent links reach the root.
    const Item* bottom = one(u"bottom file.txt");
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(testing::Utf8(BuildLongPath(*bottom, u"C:").View()),
              "C:\\Deep\\L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\bottom file.txt");
    const Item* sparse = one(u"sparse.bin");
    ASSERT_NE(sparse, nullptr);
    EXPECT_EQ(sparse->size, 503u * 4096);
    EXPECT_EQ(sparse->clusters, 20u);
    EXPECT_EQ(one(u"$MFT")->unmovable, 0) << "marks are the analysis' job";
    EXPECT_NE(one(u"$MFT::$BITMAP"), nullptr);
}

} // namespace
} // namespace zendrel
