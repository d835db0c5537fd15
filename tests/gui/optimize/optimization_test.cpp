// The optimization flow: which status leads to which run, the messages, the timeout with a
// clock of the test's own, and a run of the real zendrel over the machine's own folder.
#include "gui/optimize/optimization.h"

#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "platform/clock.h"
#include "tests/gui/optimize/optimize_fixture.h"

#include <gtest/gtest.h>

namespace lmx::testing {
namespace {

class OptimizationTest : public OptimizeTest {
protected:
    void SetUp() override {
        OptimizeTest::SetUp();
        // A drive of few files: zendrel walks the whole drive of a folder drive, and the host's
        // Z: is the Unix root. The host's C: is the scratch prefix's own.
        folder_ = machine_.Folder();
        if (folder_.starts_with("Z:")) {
            folder_ = "C:\\lmx-optimize-" + std::to_string(platform::CurrentProcessId());
            ASSERT_EQ(platform::CreateFolder(folder_), platform::kSuccess);
            ownFolder_ = true;
        }
        ASSERT_EQ(platform::CreateFolder(folder_ + "\\config"), platform::kSuccess);
        hive_ = folder_ + "\\config\\system";
        WriteBytes(hive_, std::string(5000, 'r'));
        PlantHive("\\REGISTRY\\MACHINE\\SYSTEM", DevicePathOf(hive_));
    }
    void TearDown() override {
        // Nothing of ours may still write into the folders that are removed now.
        for (int i = 0; i < 200 && support_.IsRunning(); ++i)
            Pause();
        if (ownFolder_) {
            (void)platform::DeleteOneFile(hive_);
            (void)platform::RemoveFolder(folder_ + "\\config");
            (void)platform::RemoveFolder(folder_);
        }
        OptimizeTest::TearDown();
    }
    static void Pause() { SystemOptimizationClock().pause(50); }

    /// Stores a status: the date of today, the kind, and the ratio fragments / hives.
    static void Status(bool defragmented, int32_t hives, int32_t fragments) {
        WriteSetup(kOptimizeDateKey, platform::ShortDateText(platform::LocalTime()));
        WriteSetupBool(kOptimizeTypeKey, defragmented);
        WriteSetupInt(kOptimizeHivesKey, hives);
        WriteSetupInt(kOptimizeFragmentsKey, fragments);
    }

    std::string folder_;
    bool ownFolder_ = false;
    std::string hive_;
};

std::string Text(std::string_view key) {
    return GetText(key);
}

TEST_F(OptimizationTest, StatusAndRequiredLevelChooseTheRun) {
    // zendrel is not installed: a run that is attempted ends with error 4.
    const std::string error4 =
        Text(text_keys::kFinalmessageOptimizeUnknown) + "\r\n" + Text(text_keys::kOptimizeError4);
    struct Case {
        const char* what;
        int stored; // the status to store, 0 for an out-of-date one
        int requiredLevel;
        std::string message;
        std::string logLine;
    } cases[] = {
        {"unknown status: analyse first", 0, kRequiredLevelByUser, error4,
         "Optimization (scan) was not started, some error occured"},
        {"good, from the page link", kStatusGood, kRequiredLevelByUser, error4,
         "Optimization (run): attempt to start"},
        {"moderate, from the schedule", kStatusModerate, kRequiredLevelBySchedule,
         Text(text_keys::kFinalmessageOptimizeGood),
         "Optimization skipped: registry status 3 is same or better then requiredLevel: 3"},
        {"bad, from the schedule", kStatusBad, kRequiredLevelBySchedule, error4,
         "Optimization (run): attempt to start"},
    };
    for (const Case& c : cases) {
        ResetRunLogState();
        (void)platform::DeleteOneFile(InProgram("run.log"));
        view_.calls.clear();
        switch (c.stored) {
        case kStatusGood:
            Status(true, -1, -1);
            break;
        case kStatusModerate:
            Status(false, 2, 5);
            break;
        case kStatusBad:
            Status(false, 2, 11);
            break;
        default:
            WriteSetup(kOptimizeDateKey, "1/1/2001");
        }
        RunOptimization(c.requiredLevel, view_, support_);
        EXPECT_EQ(Globals().LastFinalMessage, c.message) << c.what;
        EXPECT_TRUE(Logged(c.logLine)) << c.what;
        EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle) << c.what;
        EXPECT_TRUE(view_.Has("show main")) << c.what;
        EXPECT_TRUE(view_.Has("focus")) << c.what;
    }
}

TEST_F(OptimizationTest, HiddenWindowIsToldAtStartAndEnd) {
    Status(false, 2, 5);
    view_.visible = false;
    RunOptimization(kRequiredLevelBySchedule, view_, support_);
    EXPECT_TRUE(view_.Has("notify: " + Text(text_keys::kStartmessageOptimize)));
    EXPECT_TRUE(view_.Has("notify with sound: " + Text(text_keys::kFinalmessageOptimizeGood)));
    EXPECT_FALSE(view_.Has("focus"));

    // Not idle: nothing but a log line.
    view_.calls.clear();
    Globals().ProgramState = ProgramStateCode::Scanning;
    RunOptimization(kRequiredLevelByUser, view_, support_);
    EXPECT_TRUE(view_.calls.empty());
    EXPECT_TRUE(Logged("Optimization skipped, program not in IDLE state"));
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Scanning);
}

