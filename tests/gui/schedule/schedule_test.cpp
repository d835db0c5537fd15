// The schedules with a clock of the test's own: due times, next-run texts, stored settings,
// a day of the schedule timer, and the removal of old autostart values.
#include "gui/schedule/schedule.h"
#include "gui/schedule/schedule_timer.h"

#include "gui/core/settings.h"
#include "gui/core/texts.h"
#include "platform/clock.h"
#include "tests/gui/scan/scan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lmx::testing {
namespace {

/// A local time with its weekday.
platform::SystemTime At(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    // The date alone is converted to a file time and back so that the conversion fills in the
    // weekday. Hour, minute and second are set only afterwards, because the round trip overwrites
    // every field.
    platform::SystemTime time;
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(day);
    uint64_t fileTime = 0;
    EXPECT_EQ(platform::FileTimeFromSystemTime(time, fileTime), platform::kSuccess);
    EXPECT_EQ(platform::SystemTimeFromFileTime(fileTime, time), platform::kSuccess);
    time.hour = static_cast<uint16_t>(hour);
    time.minute = static_cast<uint16_t>(minute);
    time.second = static_cast<uint16_t>(second);
    return time;
}

// Each schedule's settings live in the subkey "<root>\scheduler.<id>" below this root.
const std::string kSettingsRoot(kProgramSettingsKey);

class ScheduleTest : public CoreTest {
protected:
    // Clearing the stored schedules and resetting the once-per-process autostart flag keeps one
    // test's state out of the next.
    void SetUp() override {
        CoreTest::SetUp();
        ClearSettings();
        ResetOldAutostartRemoval();
    }
    void TearDown() override {
        ClearSettings();
        CoreTest::TearDown();
    }
    // Deletes the whole settings tree of every schedule id the tests use, under the current user.
    static void ClearSettings() {
        for (const char* id : {"search", "optimize", "update", "test"})
            DeleteKeyTree(platform::kHkeyCurrentUser, kSettingsRoot + "\\scheduler." + id, 0);
    }

    /// A schedule "test" on the test's clock with stored settings.
    classSchedule Stored(int32_t period, int32_t hour, int32_t day, const std::string& lastRun) {
        SaveProgramSetting("scheduler.test", "interval", std::to_string(period));
        SaveProgramSetting("scheduler.test", "hour", std::to_string(hour));
        SaveProgramSetting("scheduler.test", "day", std::to_string(day));
        if (lastRun != "<none>")
            SaveProgramSetting("scheduler.test", "lastrun", lastRun);
        // The schedule reads the clock through this lambda, so a later change to now_ also moves
        // an existing schedule's clock. Because it captures this, the schedule must not outlive
        // the fixture.
        classSchedule schedule([this] { return now_; });
        schedule.id("test");
        return schedule;
    }

    // Gives a lastrun value in the same form MarkLastRunNow stores: seconds since 2000 as decimal
    // text.
    static std::string SecondsAt(const platform::SystemTime& time) {
        return std::to_string(SecondsSince2000(time));
    }

