// Process control against real processes: a copy of the build's sleeper program under a name
// of its own (with blanks, so the command must be quoted), started, found, waited for and
// terminated, on both builds.
#include "gui/tuning/process_control.h"
#include "tests/gui/core/core_fixture.h"

#include "platform/process.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace lmx::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Gives the build's host path in the form the machine reaches under drive Z:, with every slash
// turned into a backslash; for example "/build/bin/sleeper.exe" becomes
// "Z:\build\bin\sleeper.exe".
std::string OnDriveZ(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// Each test gets its own copy of the sleeper under a random file name, so lookups by file name see
// only the processes this test started.
class ProcessControlTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        std::random_device random;
        // A number below 1000000 keeps names such as "tuning sleeper 123456.exe"; the blanks force
        // the command line to quote the path.
        exeName_ = "tuning sleeper " + std::to_string(random() % 1000000) + ".exe";
        exePath_ = machine_.Folder() + "\\" + exeName_;
        ASSERT_EQ(platform::CopyOneFile(OnDriveZ(LMX_SLEEPER_EXE), exePath_, true),
                  platform::kSuccess);
        // After this call the run log already holds one line, so the tests find their own lines
        // from index 1 and expect a size of 1 when nothing was logged.
        StartRunLog();
    }
    void TearDown() override {
        // Ends every copy still listed, so a test that fails before its own kill leaves no sleeper
        // behind; the result is ignored because the process may end on its own.
        for (const uint32_t id : Running())
            (void)platform::TerminateProcessById(id, 0);
        // One test installs a pump whose lambda reaches a local through a static pointer; clearing
        // it here keeps later tests from running that pump.
        SetPendingEventsPump(nullptr);
        CoreTest::TearDown();
    }

    /// Starts the sleeper for the milliseconds given; its process id.
    uint32_t StartSleeper(int milliseconds) {
        // Stays 0 when quoting or starting fails, which callers check before using the id.
        uint32_t id = 0;
        std::string line;
        EXPECT_EQ(platform::QuoteCommandLine(exePath_, {std::to_string(milliseconds)}, line),
                  platform::kSuccess);
        EXPECT_EQ(platform::StartHidden(line, id), platform::kSuccess);
        return id;
    }

    /// The ids of the running processes of the sleeper's copy.
    std::vector<uint32_t> Running() const {
        std::vector<platform::ProcessEntry> processes;
        std::vector<uint32_t> ids;
        if (platform::ListProcesses(processes) == platform::kSuccess) {
            for (const platform::ProcessEntry& entry : processes) {
                if (platform::EqualsIgnoreCase(entry.exeFile, exeName_))
                    ids.push_back(entry.processId);
            }
        }
        return ids;
    }

    /// Waits up to 10 s for the sleeper's copy to be gone from the process list.
    bool GoneWithin10Seconds() const {
        // Polls every 50 ms, so about 200 checks before giving up.
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(10)) {
            if (!IsProcessRunning(exeName_))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string exeName_;
    std::string exePath_;
};

TEST_F(ProcessControlTest, IsProcessRunningComparesFileNamesWithoutRegardToCase) {
    EXPECT_FALSE(IsProcessRunning(exeName_));
    const uint32_t id = StartSleeper(60000);
    ASSERT_NE(id, 0u);
    std::string upper = exeName_;
    // Upper-cases ASCII letters only; for example "tuning sleeper 12.exe" becomes "TUNING SLEEPER
    // 12.EXE".
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    EXPECT_TRUE(IsProcessRunning(exeName_));
    EXPECT_TRUE(IsProcessRunning(upper));
    EXPECT_FALSE(IsProcessRunning(exePath_)) << "a name with a folder never matches";
    // Cutting four characters drops ".exe", so only the whole file name matches, not a prefix of
    // it.
    EXPECT_FALSE(IsProcessRunning(exeName_.substr(0, exeName_.size() - 4)));

    EXPECT_TRUE(KillProcess(id));
    EXPECT_TRUE(GoneWithin10Seconds());
    platform::WaitOutcome outcome;
    // The wait can fail once the process is fully gone, so the exit code is checked only when the
    // wait succeeds.
    if (platform::WaitForProcessId(id, 10000, outcome) == platform::kSuccess) {
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, 1u) << "terminated with exit code 1";
    }
}

