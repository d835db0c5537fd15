// Benchmark of the registry optimization: the time to build the hive list of a machine with 50
// loaded hives (each with two companions), and RunOptimization with the real zendrel on the
// sample drive (scripts/make-sample-image attached as drive X:, every file of it named by the
// hive list): the seconds zendrel works in the analysis and in the defragmentation, and how
// long after zendrel's end the flow noticed it (zendrel's last log write against the moment the
// flow left its wait). Run it in a Release build:
//   optimize_bench [SEED]
#ifndef _WIN32

#include "bench/silent_scan_view.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/settings.h"
#include "gui/optimize/optimization.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/test_machine.h"
#include "tests/platform/host/volume_test_images.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmx;
using volume_test::Quote;

constexpr int kHives = 50;
constexpr int kRounds = 20;

double Seconds(uint64_t fileTimeFrom, uint64_t fileTimeTo) {
    return (static_cast<double>(fileTimeTo) - static_cast<double>(fileTimeFrom)) / 1e7;
}

bool PlantHive(const std::string& name, const std::string& text) {
    platform::RegKey key;
    if (platform::RegCreateKey(platform::kHkeyLocalMachine, kHivelistKey,
                               platform::kKeyAllAccess | platform::kKeyWow64_64Key,
                               key) != platform::kSuccess)
        return false;
    const std::string data = text + std::string(1, '\0');
    return platform::RegSetValue(key, name, platform::kRegSz,
                                 reinterpret_cast<const uint8_t*>(data.data()),
                                 static_cast<uint32_t>(data.size())) == platform::kSuccess;
}

void WriteFile(const std::string& path) {
    platform::File file;
    if (platform::CreateForWriting(path, file) == platform::kSuccess)
        (void)file.Write("regf", 4);
}

uint64_t LastWrite(const std::string& path) {
    platform::FindData data;
    return platform::GetAttributesEx(path, data) == platform::kSuccess ? data.lastWriteTime : 0;
}

std::string ReadText(const std::string& path) {
    platform::File file;
    std::string text;
    if (platform::OpenForReading(path, file) != platform::kSuccess)
        return text;
    char buffer[65536];
    uint32_t got = 0;
    while (file.Read(buffer, sizeof buffer, got) == platform::kSuccess && got > 0)
        text.append(buffer, got);
    return text;
}

/// The fragments and the files in more than one piece of the last "defragrs.txt".
std::pair<long, long> Fragments(const std::string& program) {
    long fragments = 0, pieces = 0;
    const std::string text = ReadText(program + "\\defragrs.txt");
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const long count = std::atol(text.c_str() + start);
        fragments += count;
        pieces += count > 1;
        start = end + 1;
    }
    return {fragments, pieces};
}

/// One RunOptimization that runs zendrel once: zendrel's working time from the start of the
/// flow to its last log line, and the time from that line to the flow's notice.
void Measure(const char* what, int requiredLevel, classDefragmentationSupport& support,
             const std::string& program, bool defragmentation) {
    SilentScanView view;
    OptimizationTimes times;
    const uint64_t start = platform::CurrentFileTime();
    RunOptimization(requiredLevel, view, support, SystemOptimizationClock(), &times);
    const uint64_t noticed =
        defragmentation ? times.defragmentationEndNoticed : times.analysisEndNoticed;
    const uint64_t logWritten = LastWrite(program + "\\defrag.log");
    if (noticed == 0 || logWritten == 0) {
        std::printf("%s: zendrel did not run to its end (%s)\n", what,
                    Globals().LastFinalMessage.c_str());
        return;
    }
    std::printf("%s: zendrel worked %.2f s; lmx4 noticed its end %.2f s later\n", what,
                Seconds(start, logWritten), Seconds(logWritten, noticed));
}

} // namespace

