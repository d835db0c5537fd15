// The scan run against a recording main window: the state guard, the progress display every
// 10 items and the labels every 100, the automatic pause, the stop request, the end steps and
// the final steps. The plan is real (shortcut files in a desktop folder of the test's own);
// the tests it names are replaced by a recorder through the plan's test runner.
#include "scan_fixture.h"
#include "scan_options_guard.h"

#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/problem.h"
#include "gui/scan/scan_run.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace lmx::testing {
namespace {

/// Records every call of the run, in order, as one text each.
class RecordingRunView : public ScanRunView {
public:
    // Each call counts one event round. A stop flag set by RunTest becomes the Stopping state only
    // here, so the run notices a stop at its next event round rather than inside the current item.
    // For example, with stopAfter 25 the test expects 30 items to run.
    void ProcessPendingEvents() override {
        ++pendingEvents;
        // A click on "Stop" waiting in the queue is handled here, as the window handles it.
        if (stopClicked) {
            stopClicked = false;
            Globals().ProgramState = ProgramStateCode::Stopping;
        }
    }
    void SetSearchProgressLabel(const std::string& text) override {
        calls.push_back("search: " + text);
    }
    void SetPhaseLabel(const std::string& text) override { calls.push_back("phase: " + text); }
    void SetWindowLabels(bool finished) override {
        calls.push_back(finished ? "labels finished" : "labels");
    }
    void UpdateProgressScanLabel() override { calls.push_back("problems label"); }
    void SetCurrentProgressText(const std::string& text) override {
        calls.push_back("current: " + text);
    }
    void SetProblemsFound(int32_t count) override {
        calls.push_back("found " + std::to_string(count));
    }
    void SetProgressMax(double maximum) override {
        calls.push_back("max " + std::to_string(maximum));
    }
    void SetProgressValue(int32_t value) override {
        calls.push_back("value " + std::to_string(value));
    }
    void RefreshList() override { calls.push_back("bar reset"); }
    void ShowPictureBox(std::string_view name) override {
        calls.push_back("show " + std::string(name));
    }
    // This answer decides what the run does at each end: a hidden window gets the start and finish
    // notifications, and a visible one gets the focus instead.
    bool Visible() const override { return visible; }
    void Focus() override { calls.push_back("focus"); }
    // Every call counts as one question. The first activeAnswers calls answer true and the later
    // ones false, so an activeAnswers of 3 gives three active answers and then a quiet one.
    bool UserActivityDetected() override {
        ++activityQuestions;
        if (activeAnswers > 0) {
            --activeAnswers;
            return true;
        }
        return false;
    }
    void ShowNotification(const std::string& text, bool finishSound) override {
        calls.push_back(std::string("notify") + (finishSound ? " with sound: " : ": ") + text);
    }
    void ShutdownWindows(bool reboot) override { calls.push_back(reboot ? "reboot" : "shutdown"); }

    // Counts whole-text matches, so "labels" and "labels finished" are told apart.
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    // Counts calls that begin with the prefix, such as every "value " call whatever its number.
    int CountPrefix(const std::string& prefix) const {
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.starts_with(prefix); }));
    }
    bool Has(const std::string& call) const { return Count(call) > 0; }

    bool visible = true;
    // RunTest sets this flag and ProcessPendingEvents clears it. It stands for a click waiting in
    // the queue until the next event round.
    bool stopClicked = false;
    // Sets how many of the next UserActivityDetected questions answer true.
    int activeAnswers = 0;
    int activityQuestions = 0;
    int pendingEvents = 0;
    // Holds every recorded call in the order the run made it. The tests compare whole runs or the
    // tail that starts at a known call.
    std::vector<std::string> calls;
};

