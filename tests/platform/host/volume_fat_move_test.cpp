// FSCTL_MOVE_FILE on FAT images made by mkfs.fat and mtools: the chains after a move against
// mshowfat, the file contents against mtype, the image against fsck.fat, Windows' answers for
// refused moves, and images left by a move stopped after any of its writes.
#include "platform/host/fat_volume.h"
#include "platform/test_machine.h"
#include "platform/volume.h"
#include "tests/platform/host/volume_test_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace platform {
namespace {

using volume_test::CachedImage;
using volume_test::Quote;
using volume_test::Run;
using volume_test::Runs;
using volume_test::ShowFatRuns;

// Returns the image's raw bytes so that a refused move can be compared byte for byte with a
// snapshot taken before it. A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The content of a file of the image as mtype prints it.
std::string Content(const std::string& image, const std::string& path) {
    std::string text;
    // "::" addresses a path inside the image named by -i. Run fills text with the command's
    // output, and the status is not checked.
    Run("mtype -i " + Quote(image) + " " + Quote("::" + path), &text);
    return text;
}

/// fsck.fat's verdict without repairs: empty when the image is clean, else its report.
std::string FsckProblems(const std::string& image) {
    std::string text;
    // -n checks the image without writing to it, and 2>&1 folds stderr into the captured report.
    // Only exit status 0 counts as clean.
    const int status = Run("fsck.fat -n " + Quote(image) + " 2>&1", &text);
    return status == 0 ? std::string() : text;
}

/// The first free run of at least `count` clusters from the bitmap, or -1.
int64_t FirstFreeRun(Volume& volume, uint64_t count, int64_t from = 0) {
    VolumeBitmap bitmap;
    // Asks for the whole bitmap from LCN 0 with a 1 << 20 byte buffer. Any answer other than
    // kSuccess, including more-data, gives -1.
    if (volume.GetBitmap(0, 1 << 20, bitmap) != kSuccess)
        return -1;
    uint64_t length = 0;
    for (uint64_t lcn = static_cast<uint64_t>(from); lcn < bitmap.bitmapSize; ++lcn) {
        // A set bit marks a used cluster: LCN 10 is bit 2 of byte 1.
        const bool used = (bitmap.bits[lcn / 8] >> (lcn % 8) & 1) != 0;
        // length counts the free clusters ending at lcn and drops to 0 on each used one. When it
        // reaches count, the run began count - 1 clusters back: count 3 reached at lcn 12 returns
        // 10.
        length = used ? 0 : length + 1;
        if (length == count)
            return static_cast<int64_t>(lcn + 1 - count);
    }
    return -1;
}

// Runs once for each FAT kind. Each test gets its own writable copy of the cached image, attached
// as drive X:, so moves never reach the cache or another test.
class FatMoveTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const int kind = GetParam();
        const std::string cached =
            CachedImage("fat" + std::to_string(kind) + "-v2.img", [&](const std::string& path) {
                return volume_test::MakeFatImage(path, kind, kind == 16);
            });
        ASSERT_FALSE(cached.empty()) << "mkfs.fat or mtools failed";
        image_ = (std::filesystem::path(machine_.PrefixDir()) / "move.img").string();
        // Moves write to the image, so they go to a copy inside the scratch prefix.
        std::filesystem::copy_file(cached, image_);
        volume_test::AttachImage(machine_.PrefixDir(), 'x', image_);
        ASSERT_EQ(volume_.Open("\\\\.\\X:"), kSuccess);
    }
    // Restores -1, the value the stopped-move test sets after each move. A test that ends inside
    // its loop therefore leaves no write limit for the next test.
    void TearDown() override { host::fat::FatVolume::SetWriteLimitForTesting(-1); }

    // Opens the item on X: as a folder or a file and hands it to MoveFileData. A failed open is
    // returned in place of the move's answer.
    Win32Error MoveAll(const std::string& path, bool directory, uint64_t vcn, int64_t lcn,
                       uint32_t count) {
        ItemHandle item;
        const Win32Error opened =
            directory ? item.OpenDirectory("X:" + path) : item.OpenFile("X:" + path);
        if (opened != kSuccess)
            return opened;
        return volume_.MoveFileData(item, vcn, static_cast<uint64_t>(lcn), count);
    }

    ScratchMachine machine_;
    std::string image_;
    Volume volume_;
};

// Adds up the run lengths, giving the number of clusters in the chain.
uint64_t ClustersOf(const Runs& runs) {
    uint64_t total = 0;
    for (const auto& run : runs)
        total += run.second;
    return total;
}