TEST_F(OptimizationTest, SolidStateDrivesAreAnalysedButNotDefragmented) {
    InstallZendrel();
    Status(false, 2, 11);
    support_.querySeekPenalty = [](char, bool& penalty) {
        penalty = false;
        return platform::kSuccess;
    };
    RunOptimization(kRequiredLevelByUser, view_, support_);
    EXPECT_EQ(Globals().LastFinalMessage, Text(text_keys::kFinalmessageOptimizeSolidState));
    EXPECT_FALSE(Logged("Optimization (run) started"));
    EXPECT_EQ(support_.GetStatus(), kStatusBad);
}

TEST_F(OptimizationTest, RealZendrelOverAFolderDriveFinishesItsSteps) {
    InstallZendrel();
    OptimizationTimes times;
    RunOptimization(kRequiredLevelByUser, view_, support_, SystemOptimizationClock(), &times);
    EXPECT_TRUE(Logged("Optimization (scan) started"));
    EXPECT_TRUE(Logged("optRunDefrag: Optimization process runnning") ||
                Logged("optRunDefrag: Warning: Optimization process does not run "
                       "immediatelly after start"));
    EXPECT_NE(times.analysisEndNoticed, 0u);
    // zendrel read the list and wrote its results file; the status came from it.
    EXPECT_NE(ReadBytes(InProgram("defrag.log")), "<missing>");
    EXPECT_NE(ReadBytes(InProgram("defragrs.txt")), "<missing>");
    EXPECT_EQ(ReadBytes(InProgram("defrag.txt")), hive_ + "\r\n");
    EXPECT_NE(ReadSetup(kOptimizeDateKey, ""), "");
    EXPECT_FALSE(Globals().LastFinalMessage.empty());
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
}

#ifdef LMX_SLEEPER_EXE
TEST_F(OptimizationTest, ZendrelThatDoesNotEndIsAskedToStop) {
    InstallZendrel();
    // A program of zendrel's name that runs on; the test's clock moves a second per round.
    const std::string bin = machine_.Folder() + "\\bin";
    ASSERT_EQ(platform::CreateFolder(bin), platform::kSuccess);
    const std::string sleeper = bin + "\\" + support_.programFile;
    ASSERT_EQ(platform::CopyOneFile(BuildFile(LMX_SLEEPER_EXE), sleeper, false),
              platform::kSuccess);
    uint32_t sleeperId = 0;
    view_.onEvents = [&] {
        if (sleeperId == 0) {
            ASSERT_EQ(platform::StartHidden("\"" + sleeper + "\" 120000", sleeperId),
                      platform::kSuccess);
        }
        // The premise of the test: a program of zendrel's name runs all the time.
        if (!support_.IsRunning()) {
            std::vector<platform::ProcessEntry> list;
            const platform::Win32Error error = platform::ListProcesses(list);
            std::string shown;
            for (const platform::ProcessEntry& entry : list) {
                if (entry.processId == sleeperId)
                    shown = entry.exeFile;
            }
            ADD_FAILURE() << "the process list (" << error << ") shows the sleeper as '" << shown
                          << "'";
        }
    };
    // Ten seconds pass per round, so the flow looks at the process every ten seconds.
    uint64_t milliseconds = 0;
    const OptimizationClock clock{[&] { return milliseconds; },
                                  [&](uint32_t) { milliseconds += 10000; }};
    OptimizationTimes times;
    RunOptimization(kRequiredLevelByUser, view_, support_, clock, &times);

    EXPECT_TRUE(Logged("Optimization aborted, timeout elapsed"));
    EXPECT_EQ(Globals().LastFinalMessage, Text(text_keys::kFinalmessageOptimizeAborted));
    // After the limit the flow waits a while for the stop to take, then gives up: no hang.
    EXPECT_TRUE(Logged("Optimization: zendrel still runs 130 s after the stop request; no "
                       "longer waiting for it"));
    EXPECT_EQ(times.analysisSeconds, static_cast<double>(kAnalysisTimeoutSeconds + 10 + 130));
    EXPECT_EQ(ReadSetup(kOptimizeDateKey, ""), ""); // no results were recorded
    EXPECT_EQ(ReadRegistryString(platform::kHkeyCurrentUser, kZendrelKey, "Stop"), "yes");
    // The start and one update per look until the limit, then the stopping state's.
    EXPECT_EQ(view_.CountPrefix("labels in state 3"),
              1 + static_cast<int>(kAnalysisTimeoutSeconds) / 10);
    EXPECT_GT(view_.CountPrefix("labels in state 6"), 0);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    ASSERT_NE(sleeperId, 0u);
    EXPECT_EQ(platform::TerminateProcessById(sleeperId, 1), platform::kSuccess);
    platform::WaitOutcome outcome;
    (void)platform::WaitForProcessId(sleeperId, 10000, outcome);
}