class ScanRunTest : public ScanTest {
protected:
    // Turns every option off and then turns the automatic pause on, so a run plans only what a
    // test turns on (the shortcut range). Each test starts with the pause on.
    void SetUp() override {
        ScanTest::SetUp();
        guard_ = std::make_unique<OptionsGuard>();
        OptionsGuard::SetAll(false);
        Options().autoPause().value(true);
        // The test's own desktop folder becomes the user's desktop, so the files that
        // PlanShortcuts writes are the ones the plan finds.
        desktop_ = machine_.Folder() + "\\Desktop";
        ASSERT_EQ(platform::CreateFolder(desktop_), platform::kSuccess);
        Folders().userDesktop = desktop_;
        // The persistent folder's path ends in a separator, so the last character is dropped
        // before the folder is created.
        const std::string persistent = PersistentFolder();
        ASSERT_EQ(platform::CreateFolder(persistent.substr(0, persistent.size() - 1)),
                  platform::kSuccess);
        // Each step is replaced by a recorder. The repair and refresh recorders also log the
        // program state as a number, so a test can check which state each step ran in.
        steps_.SaveResults = [this] { steps.push_back("results page"); };
        steps_.runRepair = [this] {
            steps.push_back("repair in state " +
                            std::to_string(static_cast<int>(Globals().ProgramState)) + " with " +
                            std::to_string(ProblemCollection().Count()));
        };
        steps_.RefreshPages = [this] {
            steps.push_back("refresh pages in state " +
                            std::to_string(static_cast<int>(Globals().ProgramState)));
        };
        steps_.RemoveOldAutostart = [this] { steps.push_back("old autostart"); };
        // Every planned item calls RunTest instead of a real test.
        plan_.SetTestRunner([this](const structPathToScan& item) { return RunTest(item); });
    }
    void TearDown() override {
        guard_.reset();
        ScanTest::TearDown();
    }

    /// Plans `count` shortcut items: files 0001.lnk ... in the desktop folder.
    void PlanShortcuts(int count) {
        // Turns the shortcut range on. Each file name is the number padded to four digits, so i =
        // 7 gives "\0007.lnk". The files stay until a test deletes them.
        Options().scanrange_Shortcuts().value(true);
        for (int i = 1; i <= count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "\\%04d.lnk", i);
            WriteBytes(desktop_ + name, "L");
        }
    }

    // Acts as the test for each item. It sets the stop flag before it checks failAt, so a stop and
    // a failure at the same item both happen. Returning false for the failAt item makes the plan
    // end there. An item listed in problemAt adds one problem named after the item's file.
    bool RunTest(const structPathToScan& item) {
        ++testsRun;
        EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Scanning);
        EXPECT_EQ(item.testFunction, "TestShortcut");
        if (testsRun == stopAfter)
            view_.stopClicked = true;
        if (testsRun == failAt)
            return false;
        if (std::find(problemAt.begin(), problemAt.end(), testsRun) != problemAt.end()) {
            auto problem = std::make_shared<Problem>();
            problem->SetPType(1);
            problem->SetPName(item.fileName);
            ProblemCollection().Add(problem);
        }
        return true;
    }

    // Keeps the app log's lines without WARNING lines and strips everything up to the first ": ".
    // For example, "x: Scan started" becomes "Scan started".
    std::vector<std::string> AppLogTexts() const {
        std::vector<std::string> texts;
        for (const std::string& line : Lines(InProgram("app.log"))) {
            if (line.find("WARNING") != std::string::npos)
                continue;
            const size_t at = line.find(": ");
            texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return texts;
    }

    // A run counts as manual unless a test says otherwise; only a manual run may shut the computer
    // down.
    void Run(bool manually = true) { StartScan(manually, view_, plan_, steps_); }

    std::unique_ptr<OptionsGuard> guard_;
    std::string desktop_;
    RecordingRunView view_;
    classCleaningSupport plan_;
    ScanRunSteps steps_;
    std::vector<std::string> steps;
    int testsRun = 0;
    // Holds -1 so the item never matches, because testsRun counts from 1.
    int stopAfter = -1;
    int failAt = -1;
    std::vector<int> problemAt;
};

