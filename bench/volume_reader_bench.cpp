// Benchmark of the metadata readers on large images (made by bench/make-reader-images): the
// NTFS reader against `ntfsls -R` on the same image and against `cat` of the same MFT bytes,
// the FAT reader against `fsck.fat -n`. Every figure is the best of three runs with the image
// in the page cache, in elapsed and in processor time (on a shared machine the elapsed time
// mostly measures the wait for a processor). Prints figures and ratios and a checksum of the
// analysis; run it in a Release build.
//
// Usage: volume_reader_bench [folder with ntfs-200k.img and fat32-50k.img]
#include "defrag/fat_reader.h"
#include "defrag/item_tree.h"
#include "defrag/ntfs_reader.h"
#include "defrag/volume_context.h"
#include "tests/defrag/image_volume.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#define LMX_HAS_RUSAGE 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    double elapsed = -1;   ///< seconds, -1 when a run failed
    double processor = -1; ///< seconds of processor time (user and system)
};

/// Processor time of this process, or of its finished children.
double ProcessorSeconds(bool children) {
#ifdef LMX_HAS_RUSAGE
    rusage usage{};
    getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#else
    return children ? 0 : static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

/// The best of three runs.
Timing BestOfThree(const std::function<bool()>& run, bool children = false) {
    Timing best{1e30, 1e30};
    for (int k = 0; k < 3; ++k) {
        const double processor = ProcessorSeconds(children);
        const auto start = Clock::now();
        if (!run()) {
            return {};
        }
        best.elapsed =
            std::min(best.elapsed, std::chrono::duration<double>(Clock::now() - start).count());
        best.processor = std::min(best.processor, ProcessorSeconds(children) - processor);
    }
    return best;
}

Timing Command(const std::string& command) {
    return BestOfThree([&] { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; },
                       true);
}

/// FNV-1a over the analysis: every item in tree order with its names, size, times, parent
/// and runs. The same image must give the same checksum before and after a change.
std::uint64_t Checksum(const zendrel::ItemTree& tree) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&](std::uint64_t value) {
        for (int k = 0; k < 8; ++k) {
            hash = (hash ^ ((value >> (8 * k)) & 0xFF)) * 1099511628211ull;
        }
    };
    const auto addText = [&](const zendrel::WideText& text) {
        add(text ? text.View().size() : ~std::uint64_t{0});
        for (char16_t c : text.View()) {
            add(c);
        }
    };
    for (const zendrel::Item* item = tree.First(); item != nullptr;
         item = zendrel::ItemTree::Next(item)) {
        addText(item->name);
        addText(item->shortName);
        add(item->size);
        add(item->clusters);
        add(item->created);
        add(item->written);
        add(item->accessed);
        add(item->parentRecord);
        add(item->isDirectory);
        add(item->parentItem != nullptr ? item->parentItem->size : ~std::uint64_t{0});
        addText(item->parentItem != nullptr ? item->parentItem->name : zendrel::WideText());
        for (const zendrel::Extent* e = item->extents.get(); e != nullptr; e = e->next.get()) {
            add(static_cast<std::uint64_t>(e->lcn));
            add(e->nextVcn);
        }
    }
    return hash;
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
    const Timing analysis = BestOfThree([&] {
        context = std::make_unique<zendrel::VolumeContext>();
        context->raw = &volume;
        const bool done = zendrel::AnalyzeNtfsVolume(*context);
        items = context->tree.Count();
        return done;
    });
    const std::string mftCopy = image + ".mft";
    const std::uint64_t mftBytes = WriteMft(*context, volume, mftCopy);
    const double mib = double(mftBytes) / (1 << 20);
    std::printf("NTFS %s: %zu items, MFT %.1f MiB, checksum of the analysis %016llx\n",
                image.c_str(), items, mib,
                static_cast<unsigned long long>(Checksum(context->tree)));
    context.reset();
    std::printf("  analysis (AnalyzeNtfsVolume):  %.3f s elapsed, %.0f MiB of MFT per second;"
                " %.3f s processor, %.0f MiB/s\n",
                analysis.elapsed, mib / analysis.elapsed, analysis.processor,
                mib / analysis.processor);
    const Timing ls = Command("ntfsls -R -a '" + image + "'");
    const Timing cat = Command("cat '" + mftCopy + "'");
    std::remove(mftCopy.c_str());
    if (ls.elapsed > 0) {
        std::printf("  ntfsls -R -a on the image:     %.3f s elapsed, %.3f s processor; analysis"
                    " is %.1fx as fast (%.1fx in processor time)\n",
                    ls.elapsed, ls.processor, ls.elapsed / analysis.elapsed,
                    ls.processor / analysis.processor);
    } else {
        std::printf("  ntfsls -R: not available here\n");
    }
    if (cat.elapsed > 0) {
        std::printf("  cat of the same MFT bytes:     %.3f s, %.0f MiB/s; analysis runs at %.2f of"
                    " its speed\n",
                    cat.elapsed, mib / cat.elapsed, cat.elapsed / analysis.elapsed);
    }
}

void Fat(const std::string& image) {
    zendrel::testing::FileVolume volume(image);
    if (!volume.IsOpen()) {
        std::printf("FAT: no image %s (bench/make-reader-images makes it)\n", image.c_str());
        return;
    }
    std::size_t items = 0;
    const Timing analysis = BestOfThree([&] {
        auto context = std::make_unique<zendrel::VolumeContext>();
        context->raw = &volume;
        const bool done = zendrel::AnalyzeFatVolume(*context);
        items = context->tree.Count();
        return done;
    });
    std::printf("FAT %s: %zu items\n", image.c_str(), items);
    std::printf("  analysis (AnalyzeFatVolume):   %.3f s elapsed, %.3f s processor\n",
                analysis.elapsed, analysis.processor);
    const Timing fsck = Command("fsck.fat -n '" + image + "'");
    if (fsck.elapsed > 0) {
        std::printf("  fsck.fat -n on the image:      %.3f s elapsed, %.3f s processor; analysis"
                    " is %.1fx as fast\n",
                    fsck.elapsed, fsck.processor, fsck.elapsed / analysis.elapsed);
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
