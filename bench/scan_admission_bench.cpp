// The costs of problem admission on a scratch machine: addProblem against an ignore list of
// 10,000 lines (the gate reads the list anew for every report), the side-by-side index over a
// store of 100,000 files (building it, then looking names up), and TestBrokenRegistryPath over
// 100,000 planted registry values (half naming files that exist, half naming missing ones).
// Prints the figures.
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/scan/path_admission.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/registry_access.h"
#include "gui/scan/windows_sxs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/test_machine.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace lmx;
using Clock = std::chrono::steady_clock;

// Every line of the ignore list comes from UidOf, while the reports below name "New Tool" entries,
// so no report matches a line and every report pays for a full read of the list.
constexpr int kIgnoreLines = 10000;
// Each of the two report passes sends this many reports and is timed on its own.
constexpr int kReports = 2000;
// The store holds kStoreFolders times kFilesPerFolder empty files: 1000 × 100 = 100,000.
constexpr int kStoreFolders = 1000;
constexpr int kFilesPerFolder = 100;
// Half the lookups name a file of the store and half name one that was never made.
constexpr int kLookups = 100000;
// Even values name a file of the store and odd values name a missing program, so about half are
// expected to be broken.
constexpr int kPlantedValues = 100000;
constexpr const char* kValuesKey = "Software\\LumavexScanBench";

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Returns true only when the file was created and the single write of all the bytes succeeded. The
// byte count is narrowed to uint32_t.
bool WriteFile(const std::string& path, const std::string& bytes) {
    platform::File file;
    return platform::CreateForWriting(path, file) == platform::kSuccess &&
           file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == platform::kSuccess;
}

// Line i of the ignore list, in the identifier form the reports' keys would take; only the value
// name at the end changes with i.
std::string UidOf(int i) {
    return "registry_HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run_Old<<<_>>>Tool" +
           std::to_string(i);
}

// Writes the ignore list, then times two passes of reports. The collection is cleared after each
// pass, so each printed count covers one pass only and the later benches start with an empty
// collection.
void BenchAddProblem() {
    std::string list;
    for (int i = 0; i < kIgnoreLines; ++i)
        list += UidOf(i) + "\r\n";
    // The list must be on disk before the first report, because the gate reads it for each report.
    // If it cannot be written, no reports are sent.
    if (!WriteFile(PathOf(files::kIgnoreList), list)) {
        std::fprintf(stderr, "the ignore list cannot be written\n");
        return;
    }
    // Problems that are not on the list: the gate reads the whole list for each.
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kReports; ++i) {
        ReportProblem(
            kProblemRegistry, 5, "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
            "New Tool" + std::to_string(i), platform::kHkeyLocalMachine, RegistryView::k64Bit,
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "New Tool" + std::to_string(i),
            platform::kRegSz, "C:\\Gone\\tool.exe", "", "missing");
    }
    // The rate is reports divided by seconds. The "added" count is how many of the reports the
    // gate let into the collection.
    const double took = Seconds(Clock::now() - start);
    std::printf("addProblem, ignore list of %d lines (%zu bytes): %d reports in %.2f s, "
                "%.0f reports/s (%d added)\n",
                kIgnoreLines, list.size(), kReports, took, kReports / took,
                ProblemCollection().Count());
    ProblemCollection().Clear();

    // Findings of the 32-bit view's own branch: the gate also looks for the identifier an
    // earlier version gave them.
    const Clock::time_point start32 = Clock::now();
    // Same number of reports below the Wow6432Node branch as REG_DWORD values, the case for which
    // the gate also looks up the earlier identifier.
    for (int i = 0; i < kReports; ++i) {
        ReportProblem(kProblemRegistry, 9,
                      "HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                      "C:\\Gone\\lib" + std::to_string(i) + ".dll", platform::kHkeyLocalMachine,
                      RegistryView::k64Bit,
                      "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                      "C:\\Gone\\lib" + std::to_string(i) + ".dll", platform::kRegDword,
                      "C:\\Gone\\lib" + std::to_string(i) + ".dll", "", "missing");
    }
    const double took32 = Seconds(Clock::now() - start32);
    std::printf("addProblem of the 32-bit view's branch (earlier identifier looked up too): %d "
                "reports in %.2f s, %.0f reports/s (%d added)\n",
                kReports, took32, kReports / took32, ProblemCollection().Count());
    ProblemCollection().Clear();
}