// Group 1 captures the number of problems found; the time in msec is matched but not checked.
const std::regex kFinishedLine(R"(Scan finished \(found problems, time in msec\);(\d+);\d+)");

// With nothing planned the run still writes both app-log lines, the scan date and zero unrepaired
// errors. It also runs the end steps and the finish notification with sound.
TEST_F(ScanRunTest, AnEmptyPlanStillRecordsTheScan) {
    view_.visible = false;
    Run();
    EXPECT_EQ(testsRun, 0);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    const std::vector<std::string> app = AppLogTexts();
    ASSERT_EQ(app.size(), 2u) << ::testing::PrintToString(app);
    EXPECT_EQ(app[0], "Scan started");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(app[1], match, kFinishedLine)) << app[1];
    EXPECT_EQ(match[1], "0");
    const std::vector<std::string> run = RunLogTexts();
    EXPECT_NE(std::find(run.begin(), run.end(), app[1]), run.end());
    EXPECT_NE(std::find(run.begin(), run.end(), "frmProgress.T1"), run.end());
    // Only checks that the date text contains ", ", because its exact form depends on the day the
    // test runs.
    const std::string date = ReadSetup("last_scan_date", "<none>");
    EXPECT_NE(date.find(", "), std::string::npos) << date;
    EXPECT_EQ(ReadIniInt(kMainSection, "last_scan_errors_unrepaired", -1, PersistentDataFile()), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"old autostart", "results page",
                                               "refresh pages in state 0"}));
    const std::string noProblems = GetText(text_keys::kFinalmessageNoproblems);
    EXPECT_EQ(Globals().LastFinalMessage, noProblems);
    const std::vector<std::string> expected = {"search: " + GetText(text_keys::kStartscanInfo),
                                               "notify: " + GetText(text_keys::kStartmessageSearch),
                                               "show progress",
                                               "labels",
                                               "max 0.000000",
                                               "found 0",
                                               "bar reset",
                                               "notify with sound: " + noProblems,
                                               "show main",
                                               "labels"};
    EXPECT_EQ(view_.calls, expected);

    // The old autostart values are removed once per process, not once per scan.
    steps.clear();
    // The second run repeats the scan but must not remove the old autostart values again.
    Run();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "old autostart"), 0);
}

// Each busy state is tried in turn. The run leaves the state as it found it, runs no item, calls
// the window for nothing and writes no app-log line. Only the run log shows the check.
TEST_F(ScanRunTest, AScanAskedForWhileBusyIsIgnored) {
    PlanShortcuts(3);
    for (ProgramStateCode state : {ProgramStateCode::Scanning, ProgramStateCode::Repairing,
                                   ProgramStateCode::OptimizationRun, ProgramStateCode::Stopping}) {
        Globals().ProgramState = state;
        Run();
        EXPECT_EQ(Globals().ProgramState, state);
    }
    EXPECT_EQ(testsRun, 0);
    EXPECT_TRUE(view_.calls.empty());
    EXPECT_TRUE(AppLogTexts().empty());
    const std::vector<std::string> run = RunLogTexts();
    EXPECT_NE(std::find(run.begin(), run.end(), "Form1.Check"), run.end());
}

