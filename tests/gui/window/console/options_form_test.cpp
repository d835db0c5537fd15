// The options window as the console's numbered form: what a typed form stores on "ok", and
// that "cancel" and the end of input store nothing.
#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/core/texts.h"
#include "gui/options/options_dialog.h"
#include "gui/schedule/schedule.h"
#include "gui/window/console/console_view.h"
#include "tests/gui/scan/scan_fixture.h"

#include "scripted_lines.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace lmx::testing {
namespace {

// Each test starts from a daily search schedule at 14:00 and a weekly optimize schedule at 16:00
// on day 2, with an en_US language file that holds only the captions the listings print. TearDown
// deletes both scheduler keys again, so no test sees another test's stored choices.
class OptionsFormTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ClearSchedules();
        // ASSERT stops the test here, because without these folders the language file below cannot
        // be written.
        ASSERT_EQ(platform::CreateFolder(PersistentFolder()), platform::kSuccess);
        ASSERT_EQ(platform::CreateFolder(InProgram("languages")), platform::kSuccess);
        const std::u16string text = u"[Lang]\r\nfrmOptionsPro_caption=Options\r\n"
                                    u"frmOptionsPro_labelDefragTime=Optimize period\r\n"
                                    u"frmOptionsPro_DefragPeriodOption_0=Never\r\n"
                                    u"frmOptionsPro_DefragPeriodOption_1=Weekly at:\r\n";
        // The file is UTF-16 little-endian after the FF FE byte-order mark: each unit is split
        // into its low byte and then its high byte, so 'O' (0x004F) is written as 4F 00.
        std::string bytes = "\xFF\xFE";
        for (const char16_t unit : text)
            bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        WriteBytes(LanguageFile("en_US"), bytes);
        Globals().userLanguage = "en_US";
        Options().Reload();
        // Day 2 is listed as Tuesday and hour 16 as 16:00 in the first printed listing; the weekly
        // interval is stored as 2 and the daily one as 1.
        Schedules().search.id("search");
        Schedules().search.SetPeriod(kPeriodDaily, 14, 0, true);
        Schedules().optimize.id("optimize");
        Schedules().optimize.SetPeriod(kPeriodWeekly, 16, 2, true);
    }
    // Deleting the scheduler keys and reloading the options keeps values stored by one test out of
    // the next.
    void TearDown() override {
        ClearSchedules();
        Options().Reload();
        CoreTest::TearDown();
    }
    // Deletes the whole scheduler.search and scheduler.optimize key trees under the program's
    // settings key in the current user's hive.
    static void ClearSchedules() {
        for (const char* id : {"search", "optimize"})
            DeleteKeyTree(platform::kHkeyCurrentUser,
                          std::string(kProgramSettingsKey) + "\\scheduler." + id, 0);
    }
    /// Shows the options window on a console that reads these lines; what it printed.
    static std::string Type(std::deque<std::string> lines) {
        // Once these lines run out, the source answers with the end of input, which the form
        // treats like cancel (see the second test).
        ScriptedLines input(std::move(lines));
        std::ostringstream out;
        console::ConsoleView view(input, out, 0);
        ShowOptionsWindow(view);
        return out.str();
    }
    static std::string Stored(const char* id, const char* key) {
        return GetProgramSetting(std::string("scheduler.") + id, key, "<none>");
    }
};

// Trace: box 2 gets Enter and keeps hour 14; box 4 gets Wednesday, stored as day 3; box 5 gets 23,
// which is shown and stored as hour 22; box 7 gets y; box 13 gets choice 4, stored as de_DE; then
// ok stores everything.
TEST_F(OptionsFormTest, OkStoresTheTypedChoices) {
    // 2: the scan hour, 4 and 5: the optimization's day and hour, 7: delete read-only files,
    // 13: the language.
    const std::string out = Type({"2", "", "4", "Wednesday", "5", "23", "7", "y", "13", "4", "ok"});
    // The first listing, printed before any edit, shows the schedule set in SetUp.
    EXPECT_NE(out.find("  3) Optimize period Weekly at:\n  4) Weekly at: Tuesday\n"
                       "  5) Weekly at: 16:00\n"),
              std::string::npos)
        << out;
    // A later listing shows the edited day and hour before ok is typed.
    EXPECT_NE(out.find("  4) Weekly at: Wednesday\n  5) Weekly at: 22:00\n"), std::string::npos)
        << out;
    EXPECT_EQ(Stored("search", "interval"), "1");
    EXPECT_EQ(Stored("search", "hour"), "14") << "Enter keeps the value";
    EXPECT_EQ(Stored("optimize", "interval"), "2");
    EXPECT_EQ(Stored("optimize", "hour"), "22");
    EXPECT_EQ(Stored("optimize", "day"), "3");
    EXPECT_EQ(ReadSetup("deletereadonly", "<none>"), "1");
    EXPECT_EQ(ReadSetup("user_language", "<none>"), "de_DE");
}

// Both scripts choose Never in box 3. The first also ticks box 7 and cancels; the second simply
// runs out of lines. In both, the weekly interval stays 2 and deletereadonly is never written.
TEST_F(OptionsFormTest, CancelAndTheEndOfInputStoreNothing) {
    for (const std::deque<std::string>& lines :
         {std::deque<std::string>{"3", "1", "7", "y", "cancel"},
          std::deque<std::string>{"3", "1"}}) {
        const std::string out = Type(lines);
        // Boxes 4 and 5 are listed as disabled after Never is chosen, even though nothing is
        // stored afterwards.
        EXPECT_NE(out.find("  4) Weekly at: Tuesday  (disabled)"), std::string::npos)
            << "choosing Never disables the lists at the next tick\n"
            << out;
        EXPECT_EQ(Stored("optimize", "interval"), "2");
        EXPECT_EQ(ReadSetup("deletereadonly", "<none>"), "<none>");
    }
}

// Buttons act at once: the scan range form and the ignore-list deletion store their results, even
// though the options window itself is then cancelled.
TEST_F(OptionsFormTest, ButtonsOpenTheScanRangeFormAndAskTheirQuestions) {
    // An ignore list with one entry, so its deletion shows as the file going missing.
    WriteBytes(InProgram("ignorelist.ini"), "uid-1\r\n");
    // 6: "Scan range...", whose form takes box 1 (Fonts) off and saves on its own ok; 14:
    // "Delete ignore list", answered yes; then the options window is cancelled.
    const std::string out = Type({"6", "1", "n", "ok", "14", "yes", "", "cancel"});
    EXPECT_EQ(ReadSetup("scanrange_fonts", "<none>"), "0") << out;
    EXPECT_EQ(ReadSetup("scanrange_EmptyKeys", "<none>"), "1");
    // ReadBytes gives "<missing>" when the file does not exist.
    EXPECT_EQ(ReadBytes(InProgram("ignorelist.ini")), "<missing>");
    EXPECT_EQ(ReadSetup("deletereadonly", "<none>"), "<none>");
}

} // namespace
} // namespace lmx::testing
