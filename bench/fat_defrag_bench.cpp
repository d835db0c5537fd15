// Benchmark of the defragmentation of a FAT32 volume: an image of 1 GB (4 KiB clusters) with
// 20,000 files of which a fifth are fragmented (each folder's files written between one-cluster
// fillers that are then deleted, and the fragmented files written into the holes). The engine
// analyses the whole volume and runs the four passes over it; printed are the time of each step,
// the clusters moved against the clusters of the fragmented files, and the MB moved per second
// beside dd copying as many bytes on the same disk. Run it in a Release build:
//   fat_defrag_bench [FOLDERS]   (100 folders of 200 files: 20,000 files)
#ifndef _WIN32

#include "defrag/analysis.h"
#include "defrag/moves.h"
#include "defrag/volume_bitmap.h"
#include "platform/files.h"
#include "platform/test_machine.h"
#include "tests/platform/host/volume_test_images.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using volume_test::Quote;
using volume_test::Run;

constexpr int kFilesPerFolder = 160; // and 40 fragmented ones
constexpr int kFragmentedPerFolder = 40;
constexpr std::uint64_t kClusterBytes = 4096;

bool MakeImage(const std::string& image, int folders) {
    if (Run("mkfs.fat -C -F 32 -s 8 " + Quote(image) + " 1048576") != 0)
        return false;
    const fs::path src = image + ".src";
    fs::remove_all(src);
    fs::create_directories(src);
    // Per folder: files and one-cluster fillers alternating, then the fillers deleted and the
    // fragmented files (2 to 4 clusters) written into the holes they leave.
    std::string first, fillers, fragmented;
    for (int n = 0; n < kFilesPerFolder; ++n) {
        const std::string name = "file" + std::to_string(n) + ".dat";
        volume_test::WritePattern(src / name, 2000 + (n * 7919) % 40000, n);
        first += " " + name;
        {
            const std::string filler = "h" + std::to_string(n) + ".tmp";
            volume_test::WritePattern(src / filler, kClusterBytes, 5000 + n);
            first += " " + filler;
            fillers += " ::/DIR/" + filler;
        }
    }
    for (int n = 0; n < kFragmentedPerFolder; ++n) {
        const std::string name = "frag" + std::to_string(n) + ".bin";
        volume_test::WritePattern(src / name, kClusterBytes * (2 + n % 3) - 100, 9000 + n);
        fragmented += " " + name;
    }
    const std::string i = " -i " + Quote(image) + " ";
    for (int f = 0; f < folders; ++f) {
        const std::string folder = "::/folder" + std::to_string(f);
        std::string doomed = fillers;
        for (std::size_t at = doomed.find("::/DIR"); at != std::string::npos;
             at = doomed.find("::/DIR", at + 1))
            doomed.replace(at, 6, folder);
        const std::string cd = "cd " + Quote(src.string()) + " && ";
        if (Run("mmd" + i + folder) != 0 ||
            Run(cd + "mcopy" + i + first + " " + folder + "/") != 0 ||
            Run("mdel" + i + doomed) != 0)
            return false;
        volume_test::ForgetNextFreeHint(image, 32);
        if (Run(cd + "mcopy" + i + fragmented + " " + folder + "/") != 0)
            return false;
    }
    fs::remove_all(src);
    return true;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

/// The processor time of this process so far (user and system): on a machine shared with other
/// work the elapsed time says little, this says what the run cost.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// The engine's target, counting the clusters of the moves that succeeded.
class CountingTarget final : public zendrel::MoveTarget {
public:
    explicit CountingTarget(zendrel::VolumeContext& context) : inner_(context) {}
    platform::Win32Error Open(const zendrel::Item& item) noexcept override {
        open_ = &item;
        return inner_.Open(item);
    }
    platform::Win32Error Move(std::uint64_t vcn, std::uint64_t lcn,
                              std::uint32_t count) noexcept override {
        const platform::Win32Error result = inner_.Move(vcn, lcn, count);
        // The move list's checksum (FNV-1a over item, VCN, destination, count and answer):
        // a change of the engine that keeps its answers keeps this number.
        const std::u16string_view name = open_->path.View();
        for (const char16_t c : name)
            Mix(c);
        for (const std::uint64_t value : {vcn, lcn, std::uint64_t{count}, std::uint64_t{result}})
            Mix(value);
        ++calls;
        if (result == platform::kSuccess)
            moved += count;
        return result;
    }
    bool Refresh(zendrel::Item& item) noexcept override { return inner_.Refresh(item); }
    void Close() noexcept override { inner_.Close(); }
    bool LastWriteTime(const zendrel::Item& item, std::uint64_t& written) noexcept override {
        // The image's files were written minutes ago: the bench places them all.
        written = 0;
        (void)item;
        return true;
    }
    std::uint64_t Now() noexcept override { return inner_.Now(); }
    std::uint64_t Milliseconds() noexcept override { return inner_.Milliseconds(); }

    std::uint64_t moved = 0;
    std::uint64_t calls = 0;
    std::uint64_t checksum = 14695981039346656037ull;

private:
    void Mix(std::uint64_t value) {
        for (int byte = 0; byte < 8; ++byte) {
            checksum = (checksum ^ ((value >> (8 * byte)) & 0xFF)) * 1099511628211ull;
        }
    }
    const zendrel::Item* open_ = nullptr;
    zendrel::VolumeMoveTarget inner_;
};

} // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int files = folders * (kFilesPerFolder + kFragmentedPerFolder);
    std::printf("making or reusing the 1 GB FAT32 image of %d files...\n", files);
    const auto made = Clock::now();
    const std::string cached =
        volume_test::CachedImage("bench-defrag-fat32-" + std::to_string(folders) + "-v2.img",
                                 [&](const std::string& path) { return MakeImage(path, folders); });
    if (cached.empty()) {
        std::printf("the image could not be made (mkfs.fat, mtools)\n");
        return 1;
    }
    std::printf("  (%.1f s)\n", Seconds(Clock::now() - made));
    platform::ScratchMachine machine;
    const std::string image = machine.PrefixDir() + "/bench.img";
    Run("cp --sparse=always " + Quote(cached) + " " + Quote(image));
    volume_test::AttachImage(machine.PrefixDir(), 'x', image);
    if (platform::SetCurrentFolder(machine.Folder()) != platform::kSuccess)
        return 1;

    auto context = std::make_unique<zendrel::VolumeContext>();
    context->action = zendrel::EngineAction::Defragment;
    const auto start = Clock::now();
    if (!zendrel::OpenVolume(*context, u"X:")) {
        std::printf("the volume could not be opened\n");
        return 1;
    }
    zendrel::AnalyzeVolume(*context);
    const auto analysed = Clock::now();
    std::uint64_t fragmentedFiles = 0, fragmentedClusters = 0;
    for (const zendrel::Item* item = context->tree.First(); item != nullptr;
         item = zendrel::ItemTree::Next(item)) {
        if (zendrel::FragmentCount(*item) > 1) {
            ++fragmentedFiles;
            fragmentedClusters += item->clusters;
        }
    }
    CountingTarget target(*context);
    zendrel::MoveRun run{*context, target};
    double pass[4] = {};
    double passCpu[4] = {};
    std::uint64_t movedBy[4] = {};
    for (int p = 0; p < 4; ++p) {
        const auto passStart = Clock::now();
        const double cpuStart = CpuSeconds();
        const std::uint64_t before = target.moved;
        if (p == 0)
            zendrel::DefragmentFragmented(run);
        else if (p == 2)
            zendrel::CompactZones(run);
        else
            zendrel::PlaceByClass(run);
        pass[p] = Seconds(Clock::now() - passStart);
        passCpu[p] = CpuSeconds() - cpuStart;
        movedBy[p] = target.moved - before;
    }
    std::uint64_t fragmentedAfter = 0;
    for (const zendrel::Item* item = context->tree.First(); item != nullptr;
         item = zendrel::ItemTree::Next(item))
        fragmentedAfter += zendrel::FragmentCount(*item) > 1 ? 1 : 0;
    zendrel::CloseVolume(*context);
    const double total = Seconds(Clock::now() - start);
    const double analysis = Seconds(analysed - start);

    const double movedMb = static_cast<double>(target.moved * kClusterBytes) / 1e6;
    const std::uint64_t ddBlocks = std::max<std::uint64_t>(1, target.moved * kClusterBytes >> 20);
    const std::string copy = machine.PrefixDir() + "/dd.out";
    const auto ddStart = Clock::now();
    Run("dd if=" + Quote(image) + " of=" + Quote(copy) +
        " bs=1M count=" + std::to_string(ddBlocks) + " 2>/dev/null");
    const double dd = Seconds(Clock::now() - ddStart);
    std::string fsck;
    const int fsckStatus = Run("fsck.fat -n " + Quote(image), &fsck);

    std::printf("items %zu, fragmented %llu (%llu clusters), fragmented after: %llu\n",
                context->tree.Count(), static_cast<unsigned long long>(fragmentedFiles),
                static_cast<unsigned long long>(fragmentedClusters),
                static_cast<unsigned long long>(fragmentedAfter));
    std::printf("time of /d over X: %.2f s (analysis %.2f s = %.0f%%)\n", total, analysis,
                100 * analysis / total);
    const char* names[4] = {"DefragmentFragmented", "PlaceByClass", "CompactZones",
                            "PlaceByClass again"};
    for (int p = 0; p < 4; ++p)
        std::printf("  %-22s %8.2f s = %3.0f%% (processor %.2f s), %llu clusters moved\n", names[p],
                    pass[p], 100 * pass[p] / total, passCpu[p],
                    static_cast<unsigned long long>(movedBy[p]));
    std::printf("clusters moved %llu in %llu move calls; / clusters of the fragmented files: "
                "%.2f\n",
                static_cast<unsigned long long>(target.moved),
                static_cast<unsigned long long>(target.calls),
                fragmentedClusters != 0
                    ? static_cast<double>(target.moved) / static_cast<double>(fragmentedClusters)
                    : 0.0);
    std::printf("checksum of the move list: %016llx\n",
                static_cast<unsigned long long>(target.checksum));
    const double passes = total - analysis;
    std::printf("MB moved per second by the passes: %.1f (%.1f MB in %.2f s)\n",
                passes > 0 ? movedMb / passes : 0.0, movedMb, passes);
    std::printf("dd of %llu MiB on the same disk: %.2f s = %.1f MB/s\n",
                static_cast<unsigned long long>(ddBlocks), dd,
                dd > 0 ? static_cast<double>(ddBlocks << 20) / 1e6 / dd : 0.0);
    std::printf("fsck.fat -n afterwards: %s\n", fsckStatus == 0 ? "clean" : fsck.c_str());
    return 0;
}

#else
#include <cstdio>
int main() {
    std::printf("this benchmark reads disk images and runs on the host build only\n");
    return 0;
}
#endif