// Each case's maximum is items / 10, so 25 items give "max 2.500000". Its label calls are the
// start's, one per full hundred and the end's, so 205 items give 1 + 2 + 1 = 4.
TEST_F(ScanRunTest, ProgressEveryTenItemsAndLabelsEveryHundred) {
    struct Case {
        int items;
        std::vector<int> progressAt; ///< items after which the progress text is shown
        int labelCalls;              ///< the start's, one per 100 items and the end's
        std::string maximum;
    };
    const Case cases[] = {
        {5, {}, 2, "max 0.500000"},
        {25, {10, 20}, 2, "max 2.500000"},
        {30, {10, 20, 30}, 2, "max 3.000000"},
        {205, {}, 4, "max 20.500000"},
    };
    const std::string progress = GetText(text_keys::kProgressScan);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        PlanShortcuts(c.items);
        // Starts each case with a fresh recorder and item count, because the fixture is shared
        // across the cases.
        view_ = RecordingRunView{};
        testsRun = 0;
        Run();
        EXPECT_EQ(testsRun, c.items);
        EXPECT_TRUE(view_.Has(c.maximum));
        EXPECT_EQ(view_.Count("labels"), c.labelCalls);
        // The bar value, the current text and the problems label come once per ten items, so 25
        // items give 2 of each.
        EXPECT_EQ(view_.CountPrefix("value "), c.items / 10);
        EXPECT_EQ(view_.CountPrefix("current: "), c.items / 10);
        EXPECT_EQ(view_.Count("problems label"), c.items / 10);
        for (int at : c.progressAt) {
            // The text names the item that runs next; after the last one there is none.
            char next[16];
            std::snprintf(next, sizeof next, "\\%04d.lnk", at + 1);
            const std::string text =
                progress + " " + (at < c.items ? desktop_ + next : std::string());
            EXPECT_TRUE(view_.Has("search: " + text)) << text;
            EXPECT_TRUE(view_.Has("current: " + text)) << text;
            EXPECT_TRUE(view_.Has("value " + std::to_string(at / 10)));
        }
        // Events are processed once at the start and every 10 items.
        EXPECT_EQ(view_.pendingEvents, 1 + c.items / 10);
        // Deletes this case's files so the next case plans only its own count.
        for (int i = 1; i <= c.items; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "\\%04d.lnk", i);
            (void)platform::DeleteFiles(desktop_ + name);
        }
    }
}

// A stop clicked during item 25 of 45 is noticed at the round after item 30. The problems found at
// items 3 and 7 are dropped and the scan range is reset. No results page, scan date, finish
// notification or shutdown follows, even with shutdownOnFinish set.
TEST_F(ScanRunTest, AStopRequestIsNoticedAtTheNextTenthItemAndSkipsTheEndSteps) {
    PlanShortcuts(45);
    problemAt = {3, 7};
    stopAfter = 25;
    view_.visible = false;
    Globals().shutdownOnFinish = true;
    Run();
    // 30 is the first multiple of ten after 25.
    EXPECT_EQ(testsRun, 30);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    EXPECT_EQ(ProblemCollection().Count(), 0) << "the problems found are dropped";
    EXPECT_EQ(plan_.ScanRange(), 0);
    EXPECT_EQ(steps, std::vector<std::string>{"old autostart"});
    EXPECT_EQ(ReadSetup("last_scan_date", "<none>"), "<none>");
    EXPECT_EQ(AppLogTexts(), std::vector<std::string>{"Scan started"});
    EXPECT_EQ(view_.CountPrefix("notify with sound"), 0);
    EXPECT_FALSE(view_.Has("shutdown"));
    EXPECT_FALSE(view_.Has("value 3")) << "the bar stops where the stop was noticed";
    // The idle labels replace the stopping ones.
    EXPECT_EQ(view_.calls.end()[-2], "show main");
    EXPECT_EQ(view_.calls.back(), "labels");
}