    // Monday 2026-12-14 at 09:00, the day before the Tuesday used below.
    platform::SystemTime now_ = At(2026, 12, 14, 9);
};

TEST(SecondsSince2000, CountsFromMidnightOfTheFirstDay) {
    EXPECT_EQ(SecondsSince2000(At(2000, 1, 1, 0)), 0);
    // 86400 is one day, and 3661 = 3600 + 60 + 1 for 01:01:01.
    EXPECT_EQ(SecondsSince2000(At(2000, 1, 2, 1, 1, 1)), 86400 + 3661);
    EXPECT_EQ(SecondsSince2000(At(2001, 1, 1, 0)), 366 * 86400); // 2000 was a leap year
    // One second before the epoch gives -1, so times before 2000 come out negative.
    EXPECT_EQ(SecondsSince2000(At(1999, 12, 31, 23, 59, 59)), -1);
}

TEST_F(ScheduleTest, DueTimes) {
    // 2026-12-15 is a Tuesday.
    const platform::SystemTime tuesday16 = At(2026, 12, 15, 16);
    struct Case {
        const char* what;
        int32_t period, hour, day;
        std::string lastRun;
        platform::SystemTime now;
        bool due;
    } cases[] = {
        {"daily: last run yesterday 14:05, now 14:00", 1, 14, 0, SecondsAt(At(2026, 12, 13, 14, 5)),
         At(2026, 12, 14, 14), true},
        {"daily: before the hour", 1, 14, 0, SecondsAt(At(2026, 12, 13, 14, 5)),
         At(2026, 12, 14, 13, 59), false},
        {"daily: ran 23 hours ago exactly", 1, 14, 0, SecondsAt(At(2026, 12, 13, 15)),
         At(2026, 12, 14, 14), false},
        {"daily: never ran", 1, 14, 0, "<none>", At(2026, 12, 14, 3), true},
        {"weekly: Tuesday from 16:00", 2, 16, 2, SecondsAt(At(2026, 12, 8, 16)), tuesday16, true},
        {"weekly: Tuesday before 16:00", 2, 16, 2, SecondsAt(At(2026, 12, 8, 16)),
         At(2026, 12, 15, 15, 59), false},
        {"weekly: Wednesday", 2, 16, 2, SecondsAt(At(2026, 12, 8, 16)), At(2026, 12, 16, 17),
         false},
        {"weekly: ran two hours ago", 2, 16, 2, SecondsAt(At(2026, 12, 15, 14)),
         At(2026, 12, 15, 16), false},
        {"weekly: day 0 never comes", 2, 16, 0, SecondsAt(At(2026, 12, 1, 16)), tuesday16, false},
        {"monthly: day 31 in April", 3, 0, 31, SecondsAt(At(2026, 3, 31, 1)), At(2026, 4, 30, 23),
         false},
        {"monthly: its day", 3, 9, 13, SecondsAt(At(2026, 11, 13, 9)), At(2026, 12, 13, 10), true},
        {"period 4 is never", 4, 0, 0, SecondsAt(At(2026, 1, 1, 0)), tuesday16, false},
        {"hour 99 is never", 1, 99, 0, SecondsAt(At(2026, 1, 1, 0)), tuesday16, false},
        {"a last run that is no number", 4, 0, 0, "abc", tuesday16, true},
        {"a last run in the future", 1, 14, 0, SecondsAt(At(2099, 1, 1, 0)), tuesday16, true},
    };
    for (const Case& c : cases) {
        ClearSettings();
        now_ = c.now;
        const classSchedule schedule = Stored(c.period, c.hour, c.day, c.lastRun);
        // The expected results show the rules. More than exactly 23 hours must have passed since
        // the last run, and the hour must have been reached. Weekly day 2 is Tuesday and day 0
        // never comes. Day 31 is never due in April. Period 4 and hour 99 are never due. A lastrun
        // that is in the future or is not a number makes the job due, even with period 4.
        EXPECT_EQ(schedule.IsTimeforNextRun(), c.due) << c.what;
    }
    // The non-numeric lastrun case is expected to write this error to the run log.
    const std::vector<std::string> texts = RunLogTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("Error in classSchedule.IsTimeforNextRun");
    }));
}

TEST_F(ScheduleTest, MarkedRunsStopTheJobFor23Hours) {
    classSchedule schedule = Stored(1, 14, 0, "abc");
    now_ = At(2026, 12, 14, 14, 30);
    EXPECT_TRUE(schedule.IsTimeforNextRun());
    // Stores the clock's current time as lastrun, as the next check confirms.
    schedule.MarkLastRunNow();
    EXPECT_EQ(GetProgramSetting("scheduler.test", "lastrun", ""), SecondsAt(now_));
    EXPECT_FALSE(schedule.IsTimeforNextRun());
    // 23 hours and 1 second have passed, but 14:00 has not come yet, so the job is still not due.
    // At 14:00 it is 23.5 hours, and it is due.
    now_ = At(2026, 12, 15, 13, 30, 1); // 23 hours and a second later, but before 14:00
    EXPECT_FALSE(schedule.IsTimeforNextRun());
    now_ = At(2026, 12, 15, 14);
    EXPECT_TRUE(schedule.IsTimeforNextRun());
}

TEST_F(ScheduleTest, NextRunTexts) {
    // Fixing the language makes the weekday and date texts below predictable.
    Globals().userLanguage = "en_US";
    struct Case {
        const char* what;
        int32_t period, hour, day;
        platform::SystemTime now;
        std::string text;
    } cases[] = {
        {"daily", 1, 9, 0, At(2026, 12, 14, 9), "09:00"},
        {"weekly", 2, 16, 2, At(2026, 12, 14, 9), GetText("weekday_2") + ", 16:00"},
        {"monthly: 31 April rolls over to 1 May", 3, 15, 31, At(2026, 4, 10, 9),
         platform::ShortDateText(At(2026, 5, 1, 0)) + ", 15:00"},
        {"monthly: a day already past is next month's", 3, 8, 10, At(2026, 12, 20, 9),
         platform::ShortDateText(At(2027, 1, 10, 0)) + ", 08:00"},
        {"monthly: today", 3, 23, 20, At(2026, 12, 20, 9),
         platform::ShortDateText(At(2026, 12, 20, 0)) + ", 23:00"},
        {"never", 4, 0, 0, At(2026, 12, 14, 9), ""},
    };
    for (const Case& c : cases) {
        now_ = c.now;
        const classSchedule schedule = Stored(c.period, c.hour, c.day, "<none>");
        // Daily gives only "HH:MM". Weekly puts the weekday text first. Monthly puts a short date
        // first; a day that does not exist that month moves to the first of the next month, and a
        // day already past moves to the next month. Period 4 gives an empty text.
        EXPECT_EQ(schedule.GetNextRunFormatedString(), c.text) << c.what;
    }
}

