// The program itself, started as lmx4 starts it, in the folder lmx4 lives in: it renders the
// page at start and on "refresh_pages", takes every command word once, survives garbage in the
// command file, ends on "close", runs once per user, and answers "-w" without claiming a block
// it did not make. "system_id" stays the user's, and no speed is written without a measurement.
// "refresh_network" renders the page anew, and "junk_clean" cleans the temporary folder and
// shows the summary on the page; words are taken while it cleans, and "close" ends a cleaning
// cut short without recording it.
#include "companion/page_data.h"
#include "tests/companion/companion_fixture.h"

#include "gui/core/settings.h"
#include "platform/clock.h"
#include "platform/process.h"
#ifndef _WIN32
#include "platform/host/host_paths.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lmx::companion::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// A path of the host's file system as this build's Windows path.
std::string OnDriveZ(std::string path) {
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return "Z:" + path;
    }
    return path;
}

#ifndef _WIN32
/// The bin of the test's own (the program inherits the environment).
struct TrashOfTheTest {
    explicit TrashOfTheTest(const std::string& folder) {
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~TrashOfTheTest() { unsetenv("XDG_DATA_HOME"); }
};
#endif

class Bandprobe : public CompanionTest {
protected:
    void SetUp() override {
        CompanionTest::SetUp();
        // The program's folders are the ones it finds itself: the ProgramData folder of the
        // machine, beside the program folder of the copy started here.
        std::string programData;
        ASSERT_EQ(platform::GetShellFolder(platform::kCsidlCommonAppData, programData),
                  platform::kSuccess);
        (void)platform::CreateFolder(programData);
        Folders().programData = programData;
        for (const std::string& folder : {ToolsFolder(), PersistentFolder()})
            (void)platform::CreateFolder(folder);
        for (const char* stale :
             {"index.htm", "command", "variables.ini", "bandprobe.log", "device.json"})
            (void)platform::DeleteOneFile(ToolsFile(stale));
        const std::string built = OnDriveZ(LMX_BANDPROBE_EXE);
        exe_ = program_ + "\\" + built.substr(built.find_last_of('\\') + 1);
        ASSERT_EQ(platform::CopyOneFile(built, exe_, false), platform::kSuccess) << built;
    }

    void TearDown() override {
        if (processId_ != 0) {
            platform::WaitOutcome outcome;
            if (platform::WaitForProcessId(processId_, 0, outcome) == platform::kSuccess &&
                !outcome.ended)
                (void)platform::TerminateProcessById(processId_, 1);
        }
        CompanionTest::TearDown();
    }

    uint32_t Start(const std::string& arguments = {}) {
        uint32_t id = 0;
        EXPECT_EQ(platform::StartHidden(exe_ + (arguments.empty() ? "" : " " + arguments), id),
                  platform::kSuccess);
        return id;
    }