TEST_P(FatMoveTest, WholeFilesAndPiecesMoveToFreeClustersWithTheirData) {
    const std::string frag = "/Fragmented File.dat";
    const std::string before = Content(image_, frag);
    const Runs runs = ShowFatRuns(image_, frag);
    // The file must start out fragmented, or moving it into one run would show nothing.
    ASSERT_GT(runs.size(), 1u);
    const uint64_t n = ClustersOf(runs);

    // The whole file into one free run: one fragment there.
    const int64_t dest = FirstFreeRun(volume_, n);
    ASSERT_GE(dest, 0);
    ASSERT_EQ(MoveAll("\\Fragmented File.dat", false, 0, dest, static_cast<uint32_t>(n)), kSuccess);
    // One run of n clusters at dest means the whole chain was relinked in order onto the new
    // clusters.
    EXPECT_EQ(ShowFatRuns(image_, frag), (Runs{{dest, n}}));
    EXPECT_EQ(Content(image_, frag), before);
    EXPECT_EQ(FsckProblems(image_), "");

    // A piece from the middle (VCN 1, two clusters) with a count beyond the end clipped.
    const int64_t piece = FirstFreeRun(volume_, 2);
    ASSERT_GE(piece, 0);
    // Moves VCNs 1 and 2. VCN 0 stays where it was, so the chain's second run must start at piece.
    ASSERT_EQ(MoveAll("\\Fragmented File.dat", false, 1, piece, 2), kSuccess);
    const Runs after = ShowFatRuns(image_, frag);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[1].first, piece);
    // From VCN 3 the file holds n - 3 clusters. The count of 100000 exceeds that and must be
    // clipped to the file's end rather than refused.
    const int64_t tail = FirstFreeRun(volume_, n - 3);
    ASSERT_GE(tail, 0);
    ASSERT_EQ(MoveAll("\\Fragmented File.dat", false, 3, tail, 100000), kSuccess);
    // An unchanged cluster total shows that no cluster was dropped or added by the clipped move.
    EXPECT_EQ(ClustersOf(ShowFatRuns(image_, frag)), n);
    EXPECT_EQ(Content(image_, frag), before);
    EXPECT_EQ(FsckProblems(image_), "");
}

TEST_P(FatMoveTest, FoldersMoveWithTheirDotEntriesAndTheirSubfoldersDotDot) {
    const std::string bottom = Content(image_, "/Deep/er/est/bottom.log");
    // \Deep\er moves before its parent. When \Deep moves afterwards, the ".." entry in er's new
    // clusters must be rewritten to name \Deep's new place, and fsck checks this after each move.
    for (const char* folder : {"\\Deep\\er", "\\Deep", "\\Wide"}) {
        std::string mtoolsPath = folder;
        // mshowfat and the other mtools take forward slashes.
        std::replace(mtoolsPath.begin(), mtoolsPath.end(), '\\', '/');
        const uint64_t n = ClustersOf(ShowFatRuns(image_, mtoolsPath));
        ASSERT_GT(n, 0u) << folder;
        const int64_t dest = FirstFreeRun(volume_, n);
        ASSERT_EQ(MoveAll(folder, true, 0, dest, static_cast<uint32_t>(n)), kSuccess) << folder;
        EXPECT_EQ(ShowFatRuns(image_, mtoolsPath), (Runs{{dest, n}})) << folder;
        EXPECT_EQ(FsckProblems(image_), "") << folder;
    }
    EXPECT_EQ(Content(image_, "/Deep/er/est/bottom.log"), bottom);
    std::string listing;
    EXPECT_EQ(volume_test::Run("mdir -b -i " + Quote(image_) + " ::/Wide", &listing), 0);
    // mdir -b prints one bare name per line, so 60 lines means every entry of \Wide is still
    // listed after the move.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 60);
}