// Three problems are found at items 2, 5 and 11. The repair step runs with all three collected,
// and the window, being visible, gets the focus.
TEST_F(ScanRunTest, ProblemsFoundAreRepairedAndReported) {
    PlanShortcuts(12);
    problemAt = {2, 5, 11};
    Run();
    EXPECT_EQ(testsRun, 12);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"old autostart", "results page", "repair in state 2 with 3",
                                        "refresh pages in state 0"}));
    EXPECT_EQ(ReadIniInt(kMainSection, "last_scan_errors_unrepaired", -1, PersistentDataFile()), 3);
    std::string message = GetText(text_keys::kFinalmessage);
    // Every "%1" in the final message is replaced with the count, 3.
    for (size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1"))
        message.replace(at, 2, "3");
    EXPECT_EQ(Globals().LastFinalMessage, message);
    const std::vector<std::string> app = AppLogTexts();
    std::smatch match;
    ASSERT_EQ(app.size(), 2u);
    ASSERT_TRUE(std::regex_match(app[1], match, kFinishedLine)) << app[1];
    EXPECT_EQ(match[1], "3");
    // The window is visible: it gets the focus, no notification.
    const auto found = std::find(view_.calls.begin(), view_.calls.end(), "found 3");
    ASSERT_NE(found, view_.calls.end());
    // Keeps the calls from "found 3" to the end, which covers the whole finishing sequence.
    const std::vector<std::string> end(found, view_.calls.end());
    EXPECT_EQ(end, (std::vector<std::string>{"found 3", "bar reset", "search: ", "focus",
                                             "show main", "labels"}));
    EXPECT_EQ(ProblemCollection().Count(), 0);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
}

TEST_F(ScanRunTest, ARepairStoppedByTheUserSaysSoAndStaysBusyToItsEnd) {
    // The English texts, so the messages can be told apart.
    const char* source = std::getenv("LMX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(platform::CreateFolder(InProgram("languages")), platform::kSuccess);
    // The source folder as the machine sees it (the host's root is drive Z:).
    const std::string english = std::string(source) + "/data/languages/lmx4.en_US.txt";
    // A path that already has a drive letter at its second character is used as it is; any other
    // path gets "Z:" in front. For example, "/src/data/..." becomes "Z:/src/data/...".
    ASSERT_EQ(
        platform::CopyOneFile(english.size() > 1 && english[1] == ':' ? english : "Z:" + english,
                              InProgram("languages\\lmx4.en_US.txt"), false),
        platform::kSuccess);
    Globals().userLanguage = "en_US";
    PlanShortcuts(12);
    problemAt = {2, 5, 11};
    // The repair takes one problem, then the Stop link is clicked; the repair leaves the
    // stopping state for the scan to end.
    steps_.runRepair = [] {
        ProblemCollection().RemoveByUID(ProblemCollection().Problem(1)->uid());
        Globals().ProgramState = ProgramStateCode::Stopping;
    };
    Run();
    std::string message = GetText(text_keys::kFinalmessageRepairStopped);
    // Replaces %1 with "1" and %2 with "3": one problem was removed and three were found.
    for (const auto& [placeholder, value] : {std::pair{"%1", "1"}, std::pair{"%2", "3"}}) {
        for (size_t at = message.find(placeholder); at != std::string::npos;
             at = message.find(placeholder))
            message.replace(at, 2, value);
    }
    EXPECT_EQ(Globals().LastFinalMessage, message);
    // A missing text would make both sides of the comparison empty, so the message must not be
    // empty.
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(steps.back(), "refresh pages in state 0");
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    EXPECT_EQ(view_.calls.back(), "labels");
}

// Item 15 returns false, so the run ends after 15 of 40 items. The problem found at item 4 still
// goes through the results page and the repair, as at a normal end.
TEST_F(ScanRunTest, AFailingCallByNameEndsThePlanLikeItsEnd) {
    PlanShortcuts(40);
    failAt = 15;
    problemAt = {4};
    Run();
    EXPECT_EQ(testsRun, 15);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"old autostart", "results page", "repair in state 2 with 1",
                                        "refresh pages in state 0"}));
    EXPECT_TRUE(view_.Has("found 1"));
}

// Of the four combinations of a manual run and shutdownOnFinish, only a manual run with the flag
// on shuts down; no case reboots.
TEST_F(ScanRunTest, OnlyAManualScanShutsTheComputerDown) {
    struct Case {
        bool manually;
        bool shutdownOnFinish;
        bool shutdown;
    };
    const Case cases[] = {
        {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.manually) + std::to_string(c.shutdownOnFinish));
        view_ = RecordingRunView{};
        Globals().shutdownOnFinish = c.shutdownOnFinish;
        Run(c.manually);
        EXPECT_EQ(view_.Has("shutdown"), c.shutdown);
        EXPECT_FALSE(view_.Has("reboot"));
    }
}