    /// Waits until the page holds the text; the time it took, or -1 after 20 seconds.
    double WaitForPage(const std::string& text) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(20)) {
            if (ReadBytes(ToolsFile("index.htm")).find(text) != std::string::npos)
                return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    /// Waits up to 20 seconds for a text in the companion's log.
    bool WaitForLog(const std::string& text) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(20)) {
            if (ReadBytes(ToolsFile("bandprobe.log")).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static bool Ended(uint32_t id, uint32_t timeoutMs) {
        platform::WaitOutcome outcome;
        return platform::WaitForProcessId(id, timeoutMs, outcome) != platform::kSuccess ||
               outcome.ended;
    }

    static size_t Count(const std::string& text, const std::string& what) {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    void SendWord(const std::string& bytes) { WriteBytes(ToolsFile("command"), bytes); }

    /// The path std::filesystem takes for a Windows path of this build.
    static std::filesystem::path NativePath(const std::string& path) {
#ifdef _WIN32
        return std::filesystem::path(path);
#else
        return std::filesystem::path(platform::host::ResolveHostPath(path));
#endif
    }

    /// Sets a file's last write time back by `age`.
    static void Backdate(const std::string& path, std::chrono::hours age) {
        std::error_code error;
        std::filesystem::last_write_time(
            NativePath(path), std::filesystem::file_time_type::clock::now() - age, error);
        ASSERT_FALSE(error) << error.message();
    }

    /// The user's temporary folder, which the program shares with this test, with a trailing
    /// backslash; made when a fresh machine has none yet.
    static std::string TemporaryFolder() {
        std::string temp;
        EXPECT_EQ(platform::GetTempFolder(temp), platform::kSuccess);
        for (size_t at = temp.find('\\', 3); at != std::string::npos; at = temp.find('\\', at + 1))
            (void)platform::CreateFolder(temp.substr(0, at));
        (void)platform::CreateFolder(temp);
        return temp + (temp.back() == '\\' ? "" : "\\");
    }

    /// The files of the user's bin, as std::filesystem names the folder; empty when unknown.
    /// Wine's bin is the Unix user's Trash, so what a test moves there must leave it again.
    std::filesystem::path BinFiles() const {
#ifdef _WIN32
        const char* home = std::getenv("WINEHOMEDIR");
        if (home == nullptr || std::string(home).rfind("\\??\\", 0) != 0)
            return {};
        return std::filesystem::path(std::string(home).substr(4) + "\\.local\\share\\Trash\\files");
#else
        return std::filesystem::path(machine_.NativeFolder()) / "data" / "Trash" / "files";
#endif
    }

    /// The files of the bin whose names start with `prefix`; with `remove`, they leave it.
    size_t TakeFromBin(const std::string& prefix, bool remove) const {
        const std::filesystem::path bin = BinFiles();
        std::vector<std::string> names;
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(bin, error);
             !bin.empty() && !error && it != std::filesystem::directory_iterator();
             it.increment(error))
            if (std::string name = it->path().filename().string(); name.rfind(prefix, 0) == 0)
                names.push_back(std::move(name));
        for (const std::string& name : remove ? names : std::vector<std::string>{}) {
            std::filesystem::remove(bin / name, error);
            std::filesystem::remove(bin.parent_path() / "info" / (name + ".trashinfo"), error);
        }
        return names.size();
    }

    std::string exe_;
    uint32_t processId_ = 0;
};

TEST_F(Bandprobe, CloseWrittenRightAfterTheStartEndsIt) {
    // lmx4 may start the companion and end at once: its "close" is written after the start,
    // before the companion first looks, and must not be taken for a stale word.
    processId_ = Start();
    SendWord("close\r\n");
    EXPECT_TRUE(Ended(processId_, 20000)) << ReadBytes(ToolsFile("bandprobe.log"));
}

TEST_F(Bandprobe, RendersOnCommandTakesEachWordOnceAndEndsOnClose) {
    const std::string variables = ToolsFile("variables.ini");
    WriteSetup("system_id", "7", variables);
    WriteSetup("scheduler_search", "first-page");
    // A "close" left from an lmx4 that ended while no companion ran is stale.
    SendWord("close\r\n");
    Backdate(ToolsFile("command"), std::chrono::hours(1));
    processId_ = Start();
    ASSERT_GE(WaitForPage("first-page"), 0) << ReadBytes(ToolsFile("bandprobe.log"));
    EXPECT_FALSE(Ended(processId_, 300)) << "a stale close ended the program";

    // refresh_pages: the new page is in place well within lmx4's wait (loosely checked; the
    // benchmark prints the figure).
    WriteSetup("scheduler_search", "second-page");
    SendWord("refresh_pages\r\n");
    const double refreshMs = WaitForPage("second-page");
    std::printf("refresh_pages to new page: %.0f ms\n", refreshMs);
    EXPECT_GE(refreshMs, 0);
    EXPECT_LT(refreshMs, 5000);

    // A word written twice quickly is acted on at least once; none is acted on again later.
    WriteSetup("scheduler_search", "third-page");
    SendWord("refresh_pages\r\n");
    SendWord("refresh_pages\r\n");
    EXPECT_GE(WaitForPage("third-page"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const size_t renders = Count(ReadBytes(ToolsFile("bandprobe.log")), "index.htm rendered");
    EXPECT_GE(renders, 3u);
    EXPECT_LE(renders, 4u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(Count(ReadBytes(ToolsFile("bandprobe.log")), "index.htm rendered"), renders)
        << "a word was acted on twice";

    // Garbage, NULs and 10 MB: logged and ignored.
    const std::pair<std::string, std::string> garbage[] = {
        {std::string("\x01\x02garbage\r\n"), "unknown command word ignored: ??garbage"},
        {std::string("close\0\0\0", 8), "unknown command word ignored: close???"},
        {std::string(10 << 20, 'x'), "command file of 10485760 bytes not read"},
    };
    for (const auto& [bytes, logged] : garbage) {
        SendWord(bytes);
        EXPECT_TRUE(WaitForLog(logged)) << ReadBytes(ToolsFile("bandprobe.log"));
        EXPECT_FALSE(Ended(processId_, 0)) << logged;
    }
    EXPECT_TRUE(WaitForLog("stale command word discarded"));

    SendWord("close\r\n");
    EXPECT_TRUE(Ended(processId_, 20000)) << ReadBytes(ToolsFile("bandprobe.log"));

    // The user's override stays; no speed without a measurement; the telemetry data is there.
    EXPECT_EQ(ReadSetup("system_id", "", variables), "7");
    EXPECT_EQ(ReadSetup("last_internet_speed_mbps", "<none>", variables), "<none>");
    EXPECT_NE(ReadBytes(ToolsFile("index.htm")).find("not measured"), std::string::npos);
    const std::string device = ReadBytes(ToolsFile("device.json"));
    EXPECT_NE(device.find("\"telemetry\": \"01:"), std::string::npos) << device;
    EXPECT_NE(device.find(";05:0;\""), std::string::npos) << device;
}

TEST_F(Bandprobe, RefreshesOnRefreshNetworkAndCleansOnJunkClean) {
#ifndef _WIN32
    const TrashOfTheTest trash(machine_.NativeFolder() + "/data");
#endif
    // An old file in the user's temporary folder, which the program shares with this test.
    const std::string name =
        "bandprobe-old" + std::to_string(std::random_device()() % 100000000) + ".tmp";
    const std::string old = TemporaryFolder() + name;
    WriteBytes(old, std::string(3000, 'j'));
    Backdate(old, std::chrono::hours(24 * 8));

    const std::string variables = ToolsFile("variables.ini");
    processId_ = Start();
    ASSERT_GE(WaitForPage("<html"), 0) << ReadBytes(ToolsFile("bandprobe.log"));
    for (const std::string word : {"refresh_network", "junk_clean"}) {
        WriteSetup("scheduler_search", word + "-page");
        SendWord(word + "\r\n");
        EXPECT_GE(WaitForPage(word + "-page"), 0) << word;
        EXPECT_TRUE(WaitForLog("command: " + word)) << ReadBytes(ToolsFile("bandprobe.log"));
    }
    SendWord("close\r\n");
    EXPECT_TRUE(Ended(processId_, 20000));

    // The old file went to the bin, and the page shows the summary of today's cleaning.
    uint32_t attributes = 0;
    EXPECT_NE(platform::GetAttributes(old, attributes), platform::kSuccess) << old;
    const platform::SystemTime now = platform::LocalTime();
    char today[16];
    std::snprintf(today, sizeof today, "%04u-%02u-%02u", now.year, now.month, now.day);
    EXPECT_EQ(ReadSetup(kJunkDateKey, "", variables), today);
    const uint64_t files =
        std::strtoull(ReadSetup(kJunkFilesKey, "", variables).c_str(), nullptr, 10);
    const uint64_t bytes =
        std::strtoull(ReadSetup(kJunkBytesKey, "", variables).c_str(), nullptr, 10);
    EXPECT_GE(files, 1u);
    EXPECT_GE(bytes, 3000u);
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    const std::string summary = std::string(today) + ": " + std::to_string(files) + " files (" +
                                megabytes + ") moved to the Recycle Bin";
    EXPECT_NE(ReadBytes(ToolsFile("index.htm")).find(summary), std::string::npos) << summary;
    (void)TakeFromBin(name, true);
}

TEST_F(Bandprobe, TakesWordsWhileItCleansAndCloseCutsTheCleaningShort) {
    // However the cleaning starts, "refresh_pages" is honoured while old files still wait and
    // before the summary is written, and "close" ends the program before the cleaning's end,
    // leaving every file either in place or in the bin and recording no summary. The folder
    // only has to outlast two words: the program takes words alike for any number of files.
#ifdef _WIN32
    constexpr size_t kJunkFiles = 1000; // Wine makes and moves a few dozen files a second
#else
    constexpr size_t kJunkFiles = 5000;
#endif
#ifndef _WIN32
    const TrashOfTheTest trash(machine_.NativeFolder() + "/data");
#endif
    const std::string temp = TemporaryFolder();
    const std::string variables = ToolsFile("variables.ini");
    struct HowItStarts {
        bool daily;
        const char* logged;
    };
    for (const HowItStarts& how : {HowItStarts{false, "command: junk_clean"},
                                   HowItStarts{true, "junk: daily cleaning at start"}}) {
        SCOPED_TRACE(how.logged);
        for (const char* stale : {"index.htm", "variables.ini", "bandprobe.log"})
            (void)platform::DeleteOneFile(ToolsFile(stale));
        const std::string tag =
            "bandprobe-junk" + std::to_string(std::random_device()() % 100000000) + "-";
        const std::string folder = temp + tag + "folder";
        ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess);
        const std::filesystem::path native = NativePath(folder);
        struct AtTheEnd {
            std::function<void()> work;
            ~AtTheEnd() { work(); }
        } const removed{[&] {
            std::error_code error;
            std::filesystem::remove_all(native, error);
            (void)TakeFromBin(tag, true);
        }};
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 8);
        for (size_t i = 0; i < kJunkFiles; ++i) {
            const std::filesystem::path file = native / (tag + std::to_string(i) + ".tmp");
            std::ofstream(file) << "junk";
            std::error_code error;
            std::filesystem::last_write_time(file, old, error);
            ASSERT_FALSE(error) << error.message();
        }
        const auto remaining = [&] {
            std::error_code error;
            size_t count = 0;
            for (auto it = std::filesystem::directory_iterator(native, error);
                 !error && it != std::filesystem::directory_iterator(); it.increment(error))
                ++count;
            return count;
        };

        WriteSetup("junk_autorun", how.daily ? "1" : "0");
        WriteSetup("scheduler_search", "page-before");
        processId_ = Start();
        ASSERT_GE(WaitForPage("page-before"), 0) << ReadBytes(ToolsFile("bandprobe.log"));
        if (!how.daily)
            SendWord("junk_clean\r\n");
        ASSERT_TRUE(WaitForLog(how.logged)) << ReadBytes(ToolsFile("bandprobe.log"));
        // The cleaning is under way: the first files are in the bin.
        for (const auto start = Clock::now();
             TakeFromBin(tag, false) == 0 && Clock::now() - start < std::chrono::seconds(20);)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(TakeFromBin(tag, false), 0u) << ReadBytes(ToolsFile("bandprobe.log"));

        WriteSetup("scheduler_search", "page-while-cleaning");
        SendWord("refresh_pages\r\n");
        ASSERT_GE(WaitForPage("page-while-cleaning"), 0) << ReadBytes(ToolsFile("bandprobe.log"));
        // The cleaning had not ended when the page was rewritten.
        EXPECT_EQ(ReadSetup(kJunkDateKey, "<none>", variables), "<none>");
        EXPECT_GT(remaining(), 0u);

        SendWord("close\r\n");
        EXPECT_TRUE(Ended(processId_, 60000)) << ReadBytes(ToolsFile("bandprobe.log"));
        const size_t left = remaining();
        const size_t binned = TakeFromBin(tag, false);
        EXPECT_GT(left, 0u) << "close waited for the end of the cleaning";
        EXPECT_EQ(left + binned, kJunkFiles) << "a file was lost on the way to the bin";
        EXPECT_EQ(ReadSetup(kJunkDateKey, "<none>", variables), "<none>");
        const std::string log = ReadBytes(ToolsFile("bandprobe.log"));
        const size_t closed = log.find("command: close");
        const size_t cutShort = log.find("junk: cleaning stopped before its end, moved ");
        EXPECT_NE(cutShort, std::string::npos)
            << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
        EXPECT_LT(closed, cutShort);
        EXPECT_EQ(log.find("junk: cleaned "), std::string::npos);
    }
}

TEST_F(Bandprobe, RunsOncePerUserAndNeverClaimsABlockItDidNotMake) {
    WriteSetup("block_spy_ips", "1", PersistentDataFile());
    processId_ = Start();
    ASSERT_GE(WaitForPage("<html"), 0) << ReadBytes(ToolsFile("bandprobe.log"));

    // lmx4 starts "-w" after the option changed: it applies the block and hands the page to
    // the running instance. This machine has no firewall API.
    const uint32_t second = Start("-w");
    EXPECT_TRUE(Ended(second, 10000));
    EXPECT_FALSE(Ended(processId_, 0));
    EXPECT_EQ(ReadSetup(kFirewallKey, "", ToolsFile("variables.ini")), "unavailable");
    EXPECT_GE(WaitForPage("Blocking is not available on this machine."), 0);
    const std::string page = ReadBytes(ToolsFile("index.htm"));
    EXPECT_EQ(page.find("The firewall blocks them."), std::string::npos);
    const std::string log = ReadBytes(ToolsFile("bandprobe.log"));
    EXPECT_NE(log.find("another bandprobe runs for this user"), std::string::npos) << log;

    SendWord("close\r\n");
    EXPECT_TRUE(Ended(processId_, 5000));
}

} // namespace
} // namespace lmx::companion::testing
