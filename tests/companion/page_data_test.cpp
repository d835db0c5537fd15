// Gathering the page's data from a planted machine, and from absurd files: what can be used
// is shown, the rest is logged and shown as unknown.
#include "companion/main_page.h"
#include "companion/page_data.h"
#include "tests/companion/companion_fixture.h"

#include "gui/core/settings.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace lmx::companion::testing {
namespace {

using PageData = CompanionTest;

// PlantMachine writes the fixture's stored settings, log and rollback file, and ReadMainPageData
// gathers them into one MainPageData, so every expectation below checks a value as it was stored.
TEST_F(PageData, PlantedMachineIsReadAsStored) {
    PlantMachine();
    const MainPageData data = ReadMainPageData();
    EXPECT_EQ(data.languageCode, "en_US");
    // Markup characters come back exactly as stored: reading does no escaping, so any text that
    // reaches the page is still raw here.
    EXPECT_EQ(data.lastScanDate, "<script>alert('date')</script>, 14:05:09");
    EXPECT_EQ(data.problemsFound, 12);
    EXPECT_EQ(data.problemsUnrepaired, 2);
    EXPECT_EQ(data.totalRepairs, 340);
    EXPECT_EQ(data.nextOptimization, "\"Tuesday\" & <u>16:00</u>");
    EXPECT_TRUE(data.turboNetwork);
    EXPECT_FALSE(data.turboBasic);
    EXPECT_TRUE(data.junkAutorun);
    EXPECT_TRUE(data.blockSpyIps);
    // The speed is left unset rather than 0 when nothing was measured, so the check is on
    // presence, not on value.
    EXPECT_FALSE(data.internetSpeedMbps) << "nothing was measured";
    EXPECT_EQ(data.texts.at("page_scan_start"), "Scan now");

    // Sets come newest first: index 0 holds set number 3, and index 2 holds the oldest, set 1.
    ASSERT_EQ(data.rollbackSets.size(), 3u);
    const RollbackSetView& newest = data.rollbackSets[0];
    EXPECT_EQ(newest.number, 3);
    EXPECT_EQ(newest.date, "") << "a date that is no date is not shown";
    EXPECT_EQ(newest.itemCount, 1) << "counted from the items, not the header's -5";
    EXPECT_EQ(newest.description,
              "HKCU\\Software\\\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(data.rollbackSets[1].description,
              "HKLM\\Software\\<script>alert(\"x\")</script> & Co : <img src=x onerror=alert(1)>");
    EXPECT_EQ(data.rollbackSets[1].itemCount, 2);
    EXPECT_FALSE(data.rollbackSets[1].restored);
    EXPECT_TRUE(data.rollbackSets[2].restored);
    EXPECT_EQ(data.rollbackSets[2].date, "01.01.2016 09:00");
}

TEST_F(PageData, AbsurdRollbackFileShowsTheNewestSetsItCanRead) {
    // 10,000 sets, a 1 MB description, set numbers that are no numbers.
    std::string file = "[sets]\r\n";
    // Each of the 10,000 headers, numbered 1 to 10000, gets a valid date, so only the cap on shown
    // sets limits the list.
    for (int n = 1; n <= 10000; ++n)
        file += "id_" + std::to_string(n) + "=yes\r\ndate_" + std::to_string(n) +
                "=01.01.2016 09:00\r\n";
    // These four headers have suffixes that are not usable set numbers, including one past the int
    // range; all four are skipped, as the logged count of 4 confirms.
    file += "id_x=yes\r\nid_007=yes\r\nid_-3=yes\r\nid_99999999999=yes\r\n";
    // The newest set gets a description of 1 << 20 = 1,048,576 characters.
    file += "description_10000=" + std::string(1 << 20, 'D') + "\r\n";
    WriteBytes(PersistentFile("rollback.ini"), file);

    MainPageData data;
    ReadRollbackSets(PersistentFile("rollback.ini"), data);
    // Only the newest sets are kept: front 10000 and back 5001 mean 5000 entries, which matches
    // the log's "5000 older sets not shown".
    ASSERT_EQ(data.rollbackSets.size(), kMaxRollbackSetsShown);
    EXPECT_EQ(data.rollbackSetsNotShown, 10000 - kMaxRollbackSetsShown);
    EXPECT_EQ(data.rollbackSets.front().number, 10000);
    EXPECT_EQ(data.rollbackSets.back().number, 5001);
    // Although the stored text is over a million characters, the shown description is exactly
    // three characters longer than kMaxDescriptionCharacters.
    EXPECT_EQ(data.rollbackSets.front().description.size(), kMaxDescriptionCharacters + 3);
    // No item lines were written for any set, so the count is 0.
    EXPECT_EQ(data.rollbackSets.front().itemCount, 0);

    const std::string log = ReadBytes(ToolsFile("bandprobe.log"));
    EXPECT_NE(log.find("skipped 4 set headers"), std::string::npos) << log;
    EXPECT_NE(log.find("5000 older sets not shown"), std::string::npos) << log;
}

// One data object is reused for both reads: first with no file at all, then with a garbage file;
// the list stays empty both times.
TEST_F(PageData, MissingOrUnreadableFilesGiveAnEmptyList) {
    MainPageData data;
    ReadRollbackSets(PersistentFile("rollback.ini"), data);
    EXPECT_TRUE(data.rollbackSets.empty());
    // The explicit length of 12 is needed because the literal starts with NUL bytes, which the
    // const char* constructor would stop at, writing nothing.
    WriteBytes(PersistentFile("rollback.ini"), std::string("\0\0garbage\xFF[", 12));
    ReadRollbackSets(PersistentFile("rollback.ini"), data);
    EXPECT_TRUE(data.rollbackSets.empty());
}

TEST_F(PageData, CountsThatAreNoCountsAreUnknown) {
    const std::string data = PersistentDataFile();
    // A negative count, letters, a number past the 32-bit range and exponent notation are each
    // rejected, and each leaves problemsUnrepaired unset rather than 0.
    for (const char* text : {"-4", "abc", "99999999999", "1e9"}) {
        WriteSetup("last_scan_errors_unrepaired", text, data);
        EXPECT_FALSE(ReadMainPageData().problemsUnrepaired) << text;
    }
    WriteSetup("last_scan_errors_unrepaired", "", data);
    EXPECT_FALSE(ReadMainPageData().problemsUnrepaired);
    // "7" reading back as 7 shows the key itself is found, so the unset results above come from
    // parsing, not from a wrong key.
    WriteSetup("last_scan_errors_unrepaired", "7", data);
    EXPECT_EQ(ReadMainPageData().problemsUnrepaired, 7);
}

TEST_F(PageData, ProblemsFoundComeFromTheLastScanLineOfTheAppLog) {
    const std::string log = program_ + "\\app.log";
    // With no log file yet, the result is unset.
    EXPECT_FALSE(ReadProblemsFound(log));
    WriteBytes(log, "a: Scan finished (found problems, time in msec);3;100\r\n"
                    "b: Repair finished (unrepaired problems, time in msec);1;50\r\n"
                    "c: Scan finished (found problems, time in msec);41;900\r\n"
                    "d: Something else\r\n");
    // Of the two "Scan finished" lines, the later one wins with 41. The "Repair finished" line and
    // the unrelated last line are ignored, and the field taken is the count, not the time of 900.
    EXPECT_EQ(ReadProblemsFound(log), 41);
    // A large log: only its end is read, and the line is found there.
    WriteBytes(log, std::string(3 << 20, 'x') +
                        "\r\ne: Scan finished (found problems, time in msec);0;1\r\n");
    EXPECT_EQ(ReadProblemsFound(log), 0);
    // A negative count on the last scan line gives an unset result, not 0.
    WriteBytes(log, "f: Scan finished (found problems, time in msec);-2;1\r\n");
    EXPECT_FALSE(ReadProblemsFound(log));
}

TEST_F(PageData, OptimizationStatusFollowsTheOptimizersKeys) {
    // today is built with the same short-date function as the stored dates, so the comparison sees
    // a matching form.
    const std::string today = platform::ShortDateText(platform::LocalTime());
    struct Case {
        std::string date;
        const char* optimized;
        const char* hives;
        const char* fragments;
        OptimizationStatus status;
    };
    // With today's date, an optimized flag of 1 is good even with -1 counts. With the flag 0, 2
    // hives and 4 fragments are good, 5 fragments are moderate even with 1 hive, and 100 hives
    // with 501 fragments are bad. Zero hives or negative fragments are not analysed. An empty,
    // impossible or unreadable date is not analysed even when the flag is 1.
    const Case cases[] = {
        {"", "0", "2", "4", OptimizationStatus::kNotAnalysed},
        {today, "1", "-1", "-1", OptimizationStatus::kGood},
        {today, "0", "2", "4", OptimizationStatus::kGood},
        {today, "0", "2", "5", OptimizationStatus::kModerate},
        {today, "0", "1", "5", OptimizationStatus::kModerate},
        {today, "0", "100", "501", OptimizationStatus::kBad},
        {today, "0", "0", "5", OptimizationStatus::kNotAnalysed},
        {today, "0", "2", "-1", OptimizationStatus::kNotAnalysed},
        {"31/31/1999", "1", "2", "4", OptimizationStatus::kNotAnalysed},
        {"not a date", "1", "2", "4", OptimizationStatus::kNotAnalysed},
    };
    // Every case overwrites all four keys, so no value carries over from the case before.
    for (const Case& c : cases) {
        WriteSetup("registry_optimize_date", c.date);
        WriteSetup("registry_type_optimize", c.optimized);
        WriteSetup("registry_hives", c.hives);
        WriteSetup("registry_fragments", c.fragments);
        EXPECT_EQ(ReadOptimizationStatus(), c.status)
            << c.date << " " << c.optimized << " " << c.hives << " " << c.fragments;
    }
}

} // namespace
} // namespace lmx::companion::testing
