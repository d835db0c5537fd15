// "/d" over FAT images (made by mkfs.fat and mtools) where a fragmented file's chain comes back
// to one of its own clusters, as on a damaged disk: the analysis holds each of its clusters
// once and never moves it, the passes move the other files, and the looping file's clusters
// and chain stay as they were. Host build only: the images are drives of the emulated machine.
#ifndef _WIN32

#include "defrag/analysis.h"
#include "defrag/moves.h"
#include "defrag/volume_bitmap.h"
#include "platform/files.h"
#include "platform/test_machine.h"
#include "tests/defrag/image_volume.h"
#include "tests/platform/host/volume_test_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace zendrel {
namespace {

namespace fs = std::filesystem;
using volume_test::Quote;

// Opens in binary mode so the bytes come back untranslated; a file that fails to open yields an
// empty string, which would then fail the comparisons it feeds.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a file out of the image with mtools, where the "::" prefix names the image given by -i;
// any output lands in text.
std::string Content(const std::string& image, const std::string& path) {
    std::string text;
    volume_test::Run("mtype -i " + Quote(image) + " " + Quote("::" + path), &text);
    return text;
}

// Walks the tree in order and answers the first item whose long name equals name, or nullptr when
// none does.
const Item* FindItem(const ItemTree& tree, std::u16string_view name) {
    for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        if (item->name.View() == name)
            return item;
    }
    return nullptr;
}

/// The analysis of drive X: for a defragment run: the looping file's extents and mark.
struct Looped {
    // The item's extents in the "lcn+length" form that ExtentText writes, which is also how the
    // test builds its expected text.
    std::string extents;
    std::uint64_t clusters = 0;
    int unmovable = 0;
};

