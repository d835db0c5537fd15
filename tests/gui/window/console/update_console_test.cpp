// The update windows of the console: the update window's two questions are the console's
// boxes, answered by the lines typed; the host build keeps the checked updater and says where.
#include "../../core/core_fixture.h"

#include "gui/core/texts.h"
#include "gui/online/update.h"
#include "gui/window/console/console_view.h"

#include "scripted_lines.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace lmx::testing {
namespace {

// Sets up a language file with the update window's texts, a scratch temporary folder, two update
// servers and an UpdateSystem whose calls are lambdas, so no download, signature check or program
// start is real.
class ConsoleUpdateTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_EQ(platform::CreateFolder(InProgram("languages")), platform::kSuccess);
        // %1 in the saved text is filled with the updater's path, which the test looks for.
        const std::u16string texts = u"[Lang]\r\nfrmUpdate_caption=Update\r\n"
                                     u"frmUpdate_lblText=Download it?\r\n"
                                     u"frmUpdate_lblText_runupdate=Install it?\r\n"
                                     u"frmUpdate_updater_saved=Saved at %1\r\n";
        // Same encoding as the other console tests: FF FE, then each UTF-16 unit as its low byte
        // followed by its high byte.
        std::string bytes = "\xff\xfe";
        for (char16_t c : texts) {
            bytes += static_cast<char>(c & 0xff);
            bytes += static_cast<char>(c >> 8);
        }
        WriteBytes(LanguageFile("cze"), bytes);
        Globals().ProgramName = "Lumavex";
        Folders().temporary = machine_.Folder();
        UpdateServersOf() = {"https://a.test/u.php", "https://b.test/u.php"};
        // Answers by the address's ending: direct=1 gives the download link, filelen=1 gives the
        // length 4, and anything else gives the four bytes MZ!!, which matches that length.
        system_.openUrl = [](const std::string& address, const std::string&,
                             const std::function<void()>&, bool) -> std::string {
            if (address.ends_with("direct=1"))
                return "https://dl.test/u.exe";
            if (address.ends_with("filelen=1"))
                return "4";
            return "MZ!!";
        };
        // The downloaded file's signer and the program's own signer are the same bytes {1}.
        system_.verifySignature = [](const std::string&, std::vector<uint8_t>& signer) {
            signer = {1};
            return platform::kSuccess;
        };
        system_.readOwnSigner = [](std::vector<uint8_t>& signer) {
            signer = {1};
            return platform::kSuccess;
        };
        // Starting the updater always fails as not supported, so even after "yes, yes" nothing is
        // run.
        system_.startProgram = [](const std::string&) { return platform::kErrorNotSupported; };
    }

    UpdateSystem system_;
};

TEST_F(ConsoleUpdateTest, QuestionsAreBoxesAnsweredByTheLinesTyped) {
    // typed: the answers to the two questions in order; downloaded: whether the install question
    // is asked and the file is saved; saidWhere: whether its path is printed.
    struct Case {
        std::deque<std::string> typed;
        bool downloaded;
        bool saidWhere;
    };
    // yes/yes downloads and prints the path; yes/no downloads without it; no stops before the
    // download; no lines at all end input at the first question, with the same result as no.
    for (const Case& c : {Case{{"yes", "yes"}, true, true}, Case{{"yes", "no"}, true, false},
                          Case{{"no"}, false, false}, Case{{}, false, false}}) {
        (void)platform::DeleteOneFile(Folders().temporary + "\\lmx4-updater.exe");
        ScriptedLines lines(c.typed);
        std::ostringstream out;
        console::ConsoleView mainView(lines, out, 0);
        const std::unique_ptr<UpdateView> view = MakeUpdateView(mainView);
        // CheckForUpdate returns false in all four cases here.
        EXPECT_FALSE(CheckForUpdate(false, *view, system_));
        const std::string printed = out.str();
        EXPECT_NE(printed.find("[Update]\n  Download it?"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Install it?") != std::string::npos, c.downloaded) << printed;
        EXPECT_EQ(ReadBytes(Folders().temporary + "\\lmx4-updater.exe") == "MZ!!", c.downloaded);
        EXPECT_EQ(printed.find("Saved at " + Folders().temporary + "\\lmx4-updater.exe") !=
                      std::string::npos,
                  c.saidWhere)
            << printed;
    }
}

} // namespace
} // namespace lmx::testing
