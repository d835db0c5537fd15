// The companion's main page: the render time of "index.htm" for a machine with 5,000 rollback
// sets and 500 network processes (the pure rendering, and the whole gathering of the data on a
// scratch machine with such a rollback file), and the time from writing "refresh_pages" into
// the command file to the new page being in place, measured against the running program
// (--program PATH; the build's bandprobe by default). lmx4 waits about 850 ms for the page.
#include "companion/main_page.h"
#include "companion/network_view.h"
#include "companion/page_data.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/settings.h"
#include "gui/core/texts.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/test_machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lmx;
using namespace lmx::companion;
using Clock = std::chrono::steady_clock;

constexpr int kSets = 5000;
constexpr int kProcesses = 500;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

template <typename Work> double AverageMs(int rounds, Work work) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return Milliseconds(Clock::now() - start) / rounds;
}

MainPageData LargeData() {
    MainPageData data;
    data.languageCode = "en_US";
    data.lastScanDate = "3/5/2024, 2:07:09 PM";
    data.problemsFound = 120;
    data.totalRepairs = 34000;
    for (const std::string_view key : kPageTextKeys)
        data.texts.emplace(std::string(key), "Text of " + std::string(key) + " & more");
    for (int n = kSets; n >= 1; --n)
        data.rollbackSets.push_back(
            {n, "07.03.2016 14:05",
             "HKCU\\Software\\Classes\\CLSID\\{0000-" + std::to_string(n) + "} <\"quoted\">",
             n % 50, n % 3 == 0});
    data.networkAvailable = true;
    for (int i = 0; i < kProcesses; ++i)
        data.network.push_back({static_cast<uint32_t>(1000 + i),
                                "process-" + std::to_string(i) + ".exe", uint32_t(i % 9 + 1), 0});
    return data;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    platform::File file;
    if (platform::CreateForWriting(path, file) == platform::kSuccess)
        (void)file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint64_t Stamp(const std::string& path) {
    platform::FindData data;
    return platform::GetAttributesEx(path, data) == platform::kSuccess ? data.lastWriteTime : 0;
}

std::string RollbackFile() {
    std::string file = "[sets]\r\n";
    for (int n = 1; n <= kSets; ++n) {
        const std::string s = std::to_string(n);
        file += "id_" + s + "=yes\r\ndate_" + s + "=07.03.2016 14:05\r\ncount_" + s +
                "=2\r\nrestored_" + s + "=0\r\n";
    }
    for (int n = 1; n <= kSets; ++n)
        for (int k = 1; k <= 2; ++k)
            file += "[item_" + std::to_string(n) + "_" + std::to_string(k) +
                    "]\r\ntype=1\r\npRegRootKey=HKCU\r\npRegKeyName=Software\\Gone" +
                    std::to_string(n) + "\r\npRegValueName=\r\npRegValueType=0\r\npRegValue=\r\n";
    return file;
}

void MeasureGathering() {
    platform::ScratchMachine machine;
    Folders().program = machine.Folder();
    Folders().programData = machine.Folder() + "\\ProgramData";
    (void)platform::CreateFolder(Folders().programData);
    (void)platform::CreateFolder(ToolsFolder());
    (void)platform::CreateFolder(PersistentFolder());
    WriteFile(PathOf(files::kRollbackIni), RollbackFile());
    (void)platform::CreateFolder(machine.Folder() + "\\languages");
    (void)platform::CopyOneFile(std::string(LMX_SOURCE_DIR_WINDOWS) +
                                    "\\data\\languages\\lmx4.en_US.txt",
                                machine.Folder() + "\\languages\\lmx4.en_US.txt", false);
    WriteSetup("user_language", "en_US");

    MainPageData data;
    const double rollbackMs =
        AverageMs(5, [&] { ReadRollbackFile(PathOf(files::kRollbackIni), data); });
    std::vector<NetworkProcess> network;
    const double networkMs = AverageMs(5, [&] { (void)CollectNetworkProcesses(network); });
    const double textsMs = AverageMs(5, [&] {
        for (const std::string_view key : kPageTextKeys)
            (void)GetText(key);
    });
    std::string page;
    const double wholeMs = AverageMs(5, [&] { page = RenderMainPage(ReadMainPageData()); });
    const double refreshMs =
        AverageMs(5, [&] { page = RenderMainPage(ReadMainPageData(NetworkFreshness::kRecent)); });
    std::printf("gathering on a scratch machine with %d rollback sets (average of 5):\n", kSets);
    std::printf("  rollback.ini      %8.2f ms\n", rollbackMs);
    std::printf("  network tables    %8.2f ms (%zu processes with connections here)\n", networkMs,
                network.size());
    std::printf("  texts             %8.2f ms\n", textsMs);
    std::printf("  read + render     %8.2f ms (page %zu bytes)\n", wholeMs, page.size());
    std::printf("  the same on refresh_pages, rollback.ini unchanged, network view recent: "
                "%.2f ms\n",
                refreshMs);
    Folders() = ProgramFolders{};
}

void MeasureRefresh(const std::string& program) {
    platform::ScratchMachine machine;
    const std::string folder = machine.Folder() + "\\Lumavex";
    (void)platform::CreateFolder(folder);
    std::string exeName = program.substr(program.find_last_of("\\/") + 1);
    const std::string exe = folder + "\\" + exeName;
    if (platform::CopyOneFile(program, exe, false) != platform::kSuccess) {
        std::printf("refresh: cannot copy %s\n", program.c_str());
        return;
    }
    std::string programData;
    (void)platform::GetShellFolder(platform::kCsidlCommonAppData, programData);
    (void)platform::CreateFolder(programData);
    Folders().programData = programData;
    (void)platform::CreateFolder(PersistentFolder());
    WriteFile(PersistentFile("rollback.ini"), RollbackFile());
    const std::string page = ToolsFile("index.htm");
    const std::string command = ToolsFile("command");
    uint32_t id = 0;
    if (platform::StartHidden(exe, id) != platform::kSuccess) {
        std::printf("refresh: cannot start %s\n", exe.c_str());
        return;
    }
    for (int i = 0; i < 300 && Stamp(page) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<double> times;
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const uint64_t before = Stamp(page);
        const auto start = Clock::now();
        WriteFile(command, "refresh_pages\r\n");
        while (Stamp(page) == before && Clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        times.push_back(Milliseconds(Clock::now() - start));
    }
    WriteFile(command, "close\r\n");
    platform::WaitOutcome outcome;
    (void)platform::WaitForProcessId(id, 5000, outcome);
    std::sort(times.begin(), times.end());
    std::printf("refresh_pages to new page in place (%d rollback sets, 20 rounds): min %.1f ms, "
                "median %.1f ms, max %.1f ms (lmx4 waits 850 ms)\n",
                kSets, times.front(), times[times.size() / 2], times.back());
    Folders() = ProgramFolders{};
}

} // namespace

int main(int argc, char** argv) {
    std::string program = LMX_BANDPROBE_EXE;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];

    const MainPageData data = LargeData();
    std::string page;
    const double renderMs = AverageMs(20, [&] { page = RenderMainPage(data); });
    std::printf("render index.htm, %d rollback sets and %d processes: %.2f ms (average of 20), "
                "%zu bytes\n",
                kSets, kProcesses, renderMs, page.size());
    MeasureGathering();
    MeasureRefresh(program);
    return 0;
}
