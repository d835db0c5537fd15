// Localized texts: the language choice, GetText's placeholders and warnings, TranslateForm.
#include "core_fixture.h"

#include "gui/core/settings.h"
#include "gui/core/texts.h"

namespace lmx::testing {
namespace {

class TextsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Language files are looked up inside this folder, as LanguageFile's result below shows.
        ASSERT_EQ(platform::CreateFolder(InProgram("languages")), platform::kSuccess);
    }

    /// Writes a language file as the program ships them: UTF-16LE with a byte-order mark.
    void WriteLanguage(const std::string& code, const std::u16string& text) {
        // The byte-order mark comes first, then each UTF-16 unit with its low byte first.
        // Characters beyond 16 bits already arrive as surrogate pairs in the u16string.
        std::string bytes = "\xff\xfe";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xff);
            bytes += static_cast<char>(c >> 8);
        }
        WriteBytes(LanguageFile(code), bytes);
    }

    std::vector<std::string> AppLogWarnings() const {
        std::vector<std::string> warnings;
        for (const std::string& line : Lines(InProgram("app.log"))) {
            // Each warning is kept from "WARNING: " onward, so any prefix the log adds before it
            // is dropped.
            const size_t at = line.find("WARNING: ");
            if (at != std::string::npos)
                warnings.push_back(line.substr(at));
        }
        return warnings;
    }
};

TEST_F(TextsTest, LanguageCodesFallBackToTheInstallersAndThenCze) {
    // With no config.ini and no user choice, both codes fall back to "cze".
    EXPECT_EQ(InstallerLanguage(), "cze");
    EXPECT_EQ(UserLanguage(), "cze");
    WriteBytes(InProgram("config.ini"), "[Main]\r\nlanguage=\r\n");
    EXPECT_EQ(InstallerLanguage(), "cze") << "an empty value counts as missing";
    WriteBytes(InProgram("config.ini"), "[Main]\r\nlanguage=sk\r\n");
    EXPECT_EQ(UserLanguage(), "sk");
    // An empty user_language counts as missing, so the installer's "sk" is used.
    WriteSetup("user_language", "");
    EXPECT_EQ(UserLanguage(), "sk");
    WriteSetup("user_language", "de_DE");
    EXPECT_EQ(UserLanguage(), "de_DE");
    // ReadLanguageCodes stores both codes in Globals, where GetText and LanguageFile read them.
    ReadLanguageCodes();
    EXPECT_EQ(Globals().installerLanguage, "sk");
    EXPECT_EQ(Globals().userLanguage, "de_DE");
    EXPECT_EQ(LanguageFile("hu"), InProgram("languages\\lmx4.hu.txt"));
}

TEST_F(TextsTest, PlaceholdersAndLineBreaks) {
    Globals().userLanguage = "en_US";
    WriteLanguage("en_US", u"[Lang]\r\n_programname_=Lumavex Pro\r\n"
                           u"two=first||second\r\nname=Welcome to _programname_!\r\n"
                           u"percent=%1 % done\r\nempty=\r\nczech=Příliš žluťoučký kůň ő ű\r\n");
    // A true third argument turns "||" into CRLF. False keeps the raw text and also skips the
    // _programname_ replacement.
    EXPECT_EQ(GetText("two", "", true), "first\r\nsecond");
    EXPECT_EQ(GetText("two", "", false), "first||second");
    EXPECT_EQ(GetText("name"), "Welcome to Lumavex Pro!");
    EXPECT_EQ(GetText("name", "", false), "Welcome to _programname_!");
    EXPECT_EQ(GetText("percent"), "%1 % done") << "callers fill %1";
    EXPECT_EQ(GetText("czech"), "Příliš žluťoučký kůň ő ű");
    // Keys that are found log no warning.
    EXPECT_TRUE(AppLogWarnings().empty());

    // An empty value counts as missing: the default is used, with its "||" converted, and a
    // warning is logged.
    EXPECT_EQ(GetText("empty", "fallback||x"), "fallback\r\nx");
    // A missing key with no default gives an empty string and also warns.
    EXPECT_EQ(GetText("missing"), "");
    EXPECT_EQ(AppLogWarnings(),
              (std::vector<std::string>{"WARNING: Missing string empty, language en_US",
                                        "WARNING: Missing string missing, language en_US"}));
}

TEST_F(TextsTest, ProgramNameWithoutItsKeyIsProgramAndWarnsEveryTime) {
    Globals().userLanguage = "hu";
    WriteLanguage("hu", u"[Lang]\r\nname=A _programname_ fut\r\n");
    // With no _programname_ key, the placeholder becomes "PROGRAM". A warning is logged on each
    // lookup, so nothing is remembered between calls.
    EXPECT_EQ(GetText("name"), "A PROGRAM fut");
    EXPECT_EQ(GetText("name"), "A PROGRAM fut");
    EXPECT_EQ(AppLogWarnings(),
              (std::vector<std::string>{"WARNING: Missing string _programname_, language hu",
                                        "WARNING: Missing string _programname_, language hu"}));
}

