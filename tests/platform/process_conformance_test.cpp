// Conformance of the process functions: the answers Windows gives, on both builds.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/test_machine.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace platform {
namespace {

/// The helper program of the build as a Windows path: its Unix path seen on drive Z:.
std::string SleeperPath() {
    // The build supplies a Unix path with '/'; turning every '/' into '\\' and putting Z: in front
    // names the same file as a Windows path, so /a/b.exe becomes Z:\a\b.exe.
    std::string path = LMX_SLEEPER_EXE;
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// The path is quoted so that it stays one argument even if it holds blanks; the two numbers follow
// as separate arguments, so Sleeper(0, 7) gives "\"Z:...\" 0 7", and the tests expect the helper
// to exit with the second number.
std::string Sleeper(int milliseconds, int exitCode) {
    return "\"" + SleeperPath() + "\" " + std::to_string(milliseconds) + " " +
           std::to_string(exitCode);
}

/// The process list's entry for an id; an empty exe name when the process is not listed.
ProcessEntry Listed(uint32_t processId) {
    // The list is taken afresh on each call, so an entry shows the moment of the call; if listing
    // fails, the failure is recorded and the loop then searches whatever the vector holds.
    std::vector<ProcessEntry> processes;
    EXPECT_EQ(ListProcesses(processes), kSuccess);
    for (const ProcessEntry& entry : processes) {
        if (entry.processId == processId)
            return entry;
    }
    // A value-initialised entry: its empty exeFile is what the tests below take to mean "not
    // listed".
    return {};
}

/// Programs are named by Windows paths of the test machine.
class ProcessTest : public ::testing::Test {
protected:
    ScratchMachine machine_;
};

// Sleeper(0, 7) returns at once with exit code 7; the 30000 ms limit only guards against a hang.
TEST_F(ProcessTest, StartHiddenAndWaitAnswersTheExitCode) {
    WaitOutcome outcome;
    ASSERT_EQ(StartHiddenAndWait(Sleeper(0, 7), 30000, outcome), kSuccess);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 7u);

    // Unquoted program path, no arguments: exit code 0.
    ASSERT_EQ(StartHiddenAndWait(SleeperPath(), 30000, outcome), kSuccess);
    // Without arguments the helper's exit code is 0, so this also checks that a path without
    // quotes is run.
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0u);
}

TEST_F(ProcessTest, WaitTimesOutAndTheProcessGoesOn) {
    WaitOutcome outcome;
    // Set beforehand, so that reading false afterwards proves the call itself reported the
    // timeout.
    outcome.ended = true;
    // 1500 ms of sleep against a 100 ms wait: the wait runs out, yet the call still answers
    // kSuccess.
    ASSERT_EQ(StartHiddenAndWait(Sleeper(1500, 3), 100, outcome), kSuccess);
    EXPECT_FALSE(outcome.ended);
}

TEST_F(ProcessTest, ListFindsAStartedProgramAndTerminateEndsIt) {
    uint32_t processId = 0;
    ASSERT_EQ(StartHidden(Sleeper(60000, 0), processId), kSuccess);
    ASSERT_NE(processId, 0u);

    const ProcessEntry entry = Listed(processId);
    // Only the message uses this name: the text after the last '\\' of the path.
    const std::string exeName = SleeperPath().substr(SleeperPath().rfind('\\') + 1);
    EXPECT_TRUE(EqualsIgnoreCase(entry.exeFile, "lmx_sleeper.exe"))
        << "listed as '" << entry.exeFile << "', the program is " << exeName;
    EXPECT_EQ(entry.exeFile.find('\\'), std::string::npos) << "a file name, no folder";
    EXPECT_EQ(entry.parentProcessId, CurrentProcessId()) << "started by this process";

    WaitOutcome outcome;
    // A 50 ms wait on a 60000 ms sleeper shows the process still runs, so the exit code 5 later
    // comes from the termination and not from the program's own end.
    ASSERT_EQ(WaitForProcessId(processId, 50, outcome), kSuccess);
    EXPECT_FALSE(outcome.ended);

    ASSERT_EQ(TerminateProcessById(processId, 5), kSuccess);
    ASSERT_EQ(WaitForProcessId(processId, 30000, outcome), kSuccess);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 5u) << "the exit code given to the termination";
    EXPECT_EQ(Listed(processId).exeFile, "") << "an ended process is not listed";
}

TEST_F(ProcessTest, TheCallingProcessIsListed) {
    const ProcessEntry self = Listed(CurrentProcessId());
    EXPECT_NE(self.exeFile, "");
    EXPECT_TRUE(EqualsIgnoreCase(self.exeFile, "platform_conformance_tests.exe")) << self.exeFile;
}

TEST_F(ProcessTest, OwnCreationTimeComesBeforeWhatTheProcessWrites) {
    uint64_t created = 0;
    ASSERT_EQ(GetOwnProcessCreationTime(created), kSuccess);
    const uint64_t now = CurrentFileTime();
    EXPECT_LE(created, now);
    // 3600 × 10000000 is one hour in the 100-nanosecond units of a file time.
    EXPECT_GT(created, now - 3600ull * 10000000) << "this test program started within the hour";
    const std::string path = machine_.Folder() + "\\written-after-start.txt";
    File file;
    ASSERT_EQ(CreateForWriting(path, file), kSuccess);
    FindData stamp;
    ASSERT_EQ(GetAttributesEx(path, stamp), kSuccess);
    // The file is made after the process started, so its write time must come later than the
    // creation time.
    EXPECT_GT(stamp.lastWriteTime, created);
}

TEST_F(ProcessTest, FailuresAnswerWindowsCodes) {
    // A value the call must leave unchanged when starting fails.
    uint32_t processId = 12345;
    std::string missing = SleeperPath();
    // Puts "missing_" before the file name, after the last '\\', so the folder exists but the
    // program does not.
    missing.insert(missing.rfind('\\') + 1, "missing_");
    EXPECT_EQ(StartHidden("\"" + missing + "\" 1", processId), kErrorFileNotFound);
    EXPECT_EQ(processId, 12345u);

    const uint32_t noProcess = 0x7FFFFFF0;
    WaitOutcome outcome;
    EXPECT_EQ(TerminateProcessById(noProcess, 1), kErrorInvalidParameter);
    EXPECT_EQ(WaitForProcessId(noProcess, 10, outcome), kErrorInvalidParameter);
    // Every mask, 0 included, gets the same answer, so the failure comes from the id and not from
    // the rights asked for.
    for (const uint32_t access : {kProcessAllAccessLegacy, kProcessTerminate, kSynchronize, 0u}) {
        KernelHandle process;
        EXPECT_EQ(OpenProcessHandle(noProcess, access, false, process), kErrorInvalidParameter)
            << access;
        EXPECT_FALSE(process.Valid());
    }
}

} // namespace
} // namespace platform
