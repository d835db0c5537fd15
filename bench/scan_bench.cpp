// The whole scan over the machine the bench runs on (the host build: the Wine prefix named by
// WINEPREFIX; the Windows build: the machine itself), every scan option on: plans, then runs
// every item's test, and prints the items planned, the planning and run times, items per
// second, the findings and the peak memory. With --list it first prints every finding, one a
// line: the plan entry's number, a tab, the uid, a tab, the description.
//
// The run goes on past items whose test the program does not have (yet) and counts them, and
// every enabled registry entry that planned nothing is named with the result of opening its
// key, so a figure that looks too good can be told from a plan that skipped work.
//
// A scan option that the program folder's setup.ini switches off is switched on and stored there.
//
// --repair repairs the findings after the scan through the scan run's repair step (backups in
// the program folder's "backup", snapshots in a new set of "rollback.ini") and prints the
// repair's time and what it left; --restore N restores rollback set N instead of scanning.
#include "bench/silent_scan_view.h"

#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/repair/repair.h"
#include "gui/repair/rollback.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/registry_access.h"
#include "gui/scan/scan_plan.h"
#include "gui/scan/scan_run.h"
#include "gui/scan/scan_view.h"
#include "platform/registry.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace lmx;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void SwitchEveryScanOptionOn() {
    myOptions& options = Options();
    for (const ScanPlanEntry& entry : kScanPlanEntries) {
        myBool& option = (options.*entry.option)();
        if (!option.value())
            option.value(true);
    }
}

/// Runs each item's test from the program's table, as a scan does, but goes on past items
/// whose test is not in the table yet (or fails) and counts them by test name. The items of
/// the 32-bit view's own branch (listed under their "Wow6432Node" path) are timed apart, so
/// the cost of the second view shows against the items it adds.
class CountingTestRunner {
public:
    struct Counts {
        std::map<std::string, int32_t> notRun;
        double wow64Seconds = 0;
        int32_t wow64Items = 0;
    };

    explicit CountingTestRunner(Counts& counts) : counts_(&counts) {}

    bool operator()(const structPathToScan& item) {
        if (item.testFunction != lastName_) {
            lastName_ = item.testFunction;
            lastTest_ = nullptr;
            for (const NamedScanTest& test : ScanTestTable()) {
                if (test.name == item.testFunction)
                    lastTest_ = test.test;
            }
        }
        const bool wow64 = item.registryPath.find("Wow6432Node") != std::string::npos ||
                           item.registryPath.find("WOW6432NODE") != std::string::npos;
        const Clock::time_point start = wow64 ? Clock::now() : Clock::time_point{};
        bool ran = false;
        if (lastTest_ != nullptr) {
            try {
                (CleaningFunc().*lastTest_)(item);
                ran = true;
            } catch (const std::exception&) {
            }
        }
        if (wow64) {
            counts_->wow64Seconds += Seconds(Clock::now() - start);
            ++counts_->wow64Items;
        }
        if (!ran)
            ++counts_->notRun[std::string(item.testFunction)];
        return true;
    }

private:
    Counts* counts_;
    std::string lastName_;
    void (classCleaningFunc::*lastTest_)(const structPathToScan&) = nullptr;
};

/// A checksum of the findings in a fixed order (the lines of --list, sorted), so two runs
/// can be compared at a glance: 64-bit FNV-1a over the sorted lines, each ended by a newline.
std::string FindingsChecksum(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::string& line : lines) {
        for (const char c : line + "\n") {
            hash ^= static_cast<uint8_t>(c);
            hash *= 0x100000001b3ull;
        }
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

/// Peak resident memory as text; "n/a" where the platform layer offers no way to read it.
std::string PeakMemory() {
#ifndef _WIN32
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(usage.ru_maxrss) / 1024);
        return text;
    }
#endif
    return "n/a";
}

/// The processor time of the process so far (user and system), in seconds; 0 where the
/// platform layer offers no way to read it. A loaded machine stretches the clock times of the
/// phases, not their processor times.
double ProcessorSeconds() {
#ifndef _WIN32
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
    return 0;
}

/// Resident memory now as text ("n/a" where it cannot be read), to tell the registry the
/// host build holds in memory from the memory of the plan.
std::string ResidentMemory() {
#ifndef _WIN32
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0, resident = 0;
        const int read = std::fscanf(statm, "%lu %lu", &pages, &resident);
        std::fclose(statm);
        if (read == 2) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f MB",
                          static_cast<double>(resident) *
                              static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024 * 1024));
            return text;
        }
    }
#endif
    return "n/a";
}

} // namespace