// The start notification appears only when notifyOnStart is on and the window is hidden.
TEST_F(ScanRunTest, TheStartNotificationNeedsTheOptionAndAHiddenWindow) {
    struct Case {
        bool notifyOnStart;
        bool visible;
        bool notified;
    };
    const Case cases[] = {
        {true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    const std::string start = "notify: " + GetText(text_keys::kStartmessageSearch);
    for (const Case& c : cases) {
        view_ = RecordingRunView{};
        view_.visible = c.visible;
        Globals().notifyOnStart = c.notifyOnStart;
        Run();
        EXPECT_EQ(view_.Has(start), c.notified) << c.notifyOnStart << c.visible;
    }
}

// A file is planted in the side-by-side folder. Version code 6 must leave the index unbuilt and 7
// must build it.
TEST_F(ScanRunTest, TheSideBySideIndexIsBuiltOnlyOnLaterWindowsVersions) {
    MakeFile(windows_ + "\\winsxs\\x86_one_1\\one.dll");
    for (int version : {6, 7}) {
        // Resets the index between the two versions so that the first run's result cannot carry
        // over.
        WindowsSxS() = classWindowsSxS{};
        Globals().OsVersionCode = version;
        Run();
        EXPECT_EQ(WindowsSxS().indexed, version > 6) << version;
    }
}

// One hundred items reach the point where the run asks about user activity. A visible window or
// the option turned off means the question is never asked.
TEST_F(ScanRunTest, TheAutomaticPauseHoldsTheRunWhileTheUserWorks) {
    PlanShortcuts(100);
    struct Case {
        bool visible;
        bool autoPause;
        int activeAnswers; ///< how often UserActivityDetected answers true
        int questions;     ///< how often it is asked
        bool paused;
    };
    const Case cases[] = {
        // Activity at the 100th item, then twice more while pausing: three questions answer
        // true, the fourth (after a quiet second) ends the pause.
        {false, true, 3, 4, true},
        {false, true, 0, 1, false},
        {true, true, 3, 0, false},
        {false, false, 3, 0, false},
    };
    const std::string pauseText = "phase: " + GetText(text_keys::kAutoPause);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.visible) + std::to_string(c.autoPause) +
                     std::to_string(c.activeAnswers));
        view_ = RecordingRunView{};
        view_.visible = c.visible;
        view_.activeAnswers = c.activeAnswers;
        Options().autoPause().value(c.autoPause);
        // The run is timed to prove that the pause really waited.
        const uint32_t start = platform::TickCount();
        Run();
        const uint32_t elapsed = platform::TickCount() - start;
        EXPECT_EQ(view_.activityQuestions, c.questions);
        EXPECT_EQ(view_.Has(pauseText), c.paused);
        if (c.paused) {
            // Three waits for the clock's next second: more than two seconds, and the window
            // kept processing its events all along.
            EXPECT_GE(elapsed, 2000u);
            // The start round plus ten rounds at each tenth item gives 11. More than 14 rounds
            // shows that events kept being processed during the pause.
            EXPECT_GT(view_.pendingEvents, 1 + 10 + 3);
        }
    }
}

// The user appears active for every question, so only the stop can end the pause. The click set at
// item 100 is handled in the pause's first event round, and the run ends idle without the end
// steps.
TEST_F(ScanRunTest, AStopRequestEndsThePause) {
    PlanShortcuts(100);
    view_.visible = false;
    view_.activeAnswers = 1000;
    stopAfter = 100; // the click waits for the pause's first event round
    Run();
    EXPECT_EQ(testsRun, 100);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    EXPECT_EQ(steps, std::vector<std::string>{"old autostart"});
}

} // namespace
} // namespace lmx::testing