TEST_F(ProcessControlTest, KillProcessOfNoProcessAnswersFalseAndSaysSo) {
    // 0x7FFFFFF0 is 2147483632 in decimal, the number the log line below shows.
    EXPECT_FALSE(KillProcess(0x7FFFFFF0));
    EXPECT_FALSE(KillProcess(0));
    const std::vector<std::string> texts = RunLogTexts();
    // The first line is the one present after StartRunLog; each failed call adds one.
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(
        texts[1],
        "KillProcess: process 2147483632 is not a process of this machine; nothing was ended");
    EXPECT_EQ(texts[2],
              "KillProcess: process 0 is not a process of this machine; nothing was ended");

    // A process that refuses only some rights is no unknown process: no such line.
    const uint32_t id = StartSleeper(60000);
    // The process exists but every open is refused, so KillProcess fails without logging it as
    // unknown; the count stays at three.
    const ProcessOpener refuseAll = [](uint32_t, uint32_t, bool, platform::KernelHandle&) {
        return platform::kErrorAccessDenied;
    };
    EXPECT_FALSE(KillProcess(id, refuseAll));
    EXPECT_EQ(RunLogTexts().size(), 3u);
}

TEST_F(ProcessControlTest, OpenProcessAnyAccessTriesTheMasksInOrder) {
    int pumped = 0;
    // The pump lambda captures nothing and reaches the test's counter through this static;
    // TearDown clears the pump before the local goes away.
    static int* counter = nullptr;
    counter = &pumped;
    SetPendingEventsPump([] { ++*counter; });
    std::vector<AccessTry> tries;
    const ProcessOpener refuseAll = [&](uint32_t, uint32_t access, bool inherit,
                                        platform::KernelHandle&) {
        tries.push_back({access, inherit});
        return platform::kErrorAccessDenied;
    };
    EXPECT_FALSE(OpenProcessAnyAccess(platform::CurrentProcessId(), refuseAll).Valid());
    // Every mask of kAccessTries is tried exactly once, in table order, with its inherit flag,
    // because the opener refuses them all.
    ASSERT_EQ(tries.size(), std::size(kAccessTries));
    for (size_t i = 0; i < tries.size(); ++i) {
        EXPECT_EQ(tries[i].access, kAccessTries[i].access) << i;
        EXPECT_EQ(tries[i].inheritHandle, kAccessTries[i].inheritHandle) << i;
    }
    EXPECT_EQ(tries[0].access, 0x1F0FFFu);
    EXPECT_EQ(pumped, 4) << "window events run after each of the first four refusals";
}

TEST_F(ProcessControlTest, KillProcessOfAProcessGrantingOnlyQueryRightsFails) {
    // A protected process grants the rights to query and read it, nothing more. The opener
    // refuses what such a process refuses and opens the real process for the rest.
    const uint32_t id = StartSleeper(60000);
    ASSERT_NE(id, 0u);
    std::vector<uint32_t> asked;
    const ProcessOpener queryOnly = [&](uint32_t processId, uint32_t access, bool inherit,
                                        platform::KernelHandle& process) {
        asked.push_back(access);
        // Any requested bit outside query, read and synchronize is refused; otherwise the real
        // process is opened with the request as asked.
        const uint32_t granted =
            platform::kProcessQueryInformation | platform::kProcessVmRead | platform::kSynchronize;
        if ((access & ~granted) != 0)
            return platform::kErrorAccessDenied;
        return platform::OpenProcessHandle(processId, access, inherit, process);
    };
    EXPECT_FALSE(KillProcess(id, queryOnly));
    // The first mask is refused and the second is opened, yet the kill still fails, since that
    // handle cannot end the process.
    ASSERT_EQ(asked.size(), 2u) << "the second mask is granted";
    EXPECT_TRUE(IsProcessRunning(exeName_)) << "the process keeps running";

    // Opening through the privileged path succeeds on the same process, unlike the restricted
    // opener above.
    EXPECT_TRUE(OpenProcessPrivileged(id).Valid());
    EXPECT_TRUE(KillProcess(id)) << "the system grants this program everything";
    EXPECT_TRUE(GoneWithin10Seconds());
}

TEST_F(ProcessControlTest, ShellAndWaitReturnsAtTheTimeoutAndTheCommandKeepsRunning) {
    const Clock::time_point start = Clock::now();
    // The sleeper runs for 60 s but the wait is capped at 1500 ms; the bounds below allow 100 ms
    // of clock slack and a generous upper limit.
    ShellAndWait({exePath_, {"60000"}}, true, 1500);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
    EXPECT_LT(waited, std::chrono::seconds(30));
    const std::vector<uint32_t> running = Running();
    ASSERT_EQ(running.size(), 1u) << "the command keeps running";

    const std::vector<std::string> texts = RunLogTexts();
    ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[1], "ShellAndWait opens program: \"" + exePath_ + "\" 60000")
        << "the program is quoted, its blanks kept";

    EXPECT_TRUE(KillProcess(running[0]));
    EXPECT_TRUE(GoneWithin10Seconds());
}

TEST_F(ProcessControlTest, ShellAndWaitOfAShortCommandReturnsWhenItEnds) {
    const Clock::time_point start = Clock::now();
    // No timeout is given and the sleeper ends after 200 ms, so the call returns once the process
    // ends; with logging off, nothing is added to the run log.
    ShellAndWait({exePath_, {"200"}}, false);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(IsProcessRunning(exeName_));
    EXPECT_EQ(RunLogTexts().size(), 1u) << "nothing logged without log";
}