int main(int argc, char** argv) {
    bool list = false;
    bool repair = false;
    const char* restore = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if (std::strcmp(argv[i], "--repair") == 0) {
            repair = true;
        } else if (std::strcmp(argv[i], "--restore") == 0 && i + 1 < argc) {
            restore = argv[++i];
        } else {
            std::fprintf(stderr, "usage: scan_bench [--list] [--repair] | --restore N\n");
            return 2;
        }
    }

    // The first registry reads load the machine's registry (the host build parses the
    // prefix's files): timed apart from the plan.
    const Clock::time_point start = Clock::now();
    InitProgramFolder();
    InitFolders();
    Globals().OsVersionCode = GetOsVersionCode();
    if (restore != nullptr) {
        const Clock::time_point restoreStart = Clock::now();
        const bool found = Roollback().RestoreSet(restore);
        std::printf("restore of set %s: %s, %.3f s\n", restore, found ? "done" : "no such set",
                    Seconds(Clock::now() - restoreStart));
        return found ? 0 : 1;
    }
    SwitchEveryScanOptionOn();

    classCleaningSupport& support = CleaningSupport();
    support.ResetScanRange();
    CountingTestRunner::Counts counts;
    support.SetTestRunner(CountingTestRunner(counts));

    const double starting = Seconds(Clock::now() - start);
    const double processorAtPlan = ProcessorSeconds();
    const std::string residentBeforePlan = ResidentMemory();
    const Clock::time_point planStart = Clock::now();
    support.BuildScanPlan();
    const double planning = Seconds(Clock::now() - planStart);
    const double processorAtRun = ProcessorSeconds();
    const std::string residentAfterPlan = ResidentMemory();
    const int32_t planned = support.ScanRange();

    const Clock::time_point runStart = Clock::now();
    while (support.NextScan()) {
    }
    const double running = Seconds(Clock::now() - runStart);
    const double processorAtEnd = ProcessorSeconds();
    const int32_t ran = support.NextIndex() - 1;

    const classProblemCollection& problems = ProblemCollection();
    std::vector<std::string> findings;
    for (int32_t i = 1; i <= problems.Count(); ++i) {
        const ProblemRef problem = problems.Problem(i);
        findings.push_back(std::to_string(problem->pInternalType) + "\t" + problem->uid() + "\t" +
                           problem->pDescription);
        if (list)
            std::printf("%s\n", findings.back().c_str());
    }

    std::printf("OsVersionCode: %d\n", Globals().OsVersionCode);
    std::printf("items planned: %d\n", planned);
    std::map<int32_t, int32_t> itemsByEntry;
    for (int32_t index = 1; index <= planned; ++index)
        ++itemsByEntry[support.ItemId(index)];
    const PlannedPerView& perView = support.PlannedItemsPerView();
    std::printf("registry items planned per view: native %zu, 32-bit %zu\n", perView.native,
                perView.wow64);
    std::printf("run of the 32-bit view's items: %.3f s (%d items, %.0f per second); the rest: "
                "%.3f s (%d items, %.0f per second)\n",
                counts.wow64Seconds, counts.wow64Items,
                counts.wow64Seconds > 0 ? counts.wow64Items / counts.wow64Seconds : 0.0,
                running - counts.wow64Seconds, ran - counts.wow64Items,
                running - counts.wow64Seconds > 0
                    ? (ran - counts.wow64Items) / (running - counts.wow64Seconds)
                    : 0.0);
    std::printf("items by plan entry:");
    for (const auto& [id, items] : itemsByEntry)
        std::printf(" %d:%d", id, items);
    std::printf("\n");
    // An enabled registry entry without items: its key is empty, missing or did not open.
    for (const ScanPlanEntry* entry : EnabledScanPlanEntries(Options(), Globals().OsVersionCode)) {
        if (entry->source != PlanSource::kRegistry || itemsByEntry.count(entry->id) != 0)
            continue;
        platform::RegKey key;
        const platform::Win32Error opened =
            platform::RegOpenKey(entry->root, std::string(entry->path),
                                 platform::kKeyAllAccess | platform::kKeyWow64_64Key, key);
        std::printf("entry %d planned nothing: %s\\%s opens with error %u\n", entry->id,
                    std::string(RootKeyName(entry->root)).c_str(), std::string(entry->path).c_str(),
                    static_cast<unsigned>(opened));
    }
    for (const auto& [name, items] : counts.notRun)
        std::printf("not run (no such test, or it failed): %s, %d items\n", name.c_str(), items);
    std::printf("start (folders, first registry reads): %.3f s\n", starting);
    std::printf("planning: %.3f s\n", planning);
    std::printf("run: %.3f s (%d items)\n", running, ran);
    std::printf("items per second: %.0f\n", running > 0 ? ran / running : 0.0);
    std::printf("processor time: start %.3f s, planning %.3f s, run %.3f s\n", processorAtPlan,
                processorAtRun - processorAtPlan, processorAtEnd - processorAtRun);
    std::printf("findings: %d, checksum of the sorted list %s\n", problems.Count(),
                FindingsChecksum(std::move(findings)).c_str());
    std::printf("plan: %.1f MB (%.1f bytes per item)\n",
                static_cast<double>(support.PlanBytes()) / (1024 * 1024),
                planned > 0 ? static_cast<double>(support.PlanBytes()) / planned : 0.0);
    std::printf("resident before planning: %s, after planning: %s\n", residentBeforePlan.c_str(),
                residentAfterPlan.c_str());
    if (repair && problems.Count() > 0) {
        SilentScanView view;
        ScanRunSteps& steps = ScanRunSeams();
        UseRepairInScan(view, steps);
        Globals().ProgramState = ProgramStateCode::Repairing;
        const int32_t found = problems.Count();
        const Clock::time_point repairStart = Clock::now();
        steps.runRepair();
        const double repairing = Seconds(Clock::now() - repairStart);
        std::printf("repair: %.3f s (%d problems, %.0f per second), unrepaired: %d\n", repairing,
                    found, repairing > 0 ? found / repairing : 0.0,
                    ReadSetupInt("last_scan_errors_unrepaired", 0, PersistentDataFile()));
        std::printf("rollback sets: %zu (restore the last with --restore %zu), file %s\n",
                    Roollback().Sets().size(), Roollback().Sets().size(),
                    Roollback().fileName().c_str());
    }
    std::printf("peak memory: %s\n", PeakMemory().c_str());
    return 0;
}