TEST_P(FatMoveTest, RefusedMovesAnswerAsWindowsAndChangeNothing) {
    // A snapshot of the whole image, so that any write by a refused move shows up.
    const std::string before = ReadWholeFile(image_);
    const Runs small = ShowFatRuns(image_, "/SMALL.TXT");
    ASSERT_FALSE(small.empty());
    const Runs frag = ShowFatRuns(image_, "/Fragmented File.dat");
    const uint64_t n = ClustersOf(frag);
    // Onto another file's clusters, onto its own, half free and half taken.
    EXPECT_EQ(MoveAll("\\Fragmented File.dat", false, 0, small[0].first, 1), kErrorAccessDenied);
    EXPECT_EQ(MoveAll("\\Fragmented File.dat", false, 0, frag[0].first, 1), kErrorAccessDenied);
    const int64_t free = FirstFreeRun(volume_, 1);
    int64_t halfTaken = -1; // a used cluster before a free one
    VolumeBitmap bitmap;
    ASSERT_EQ(volume_.GetBitmap(0, 1 << 20, bitmap), kSuccess);
    auto used = [&](uint64_t lcn) { return (bitmap.bits[lcn / 8] >> (lcn % 8) & 1) != 0; };
    // Stops at the first used cluster followed by a free one; halfTaken returns to -1 on every
    // other LCN. A two-cluster move there covers one taken cluster and one free cluster.
    for (uint64_t lcn = 0; lcn + 1 < bitmap.bitmapSize && halfTaken < 0; ++lcn)
        halfTaken = used(lcn) && !used(lcn + 1) ? static_cast<int64_t>(lcn) : -1;
    ASSERT_GE(halfTaken, 0);
    EXPECT_EQ(MoveAll("\\Fragmented File.dat", false, 0, halfTaken, 2), kErrorAccessDenied);
    // Beyond the file's allocation, beyond the volume, a file without clusters.
    EXPECT_EQ(MoveAll("\\Fragmented File.dat", false, n, free, 1), kErrorHandleEof);
    EXPECT_EQ(MoveAll("\\Fragmented File.dat", false, 0, 1 << 30, 1), kErrorInvalidParameter);
    // A file with no clusters has nothing at VCN 0, so it answers EOF just as a VCN past the end
    // does.
    EXPECT_EQ(MoveAll("\\empty.txt", false, 0, free, 1), kErrorHandleEof);
    ItemHandle closed;
    // A handle that was never opened.
    EXPECT_EQ(volume_.MoveFileData(closed, 0, static_cast<uint64_t>(free), 1), kErrorInvalidHandle);
    // Comparing with == keeps the image's bytes out of the failure message.
    EXPECT_TRUE(ReadWholeFile(image_) == before) << "a refused move changed the image";
}

TEST_P(FatMoveTest, AMoveStoppedAfterAnyWriteLosesNoData) {
    // Each attempt first restores this copy, so every write limit is tried on the same starting
    // image.
    const std::string pristine = image_ + ".pristine";
    std::filesystem::copy_file(image_, pristine);
    const std::string frag = "/Fragmented File.dat";
    const std::string fragContent = Content(image_, frag);
    const std::string bottom = Content(image_, "/Deep/er/est/bottom.log");
    const uint64_t n = ClustersOf(ShowFatRuns(image_, frag));
    const uint64_t er = ClustersOf(ShowFatRuns(image_, "/Deep/er"));
    // Each case: the move stops after 0, 1, 2, ... writes until one completes.
    struct Case {
        const char* path;
        bool directory;
        uint64_t vcn;
        uint64_t count;
    } cases[] = {{"\\Fragmented File.dat", false, 0, n},
                 {"\\Fragmented File.dat", false, 1, n - 1},
                 {"\\Deep\\er", true, 0, er}};
    for (const Case& c : cases) {
        // writes is the number of image writes the move is allowed before it is stopped. It grows
        // by one per attempt until a move completes.
        for (int64_t writes = 0;; ++writes) {
            std::filesystem::copy_file(pristine, image_,
                                       std::filesystem::copy_options::overwrite_existing);
            Volume volume;
            // A new Volume and a new item handle are opened on every restored image.
            ASSERT_EQ(volume.Open("\\\\.\\X:"), kSuccess);
            // The restored image is the same each time, so every attempt targets the same free
            // run.
            const int64_t dest = FirstFreeRun(volume, c.count);
            ItemHandle item;
            ASSERT_EQ(c.directory ? item.OpenDirectory(std::string("X:") + c.path)
                                  : item.OpenFile(std::string("X:") + c.path),
                      kSuccess);
            // The limit is set just before the move and lifted with -1 right after it. The opens
            // before it and the mtype and fsck reads after it are therefore not limited.
            host::fat::FatVolume::SetWriteLimitForTesting(writes);
            const Win32Error result = volume.MoveFileData(item, c.vcn, static_cast<uint64_t>(dest),
                                                          static_cast<uint32_t>(c.count));
            host::fat::FatVolume::SetWriteLimitForTesting(-1);
            const std::string context = std::string(c.path) + " after " + std::to_string(writes);
            // Whatever write the move stopped after, both files must still read in full through
            // mtype.
            EXPECT_EQ(Content(image_, frag), fragContent) << context;
            EXPECT_EQ(Content(image_, "/Deep/er/est/bottom.log"), bottom) << context;
            // What may be left: clusters allocated to no file, and (while the first FAT copy
            // is written and the second not yet) copies that differ; a folder switched but
            // not yet named by its subfolders' "..".
            std::string report;
            volume_test::Run("fsck.fat -n " + Quote(image_) + " 2>&1", &report);
            std::istringstream lines(report);
            std::string line;
            while (std::getline(lines, line)) {
                // rfind(x, 0) == 0 tests for a prefix. Headers, paths, indented detail lines,
                // summaries and the tolerated problems listed above pass; any other line fails the
                // attempt.
                const bool known = line.rfind("fsck.fat", 0) == 0 || line.rfind("/", 0) == 0 ||
                                   line.rfind("Checking", 0) == 0 ||
                                   line.find("Leaving filesystem unchanged") != std::string::npos ||
                                   line.find("files,") != std::string::npos ||
                                   line.find("unused, allocated") != std::string::npos ||
                                   line.find("Reclaimed") != std::string::npos ||
                                   line.find("FATs differ") != std::string::npos ||
                                   line.find("Free cluster summary") != std::string::npos ||
                                   line.find("Orphaned") != std::string::npos ||
                                   line.find("lost") != std::string::npos ||
                                   line.rfind("  ", 0) == 0 ||
                                   line.find("Invalid '..' entry") != std::string::npos ||
                                   line.find("Bad \"..\"") != std::string::npos || line.empty();
                EXPECT_TRUE(known) << context << ": " << line << "\n" << report;
            }
            // Only the completed move must leave an image that fsck.fat reports as clean.
            if (result == kSuccess) {
                EXPECT_EQ(FsckProblems(image_), "") << context;
                break;
            }
            // If the move still has not completed once the limit reaches 64 writes, the test stops
            // with a failure instead of looping further.
            ASSERT_LT(writes, 64) << "the move never completed";
        }
    }
}

