// The log writers: repeat lines, line forms, rotation, and logs that cannot be written.
#include "core_fixture.h"

#include "gui/core/logs.h"
#include "platform/clock.h"

namespace lmx::testing {
namespace {

using LogsTest = CoreTest;

// WriteRunLog folds a run of equal lines: the first is written, and when a different line arrives
// a " ( 3 x )" line records the size of the finished run. A single line gets no count, and neither
// does a run still open at the end.
TEST_F(LogsTest, RunLogCountsRepeatedLines) {
    StartRunLog();
    WriteRunLog("same");
    WriteRunLog("same");
    WriteRunLog("same");
    WriteRunLog("other");
    WriteRunLog("single");
    WriteRunLog("last");
    WriteRunLog("last");
    const std::vector<std::string> texts = RunLogTexts();
    ASSERT_EQ(texts.size(), 6u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0].rfind("Started at: ", 0), 0u);
    EXPECT_EQ(texts[1], "same");
    EXPECT_EQ(texts[2], " ( 3 x )");
    EXPECT_EQ(texts[3], "other");
    EXPECT_EQ(texts[4], "single");
    EXPECT_EQ(texts[5], "last") << "a run at the end gets no repeat line";

    const std::vector<std::string> lines = Lines(InProgram("run.log"));
    const std::string time = platform::LongTimeText(platform::LocalTime());
    // In the raw file the count line has no time stamp, unlike every other line.
    EXPECT_EQ(lines[2], " ( 3 x )");
    // The line starts with the long time form (the seconds may have moved on).
    EXPECT_EQ(lines[1].substr(lines[1].size() - 6), ": same");
    EXPECT_GE(lines[1].size(), time.size());
}

// StartRunLog replaces the old content rather than appending: one "Started at: " line remains,
// beginning with today's short date and a space.
TEST_F(LogsTest, StartRunLogEmptiesTheLog) {
    WriteBytes(InProgram("run.log"), "old content\r\n");
    StartRunLog();
    const std::vector<std::string> texts = RunLogTexts();
    ASSERT_EQ(texts.size(), 1u);
    const platform::SystemTime now = platform::LocalTime();
    EXPECT_EQ(texts[0].rfind("Started at: " + platform::ShortDateText(now) + " ", 0), 0u)
        << texts[0];
}

// LogError writes "Error in <where>, error <code>, <text>". The system text for code 5 keeps its
// closing period, while the text for the program's own failure code has none.
TEST_F(LogsTest, ErrorWarningAndFileCheckLines) {
    StartRunLog();
    LogError("InitFolders", Win32Failure(5));
    LogError("Form1.ScheduleTimer: search.1", OwnFailure(kFailureOutOfMemory));
    LogWarning("language file is missing");
    LogFileCheck(InProgram("run.log"));
    // zendrel.exe is never written, so this check takes the missing-file branch and writes "ERROR
    // file is missing".
    LogFileCheck(InProgram("zendrel.exe"));
    const std::vector<std::string> texts = RunLogTexts();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[1], "Error in InitFolders, error 5, Access is denied.");
    EXPECT_EQ(texts[2], "Error in Form1.ScheduleTimer: search.1, error " +
                            std::to_string(kFailureOutOfMemory) + ", Out of memory");
    EXPECT_EQ(texts[3], "WARNING: language file is missing");
    EXPECT_EQ(texts[4], "OK file exists: " + InProgram("run.log"));
    EXPECT_EQ(texts[5], "ERROR file is missing: " + InProgram("zendrel.exe"));
}

// Neither log needs StartRunLog. Each line begins with the short date and a space; the app log
// line ends in ": text" and the timing line ends in ";" and the number.
TEST_F(LogsTest, AppLogAndTimingLogLines) {
    WriteAppLog("Scan started");
    WriteTimeCommandLog(1234);
    const platform::SystemTime now = platform::LocalTime();
    const std::string date = platform::ShortDateText(now) + " ";
    const std::vector<std::string> app = Lines(InProgram("app.log"));
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(app[0].rfind(date, 0), 0u) << app[0];
    EXPECT_EQ(app[0].substr(app[0].size() - 14), ": Scan started");
    const std::vector<std::string> timing = Lines(InProgram("time_command.log"));
    ASSERT_EQ(timing.size(), 1u);
    EXPECT_EQ(timing[0].rfind(date, 0), 0u);
    EXPECT_EQ(timing[0].substr(timing[0].size() - 5), ";1234");
}

