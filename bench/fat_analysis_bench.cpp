// Benchmark of the analysis of a FAT32 volume of 50,000 files against fsck.fat -n reading the
// same image: the image is made once (cached in the build folder) and attached as drive X: of
// a scratch prefix. Prints figures; run it in a Release build.
#ifndef _WIN32

#include "defrag/analysis.h"
#include "platform/files.h"
#include "platform/test_machine.h"
#include "tests/platform/host/volume_test_images.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// 100 folders of 500 files give the 50,000 files.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 500;

// mkfs.fat -C makes a new image of 131072 KiB with one sector per cluster. The 500 files are
// written once into a source folder and copied with mtools into each of the 100 folders. The first
// failing command returns false.
bool MakeImage(const std::string& image) {
    using volume_test::Quote;
    using volume_test::Run;
    if (Run("mkfs.fat -C -F 32 -s 1 " + Quote(image) + " 131072") != 0)
        return false;
    const fs::path src = image + ".src";
    fs::remove_all(src);
    fs::create_directories(src);
    std::string names;
    for (int n = 0; n < kFilesPerFolder; ++n) {
        const std::string name = "file" + std::to_string(n) + ".dat";
        // Sizes are 100 + (n * 37) % 1400, from 100 to 1499 bytes. For example, n = 40 gives 1480
        // % 1400 = 80, so 180 bytes.
        volume_test::WritePattern(src / name, 100 + (n * 37) % 1400, n);
        names += " " + name;
    }
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = "::/folder" + std::to_string(f);
        if (Run("mmd -i " + Quote(image) + " " + folder) != 0 ||
            Run("cd " + Quote(src.string()) + " && mcopy -i " + Quote(image) + names + " " +
                folder + "/") != 0)
            return false;
    }
    fs::remove_all(src);
    return true;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main() {
    std::printf("making or reusing the FAT32 image of %d files...\n", kFolders * kFilesPerFolder);
    // An empty path means the image could neither be found nor made.
    const std::string image = volume_test::CachedImage("bench-fat32-50000-v1.img", MakeImage);
    if (image.empty()) {
        std::printf("the image could not be made (mkfs.fat, mtools)\n");
        return 1;
    }
    platform::ScratchMachine machine;
    volume_test::AttachImage(machine.PrefixDir(), 'x', image);
    // The engine's log goes to the current folder: the scratch machine's, not the caller's.
    if (platform::SetCurrentFolder(machine.Folder()) != platform::kSuccess)
        return 1;

    // Keeps the fastest of three rounds. The start of 1e9 is always replaced by the first round.
    double analysis = 1e9;
    std::size_t items = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        // The hook records the tree's item count, so the count printed is that of the last round.
        const zendrel::FinishedHook count = [&](const zendrel::ItemTree& tree) {
            items = tree.Count();
        };
        zendrel::DefragStart(u"X:", zendrel::EngineAction::Analyze, &count, nullptr);
        analysis = std::min(analysis, Seconds(Clock::now() - start));
    }
    double fsck = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        // fsck.fat -n only reads. Its output is discarded and its status is ignored.
        volume_test::Run("fsck.fat -n " + volume_test::Quote(image) + " >/dev/null");
        fsck = std::min(fsck, Seconds(Clock::now() - start));
    }
    std::printf(
        "zendrel analysis of X: (first reader that accepts it): %.3f s, %zu items in the tree\n",
        analysis, items);
    std::printf("fsck.fat -n of the same image:                        %.3f s\n", fsck);
    // A ratio above 1 means the analysis took longer than fsck.fat.
    std::printf("ratio analysis / fsck.fat:                            %.2f\n", analysis / fsck);
    return 0;
}

#else
#include <cstdio>
int main() {
    std::printf("this benchmark reads disk images and runs on the host build only\n");
    return 0;
}
#endif