TEST_P(FatMoveTest, AChainThatLoopsIsACorruptFileThatIsNeitherListedInRunsNorMoved) {
    const std::string frag = "/Fragmented File.dat";
    const Runs runs = ShowFatRuns(image_, frag);
    ASSERT_GT(runs.size(), 1u);
    const Runs small = ShowFatRuns(image_, "/SMALL.TXT");
    // The file's last cluster points back at the first cluster of its second run.
    const int64_t last = runs.back().first + static_cast<int64_t>(runs.back().second) - 1;
    // FAT entries are indexed by cluster number, which is LCN + 2 because data clusters start at
    // 2. The file's last cluster is made to point at the first cluster of its second run, which
    // closes the chain into a loop.
    volume_test::SetFatEntry(image_, GetParam(), static_cast<uint32_t>(last + 2),
                             static_cast<uint32_t>(runs[1].first + 2));
    const std::string before = ReadWholeFile(image_);

    ItemHandle item;
    ASSERT_EQ(item.OpenFile("X:\\Fragmented File.dat"), kSuccess);
    RetrievalPointers answer;
    // 16016 is the output buffer's size in bytes.
    EXPECT_EQ(item.GetRetrievalPointers(0, 16016, answer), kErrorFileCorrupt);
    EXPECT_TRUE(answer.extents.empty());
    const int64_t free = FirstFreeRun(volume_, 4);
    ASSERT_GE(free, 0);
    // A move starting at VCN 0, 1 or 3 is refused as corrupt, and the image is then checked to be
    // unchanged byte for byte.
    for (const uint64_t vcn : {0, 1, 3})
        EXPECT_EQ(MoveAll("\\Fragmented File.dat", false, vcn, free, 2), kErrorFileCorrupt) << vcn;
    EXPECT_TRUE(ReadWholeFile(image_) == before) << "a refused move changed the image";

    // The other files keep their runs and still move.
    ItemHandle other;
    ASSERT_EQ(other.OpenFile("X:\\SMALL.TXT"), kSuccess);
    // The loop lies only in the damaged file's chain, so SMALL.TXT's extents must still match
    // mshowfat's chain.
    ASSERT_EQ(other.GetRetrievalPointers(0, 16016, answer), kSuccess);
    ASSERT_EQ(answer.extents.size(), small.size());
    EXPECT_EQ(answer.extents[0].lcn, small[0].first);
    EXPECT_EQ(MoveAll("\\SMALL.TXT", false, 0, free, static_cast<uint32_t>(ClustersOf(small))),
              kSuccess);
}

// Every TEST_P of FatMoveTest runs once for FAT12, once for FAT16 and once for FAT32.
INSTANTIATE_TEST_SUITE_P(Kinds, FatMoveTest, ::testing::Values(12, 16, 32));

TEST(NtfsMoveTest, NtfsImagesAnswerThatTheDeviceControlIsNotImplemented) {
    ScratchMachine machine;
    const std::string image = CachedImage("ntfs-move-v1.img", volume_test::MakeNtfsImage);
    ASSERT_FALSE(image.empty()) << "mkntfs or ntfscp failed";
    volume_test::AttachImage(machine.PrefixDir(), 'y', image);
    Volume volume;
    ASSERT_EQ(volume.Open("\\\\.\\Y:"), kSuccess);
    ItemHandle item;
    ASSERT_EQ(item.OpenFile("Y:\\alpha.bin"), kSuccess);
    // On the NTFS image the move must answer kErrorInvalidFunction.
    EXPECT_EQ(volume.MoveFileData(item, 0, 5000, 1), kErrorInvalidFunction);
}

} // namespace
} // namespace platform
