// The options window and the scan-range window against recording views: what a showing
// reads, what OK stores (schedules in the program settings, flags and options in setup.ini and
// data.ini, the language), what Cancel leaves alone, and the ignore list's deletion.
#include "gui/options/options_dialog.h"

#include "gui/core/file_names.h"
#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/core/texts.h"
#include "gui/schedule/schedule.h"
#include "tests/gui/options/recording_dialog_view.h"
#include "tests/gui/scan/scan_fixture.h"

#include <gtest/gtest.h>

namespace lmx::testing {
namespace {

namespace ow = options_window;
// Kept as a std::string so that ClearSchedules can build each schedule's key by appending
// "\\scheduler." and the id.
const std::string kSettingsRoot(kProgramSettingsKey);

// Each test starts and ends with neither schedule stored and the options reloaded. views_ runs the
// script stored for a window's name when that window is shown, and records what was made and which
// message boxes appeared.
class OptionsWindowTest : public CoreTest {
protected:
    // The persistent folder is created before Options().Reload(), so the telemetry consent has a
    // data.ini location to be read from and written to. The language and program name are fixed
    // because later tests compare against them: CancelStoresNothing expects en_US to survive, and
    // the ignore-list boxes must carry the program name as their caption.
    void SetUp() override {
        CoreTest::SetUp();
        ClearSchedules();
        // data.ini's folder, where the telemetry consent is kept.
        ASSERT_EQ(platform::CreateFolder(PersistentFolder()), platform::kSuccess);
        Options().Reload();
        Globals().userLanguage = "en_US";
        Globals().ProgramName = "Lumavex";
    }
    // Schedules are deleted and options reloaded again so that values stored by an OK do not reach
    // the next test. The window seams are reset to an empty set before the base teardown.
    void TearDown() override {
        ClearSchedules();
        Options().Reload();
        WindowSeamsOf() = {};
        CoreTest::TearDown();
    }
    // Removes the scheduler.search and scheduler.optimize trees under the program settings key,
    // which Stored reads back.
    static void ClearSchedules() {
        for (const char* id : {"search", "optimize"})
            DeleteKeyTree(platform::kHkeyCurrentUser, kSettingsRoot + "\\scheduler." + id, 0);
    }
    /// Stores the two schedules and makes the program's schedule objects read them.
    static void StoreSchedules(int32_t scanPeriod, int32_t scanHour, int32_t optimizePeriod,
                               int32_t optimizeHour, int32_t optimizeDay) {
        // The id is set before SetPeriod, matching the scheduler.<id> names that ClearSchedules
        // deletes and Stored reads.
        Schedules().search.id("search");
        Schedules().search.SetPeriod(scanPeriod, scanHour, 0, true);
        Schedules().optimize.id("optimize");
        Schedules().optimize.SetPeriod(optimizePeriod, optimizeHour, optimizeDay, true);
    }
    /// Shows the options window with a script for it.
    void Show(RecordingDialogViews::Script script) {
        // The script is replaced on every Show, so each loop case in a test runs its own checks
        // against the dialog.
        views_.scripts["OptionsDialog"] = std::move(script);
        ShowOptionsWindow(views_);
    }
    std::string InSetup(const char* key) const { return ReadSetup(key, "<none>"); }
    static std::string Stored(const char* id, const char* key) {
        return GetProgramSetting(std::string("scheduler.") + id, key, "<none>");
    }