TEST_F(TextsTest, BadLanguageFilesGiveTheDefaults) {
    Globals().userLanguage = "plk";
    // A missing language file gives the caller's default.
    EXPECT_EQ(GetText("frmmain_phase_idle", "Idle"), "Idle") << "missing file";
    // The cases are a file cut inside a UTF-16 character, binary bytes, 4 MB of 0xff, and a
    // section header with no closing bracket.
    const std::string cases[] = {
        Bytes("\xff\xfe[\0L\0a\0n\0g\0]\0\r\0\n\0k"), // cut inside a character
        Bytes("\x00\x01\x02\xff\x80\x81garbage\x00"),
        std::string(4 * 1024 * 1024, '\xff'),
        "[Lang\r\nk=v\r\n",
    };
    for (const std::string& bytes : cases) {
        WriteBytes(LanguageFile("plk"), bytes);
        EXPECT_EQ(GetText("frmmain_phase_idle", "Idle"), "Idle");
    }
}

TEST_F(TextsTest, ChangedLanguageFileIsSeenOnTheNextLookup) {
    Globals().userLanguage = "sk";
    WriteLanguage("sk", u"[Lang]\r\nkey=one\r\n");
    EXPECT_EQ(GetText("key"), "one");
    WriteLanguage("sk", u"[Lang]\r\nkey=two!\r\n");
    EXPECT_EQ(GetText("key"), "two!");
    // "six" has the same byte length as "one", so the lookup must notice changed content, not only
    // a changed size.
    WriteLanguage("sk", u"[Lang]\r\nkey=six\r\n");
    EXPECT_EQ(GetText("key"), "six") << "same size, new text";
}

class FakeWindow : public TranslatableWindow {
public:
    std::string Name() const override { return "frmNotification"; }
    void SetCaption(const std::string& text) override { caption = text; }
    std::vector<ControlDescription> Controls() const override { return controls; }
    void SetControlCaption(size_t position, const std::string& text) override {
        // at() throws for a position outside captions, so a stray control index fails the test.
        captions.at(position) = text;
    }

    std::string caption = "design";
    std::vector<ControlDescription> controls;
    std::vector<std::string> captions;
};

TEST_F(TextsTest, TranslateFormSetsCaptionsByName) {
    Globals().userLanguage = "de_DE";
    WriteLanguage("de_DE", u"[Lang]\r\nfrmNotification_caption=Hinweis\r\n"
                           u"frmNotification_btnOK=OK||!\r\nfrmNotification_lblText=Text\r\n"
                           u"frmNotification_chkSound=Ton\r\nfrmNotification_fraBox=Rahmen\r\n"
                           u"frmNotification_ScanPeriodOption_1=Täglich\r\n"
                           u"frmNotification_optSingle=Einzeln\r\n"
                           u"frmNotification_txtInput=must not be used\r\n");
    FakeWindow window;
    // Each description is a name, a kind and an index, with -1 for none. ScanPeriodOption with
    // index 1 is looked up as "frmNotification_ScanPeriodOption_1".
    window.controls = {{"btnOK", ControlKind::PushButton, -1},
                       {"lblText", ControlKind::Label, -1},
                       {"chkSound", ControlKind::CheckBox, -1},
                       {"fraBox", ControlKind::Frame, -1},
                       {"ScanPeriodOption", ControlKind::OptionButton, 1},
                       {"optSingle", ControlKind::OptionButton, -1},
                       {"txtInput", ControlKind::TextBox, -1},
                       {"picLogo", ControlKind::Picture, -1},
                       {"lblMissing", ControlKind::Label, -1}};
    // Filling every caption with "design" shows which controls TranslateForm left alone.
    window.captions.assign(window.controls.size(), "design");
    TranslateForm(window, "");
    EXPECT_EQ(window.caption, "Hinweis");
    // The text box and the picture keep "design" even though txtInput has a key. lblMissing has no
    // key and gets "". The button's "||" becomes CRLF.
    EXPECT_EQ(window.captions,
              (std::vector<std::string>{"OK\r\n!", "Text", "Ton", "Rahmen", "Täglich", "Einzeln",
                                        "design", "design", ""}));

    // The prefix "frmOther" is used in place of the window's name, and with no frmOther_caption
    // key the caption becomes empty.
    TranslateForm(window, "frmOther");
    EXPECT_EQ(window.caption, "") << "a given prefix replaces the window's name";
}

} // namespace
} // namespace lmx::testing
