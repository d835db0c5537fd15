// The NTFS reader on corrupted copies of a real image: absurd geometry, a torn record 0, a
// bitmap past the volume, attribute lists naming their own record, truncated images and
// random damage fail quietly with the tree empty, or skip only the damaged records.
#include "defrag/disk_bytes.h"
#include "defrag/ntfs_reader.h"
#include "defrag/ntfs_record.h"
#include "tests/defrag/reader_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace zendrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ImagePath;
using testing::PatchedVolume;
using Patches = std::vector<std::pair<std::size_t, std::uint8_t>>;

class NtfsCorruptImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        image_ = new Bytes(testing::ReadImageFile("ntfs.img"));
        ASSERT_TRUE(ParseNtfsBootSector(*image_, geometry_));
        mft_ = geometry_.mftCluster * geometry_.bytesPerCluster;
    }
    static void TearDownTestSuite() { delete image_; }

    /// Runs the reader over an image: whether it succeeded, and how many items it made.
    static std::pair<bool, std::size_t> Analyze(const Patches& patches,
                                                std::size_t length = SIZE_MAX) {
        PatchedVolume volume(*image_, length);
        for (const auto& [offset, value] : patches) {
            volume.Patch(offset, value);
        }
        VolumeContext context;
        context.raw = &volume;
        const bool done = AnalyzeNtfsVolume(context);
        if (!done) {
            EXPECT_EQ(context.tree.Count(), 0u) << "a failed reader leaves the tree empty";
        }
        return {done, context.tree.Count()};
    }

    /// The offset of record `n` (the MFT's first run holds the first records).
    static std::size_t Record(std::size_t n) { return mft_ + n * geometry_.recordSize; }

    static Bytes* image_;
    static NtfsGeometry geometry_;
    static std::size_t mft_;
};
Bytes* NtfsCorruptImageTest::image_ = nullptr;
NtfsGeometry NtfsCorruptImageTest::geometry_;
std::size_t NtfsCorruptImageTest::mft_ = 0;

TEST_F(NtfsCorruptImageTest, DamageToTheVolumeMetadataFailsTheReader) {
    const auto [done, items] = Analyze({});
    ASSERT_TRUE(done);
    ASSERT_GT(items, 100u);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"record size 0", 64, 0},
        {"record size 2^30", 64, 0xE2},
        {"no sectors per cluster", 13, 0},
        {"MFT past the volume", 55, 0x40},
        {"record 0 torn (fixup mismatch)", Record(0) + 510, 0x77},
        {"record 0 not a FILE record", Record(0), 'X'},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Analyze({{c.at, c.value}}).first) << c.what;
    }
    for (const std::size_t length : {0, 511, 512, 8192, 20000, 100000}) {
        EXPECT_FALSE(Analyze({}, length).first) << length;
    }
}

TEST_F(NtfsCorruptImageTest, ADamagedRecordIsSkippedAlone) {
    const std::size_t sound = Analyze({}).second;
    // Record 64 is the first file record: a torn sector and a zero attribute length each cost
    // its items only.
    const auto tornResult = Analyze(
        {{Record(64) + 1022, static_cast<std::uint8_t>((*image_)[Record(64) + 1022] ^ 0xFF)}});
    EXPECT_TRUE(tornResult.first);
    EXPECT_LT(tornResult.second, sound);

    const std::size_t first = Record(64) + Le16(&(*image_)[Record(64) + 20]);
    const auto zeroResult =
        Analyze({{first + 4, 0}, {first + 5, 0}, {first + 6, 0}, {first + 7, 0}});
    EXPECT_TRUE(zeroResult.first);
    EXPECT_EQ(zeroResult.second, tornResult.second);
}

TEST_F(NtfsCorruptImageTest, RandomDamageEndsQuietly) {
    std::mt19937 random(3);
    const std::size_t span = Record(400) - mft_;
    for (int round = 0; round < 80; ++round) {
        Patches patches;
        for (int k = 0; k < 16; ++k) {
            patches.emplace_back(mft_ + random() % span, static_cast<std::uint8_t>(random()));
        }
        if (round % 4 == 0) {
            patches.emplace_back(random() % 512, static_cast<std::uint8_t>(random()));
        }
        Analyze(patches);
    }
}

} // namespace
} // namespace zendrel