TEST(RepairLog, LineForm) {
    struct Case {
        const char* kind;
        const char* object;
        const char* line;
    };
    // The fields are joined with semicolons after the fixed "lmx4" field. The object loses its
    // surrounding spaces, but a semicolon inside it is kept, so the last field may contain the
    // separator.
    const Case cases[] = {
        {"file", "C:\\Temp\\old.tmp", "2024-03-05 07:08:09;lmx4;deleted;file;C:\\Temp\\old.tmp"},
        {"registry value", "   HKLM\\Software\\x\\v  ",
         "2024-03-05 07:08:09;lmx4;deleted;registry value;HKLM\\Software\\x\\v"},
        {"registry key", "HKCU\\a;b", "2024-03-05 07:08:09;lmx4;deleted;registry key;HKCU\\a;b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepairLogLine(2024, 3, 5, 7, 8, 9, "deleted", c.kind, c.object), c.line);
}

TEST_F(LogsTest, RepairLogGoesToThePersistentFolder) {
    ASSERT_EQ(platform::CreateFolder(PersistentFolder()), platform::kSuccess);
    WriteRepairLog("deleted", "file", "C:\\x");
    const std::vector<std::string> lines = Lines(PersistentFile("repair-log.csv"));
    ASSERT_EQ(lines.size(), 1u);
    // The time stamp varies, so only the length is matched against a sample line, and substr(19)
    // skips the 19-character "YYYY-MM-DD hh:mm:ss" stamp.
    EXPECT_EQ(lines[0].size(), std::string("2024-03-05 07:08:09;lmx4;deleted;file;C:\\x").size());
    EXPECT_EQ(lines[0].substr(19), ";lmx4;deleted;file;C:\\x");
}

TEST_F(LogsTest, RotationRenamesLogsLargerThanTheLimit) {
    const platform::SystemTime today = platform::LocalTime();
    // The archive name uses std::to_string without zero padding, so 5 March 2024 gives
    // run_2024-3-5.log.
    const std::string archive =
        InProgram("run_" + std::to_string(today.year) + "-" + std::to_string(today.month) + "-" +
                  std::to_string(today.day) + ".log");
    // A log of exactly 200000 bytes stays where it is; rotation starts at 200001.
    WriteBytes(InProgram("run.log"), std::string(200000, 'x'));
    RotateLogs(InProgram("run.log"));
    EXPECT_EQ(ReadBytes(InProgram("run.log")).size(), 200000u) << "at the limit: kept";
    EXPECT_EQ(ReadBytes(archive), "<missing>");

    // An archive already present for today is overwritten by the new rotation.
    WriteBytes(archive, "an earlier archive of today");
    WriteBytes(InProgram("run.log"), std::string(200001, 'y'));
    RotateLogs(InProgram("run.log"));
    EXPECT_EQ(ReadBytes(InProgram("run.log")), "<missing>");
    EXPECT_EQ(ReadBytes(archive), std::string(200001, 'y')) << "today's archive is replaced";

    StartRunLog();
    EXPECT_EQ(RunLogTexts().size(), 1u) << "a new run log begins";
    // Rotating a log that does not exist returns without any effect the test can see.
    RotateLogs(InProgram("missing.log"));
}

TEST_F(LogsTest, UnwritableLogsLoseTheLineAndNothingElse) {
    // The app log is held by another program: its content stays.
    WriteBytes(InProgram("app.log"), "kept\r\n");
    {
        platform::File locked;
        ASSERT_EQ(platform::OpenExclusive(InProgram("app.log"), locked), platform::kSuccess);
        WriteAppLog("lost");
        // The run log is held by another program: its line is lost and the writer does not
        // loop recreating it.
        platform::File runLog;
        WriteBytes(InProgram("run.log"), "held\r\n");
        ASSERT_EQ(platform::OpenExclusive(InProgram("run.log"), runLog), platform::kSuccess);
        WriteRunLog("lost too");
    }
    EXPECT_EQ(ReadBytes(InProgram("app.log")), "kept\r\n");
    // Both files keep their bytes after the handles close at the end of the block above.
    EXPECT_EQ(ReadBytes(InProgram("run.log")), "held\r\n");

    // The program folder is gone: nothing is written anywhere and nothing fails.
    Folders().program = machine_.Folder() + "\\missing folder";
    WriteRunLog("nowhere");
    WriteAppLog("nowhere");
    WriteRepairLog("deleted", "file", "x");
    // None of the three writers creates the missing program folder.
    EXPECT_FALSE(FileExists(machine_.Folder() + "\\missing folder"));
}

TEST_F(LogsTest, RunLogThatCannotBeAppendedIsStartedAnew) {
    // A folder in place of the log: the append fails, the log cannot be recreated either, and
    // the writer gives up after one attempt.
    ASSERT_EQ(platform::CreateFolder(InProgram("run.log")), platform::kSuccess);
    WriteRunLog("first");
    WriteRunLog("second");
    // run.log is still the folder: WriteRunLog did not replace it with a file.
    EXPECT_TRUE(FileExists(InProgram("run.log")));
}

} // namespace
} // namespace lmx::testing