/// The store of kStoreFolders folders of kFilesPerFolder empty files each.
bool MakeStore(const std::string& windows) {
    // The Windows folder is created before winsxs, and each component folder before its files, so
    // every parent exists when its child is made.
    const std::string store = windows + "\\winsxs";
    if (platform::CreateFolder(windows) != platform::kSuccess ||
        platform::CreateFolder(store) != platform::kSuccess)
        return false;
    // Each file name carries its folder number, so every name in the store is unique; for example,
    // folder 3 holds file3_0.dll to file3_99.dll. Any failed create ends the build with false and
    // leaves what was made so far.
    for (int folder = 0; folder < kStoreFolders; ++folder) {
        const std::string path =
            store + "\\amd64_microsoft-windows-component" + std::to_string(folder) + "_31bf3856";
        if (platform::CreateFolder(path) != platform::kSuccess)
            return false;
        for (int file = 0; file < kFilesPerFolder; ++file) {
            if (!WriteFile(path + "\\file" + std::to_string(folder) + "_" + std::to_string(file) +
                               ".dll",
                           {}))
                return false;
        }
    }
    return true;
}

void BenchSideBySide(const std::string& windows) {
    const Clock::time_point made = Clock::now();
    if (!MakeStore(windows)) {
        std::fprintf(stderr, "the store cannot be made\n");
        return;
    }
    std::printf("store of %d files made in %.1f s\n", kStoreFolders * kFilesPerFolder,
                Seconds(Clock::now() - made));
    const Clock::time_point start = Clock::now();
    // Only Init is timed here; the store was made and timed separately above.
    WindowsSxS().Init(windows);
    const double init = Seconds(Clock::now() - start);
    std::printf("classWindowsSxS.Init over %zu folders, %d files: %.2f s (index %d characters, "
                "%u reallocations)\n",
                WindowsSxS().folderList.size(), kStoreFolders * kFilesPerFolder, init,
                WindowsSxS().nameIndex.Length(), WindowsSxS().nameIndex.reallocations());

    // Half the names are in the store (spread over it), half are not (a full search).
    int found = 0;
    const Clock::time_point lookups = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        // Multiplying by 7919 spreads the found names over the store. For example, i = 2 gives
        // folder 15838 % 1000 = 838 and name "file838_2.dll", which exists because every folder
        // holds files 0 to 99.
        const int folder = (i * 7919) % kStoreFolders;
        const std::string name = i % 2 == 0 ? "file" + std::to_string(folder) + "_" +
                                                  std::to_string(i % kFilesPerFolder) + ".dll"
                                            : "absent" + std::to_string(i) + ".dll";
        // The lookup asks for the name under System32 rather than winsxs; the boolean result is
        // added as 0 or 1.
        found += WindowsSxS().FileExistsWinSxS(windows + "\\System32\\" + name);
    }
    const double took = Seconds(Clock::now() - lookups);
    std::printf("FileExistsWinSxS over %d names: %d lookups (%d found) in %.2f s, "
                "%.0f lookups/s\n",
                kStoreFolders * kFilesPerFolder, kLookups, found, took, kLookups / took);
}

/// The text of planted value i: a file of the store (even i) or a missing program.
std::string PlantedText(const std::string& windows, const std::string& programFiles, int i) {
    // For even i the value names a store file with folder (i/2) % 1000 and file (i/2/1000) % 100.
    // For example, i = 2002 gives 1001, so folder 1 and file 1:
    // "...component1_31bf3856\file1_1.dll". The path is quoted and followed by " /arg".
    if (i % 2 == 0) {
        const int folder = (i / 2) % kStoreFolders;
        const int file = (i / 2 / kStoreFolders) % kFilesPerFolder;
        return "\"" + windows + "\\winsxs\\amd64_microsoft-windows-component" +
               std::to_string(folder) + "_31bf3856\\file" + std::to_string(folder) + "_" +
               std::to_string(file) + ".dll\" /arg";
    }
    // The Gone<i> folder is never created, so odd values always name a missing file.
    return "\"" + programFiles + "\\Gone" + std::to_string(i) + "\\tool.exe\" /arg";
}