// For each FAT width, breaks one fragmented file's chain into a loop, runs the move passes on
// drive X:, and checks that only the other files moved.
TEST(FatLoopImageTest, AFileWhoseChainLoopsIsHeldOnceAndNeverMoved) {
    for (const int kind : {12, 16, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(kind));
        platform::ScratchMachine machine;
        const std::string cached = volume_test::CachedImage(
            "fat" + std::to_string(kind) + "-v2.img", [&](const std::string& path) {
                return volume_test::MakeFatImage(path, kind, kind == 16);
            });
        // An empty path means the cached image could not be made.
        ASSERT_FALSE(cached.empty()) << "mkfs.fat or mtools failed";
        // Works on a copy because SetFatEntry and the move passes write to the image, and the
        // cached one must stay intact for later runs.
        const std::string image = machine.PrefixDir() + "/image.img";
        fs::copy_file(cached, image);
        const volume_test::Runs runs = volume_test::ShowFatRuns(image, "/Fragmented File.dat");
        ASSERT_GT(runs.size(), 1u);
        // Builds the text the analysis should report: for runs (100,3) and (200,2) it is "100+3
        // 200+2", with clusters 5.
        std::string expected;
        std::uint64_t clusters = 0;
        for (const auto& [lcn, length] : runs) {
            expected +=
                (expected.empty() ? "" : " ") + std::to_string(lcn) + "+" + std::to_string(length);
            clusters += length;
        }
        // The last cluster points back at the second run.
        const std::int64_t last = runs.back().first + static_cast<std::int64_t>(runs.back().second);
        volume_test::SetFatEntry(image, kind, static_cast<std::uint32_t>(last + 1),
                                 static_cast<std::uint32_t>(runs[1].first + 2));
        // The contents and the whole image are taken before the drive is attached, as the
        // reference for the checks after the moves.
        const std::string small = Content(image, "/SMALL.TXT");
        const std::string bottom = Content(image, "/Deep/er/est/bottom.log");
        const std::string before = ReadWholeFile(image);
        volume_test::AttachImage(machine.PrefixDir(), 'x', image);

        // The current folder is switched to the machine's folder for the run and restored
        // afterwards.
        std::string previous;
        ASSERT_EQ(platform::GetCurrentFolder(previous), platform::kSuccess);
        ASSERT_EQ(platform::SetCurrentFolder(machine.Folder()), platform::kSuccess);
        // Opens X: for a defragment run, analyses it, and records the looping file as it stood
        // before any move. When move is set, it then runs the move passes. If the volume fails to
        // open, it answers an empty Looped, so the checks below fail.
        auto analyse = [&](bool move) {
            auto context = std::make_unique<VolumeContext>();
            context->action = EngineAction::Defragment;
            Looped looped;
            if (!OpenVolume(*context, u"X:")) {
                ADD_FAILURE() << "the image does not open";
                return looped;
            }
            AnalyzeVolume(*context);
            if (const Item* item = FindItem(context->tree, u"Fragmented File.dat")) {
                looped = {testing::ExtentText(*item), item->clusters, item->unmovable};
            }
            if (move) {
                VolumeMoveTarget target(*context);
                MoveRun run{*context, target};
                RunMovePasses(run);
            }
            CloseVolume(*context);
            return looped;
        };
        // The first pass moves files; the second only analyses again, to see whether the looping
        // file's extents changed.
        const Looped first = analyse(true);
        const Looped again = analyse(false);
        (void)platform::SetCurrentFolder(previous);

        // The analysis lists each run once even though the chain loops, and it marks the file
        // unmovable.
        EXPECT_EQ(first.extents, expected);
        EXPECT_EQ(first.clusters, clusters);
        EXPECT_EQ(first.unmovable, 1);
        EXPECT_EQ(again.extents, expected) << "the looping file was moved";
        EXPECT_NE(ReadWholeFile(image), before) << "no other file was moved";
        EXPECT_EQ(Content(image, "/SMALL.TXT"), small);
        EXPECT_EQ(Content(image, "/Deep/er/est/bottom.log"), bottom);
        // The looping file's clusters hold what they held.
        const std::string after = ReadWholeFile(image);
        std::uint8_t boot[512];
        std::memcpy(boot, before.data(), sizeof boot);
        // Standard FAT boot sector fields: bytes per sector at 11, sectors per cluster at 13,
        // reserved sectors at 14, the FAT count at 16, root entries at 17 (32 bytes each), and
        // sectors per FAT at 22, or at 36 on FAT32, where the 16-bit field is zero.
        const std::uint64_t bytesPerSector = boot[11] | (boot[12] << 8);
        const std::uint64_t reserved = boot[14] | (boot[15] << 8);
        const std::uint64_t rootSectors =
            ((boot[17] | (boot[18] << 8)) * 32 + bytesPerSector - 1) / bytesPerSector;
        const std::uint64_t sectorsPerFat =
            (boot[22] | (boot[23] << 8)) != 0
                ? (boot[22] | (boot[23] << 8))
                : (boot[36] | (boot[37] << 8) | (boot[38] << 16) | (std::uint64_t{boot[39]} << 24));
        // The data area follows the reserved sectors, the FATs and the fixed root directory; lcn 0
        // is its first cluster. For example, 1 reserved sector, 2 FATs of 9 sectors and 512 root
        // entries (32 sectors) at 512 bytes per sector give (1+18+32)*512 = 26112.
        const std::uint64_t dataStart =
            (reserved + boot[16] * sectorsPerFat + rootSectors) * bytesPerSector;
        const std::uint64_t bytesPerCluster = bytesPerSector * boot[13];
        // Each run of the looping file must hold the same bytes before and after.
        for (const auto& [lcn, length] : runs) {
            const std::uint64_t at = dataStart + static_cast<std::uint64_t>(lcn) * bytesPerCluster;
            EXPECT_EQ(
                after.compare(at, length * bytesPerCluster, before, at, length * bytesPerCluster),
                0)
                << lcn;
        }
    }
}

} // namespace
} // namespace zendrel

#endif