TEST_F(ScheduleTest, StoredSettings) {
    // Loading stops at the first value that is no number; the rest keep what they had.
    SaveProgramSetting("scheduler.test", "interval", "2");
    // "x7" is not a number, so loading stops here. The hour and even the valid day "3" stay 0,
    // while the period 2 read before it is kept.
    SaveProgramSetting("scheduler.test", "hour", "x7");
    SaveProgramSetting("scheduler.test", "day", "3");
    classSchedule schedule([this] { return now_; });
    schedule.id("test");
    EXPECT_EQ(schedule.Period(), 2);
    EXPECT_EQ(schedule.HourOfDay(), 0);
    EXPECT_EQ(schedule.Day(), 0);

    // A stored period is kept unless overwriting; the next-run text goes to setup.ini.
    schedule.SetPeriod(1, 5, 0, false);
    EXPECT_EQ(schedule.Period(), 2);
    schedule.SetPeriod(1, 5, 0, true);
    EXPECT_EQ(GetProgramSetting("scheduler.test", "interval", ""), "1");
    EXPECT_EQ(GetProgramSetting("scheduler.test", "hour", ""), "5");
    EXPECT_EQ(GetProgramSetting("scheduler.test", "day", ""), "0");
    // The next-run text is written under a key with an underscore, "scheduler_test", rather than
    // the settings' dot.
    EXPECT_EQ(ReadSetup("scheduler_test", ""), "05:00");

    // The schedules of the start: the user's choices stay, the update check is always daily
    // at 10.
    SaveProgramSetting("scheduler.search", "interval", "4");
    SaveProgramSetting("scheduler.update", "interval", "3");
    ProgramSchedules schedules;
    // The stored search period 4 is kept and gives an empty next-run text. Optimization with
    // nothing stored becomes weekly on Tuesday at 16:00. The update check is forced to daily at
    // 10:00 despite its stored period 3.
    CreateSchedules(schedules);
    EXPECT_EQ(schedules.search.Period(), 4);
    EXPECT_EQ(std::make_tuple(schedules.optimize.Period(), schedules.optimize.HourOfDay(),
                              schedules.optimize.Day()),
              std::make_tuple(2, 16, 2));
    EXPECT_EQ(std::make_tuple(schedules.update.Period(), schedules.update.HourOfDay(),
                              schedules.update.Day()),
              std::make_tuple(1, 10, 0));
    EXPECT_EQ(ReadSetup("scheduler_search", "x"), "");
    EXPECT_EQ(ReadSetup("scheduler_update", ""), "10:00");
}