TEST_F(ProcessControlTest, ShellAndWaitLogsAFailureToStart) {
    // The first call logs its command line and then error 2; the second, with logging off, logs
    // nothing.
    ShellAndWait({machine_.Folder() + "\\missing program.exe", {"1"}}, true);
    ShellAndWait({machine_.Folder() + "\\missing program.exe", {"2"}}, false);
    // A quote in the program name is refused before any command line is logged, so this call adds
    // only its error line.
    ShellAndWait({"quote\"in name.exe", {}}, true);
    const std::vector<std::string> texts = RunLogTexts();
    ASSERT_EQ(texts.size(), 4u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[1],
              "ShellAndWait opens program: \"" + machine_.Folder() + "\\missing program.exe\" 1");
    // rfind at position 0 checks that the line starts with the prefix; the text after it is not
    // compared.
    EXPECT_EQ(texts[2].rfind("Error in ShellAndWait, error 2, ", 0), 0u) << texts[2];
    EXPECT_EQ(texts[3].rfind("Error in ShellAndWait, error 123, ", 0), 0u)
        << "a program name with a quote is refused: " << texts[3];
}

// Enabling twice succeeds and disabling succeeds; a privilege the token lacks, an unknown name, a
// token opened only for query and an empty handle all fail.
TEST_F(ProcessControlTest, SetTokenPrivilegeAppliesOnlyHeldPrivileges) {
    platform::KernelHandle token;
    ASSERT_EQ(platform::OpenCurrentProcessToken(
                  platform::kTokenAdjustPrivileges | platform::kTokenQuery, token),
              platform::kSuccess);
    EXPECT_TRUE(SetTokenPrivilege(token, "SeDebugPrivilege", true));
    EXPECT_TRUE(SetTokenPrivilege(token, "SeDebugPrivilege", true));
    EXPECT_TRUE(SetTokenPrivilege(token, "SeShutdownPrivilege", true));
    EXPECT_TRUE(SetTokenPrivilege(token, "SeShutdownPrivilege", false));
    EXPECT_TRUE(SetTokenPrivilege(token, "SeDebugPrivilege", false));
    EXPECT_FALSE(SetTokenPrivilege(token, "SeCreateTokenPrivilege", true)) << "not held";
    EXPECT_FALSE(SetTokenPrivilege(token, "SeNoSuchPrivilege", true));

    platform::KernelHandle queryOnly;
    ASSERT_EQ(platform::OpenCurrentProcessToken(platform::kTokenQuery, queryOnly),
              platform::kSuccess);
    EXPECT_FALSE(SetTokenPrivilege(queryOnly, "SeDebugPrivilege", true));
    EXPECT_FALSE(SetTokenPrivilege(platform::KernelHandle{}, "SeDebugPrivilege", true));
}

// Worked case: the argument a\\"b has two backslashes before a quote; they are doubled to four,
// and one more escapes the quote, giving a\\\\\"b inside quotes. A trailing backslash is doubled
// before the closing quote. A backslash followed by no quote, as in a\b, stays unquoted and
// unchanged.
TEST(QuoteCommandLineTest, PiecesAreQuotedSoTheySplitBackAsGiven) {
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        const char* line;
    } cases[] = {
        {"regsvr32", {"softpub.dll", "/s"}, "regsvr32 softpub.dll /s"},
        {"C:\\Program Files\\x.exe", {"a b"}, "\"C:\\Program Files\\x.exe\" \"a b\""},
        {"x", {""}, "x \"\""},
        {"x", {"say \"hi\""}, "x \"say \\\"hi\\\"\""},
        {"x", {"C:\\dir with blank\\"}, "x \"C:\\dir with blank\\\\\""},
        {"x", {"a\\\\\"b"}, "x \"a\\\\\\\\\\\"b\""},
        {"x", {"a\\b"}, "x a\\b"},
        {"x", {"& del *.* | echo"}, "x \"& del *.* | echo\""},
    };
    for (const auto& c : cases) {
        std::string line;
        ASSERT_EQ(platform::QuoteCommandLine(c.program, c.arguments, line), platform::kSuccess);
        EXPECT_EQ(line, c.line);
    }
    // A refused call must leave the output string as it was; a program with a quote or an empty
    // program gives kErrorInvalidName.
    std::string untouched = "same";
    EXPECT_EQ(platform::QuoteCommandLine("a\"b", {}, untouched), platform::kErrorInvalidName);
    EXPECT_EQ(platform::QuoteCommandLine("", {}, untouched), platform::kErrorInvalidName);
    EXPECT_EQ(untouched, "same");
}

} // namespace
} // namespace lmx::testing