TEST_F(OptimizationTest, StopRequestIsWrittenAgainUntilZendrelHasEnded) {
    InstallZendrel();
    Status(false, 2, 11);
    // A program of zendrel's name that runs for a few seconds after the real one.
    const std::string bin = machine_.Folder() + "\\bin";
    ASSERT_EQ(platform::CreateFolder(bin), platform::kSuccess);
    const std::string sleeper = bin + "\\" + support_.programFile;
    ASSERT_EQ(platform::CopyOneFile(BuildFile(LMX_SLEEPER_EXE), sleeper, false),
              platform::kSuccess);
    support_.querySeekPenalty = [](char, bool& penalty) {
        penalty = true;
        return platform::kSuccess;
    };
    uint32_t sleeperId = 0;
    int cleared = 0, writtenAgain = 0;
    view_.onEvents = [&] {
        const ProgramStateCode state = Globals().ProgramState;
        if (state == ProgramStateCode::OptimizationRun) {
            ASSERT_EQ(platform::StartHidden("\"" + sleeper + "\" 4000", sleeperId),
                      platform::kSuccess);
            Globals().ProgramState = ProgramStateCode::Stopping; // the Stop link
            support_.SetStopFlag(true);
            return;
        }
        if (state != ProgramStateCode::Stopping)
            return;
        // What zendrel does when it starts: the request is emptied...
        const std::string stop =
            ReadRegistryString(platform::kHkeyCurrentUser, kZendrelKey, "Stop");
        if (cleared > writtenAgain && stop == "yes")
            ++writtenAgain; // ...and is there again at the next round
        if (cleared == writtenAgain && cleared < 3) {
            platform::RegKey key;
            ASSERT_EQ(platform::RegCreateKey(platform::kHkeyCurrentUser, kZendrelKey,
                                             platform::kKeyAllAccess, key),
                      platform::kSuccess);
            ASSERT_EQ(platform::RegSetValue(key, "Stop", platform::kRegSz, nullptr, 0),
                      platform::kSuccess);
            ++cleared;
        }
    };
    RunOptimization(kRequiredLevelByUser, view_, support_);
    EXPECT_EQ(cleared, 3);
    EXPECT_EQ(writtenAgain, 3);
    EXPECT_TRUE(Logged("Optimization: stop requested, waiting for zendrel to end"));
    EXPECT_GT(view_.CountPrefix("labels in state 6"), 0);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    platform::WaitOutcome outcome;
    (void)platform::WaitForProcessId(sleeperId, 10000, outcome);
}

TEST_F(OptimizationTest, ZendrelThatEndsAtOnceClaimsNoStatus) {
    // A program in zendrel's place that ends at once without doing anything.
    ASSERT_EQ(
        platform::CopyOneFile(BuildFile(LMX_SLEEPER_EXE), InProgram(support_.programFile), false),
        platform::kSuccess);
    // An earlier run's log says nothing of this one.
    WriteBytes(InProgram("defrag.log"), "Start defrag, log version 3\r\nFINISHED\r\n");
    Status(false, 2, 11);
    RunOptimization(kRequiredLevelByUser, view_, support_);
    EXPECT_EQ(Globals().LastFinalMessage, Text(text_keys::kFinalmessageOptimizeUnknown));
    const std::vector<std::string> texts = RunLogTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& line) {
        return line.starts_with("Optimization (run) ended without finishing its work");
    }));
    EXPECT_FALSE(Logged("RunOptimization, point 2"));
    EXPECT_EQ(support_.GetStatus(), kStatusUnknown);
    EXPECT_TRUE(ReadSetupBool(kOptimizeUnfinishedKey, false));
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
}
#endif

} // namespace
} // namespace lmx::testing