/// Escapes a text for a Wine registry file (ASCII texts only).
std::string WineEscaped(const std::string& text) {
    // A backslash before each backslash and quote, so a\b"c becomes a\\b\"c. Other characters pass
    // through unchanged, which is why only ASCII texts are handled.
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

/// Plants the values: through the registry functions on Windows, and on the host straight
/// into the prefix's user.reg before the registry is first read (one write through the
/// registry layer rewrites the whole file).
bool PlantValues(const platform::ScratchMachine& machine, const std::string& windows,
                 const std::string& programFiles) {
    if (!machine.PrefixDir().empty()) {
        std::ofstream user(machine.PrefixDir() + "/user.reg", std::ios::app | std::ios::binary);
        if (!user)
            return false;
        // The header is written only when user.reg is still empty; otherwise the key is appended
        // after the existing contents.
        if (user.tellp() == 0)
            user << "WINE REGISTRY Version 2\n;; All keys relative to "
                    "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
        user << "\n[" << WineEscaped(kValuesKey) << "] 1797119457\n";
        for (int i = 0; i < kPlantedValues; ++i)
            user << "\"v" << i << "\"=\"" << WineEscaped(PlantedText(windows, programFiles, i))
                 << "\"\n";
        // The stream state reports any failed write among the header, key line and values.
        return static_cast<bool>(user);
    }
    platform::RegKey key;
    if (platform::RegCreateKey(platform::kHkeyCurrentUser, kValuesKey, platform::kKeyAllAccess,
                               key) != platform::kSuccess)
        return false;
    for (int i = 0; i < kPlantedValues; ++i) {
        const std::string text = PlantedText(windows, programFiles, i);
        // The size includes the terminating NUL, so the stored string ends with it.
        if (platform::RegSetValue(key, "v" + std::to_string(i), platform::kRegSz,
                                  reinterpret_cast<const uint8_t*>(text.c_str()),
                                  static_cast<uint32_t>(text.size() + 1)) != platform::kSuccess)
            return false;
    }
    return true;
}

// On the host nothing is deleted here. On Windows each value is deleted, then the key, and every
// error is ignored.
void RemoveValues(const platform::ScratchMachine& machine) {
    if (!machine.PrefixDir().empty())
        return; // the scratch prefix goes with its machine
    platform::RegKey key;
    if (platform::RegOpenKey(platform::kHkeyCurrentUser, kValuesKey, platform::kKeyAllAccess,
                             key) != platform::kSuccess)
        return;
    for (int i = 0; i < kPlantedValues; ++i)
        (void)platform::RegDeleteValue(key, "v" + std::to_string(i));
    // The handle is closed before the key itself is deleted.
    key.Close();
    (void)platform::RegDeleteKey(platform::kHkeyCurrentUser, kValuesKey);
}

void BenchBrokenPath(const platform::ScratchMachine& machine, const std::string& windows,
                     const std::string& programFiles) {
    const Clock::time_point planting = Clock::now();
    if (!PlantValues(machine, windows, programFiles)) {
        std::fprintf(stderr, "the values cannot be planted\n");
        // Values planted before the failure are removed before returning.
        RemoveValues(machine);
        return;
    }
    std::printf("%d values planted in %.1f s\n", kPlantedValues, Seconds(Clock::now() - planting));
    // The first read loads the registry (on the host: parses user.reg).
    (void)ReadRegistryString(platform::kHkeyCurrentUser, kValuesKey, "v0");

    int broken = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kPlantedValues; ++i) {
        const std::string name = "v" + std::to_string(i);
        const std::string text = ReadRegistryString(platform::kHkeyCurrentUser, kValuesKey, name);
        // The timed loop includes reading each value as well as judging it, so the rate covers
        // both. Each broken path adds 1 to the count.
        broken += TestBrokenRegistryPath(text, "HKCU\\Software\\LumavexScanBench",
                                         platform::kHkeyCurrentUser, kReadRegistryStringView,
                                         kValuesKey, name, 6, false, false);
    }
    const double took = Seconds(Clock::now() - start);
    std::printf("TestBrokenRegistryPath over %d planted values (read and judged): %d broken in "
                "%.2f s, %.0f checks/s\n",
                kPlantedValues, broken, took, kPlantedValues / took);
    RemoveValues(machine);
}

} // namespace

// Points every folder the benches use into the scratch machine before any bench runs.
int main() {
    platform::ScratchMachine machine;
    const std::string windows = machine.Folder() + "\\Windows";
    const std::string programFiles = machine.Folder() + "\\Program Files (x86)";
    ProgramFolders& folders = Folders();
    folders.program = machine.Folder();
    folders.windows = windows;
    folders.programFiles = programFiles;
    folders.programFiles64 = machine.Folder() + "\\Program Files";
    Globals().OsVersionCode = 8;
    (void)platform::CreateFolder(programFiles);

    BenchAddProblem();
    BenchSideBySide(windows);
    // Must come after BenchSideBySide: the even planted values name files that MakeStore created,
    // and without them those values would also count as broken.
    BenchBrokenPath(machine, windows, programFiles);
    return 0;
}