TEST_F(ScheduleTest, ADayOfTheScheduleTimer) {
    // Installed on a Tuesday at 17:00: nothing ran yet.
    now_ = At(2026, 12, 15, 17);
    // Each call builds fresh schedules on the test clock, so they read their state only from the
    // stored settings, like a program restart.
    const auto makeSchedules = [this] {
        auto schedules = std::make_unique<ProgramSchedules>(ProgramSchedules{
            classSchedule([this] { return now_; }), classSchedule([this] { return now_; }),
            classSchedule([this] { return now_; })});
        CreateSchedules(*schedules);
        return schedules;
    };
    auto schedules = makeSchedules();
    std::vector<std::string> jobs;
    ScheduleJobs seams;
    seams.reloadPage = [&] { jobs.push_back("reload"); };
    seams.startScan = [&] {
        // The scan's lastrun must already be stored when the scan starts, so the run is marked
        // before the job begins.
        EXPECT_NE(GetProgramSetting("scheduler.search", "lastrun", ""), "");
        jobs.push_back("scan");
    };
    seams.runOptimization = [&] { jobs.push_back("optimize"); };
    seams.checkForUpdate = [&] {
        jobs.push_back("update");
        return false;
    };
    const auto tick = [&] {
        jobs.clear();
        ScheduleTimer_Timer(seams, *schedules);
        return jobs;
    };
    using Jobs = std::vector<std::string>;
    // Every tick reloads the page first and then starts at most one due job. The order here is
    // scan, then optimization, then update.
    EXPECT_EQ(tick(), (Jobs{"reload", "scan"}));
    // A run in progress: the page reloads, no job starts.
    Globals().ProgramState = ProgramStateCode::Repairing;
    EXPECT_EQ(tick(), (Jobs{"reload"}));
    Globals().ProgramState = ProgramStateCode::Idle;
    EXPECT_EQ(tick(), (Jobs{"reload", "optimize"}));
    EXPECT_EQ(tick(), (Jobs{"reload", "update"}));
    EXPECT_EQ(tick(), (Jobs{"reload"}));

    // A restart an hour later runs nothing again.
    schedules = makeSchedules();
    now_ = At(2026, 12, 15, 18);
    EXPECT_EQ(tick(), (Jobs{"reload"}));
    // The next day every job waits 23 hours from its first run; the optimization waits for
    // Tuesday.
    now_ = At(2026, 12, 16, 14);
    // At 14:00, only 21 hours have passed since the 17:00 runs.
    EXPECT_EQ(tick(), (Jobs{"reload"}));
    now_ = At(2026, 12, 16, 16, 0, 1);
    // At 16:00:01, 23 hours and 1 second have passed, so the scan and then the update run. The
    // optimization is weekly and waits for Tuesday 2026-12-22.
    EXPECT_EQ(tick(), (Jobs{"reload", "scan"}));
    EXPECT_EQ(tick(), (Jobs{"reload", "update"}));
    now_ = At(2026, 12, 22, 16);
    EXPECT_EQ(tick(), (Jobs{"reload", "scan"}));
    EXPECT_EQ(tick(), (Jobs{"reload", "optimize"}));
    EXPECT_EQ(tick(), (Jobs{"reload", "update"}));
    EXPECT_EQ(tick(), (Jobs{"reload"}));

    // An update being installed ends the program.
    bool unloaded = false;
    // When the update check returns true, the main window is unloaded, ClosingProgram is set and a
    // log line is written. Only "reload" is recorded because the replaced lambda records nothing.
    seams.checkForUpdate = [] { return true; };
    seams.unloadMainWindow = [&] { unloaded = true; };
    now_ = At(2026, 12, 24, 11);
    EXPECT_EQ(tick(), (Jobs{"reload"}));
    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(Globals().ClosingProgram);
    const std::vector<std::string> texts = RunLogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Form1.ScheduleTimer: update.3. Unloading main form."),
              texts.end());
}

TEST_F(ScheduleTest, OldAutostartValuesGoOncePerProcess) {
    const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Writes a string value into the user's Run key. The size includes the terminating NUL byte.
    const auto plant = [&](const std::string& name) {
        platform::RegKey key;
        ASSERT_EQ(
            platform::RegCreateKey(platform::kHkeyCurrentUser, run, platform::kKeyAllAccess, key),
            platform::kSuccess);
        const std::string data = "C:\\old\\lmx3.exe";
        ASSERT_EQ(platform::RegSetValue(key, name, platform::kRegSz,
                                        reinterpret_cast<const uint8_t*>(data.data()),
                                        static_cast<uint32_t>(data.size() + 1)),
                  platform::kSuccess);
    };
    const auto present = [&](const std::string& name) {
        platform::RegKey key;
        if (platform::RegOpenKey(platform::kHkeyCurrentUser, run, platform::kKeyRead, key) !=
            platform::kSuccess)
            return false;
        uint32_t size = 0;
        // Passing null type and data pointers asks only for the size, which is enough to learn
        // whether the value exists.
        return platform::RegQueryValueRaw(key, name, nullptr, nullptr, &size) == platform::kSuccess;
    };
    for (const char* name : {"Lumavex3", "Lumavex4", "LumavexTestOther"})
        plant(name);
    // Only the Lumavex3 and Lumavex4 values are removed, and a name that merely starts with
    // "Lumavex" is kept.
    RemoveOldAutostart();
    EXPECT_FALSE(present("Lumavex3"));
    EXPECT_FALSE(present("Lumavex4"));
    EXPECT_TRUE(present("LumavexTestOther"));
    plant("Lumavex3");
    // A second call in the same process does nothing until the flag is reset.
    RemoveOldAutostart();
    EXPECT_TRUE(present("Lumavex3"));
    ResetOldAutostartRemoval();
    RemoveOldAutostart();
    EXPECT_FALSE(present("Lumavex3"));
    // The removals are expected to write nothing to the repair log.
    EXPECT_TRUE(Lines(PersistentFile("repair-log.csv")).empty());

    platform::RegKey key;
    // Removes the value the test planted so it does not stay in the user's Run key.
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyCurrentUser, run, platform::kKeyAllAccess, key),
              platform::kSuccess);
    (void)platform::RegDeleteValue(key, "LumavexTestOther");
}

} // namespace
} // namespace lmx::testing
