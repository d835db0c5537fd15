// Benchmark of the metadata readers on large images (made by bench/make-reader-images): the
// NTFS reader against `ntfsls -R` on the same image and against `cat` of the same MFT bytes,
// the FAT reader against `fsck.fat -n`. Every figure is the best of three runs with the image
// in the page cache. Prints figures and ratios; run it in a Release build.
//
// Usage: volume_reader_bench [folder with ntfs-200k.img and fat32-50k.img]
#include "defrag/fat_reader.h"
#include "defrag/item_tree.h"
#include "defrag/ntfs_reader.h"
#include "defrag/volume_context.h"
#include "tests/defrag/image_volume.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// The best of three runs, in seconds.
double BestOfThree(const std::function<bool()>& run) {
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        const auto start = Clock::now();
        if (!run()) {
            return -1;
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

double Command(const std::string& command) {
    return BestOfThree([&] { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; });
}

/// The MFT's bytes, read along the extents of the "$MFT" item, into a file for `cat`.
std::uint64_t WriteMft(const zendrel::VolumeContext& context, zendrel::testing::FileVolume& volume,
                       const std::string& path) {
    const zendrel::Item* mft = nullptr;
    for (const zendrel::Item* item = context.tree.First(); item != nullptr;
         item = zendrel::ItemTree::Next(item)) {
        if (item->name.View() == u"$MFT") {
            mft = item;
        }
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (mft == nullptr || out == nullptr) {
        if (out != nullptr) {
            std::fclose(out);
        }
        return 0;
    }
    std::uint64_t written = 0, vcn = 0;
    std::vector<std::uint8_t> buffer;
    for (const zendrel::Extent* e = mft->extents.get(); e != nullptr; e = e->next.get()) {
        buffer.resize((e->nextVcn - vcn) * context.bytesPerCluster);
        vcn = e->nextVcn;
        if (e->lcn == zendrel::kVirtualLcn) {
            continue;
        }
        volume.ReadAt(static_cast<std::uint64_t>(e->lcn) * context.bytesPerCluster, buffer);
        written += std::fwrite(buffer.data(), 1, buffer.size(), out);
    }
    std::fclose(out);
    return std::min(written, mft->size);
}

void Ntfs(const std::string& image) {
    zendrel::testing::FileVolume volume(image);
    if (!volume.IsOpen()) {
        std::printf("NTFS: no image %s (bench/make-reader-images makes it)\n", image.c_str());
        return;
    }
    std::size_t items = 0;
    auto context = std::make_unique<zendrel::VolumeContext>();
    const double analysis = BestOfThree([&] {
        context = std::make_unique<zendrel::VolumeContext>();
        context->raw = &volume;
        const bool done = zendrel::AnalyzeNtfsVolume(*context);
        items = context->tree.Count();
        return done;
    });
    const std::string mftCopy = image + ".mft";
    const std::uint64_t mftBytes = WriteMft(*context, volume, mftCopy);
    const double mib = double(mftBytes) / (1 << 20);
    std::printf("NTFS %s: %zu items, MFT %.1f MiB\n", image.c_str(), items, mib);
    std::printf("  analysis (AnalyzeNtfsVolume):  %.3f s, %.0f MiB of MFT per second\n", analysis,
                mib / analysis);
    const double ls = Command("ntfsls -R -a '" + image + "'");
    const double cat = Command("cat '" + mftCopy + "'");
    std::remove(mftCopy.c_str());
    if (ls > 0) {
        std::printf("  ntfsls -R -a on the image:     %.3f s; analysis is %.1fx as fast\n", ls,
                    ls / analysis);
    } else {
        std::printf("  ntfsls -R: not available here\n");
    }
    if (cat > 0) {
        std::printf("  cat of the same MFT bytes:     %.3f s, %.0f MiB/s; analysis runs at %.2f of"
                    " its speed\n",
                    cat, mib / cat, cat / analysis);
    }
}

void Fat(const std::string& image) {
    zendrel::testing::FileVolume volume(image);
    if (!volume.IsOpen()) {
        std::printf("FAT: no image %s (bench/make-reader-images makes it)\n", image.c_str());
        return;
    }
    std::size_t items = 0;
    const double analysis = BestOfThree([&] {
        auto context = std::make_unique<zendrel::VolumeContext>();
        context->raw = &volume;
        const bool done = zendrel::AnalyzeFatVolume(*context);
        items = context->tree.Count();
        return done;
    });
    std::printf("FAT %s: %zu items\n", image.c_str(), items);
    std::printf("  analysis (AnalyzeFatVolume):   %.3f s\n", analysis);
    const double fsck = Command("fsck.fat -n '" + image + "'");
    if (fsck > 0) {
        std::printf("  fsck.fat -n on the image:      %.3f s; analysis is %.1fx as fast\n", fsck,
                    fsck / analysis);
    } else {
        std::printf("  fsck.fat -n: not available here\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "build/bench-images";
    Ntfs(folder + "/ntfs-200k.img");
    Fat(folder + "/fat32-50k.img");
    return 0;
}
