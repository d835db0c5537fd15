// Two tests of the scan alone, over inputs of the size they meet:
//
//   file_tests_bench lof
//     TestLOFApplications once for every key below HKCU "Software" of the machine the bench
//     runs on (the host build: the Wine prefix named by WINEPREFIX, e.g. one grown by
//     make-large-prefix; the Windows build: the machine itself). Prints keys, time, keys per
//     second and findings.
//
//   file_tests_bench unused [folder]
//     Fills a folder (default: "lmx-unused-bench" in the temporary folder, which must not
//     exist) with 100,000 files in 1,000 folders, plans it as the temporary folder is planned
//     and runs TestUnusedFiles on every folder. Prints files, time, files per second and
//     findings, then removes the folder.
//
// Only the tests are timed; planning and filling are not.
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/scan_item.h"
#include "gui/scan/scan_plan.h"
#include "platform/files.h"
#include "platform/registry.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace lmx;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

/// Runs one test on every item of the plan; answers the seconds taken.
double RunAll(const classCleaningSupport& support,
              void (classCleaningFunc::*test)(const structPathToScan&)) {
    classCleaningFunc& tests = CleaningFunc();
    const Clock::time_point start = Clock::now();
    for (int32_t index = 1; index <= support.ScanRange(); ++index)
        (tests.*test)(support.Item(index));
    return Seconds(Clock::now() - start);
}

int RecentLists() {
    classCleaningSupport support;
    support.AddRegistrySub(26, platform::kHkeyCurrentUser, "Software", true, true,
                           "TestLOFApplications");
    const int32_t keys = support.ScanRange();
    const double seconds = RunAll(support, &classCleaningFunc::TestLOFApplications);
    std::printf("TestLOFApplications: %d keys below HKCU\\Software\n", keys);
    std::printf("time: %.3f s\n", seconds);
    std::printf("keys per second: %.0f\n", seconds > 0 ? keys / seconds : 0.0);
    std::printf("findings: %d\n", ProblemCollection().Count());
    return 0;
}

bool Fill(const std::string& folder) {
    if (platform::CreateFolder(folder) != platform::kSuccess) {
        std::fprintf(stderr, "cannot create %s (it must not exist)\n", folder.c_str());
        return false;
    }
    for (int f = 0; f < kFolders; ++f) {
        const std::string sub = folder + "\\Folder" + std::to_string(f);
        if (platform::CreateFolder(sub) != platform::kSuccess)
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            platform::File file;
            if (platform::CreateForWriting(sub + "\\file" + std::to_string(i) + ".tmp", file) !=
                platform::kSuccess)
                return false;
        }
    }
    return true;
}

void Remove(const std::string& folder) {
    for (int f = 0; f < kFolders; ++f) {
        const std::string sub = folder + "\\Folder" + std::to_string(f);
        (void)platform::DeleteFiles(sub + "\\*.tmp");
        (void)platform::RemoveFolder(sub);
    }
    (void)platform::RemoveFolder(folder);
}

int OldFiles(std::string folder) {
    if (folder.empty()) {
        if (platform::GetTempFolder(folder) != platform::kSuccess) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        folder += "lmx-unused-bench";
    }
    if (!Fill(folder)) {
        Remove(folder);
        return 1;
    }
    classCleaningSupport support;
    support.AddFileSub(11, kItemFileSystem, folder, true, "TestUnusedFiles");
    const double seconds = RunAll(support, &classCleaningFunc::TestUnusedFiles);
    const int files = kFolders * kFilesPerFolder;
    std::printf("TestUnusedFiles: %d files in %d folders (%d items)\n", files, kFolders,
                support.ScanRange());
    std::printf("time: %.3f s\n", seconds);
    std::printf("files per second: %.0f\n", seconds > 0 ? files / seconds : 0.0);
    std::printf("findings: %d\n", ProblemCollection().Count());
    Remove(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "lof") != 0 && std::strcmp(argv[1], "unused") != 0) ||
        argc > 3) {
        std::fprintf(stderr, "usage: file_tests_bench lof | unused [folder]\n");
        return 2;
    }
    InitProgramFolder();
    InitFolders();
    Globals().OsVersionCode = GetOsVersionCode();
    if (std::strcmp(argv[1], "lof") == 0)
        return RecentLists();
    return OldFiles(argc == 3 ? argv[2] : "");
}
