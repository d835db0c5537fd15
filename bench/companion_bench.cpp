// The companion's main page: the render time of "index.htm" for a machine with 5,000 rollback
// sets and 500 network processes (the pure rendering, and the whole gathering of the data on a
// scratch machine with such a rollback file), and the time from writing "refresh_pages" into
// the command file to the new page being in place, measured against the running program
// (--program PATH; the build's bandprobe by default), once when it idles and once while it cleans
// a temporary folder of 100,000 old files (and the time "close" then takes to end it). lmx4
// waits about 850 ms for the page.
#include "companion/junk_clean.h"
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
#ifndef _WIN32
#include "platform/host/host_paths.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lmx;
using namespace lmx::companion;
using Clock = std::chrono::steady_clock;

constexpr int kSets = 5000;
constexpr int kProcesses = 500;
constexpr int kJunkFiles = 100000;

// Converts a steady_clock duration to fractional milliseconds, so render times below one
// millisecond still show their digits.
double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Times all rounds as one span and divides by the count, so it yields the mean per call: 20 rounds
// taking 50 ms give 2.5 ms. Callers pass 5 or 20 rounds; zero would divide by zero.
template <typename Work> double AverageMs(int rounds, Work work) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return Milliseconds(Clock::now() - start) / rounds;
}

// Builds the page data in memory, with no disk involved. There is one text per key of
// kPageTextKeys, each with an ampersand. The rollback sets are numbered from kSets down to 1, and
// their key paths hold braces, angle brackets and quotes.
MainPageData LargeData() {
    MainPageData data;
    data.languageCode = "en_US";
    data.lastScanDate = "3/5/2024, 2:07:09 PM";
    data.problemsFound = 120;
    data.totalRepairs = 34000;
    for (const std::string_view key : kPageTextKeys)
        data.texts.emplace(std::string(key), "Text of " + std::string(key) + " & more");
    // The last two fields of a set take n % 50, which is 0 to 49, and whether n divides by three.
    // For example, set 150 gives 0 and true.
    for (int n = kSets; n >= 1; --n)
        data.rollbackSets.push_back(
            {n, "07.03.2016 14:05",
             "HKCU\\Software\\Classes\\CLSID\\{0000-" + std::to_string(n) + "} <\"quoted\">",
             n % 50, n % 3 == 0});
    data.networkAvailable = true;
    // Process ids run from 1000 to 1499. The third field cycles from 1 to 9: i = 8 gives 9 and i =
    // 9 gives 1 again.
    for (int i = 0; i < kProcesses; ++i)
        data.network.push_back({static_cast<uint32_t>(1000 + i),
                                "process-" + std::to_string(i) + ".exe", uint32_t(i % 9 + 1), 0});
    return data;
}

// Writes only if the file could be created. Failures of creating or of writing pass silently.
void WriteFile(const std::string& path, const std::string& bytes) {
    platform::File file;
    if (platform::CreateForWriting(path, file) == platform::kSuccess)
        (void)file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Gives the last write time, or 0 when the attributes cannot be read. Refresh takes 0 as the file
// being absent.
uint64_t Stamp(const std::string& path) {
    platform::FindData data;
    return platform::GetAttributesEx(path, data) == platform::kSuccess ? data.lastWriteTime : 0;
}

// Builds an INI text with CRLF line ends. A [sets] section holds four keys per set, followed by
// two [item_n_k] sections per set. With 5,000 sets that is 20,000 key lines and 10,000 item
// sections.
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

// Points the global folders at a scratch machine and places the rollback file and the English text
// file there. It then times the rollback read, the network tables and the texts on their own, and
// reading with rendering together.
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
    // Chooses the language whose text file was copied just above.
    WriteSetup("user_language", "en_US");

    MainPageData data;
    // The same data object is filled in each of the five rounds.
    const double rollbackMs =
        AverageMs(5, [&] { ReadRollbackFile(PathOf(files::kRollbackIni), data); });
    std::vector<NetworkProcess> network;
    // The vector is reused, so the printed process count is that of the last round.
    const double networkMs = AverageMs(5, [&] { (void)CollectNetworkProcesses(network); });
    const double textsMs = AverageMs(5, [&] {
        for (const std::string_view key : kPageTextKeys)
            (void)GetText(key);
    });
    std::string page;
    // This figure covers ReadMainPageData and RenderMainPage together. The next one repeats it
    // with NetworkFreshness::kRecent.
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
    // Resets the global folders, so the next measurement does not start from this scratch
    // machine's paths.
    Folders() = ProgramFolders{};
}