    RecordingDialogViews views_;
};

TEST_F(OptionsWindowTest, LoadShowsTheStoredValues) {
    // Period 1 is daily and period 4 is never; the optimization's weekly period is 2. So scan 1
    // selects ScanPeriodOption0 and scan 4 selects ScanPeriodOption1, while optimization 2 selects
    // DefragPeriodOption1 and 4 selects DefragPeriodOption0. Day 7 (Sunday) becomes index 6. An
    // out-of-range hour (24 or 30), a scan of never, or an out-of-range day (9) falls back to hour
    // index 15 and day index 0. Language codes de_DE and cze map to indexes 3 and 0, and the
    // unknown code en selects nothing (-1).
    struct Case {
        const char* what;
        int32_t scanPeriod, scanHour, optimizePeriod, optimizeHour, optimizeDay;
        const char* language;
        // Expected: scan option selected, hour index, hour list enabled; optimization option,
        // day index, hour index, lists enabled; language index.
        int scanOption, scanHourIndex;
        bool scanHourEnabled;
        int defragOption, dayIndex, defragHourIndex;
        bool defragEnabled;
        int languageIndex;
    } cases[] = {
        {"scan never, optimization Sunday 03:00", 4, 9, 2, 3, 7, "de_DE", ow::ScanPeriodOption1, 15,
         false, ow::DefragPeriodOption1, 6, 3, true, 3},
        {"scan daily 07:00, optimization never", 1, 7, 4, 5, 3, "cze", ow::ScanPeriodOption0, 7,
         true, ow::DefragPeriodOption0, 0, 15, false, 0},
        {"an hour outside the list keeps 15:00; an old code selects no language", 1, 30, 2, 24, 9,
         "en", ow::ScanPeriodOption0, 15, true, ow::DefragPeriodOption1, 0, 15, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreSchedules(c.scanPeriod, c.scanHour, c.optimizePeriod, c.optimizeHour, c.optimizeDay);
        Globals().userLanguage = c.language;
        // Only reads the loaded controls, then cancels, so the next case loads exactly what
        // StoreSchedules wrote.
        Show([&](RecordingDialog& d) {
            EXPECT_TRUE(d.Checked(c.scanOption));
            // Checks that ScanPeriodOption0 is checked exactly when it is the expected option, so
            // the two scan options are never both on.
            EXPECT_EQ(d.Checked(ow::ScanPeriodOption0), c.scanOption == ow::ScanPeriodOption0);
            EXPECT_EQ(d.ListIndex(ow::ScanHourPeriodic), c.scanHourIndex);
            EXPECT_EQ(d.Enabled(ow::ScanHourPeriodic), c.scanHourEnabled);
            EXPECT_TRUE(d.Checked(c.defragOption));
            EXPECT_EQ(d.ListIndex(ow::DefragDay), c.dayIndex);
            EXPECT_EQ(d.ListIndex(ow::DefragHour), c.defragHourIndex);
            EXPECT_EQ(d.Enabled(ow::DefragDay), c.defragEnabled);
            EXPECT_EQ(d.Enabled(ow::DefragHour), c.defragEnabled);
            EXPECT_EQ(d.ListIndex(ow::LanguageList), c.languageIndex);
            d.Click(ow::CancelButton);
        });
    }
}

// Schedules of daily 14:00 and weekly on day 2 at 16:00, plus flags, are set in memory; the dialog
// must show them as they are, with no OK.
TEST_F(OptionsWindowTest, ListsAndCheckBoxesAsLoaded) {
    StoreSchedules(1, 14, 2, 16, 2);
    Globals().deleteReadOnly = true;
    Globals().notifyOnStart = false;
    Globals().playSoundOnFinish = true;
    Options().autoPause().value(false);
    Options().telemetry_allowed().value(true);
    Show([](RecordingDialog& d) {
        // The weekday list begins with Monday, so index i means day i+1, as in the Sunday case
        // above.
        EXPECT_EQ(d.At(ow::DefragDay).items,
                  (std::vector<std::string>{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                            "Saturday", "Sunday"}));
        // Twenty-four "HH:00" entries, so a list index equals the hour; the optimization list has
        // the same items.
        const auto& hours = d.At(ow::ScanHourPeriodic).items;
        ASSERT_EQ(hours.size(), 24u);
        EXPECT_EQ(hours[0], "00:00");
        EXPECT_EQ(hours[9], "09:00");
        EXPECT_EQ(hours[23], "23:00");
        EXPECT_EQ(d.At(ow::DefragHour).items, hours);
        // Index 0 is Česky, 3 is Deutsch and 5 is English, which is the order the loading and OK
        // cases rely on.
        EXPECT_EQ(d.At(ow::LanguageList).items,
                  (std::vector<std::string>{"Česky", "Slovensky", "Polska", "Deutsch",
                                            "Magyarország", "English"}));
        EXPECT_TRUE(d.Checked(ow::DeleteRS));
        EXPECT_FALSE(d.Checked(ow::StartNotification));
        EXPECT_TRUE(d.Checked(ow::PlayFinishSound));
        EXPECT_FALSE(d.Checked(ow::PauseOnActivity));
        EXPECT_TRUE(d.Checked(ow::TelemetryAllowed));
        // The dialog's timer runs every 200 ms; the defragmentation lists follow their option only
        // on a tick, as the next test shows.
        EXPECT_EQ(d.TimerMs(), 200u);
        d.Click(ow::CancelButton);
    });
    // A Load and a Cancel produce exactly these two run log lines, with nothing else logged.
    EXPECT_EQ(RunLogTexts(), (std::vector<std::string>{"frmOptions.Load", "frmOptions.Cancel"}));
    EXPECT_EQ(views_.made, std::vector<std::string>{"OptionsDialog"});
    EXPECT_TRUE(views_.leftOpen.empty());
}

// The scan hour list follows its option at the moment of the click. The optimization day and hour
// lists change only on the next Tick(). Scan is stored as never with hour 0, so choosing daily
// shows index 15 and not 0.
TEST_F(OptionsWindowTest, TheListsFollowThePeriodChoices) {
    StoreSchedules(4, 0, 2, 3, 7);
    Show([](RecordingDialog& d) {
        d.Click(ow::ScanPeriodOption0);
        EXPECT_TRUE(d.Enabled(ow::ScanHourPeriodic)) << "at once";
        EXPECT_EQ(d.ListIndex(ow::ScanHourPeriodic), 15);
        d.Click(ow::DefragPeriodOption0);
        d.Tick();
        EXPECT_FALSE(d.Enabled(ow::DefragDay)) << "on the next tick";
        EXPECT_FALSE(d.Enabled(ow::DefragHour));
        d.Click(ow::ScanPeriodOption1);
        EXPECT_FALSE(d.Enabled(ow::ScanHourPeriodic));
        d.Click(ow::DefragPeriodOption1);
        d.Tick();
        EXPECT_TRUE(d.Enabled(ow::DefragDay));
        d.Click(ow::CancelButton);
    });
}

// Each case moves every control away from the stored daily 14:00 / weekly Tuesday 16:00 and
// presses OK. For example, day index 2 and hour index 22 are stored as day "3" (Wednesday) and
// hour "22". A period of never stores "4", "0", "0" whatever the lists hold. Language index 3
// stores de_DE.
TEST_F(OptionsWindowTest, OkStoresWhatIsChosen) {
    struct Case {
        const char* what;
        bool scanDaily;
        int scanHour;
        bool optimizeWeekly;
        int dayIndex, optimizeHour;
        bool deleteRS, notify, pause, sound, telemetry;
        const char* oldLanguage;
        int languageIndex;
        // Expected program settings (interval, hour, day) and language code.
        const char *scanStored[3], *optimizeStored[3], *language;
    } cases[] = {
        {"daily 06:00, Wednesday 22:00",
         true,
         6,
         true,
         2,
         22,
         true,
         false,
         true,
         false,
         true,
         "en_US",
         3,
         {"1", "6", "0"},
         {"2", "22", "3"},
         "de_DE"},
        {"never and never; a language the list lacks is written back",
         false,
         11,
         false,
         4,
         9,
         false,
         true,
         false,
         true,
         false,
         "en",
         -1,
         {"4", "0", "0"},
         {"4", "0", "0"},
         "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreSchedules(1, 14, 2, 16, 2);
        Globals().userLanguage = c.oldLanguage;
        Show([&](RecordingDialog& d) {
            d.Click(c.scanDaily ? ow::ScanPeriodOption0 : ow::ScanPeriodOption1);
            d.SetListIndex(ow::ScanHourPeriodic, c.scanHour);
            d.Click(c.optimizeWeekly ? ow::DefragPeriodOption1 : ow::DefragPeriodOption0);
            d.SetListIndex(ow::DefragDay, c.dayIndex);
            d.SetListIndex(ow::DefragHour, c.optimizeHour);
            // Click toggles a check box, so a box is clicked only when its state differs from the
            // wanted one.
            for (const auto& [control, on] : {std::pair{ow::DeleteRS, c.deleteRS},
                                              {ow::StartNotification, c.notify},
                                              {ow::PauseOnActivity, c.pause},
                                              {ow::PlayFinishSound, c.sound},
                                              {ow::TelemetryAllowed, c.telemetry}})
                if (d.Checked(control) != on)
                    d.Click(control);
            // An index of -1 leaves the language list untouched. Because "en" is not in the list,
            // nothing is selected and OK writes the old code back.
            if (c.languageIndex >= 0)
                d.SetListIndex(ow::LanguageList, c.languageIndex);
            d.Click(ow::OKButton);
            EXPECT_TRUE(d.Closed());
        });
        for (int i = 0; i < 3; ++i) {
            const char* key = i == 0 ? "interval" : i == 1 ? "hour" : "day";
            EXPECT_EQ(Stored("search", key), c.scanStored[i]) << key;
            EXPECT_EQ(Stored("optimize", key), c.optimizeStored[i]) << key;
        }
        // OK also updates the in-memory optimization schedule, not only the stored setting.
        EXPECT_EQ(Schedules().optimize.Period(), std::stoi(c.optimizeStored[0]));
        EXPECT_EQ(InSetup("deletereadonly"), c.deleteRS ? "1" : "0");
        EXPECT_EQ(InSetup("notifyonstart"), c.notify ? "1" : "0");
        EXPECT_EQ(InSetup("playsoundonfinish"), c.sound ? "1" : "0");
        EXPECT_EQ(InSetup("auto_pause"), c.pause ? "1" : "0");
        // The telemetry consent is written to data.ini rather than setup.ini.
        EXPECT_EQ(ReadSetup("telemetry_allowed", "<none>", PersistentDataFile()),
                  c.telemetry ? "1" : "0");
        EXPECT_EQ(InSetup("user_language"), c.language);
        EXPECT_EQ(Globals().userLanguage, c.language);
        EXPECT_EQ(Globals().deleteReadOnly, c.deleteRS);
        EXPECT_EQ(Globals().notifyOnStart, c.notify);
        EXPECT_EQ(Options().autoPause().value(), c.pause);
        EXPECT_EQ(Options().telemetry_allowed().value(), c.telemetry);
    }
}

// Every control is changed before Cancel. Afterwards the stored schedules must still be those of
// StoreSchedules, and the setup.ini keys must still be absent.
TEST_F(OptionsWindowTest, CancelStoresNothing) {
    StoreSchedules(1, 14, 2, 16, 2);
    Show([](RecordingDialog& d) {
        d.Click(ow::ScanPeriodOption1);
        d.Click(ow::DefragPeriodOption0);
        d.Click(ow::DeleteRS);
        d.Click(ow::PauseOnActivity);
        d.Click(ow::TelemetryAllowed);
        d.SetListIndex(ow::LanguageList, 0);
        d.Click(ow::CancelButton);
    });
    EXPECT_EQ(Stored("search", "interval"), "1");
    EXPECT_EQ(Stored("optimize", "interval"), "2");
    for (const char* key : {"deletereadonly", "auto_pause", "user_language"})
        EXPECT_EQ(InSetup(key), "<none>") << key;
    EXPECT_EQ(ReadSetup("telemetry_allowed", "<none>", PersistentDataFile()), "<none>");
    EXPECT_EQ(Globals().userLanguage, "en_US");
    // The boxes of the closed window are forgotten: a later SaveChange stores nothing.
    Options().autoPause().SaveChange();
    EXPECT_EQ(InSetup("auto_pause"), "<none>");
}

// The scan range window, opened from the options window, stores its boxes on its own OK even when
// the options window is then cancelled.
TEST_F(OptionsWindowTest, TheScanRangeWindowSavesOnItsOwnOk) {
    StoreSchedules(1, 14, 2, 16, 2);
    struct Case {
        const char* what;
        int scanRangeButton;
        const char* fontsStored;
        const char* emptyKeysStored;
    } cases[] = {
        {"OK there, Cancel in the options window", scan_range_window::OKButton, "0", "0"},
        {"Cancel there stores nothing", scan_range_window::CancelButton, "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)platform::DeleteOneFile(SetupFile()); // every range on again
        // After setup.ini is deleted, the reload makes every scan range option return to its
        // default (on).
        Options().Reload();
        // Cleared so that the check below sees only this case's windows.
        views_.made.clear();
        views_.scripts["OptionsScanAreas"] = [&](RecordingDialog& d) {
            for (int box = 0; box < scan_range_window::kCheckBoxCount; ++box)
                EXPECT_TRUE(d.Checked(box)) << box; // every range is on by default
            d.Click(0);                             // Fonts
            d.Click(14);                            // Empty registry keys
            d.Click(c.scanRangeButton);
        };
        Show([](RecordingDialog& d) {
            d.Click(ow::ScanAreas);
            d.Click(ow::CancelButton);
        });
        // The scan range window must be made with the options dialog as its owner.
        EXPECT_EQ(views_.made, (std::vector<std::string>{"OptionsDialog",
                                                         "OptionsScanAreas owned by a dialog"}));
        EXPECT_EQ(InSetup("scanrange_fonts"), c.fontsStored);
        EXPECT_EQ(InSetup("scanrange_EmptyKeys"), c.emptyKeysStored);
        // The fourteen others: saved as they were shown (on) after OK, untouched after Cancel.
        EXPECT_EQ(InSetup("scanrange_TypeLib"),
                  c.scanRangeButton == scan_range_window::OKButton ? "1" : "<none>");
        // Fonts was cleared in the window, so its value is false after OK and still the default
        // true after Cancel.
        EXPECT_EQ(Options().scanrange_Fonts().value(),
                  c.scanRangeButton != scan_range_window::OKButton);
    }
}

// The first box is always the question, so it cannot be OK-only. Only a Yes is followed by a
// second, OK-only box, and it appears even when no list file existed. selflearning.ini must never
// be touched.
TEST_F(OptionsWindowTest, DeletingTheIgnoreList) {
    struct Case {
        const char* what;
        bool listExists;
        MessageBoxAnswer answer;
        bool listAfter;
        size_t boxes;
    } cases[] = {
        {"No keeps the list and shows nothing more", true, MessageBoxAnswer::No, true, 1},
        {"Yes deletes it and says so", true, MessageBoxAnswer::Yes, false, 2},
        {"Yes without a list still says it is deleted", false, MessageBoxAnswer::Yes, false, 2},
    };
    const std::string list = InProgram("ignorelist.ini");
    const std::string counts = InProgram("selflearning.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        views_.boxes.clear();
        // One queued answer, consumed by the question box.
        views_.answers = {c.answer};
        // The third case writes no list, and the second case's Yes has already deleted it, so the
        // file is absent.
        if (c.listExists)
            WriteBytes(list, "uid-1\r\n");
        WriteBytes(counts, "[uid-1]\r\ncount=3\r\n");
        Show([](RecordingDialog& d) {
            d.Click(ow::DeleteSelfLearningCache);
            d.Click(ow::CancelButton);
        });
        // ReadBytes returns "<missing>" for a file that does not exist.
        EXPECT_EQ(ReadBytes(list) != "<missing>", c.listAfter);
        EXPECT_EQ(ReadBytes(counts), "[uid-1]\r\ncount=3\r\n");
        ASSERT_EQ(views_.boxes.size(), c.boxes);
        EXPECT_EQ(views_.boxes[0].caption, "Lumavex");
        EXPECT_NE(views_.boxes[0].buttons, MessageBoxButtons::Ok);
        if (c.boxes == 2) {
            EXPECT_EQ(views_.boxes[1].buttons, MessageBoxButtons::Ok);
        }
    }
}

// Without seams the link cannot open, and the second run log line, after frmOptions.Load, says so.
// With an OpenLink seam the device JSON file path is passed once, with decoration off.
TEST_F(OptionsWindowTest, TelemetryDataOpensThroughTheLinkSeam) {
    Show([](RecordingDialog& d) {
        d.Click(ow::ShowTelemetry);
        d.Click(ow::CancelButton);
    });
    EXPECT_EQ(RunLogTexts()[1], "OpenLink: not available");

    std::vector<std::pair<std::string, bool>> opened;
    WindowSeams seams;
    seams.OpenLink = [&](const std::string& address, bool decorate) {
        opened.emplace_back(address, decorate);
    };
    views_.scripts["OptionsDialog"] = [](RecordingDialog& d) {
        d.Click(ow::ShowTelemetry);
        d.Click(ow::CancelButton);
    };
    ShowOptionsWindow(views_, seams);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, PathOf(files::kDeviceJson));
    EXPECT_FALSE(opened[0].second) << "a file is opened without URL decoration";
}

TEST_F(OptionsWindowTest, CaptionsComeFromTheLanguageFile) {
    const std::u16string text = u"[Lang]\r\nfrmOptionsPro_caption=Einstellungen\r\n"
                                u"frmOptionsPro_ScanPeriodOption_1=Nie\r\n"
                                u"frmOptionsPro_DeleteRS=Schreibgeschützte löschen\r\n"
                                u"weekday_1=Montag\r\nfrmOptionsRange_Fonts=Schriften\r\n";
    // The language file is UTF-16LE with a byte order mark. Every character here is a single code
    // unit, so each unit is written low byte first, then high byte.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text)
        bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    ASSERT_EQ(platform::CreateFolder(InProgram("languages")), platform::kSuccess);
    WriteBytes(LanguageFile("de_DE"), bytes);
    Globals().userLanguage = "de_DE";
    views_.scripts["OptionsScanAreas"] = [](RecordingDialog& d) {
        EXPECT_EQ(d.Text(0), "Schriften");
        d.Click(scan_range_window::CancelButton);
    };
    Show([](RecordingDialog& d) {
        EXPECT_EQ(d.Caption(), "Einstellungen");
        EXPECT_EQ(d.Text(ow::ScanPeriodOption1), "Nie");
        EXPECT_EQ(d.Text(ow::DeleteRS), "Schreibgeschützte löschen");
        // weekday_1 names Monday (index 0). Tuesday, which has no key in the file, keeps its
        // English default.
        EXPECT_EQ(d.At(ow::DefragDay).items[0], "Montag");
        EXPECT_EQ(d.At(ow::DefragDay).items[1], "Tuesday") << "a missing weekday: its default";
        d.Click(ow::ScanAreas);
        d.Click(ow::CancelButton);
    });
}

} // namespace
} // namespace lmx::testing
