// The host volume layer over an NTFS image made by mkntfs and ntfscp, served by libntfs-3g:
// volume data and bitmap against ntfsinfo's own view, run lists and their answers.
#include "platform/test_machine.h"
#include "platform/volume.h"
#include "tests/platform/host/volume_test_images.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

/// A number ntfsinfo -m prints after a label ("Free Clusters: 5404 (88.0%)").
uint64_t Field(const std::string& text, const std::string& label) {
    // Field finds the first "label:" and parses from just past the colon; for "Free Clusters: 5404
    // (88.0%)" the substring starts at " 5404 (88.0%)", and stoull skips the space and stops at
    // the parenthesis, giving 5404.
    const size_t at = text.find(label + ":");
    if (at == std::string::npos)
        return ~uint64_t{0};
    return std::stoull(text.substr(at + label.size() + 1));
}

// Each test gets the NTFS image, reused from the per-build cache when present, attached as drive
// N: of a fresh scratch machine.
class NtfsVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CachedImage answers an empty string when the recipe failed, which the next assertion
        // turns into a stopped test rather than a missing drive.
        image_ = volume_test::CachedImage("ntfs-v2.img", volume_test::MakeNtfsImage);
        ASSERT_FALSE(image_.empty()) << "mkntfs or ntfscp failed";
        // This creates the "n::" dosdevices link in the scratch prefix, so "\\.\N:" and "N:\"
        // below resolve to the image file.
        volume_test::AttachImage(machine_.PrefixDir(), 'n', image_);
    }
    ScratchMachine machine_;
    std::string image_;
};

TEST_F(NtfsVolumeTest, VolumeDataAndBitmapAgreeWithNtfsinfo) {
    std::string info;
    volume_test::Run("ntfsinfo -m " + volume_test::Quote(image_), &info);
    Volume volume;
    ASSERT_EQ(volume.Open("\\\\.\\N:"), kSuccess);
    NtfsVolumeData data;
    ASSERT_EQ(volume.GetNtfsVolumeData(data), kSuccess);
    EXPECT_EQ(data.bytesPerCluster, Field(info, "Cluster Size"));
    EXPECT_EQ(data.totalClusters, Field(info, "Volume Size in Clusters"));
    EXPECT_EQ(data.freeClusters, Field(info, "Free Clusters"));
    EXPECT_EQ(data.mftZoneStart, Field(info, "MFT Zone Start"));
    EXPECT_EQ(data.mftZoneEnd, Field(info, "MFT Zone End"));
    EXPECT_GT(data.mftValidDataLength, 0u);
    EXPECT_NE(data.mftStartLcn, data.mft2StartLcn);

    uint64_t free = 0;
    VolumeBitmap bitmap;
    // Bits are packed low bit first: LCN l is bit l % 8 of byte l / 8, so LCN 10 is bit 2 of byte
    // 1; every clear bit up to bitmapSize counts as a free cluster.
    ASSERT_EQ(volume.GetBitmap(0, 16 + 65536, bitmap), kSuccess);
    EXPECT_EQ(bitmap.bitmapSize, data.totalClusters);
    for (uint64_t lcn = 0; lcn < bitmap.bitmapSize; ++lcn)
        free += ((bitmap.bits[lcn / 8] >> (lcn % 8)) & 1) == 0 ? 1 : 0;
    EXPECT_EQ(free, data.freeClusters);
    EXPECT_EQ(bitmap.bits[0] & 1, 1) << "cluster 0, the boot sector, is in use";

    uint8_t boot[512];
    uint32_t got = 0;
    ASSERT_EQ(volume.ReadAt(0, boot, sizeof boot, got), kSuccess);
    // The 8-byte OEM name at offset 3 of the boot sector identifies the file system.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(boot + 3), 8), "NTFS    ");
    DiskSpace space;
    ASSERT_EQ(GetDiskSpace("N:\\", space), kSuccess);
    EXPECT_EQ(space.freeBytes, data.freeClusters * data.bytesPerCluster);
}

TEST_F(NtfsVolumeTest, RunListsOfFilesAndTheAnswersForResidentData) {
    for (const char* name : {"/alpha.bin", "/beta.bin", "/Long Name File.dat", "/frag.bin"}) {
        ItemHandle file;
        ASSERT_EQ(file.OpenFile(std::string("\\\\?\\N:") + name), kSuccess) << name;
        RetrievalPointers answer;
        ASSERT_EQ(file.GetRetrievalPointers(0, 16016, answer), kSuccess) << name;
        volume_test::Runs runs;
        // Each extent gives only the VCN after its end, so a run's length is that minus the
        // previous end; extents ending at 10 and 25 give lengths 10 and 15, and vcn finishes at
        // the count of mapped clusters.
        uint64_t vcn = 0;
        for (const RetrievalExtent& run : answer.extents) {
            runs.emplace_back(run.lcn, run.nextVcn - vcn);
            vcn = run.nextVcn;
        }
        // ntfsinfo's list covers only the unnamed data, so the named stream "extra" on alpha.bin
        // must not show in the host's answer.
        EXPECT_EQ(runs, volume_test::NtfsInfoRuns(image_, name)) << name;
        if (std::string(name) == "/frag.bin")
            EXPECT_EQ(runs.size(), 2u) << "the recipe fragments this file";
        // Asking from the first VCN past the last run answers end of file, not an empty list.
        EXPECT_EQ(file.GetRetrievalPointers(vcn, 16016, answer), kErrorHandleEof) << name;
    }
    ItemHandle tiny;
    // The image holds "tiny.txt"; opening it as "TINY.TXT" checks that lookups ignore case.
    ASSERT_EQ(tiny.OpenFile("\\\\?\\N:\\TINY.TXT"), kSuccess) << "names ignore case";
    RetrievalPointers answer;
    EXPECT_EQ(tiny.GetRetrievalPointers(0, 16016, answer), kErrorHandleEof) << "resident data";
    FileInformation information;
    ASSERT_EQ(tiny.GetInformation(information), kSuccess);
    EXPECT_EQ(information.size, 200u);
    ItemHandle root;
    ASSERT_EQ(root.OpenDirectory("\\\\?\\N:\\"), kSuccess);
    FileFinder finder;
    FindData entry;
    // The do-while checks the entry from First before calling Next, so every listed name of the
    // root is tested.
    ASSERT_EQ(finder.First("N:\\*", entry), kSuccess);
    do {
        EXPECT_NE(entry.name.front(), '$') << "metadata files are not listed";
    } while (finder.Next(entry) == kSuccess);
}

} // namespace
} // namespace platform