/// The companion started from a program folder of a scratch machine, as lmx4 starts it.
struct Companion {
    // The process id filled in by StartHidden. Close waits on it.
    uint32_t id = 0;
    // Path of the program's index.htm, whose write time marks each new page.
    std::string page;
    // Path of the command file that Refresh and Close write their words into.
    std::string command;

    // Copies the program into a Lumavex folder of the machine, then sets programData to the
    // shell's common application data folder. It writes the rollback file there before the start,
    // so the file is in place when the program starts.
    bool Start(const platform::ScratchMachine& machine, const std::string& program) {
        const std::string folder = machine.Folder() + "\\Lumavex";
        (void)platform::CreateFolder(folder);
        // When the path has no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the
        // whole path is the name. For example, "C:\\x\\b.exe" gives "b.exe".
        const std::string exe = folder + "\\" + program.substr(program.find_last_of("\\/") + 1);
        if (platform::CopyOneFile(program, exe, false) != platform::kSuccess) {
            std::printf("cannot copy %s\n", program.c_str());
            return false;
        }
        std::string programData;
        (void)platform::GetShellFolder(platform::kCsidlCommonAppData, programData);
        (void)platform::CreateFolder(programData);
        Folders().programData = programData;
        (void)platform::CreateFolder(PersistentFolder());
        WriteFile(PersistentFile("rollback.ini"), RollbackFile());
        page = ToolsFile("index.htm");
        command = ToolsFile("command");
        (void)platform::DeleteOneFile(page); // a page of an earlier start is not its page
        if (platform::StartHidden(exe, id) != platform::kSuccess) {
            std::printf("cannot start %s\n", exe.c_str());
            return false;
        }
        // Waits at most 300 × 20 ms = 6 s for the first page. Start returns true even when no page
        // appeared.
        for (int i = 0; i < 300 && Stamp(page) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }

    struct Times {
        double taken = 0; ///< until the word was taken out of the command file
        double page = 0;  ///< until the new page was in place
    };

    /// Writes "refresh_pages" and waits for the page to change.
    Times Refresh() const {
        // Before is 0 when no page exists yet. In that case, any page that appears counts as the
        // new one.
        const uint64_t before = Stamp(page);
        const auto start = Clock::now();
        WriteFile(command, "refresh_pages\r\n");
        Times times;
        // Gives up after 5 seconds, so a program that never answers reports about 5000 ms.
        while (Stamp(page) == before && Clock::now() - start < std::chrono::seconds(5)) {
            // A stamp of 0 means the command file can no longer be read. The first poll that sees
            // this dates the word being taken.
            if (times.taken == 0 && Stamp(command) == 0)
                times.taken = Milliseconds(Clock::now() - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        times.page = Milliseconds(Clock::now() - start);
        // When the page changed before any poll saw the command file gone, the taken time is set
        // to the page time.
        if (times.taken == 0)
            times.taken = times.page;
        return times;
    }

    /// Writes "close" and waits for the end; the time it took.
    double Close() const {
        const auto start = Clock::now();
        WriteFile(command, "close\r\n");
        platform::WaitOutcome outcome;
        (void)platform::WaitForProcessId(id, 60000, outcome);
        return Milliseconds(Clock::now() - start);
    }
};

// Sorts its own copy. The median is the element at index size / 2, the upper of the two middle
// ones for an even count; for 20 times it is the 11th smallest. Callers always pass 20 values.
void PrintTimes(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("min %.1f ms, median %.1f ms, max %.1f ms", times.front(), times[times.size() / 2],
                times.back());
}

void MeasureRefresh(const std::string& program) {
    platform::ScratchMachine machine;
    Companion companion;
    if (!companion.Start(machine, program))
        return;
    std::vector<double> times;
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Only the page time is kept here. The 30 ms pause spaces the rounds.
        times.push_back(companion.Refresh().page);
    }
    (void)companion.Close();
    std::printf("refresh_pages to new page in place (%d rollback sets, 20 rounds): ", kSets);
    PrintTimes(times);
    std::printf(" (lmx4 waits 850 ms)\n");
    Folders() = ProgramFolders{};
}

/// The path std::filesystem takes for a Windows path of this build.
std::filesystem::path NativePath(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    // The host build maps the Windows path to the host's own path.
    return std::filesystem::path(platform::host::ResolveHostPath(path));
#endif
}

/// The files of the user's bin; Wine's bin is the Unix user's Trash.
std::filesystem::path BinFiles(const platform::ScratchMachine& machine) {
#ifdef _WIN32
    (void)machine;
    const char* home = std::getenv("WINEHOMEDIR");
    if (home == nullptr || std::string(home).rfind("\\??\\", 0) != 0)
        return {};
    return std::filesystem::path(std::string(home).substr(4) + "\\.local\\share\\Trash\\files");
#else
    // This is the Trash under the machine's data folder, the one that XDG_DATA_HOME is pointed at
    // in MeasureWordsWhileCleaning.
    return std::filesystem::path(machine.NativeFolder()) / "data" / "Trash" / "files";
#endif
}

/// The names in a folder that start with the prefix (all of them with an empty prefix).
std::vector<std::string> NamesIn(const std::filesystem::path& folder, const std::string& prefix,
                                 bool firstOnly = false) {
    std::vector<std::string> names;
    std::error_code error;
    // An error in opening or advancing ends the loop, returning the names found so far. An empty
    // path gives no names.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        // rfind with position 0 is a starts-with test, which an empty prefix always passes.
        if (name.rfind(prefix, 0) != 0)
            continue;
        names.push_back(std::move(name));
        if (firstOnly)
            break;
    }
    return names;
}

// Counts every entry, folders included. An error stops the count where it is.
size_t CountFiles(const std::filesystem::path& folder) {
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// Fills a tagged temporary folder with files eight days old and sends junk_clean to the started
// program. It takes the time to the first tagged file in the bin, then times 20 refreshes while
// the program cleans, and times close. A second start times close shortly after junk_clean.
// Finally it removes the folder and the tagged bin entries.
void MeasureWordsWhileCleaning(const std::string& program) {
    platform::ScratchMachine machine;
#ifndef _WIN32
    // The last argument, 1, overwrites any value set earlier in this process.
    setenv("XDG_DATA_HOME", (machine.NativeFolder() + "/data").c_str(), 1); // a bin of its own
#endif
    std::string temp;
    (void)platform::GetTempFolder(temp);
    // Creates each ancestor of the temporary folder in turn. The search starts at index 3, past
    // "C:\\", so "C:\\a\\b\\" creates "C:\\a" and then "C:\\a\\b".
    for (size_t at = temp.find('\\', 3); at != std::string::npos; at = temp.find('\\', at + 1))
        (void)platform::CreateFolder(temp.substr(0, at));
    (void)platform::CreateFolder(temp);
    // The random tag keeps this run's files apart in the shared temporary folder and bin. The
    // remainder gives at most eight digits.
    const std::string tag = "bench-junk" + std::to_string(std::random_device()() % 100000000) + "-";
    const std::string folder = temp + (temp.back() == '\\' ? "" : "\\") + tag + "folder";
    (void)platform::CreateFolder(folder);
    const std::filesystem::path native = NativePath(folder);
    // Eight days before now, on the filesystem's own clock.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    for (int i = 0; i < kJunkFiles; ++i) {
        const std::filesystem::path file = native / (tag + std::to_string(i) + ".tmp");
        // The temporary stream flushes and closes at the end of this statement. This happens
        // before the time is set below, so no later write of the buffered bytes replaces that
        // time.
        std::ofstream(file) << "junk";
        std::error_code error;
        std::filesystem::last_write_time(file, old, error);
    }

    Companion companion;
    if (companion.Start(machine, program)) {
        // Taken after Start, which set programData.
        const std::string variables = ToolsFile("variables.ini");
        const auto start = Clock::now();
        WriteFile(companion.command, "junk_clean\r\n");
        const std::filesystem::path bin = BinFiles(machine);
        // Polls every 5 ms for up to 60 s. firstOnly ends each listing at the first tagged name.
        while (NamesIn(bin, tag, true).empty() && Clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double firstMoveMs = Milliseconds(Clock::now() - start);
        std::vector<double> taken;
        std::vector<double> pages;
        int whileCleaning = 0;
        for (int round = 0; round < 20; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const Companion::Times times = companion.Refresh();
            taken.push_back(times.taken);
            pages.push_back(times.page);
            // A round in which kJunkDateKey reads empty counts as before the cleaning's end.
            if (ReadSetup(kJunkDateKey, "", variables).empty())
                ++whileCleaning;
        }
        // Counted before close is written, so this is the number of files still in the folder at
        // that moment.
        const size_t leftAtClose = CountFiles(native);
        const double closeMs = companion.Close();
        std::printf("junk_clean of a temporary folder of %d old files: first file in the bin after "
                    "%.0f ms\n",
                    kJunkFiles, firstMoveMs);
        std::printf(
            "  refresh_pages while it cleans (%d of 20 rounds before its end), taken out of "
            "the command file: ",
            whileCleaning);
        PrintTimes(taken);
        std::printf("\n  the new page in place (%d rollback sets): ", kSets);
        PrintTimes(pages);
        std::printf("\n  close to the program's end with %zu files still to clean: %.1f ms\n",
                    leftAtClose, closeMs);
    }
    // Started again: "close" while the cleaning still reads the large folder's entries.
    Companion again;
    if (again.Start(machine, program)) {
        WriteFile(again.command, "junk_clean\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::printf("  close 200 ms after junk_clean, while the folder is read: %.1f ms\n",
                    again.Close());
    }
    std::error_code error;
    // Removes whatever the cleaning left. Errors are ignored.
    std::filesystem::remove_all(native, error);
    // Wine's bin is the Unix user's: what the cleaning moved there leaves it again.
    const std::filesystem::path bin = BinFiles(machine);
    // The bin path is empty when WINEHOMEDIR was unusable, so nothing is removed.
    if (!bin.empty())
        for (const std::string& name : NamesIn(bin, tag)) {
            std::filesystem::remove(bin / name, error);
            // Each trashed file has a name.trashinfo record in the sibling info folder, and it
            // goes too.
            std::filesystem::remove(bin.parent_path() / "info" / (name + ".trashinfo"), error);
        }
#ifndef _WIN32
    unsetenv("XDG_DATA_HOME");
#endif
    // Resets the global folders, so nothing here lingers after the program returns.
    Folders() = ProgramFolders{};
}

} // namespace

int main(int argc, char** argv) {
    std::string program = LMX_BANDPROBE_EXE;
    // --program takes the following argument, and the last occurrence wins. A trailing --program
    // with no value is ignored, because i + 1 < argc.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];

    const MainPageData data = LargeData();
    std::string page;
    // Renders the same in-memory data 20 times and keeps the last page for its size.
    const double renderMs = AverageMs(20, [&] { page = RenderMainPage(data); });
    std::printf("render index.htm, %d rollback sets and %d processes: %.2f ms (average of 20), "
                "%zu bytes\n",
                kSets, kProcesses, renderMs, page.size());
    MeasureGathering();
    MeasureRefresh(program);
    MeasureWordsWhileCleaning(program);
    return 0;
}
