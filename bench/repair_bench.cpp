// The repair of many planted problems on the machine the bench runs on (the host build: the
// Wine prefix named by WINEPREFIX; the Windows build: the machine itself): plants N keys below
// HKCU\Software\LumavexRepairBench, each with a text and a number, makes one problem per key
// (every second one deletes its key, the others its text value), repairs them all with
// backups and snapshots, then restores the rollback set. Prints the planting, repair and
// restore times, problems per second, the size of rollback.ini and of the backup files, and
// checks that the restore gave the keys back.
//
// The program and data folders of the run are made in the current folder and left there.
//
// Usage: repair_bench [problems]   (10,000 when not given)
#include "bench/silent_scan_view.h"

#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/repair/reg_backup.h"
#include "gui/repair/repair.h"
#include "gui/repair/rollback.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/scan_view.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace lmx;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kBenchKey = "Software\\LumavexRepairBench";

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

std::string KeyName(int32_t i) {
    return std::string(kBenchKey) + "\\Entry" + std::to_string(i);
}

bool Plant(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        platform::RegKey key;
        if (platform::RegCreateKey(platform::kHkeyCurrentUser, KeyName(i),
                                   platform::kKeyAllAccess | platform::kKeyWow64_64Key,
                                   key) != platform::kSuccess)
            return false;
        const std::string text = "C:\\Program Files\\Gone\\entry" + std::to_string(i) + ".exe";
        const uint32_t number = static_cast<uint32_t>(i);
        if (platform::RegSetValue(key, "Path", platform::kRegSz,
                                  reinterpret_cast<const uint8_t*>(text.c_str()),
                                  static_cast<uint32_t>(text.size() + 1)) != platform::kSuccess ||
            platform::RegSetValue(key, "Number", platform::kRegDword,
                                  reinterpret_cast<const uint8_t*>(&number),
                                  sizeof number) != platform::kSuccess)
            return false;
        auto problem = std::make_shared<Problem>();
        problem->pInternalType = i % 2 == 0 ? 20 : 99;
        problem->pCureKeyRoot = platform::kHkeyCurrentUser;
        problem->pCureKeyName = KeyName(i);
        problem->pCureKeyValueName = i % 2 == 0 ? "" : "Path";
        problem->pCureKeyView = RegistryView::k64Bit;
        problem->SetPType(kProblemRegistry);
        problem->SetPName(KeyName(i));
        ProblemCollection().Add(problem);
    }
    return true;
}

uint64_t FileSize(const std::string& path) {
    platform::FindData data;
    return platform::GetAttributesEx(path, data) == platform::kSuccess ? data.size : 0;
}

uint64_t BackupBytes() {
    uint64_t total = 0;
    platform::FileFinder finder;
    platform::FindData entry;
    const std::string folder = PathOf(files::kBackupFolder);
    for (platform::Win32Error result = finder.First(folder + "*.reg", entry);
         result == platform::kSuccess; result = finder.Next(entry))
        total += entry.size;
    return total;
}

} // namespace

int main(int argc, char** argv) {
    const int32_t count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: repair_bench [problems]\n");
        return 2;
    }
    std::string current;
    if (platform::GetCurrentFolder(current) != platform::kSuccess)
        return 1;
    const std::string base =
        current + "\\LumavexRepairBench" + std::to_string(platform::CurrentFileTime() % 1000000007);
    for (const std::string& folder : {base, base + "\\Program", base + "\\Data"}) {
        if (platform::CreateFolder(folder) != platform::kSuccess) {
            std::fprintf(stderr, "cannot create %s\n", folder.c_str());
            return 1;
        }
    }
    Folders().program = base + "\\Program";
    Folders().programData = base + "\\Data";
    const std::string persistent = PersistentFolder();
    (void)platform::CreateFolder(persistent.substr(0, persistent.size() - 1));
    Roollback().Reload();
    std::printf("folders: %s\n", base.c_str());

    std::string before;
    const Clock::time_point plantStart = Clock::now();
    if (!Plant(count)) {
        std::fprintf(stderr, "planting failed\n");
        return 1;
    }
    const double planting = Seconds(Clock::now() - plantStart);
    (void)RegExportText(platform::kHkeyCurrentUser, kBenchKey, RegistryView::k64Bit, before);

    SilentScanView view;
    Globals().ProgramState = ProgramStateCode::Repairing;
    const Clock::time_point repairStart = Clock::now();
    runRepair(view);
    const double repairing = Seconds(Clock::now() - repairStart);

    const Clock::time_point restoreStart = Clock::now();
    const bool restored =
        !Roollback().Sets().empty() &&
        Roollback().RestoreSet(std::to_string(Roollback().Sets().back()->Index()));
    const double restoring = Seconds(Clock::now() - restoreStart);
    std::string after;
    (void)RegExportText(platform::kHkeyCurrentUser, kBenchKey, RegistryView::k64Bit, after);

    std::printf("problems: %d (planting %.3f s)\n", count, planting);
    std::printf("repair: %.3f s, %.0f problems per second, unrepaired %d\n", repairing,
                repairing > 0 ? count / repairing : 0.0, ProblemCollection().Count());
    std::printf("rollback.ini: %llu bytes; backup files: %llu bytes\n",
                static_cast<unsigned long long>(FileSize(Roollback().fileName())),
                static_cast<unsigned long long>(BackupBytes()));
    std::printf("restore of the set: %.3f s, %s, registry %s\n", restoring,
                restored ? "done" : "FAILED", after == before ? "as before" : "DIFFERS");

    (void)DeleteRegistryKey(platform::kHkeyCurrentUser, kBenchKey, true, false, false);
    return after == before && restored ? 0 : 1;
}