int main(int argc, char** argv) {
    const std::string seed = argc > 1 ? argv[1] : "1";
    platform::ScratchMachine machine;
    const std::string program = machine.Folder() + "\\Program";
    (void)platform::CreateFolder(program);
    Folders().program = program;
    Folders().programData = machine.Folder();
    if (platform::SetCurrentFolder(program) != platform::kSuccess)
        return 1;

    // 1. The hive list of 50 hives with two companions each, on drive C:.
    (void)platform::CreateFolder("C:\\config");
    const std::string device = classDefragmentationSupport::QueryDriveDevice("C:");
    for (int n = 0; n < kHives; ++n) {
        const std::string hive = "C:\\config\\hive" + std::to_string(n);
        for (const char* suffix : {"", ".LOG1", ".LOG2"})
            WriteFile(hive + suffix);
        PlantHive("\\REGISTRY\\MACHINE\\HIVE" + std::to_string(n), device + hive.substr(2));
    }
    classDefragmentationSupport support;
    double best = 1e9, total = 0;
    size_t listed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Clock::time_point start = Clock::now();
        listed = support.BuildHivelist().size();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        best = std::min(best, ms);
        total += ms;
    }
    std::printf("hive list of %d hives (%zu files listed): %.1f ms on average, %.1f ms at best "
                "(%d builds)\n",
                kHives, listed, total / kRounds, best, kRounds);

    // 2. The sample drive X:, every file of it named by the hive list.
    const char* source = std::getenv("LMX_SOURCE_DIR");
    const std::string root = source != nullptr ? source : LMX_SOURCE_DIR;
    const std::string image = machine.PrefixDir() + "/sample.img";
    if (volume_test::Run(Quote(root + "/scripts/make-sample-image") + " " + Quote(image) + " " +
                         Quote(seed)) != 0) {
        std::printf("the sample image could not be made (mkfs.fat, mtools)\n");
        return 1;
    }
    volume_test::AttachImage(machine.PrefixDir(), 'x', image);
    std::string listing;
    volume_test::Run("mdir -/ -b -i " + Quote(image) + " ::/", &listing);
    (void)platform::RegDeleteKey(platform::kHkeyLocalMachine, kHivelistKey,
                                 platform::kKeyWow64_64Key);
    const std::string imageDevice = classDefragmentationSupport::QueryDriveDevice("X:");
    int files = 0;
    for (size_t start = 0; start < listing.size();) {
        size_t end = listing.find('\n', start);
        end = end == std::string::npos ? listing.size() : end;
        std::string file = listing.substr(start, end - start);
        start = end + 1;
        if (file.size() < 3 || file.back() == '/')
            continue;
        file = file.substr(2);
        std::replace(file.begin(), file.end(), '/', '\\');
        PlantHive("\\REGISTRY\\SAMPLE" + std::to_string(++files), imageDevice + file);
    }

    // zendrel of this build under a name of its own, so other zendrel runs do not count.
    std::string self;
    if (platform::GetProgramPath(self) != platform::kSuccess)
        return 1;
    const std::string zendrel =
        self.substr(0, self.rfind('\\', self.rfind('\\') - 1)) + "\\defrag\\zendrel";
    support.programFile = "zendrel-bench";
    support.processName = "zendrel-bench.exe";
    if (platform::CopyOneFile(zendrel, program + "\\zendrel-bench", false) != platform::kSuccess) {
        std::printf("zendrel of this build is missing: %s\n", zendrel.c_str());
        return 1;
    }
    std::printf("sample drive X: (seed %s): %d files named by the hive list\n", seed.c_str(),
                files);

    // The analysis alone (the status it finds is at most 4, the level asked for).
    WriteSetup(kOptimizeDateKey, "");
    Measure("analysis", 4, support, program, false);
    const auto [fragmentsBefore, piecesBefore] = Fragments(program);
    // The defragmentation alone, after a status of "badly fragmented".
    WriteSetup(kOptimizeDateKey, platform::ShortDateText(platform::LocalTime()));
    WriteSetupBool(kOptimizeTypeKey, false);
    WriteSetupInt(kOptimizeHivesKey, 1);
    WriteSetupInt(kOptimizeFragmentsKey, 99);
    Measure("defragmentation", kRequiredLevelByUser, support, program, true);
    WriteSetup(kOptimizeDateKey, "");
    Measure("analysis afterwards", 4, support, program, false);
    const auto [fragmentsAfter, piecesAfter] = Fragments(program);
    std::printf("fragments: %ld before (%ld files in pieces), %ld after (%ld files in pieces)\n",
                fragmentsBefore, piecesBefore, fragmentsAfter, piecesAfter);
    std::string fsck;
    const int fsckStatus = volume_test::Run("fsck.fat -n " + Quote(image), &fsck);
    std::printf("fsck.fat -n afterwards: %s\n", fsckStatus == 0 ? "clean" : fsck.c_str());
    return 0;
}

#else
#include <cstdio>
int main() {
    std::printf("this benchmark attaches a disk image and runs on the host build only\n");
    return 0;
}
#endif
