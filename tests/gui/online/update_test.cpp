// The update's check, window and download over a recording view and a scripted endpoint: the
// answers, the lengths, the bar, the two questions, and the checks that keep a download from
// running.
#include "../core/core_fixture.h"
#include "recording_update_view.h"

#include "gui/core/globals.h"
#include "gui/core/texts.h"
#include "gui/online/update.h"
#include "gui/online/update_answers.h"
#include "platform/code_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lmx::testing {
namespace {

// Each key is a text the update shows, and the recorded lines below carry these values, for
// example "label: Download it?" and "ok: Latest version | No update". The %1 in the saved text is
// filled with the updater's path, as the host-build test expects "Saved at " plus UpdaterPath().
constexpr std::u16string_view kUpdateTexts = u"[Lang]\r\n"
                                             u"_programname_=Lumavex\r\n"
                                             u"updatewaitdialog_label=Checking\r\n"
                                             u"update_nonewversion=Latest version\r\n"
                                             u"update_nonewversion_title=No update\r\n"
                                             u"frmUpdate_caption=Update\r\n"
                                             u"frmUpdate_lblText=Download it?\r\n"
                                             u"frmUpdate_btnYes=Yes\r\n"
                                             u"frmUpdate_btnNo=No\r\n"
                                             u"frmUpdate_lblText_downloading=Downloading\r\n"
                                             u"frmUpdate_lblText_runupdate=Install it?\r\n"
                                             u"frmUpdate_error_nofile=Not downloaded\r\n"
                                             u"frmUpdate_error_signature=Bad signature\r\n"
                                             u"frmUpdate_updater_saved=Saved at %1\r\n";

// The two endpoints become UpdateServersOf() in SetUp, so each question is asked of kPrimary with
// kAlternative as its fallback, both followed by the same query.
constexpr char kPrimary[] = "https://primary.test/lu/remote/update_lmq4.php";
constexpr char kAlternative[] = "https://alternative.test/lu/remote/update_lmq4.php";
// The default answer to the direct question is already in lower case, so the upper-case answer in
// AnswersOfTheUpdateQuestion must end with a download of exactly this address.
constexpr char kDownload[] = "https://dl.test/lmx4-updater.exe";

// readOwnSigner always gives kMakerSigner, so the updater passes the signer check only while
// updaterSigner is equal to it. kOtherSigner differs from it in its last byte.
const std::vector<uint8_t> kMakerSigner = {0x30, 0x01, 0x01};
const std::vector<uint8_t> kOtherSigner = {0x30, 0x01, 0x02};

class UpdateTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_EQ(platform::CreateFolder(InProgram("languages")), platform::kSuccess);
        // The file starts with the UTF-16 little-endian byte order mark, and each char16_t is then
        // written low byte first.
        std::string bytes = "\xff\xfe";
        for (char16_t c : kUpdateTexts) {
            bytes += static_cast<char>(c & 0xff);
            bytes += static_cast<char>(c >> 8);
        }
        WriteBytes(LanguageFile("cze"), bytes);
        Globals().ProgramName = "Lumavex";
        Folders().temporary = machine_.Folder() + "\\Temp";
        ASSERT_EQ(platform::CreateFolder(Folders().temporary), platform::kSuccess);
        // UpdaterStarted() is reset so that each test counts only the starts it caused.
        UpdateServersOf() = {kPrimary, kAlternative};
        UpdaterStarted() = 0;

        // This fake endpoint records each call as "address | alternative", with " | errors" added
        // when showErrors is set. It answers the two questions by the end of the address, and
        // anything else is the download. A download calls progress once for every started chunk of
        // kDownloadChunkBytes, so an empty download makes no call.
        system_.openUrl = [this](const std::string& address, const std::string& alternative,
                                 const std::function<void()>& progress, bool showErrors) {
            requests.push_back(address + " | " + alternative + (showErrors ? " | errors" : ""));
            if (address.ends_with("?from=program&direct=1"))
                return directAnswer;
            if (address.ends_with("?from=program&filelen=1"))
                return lengthAnswer;
            // The download: one progress call per chunk read, as the read loop makes them.
            for (size_t read = 0; read < download.size(); read += kDownloadChunkBytes)
                if (progress)
                    progress();
            return download;
        };
        // Each call is one round. Round n uses verifyResults[n], or the last entry once the list
        // runs out. {kSuccess, kTrustNoSignature} therefore passes the check after the download
        // and fails the one before the start. The signer is written only on success.
        system_.verifySignature = [this](const std::string& path, std::vector<uint8_t>& signer) {
            verified.push_back(path);
            const size_t round = verified.size() - 1;
            const platform::Win32Error result =
                round < verifyResults.size() ? verifyResults[round] : verifyResults.back();
            if (result == platform::kSuccess)
                signer = updaterSigner;
            return result;
        };
        system_.readOwnSigner = [](std::vector<uint8_t>& signer) {
            signer = kMakerSigner;
            return platform::kSuccess;
        };
        // This records the start and returns startResult. kErrorNotSupported stands for a build
        // that cannot start the updater.
        system_.startProgram = [this](const std::string& path) {
            started.push_back(path);
            return startResult;
        };
        // Unloading goes into the view's own record, so its order among the dialog lines is
        // checked in a single list.
        system_.unloadMainWindow = [this] { view.record.push_back("unload"); };
    }

    std::string UpdaterPath() const { return Folders().temporary + "\\lmx4-updater.exe"; }
    // This matches a whole run-log line, not a prefix.
    bool RunLogHas(const std::string& text) const {
        const std::vector<std::string> texts = RunLogTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    RecordingUpdateView view;
    UpdateSystem system_;
    // These defaults make one complete update. The direct answer offers kDownload, the length
    // answer "10000" equals the 10000 bytes downloaded, and every signature check passes with the
    // maker's signer.
    std::string directAnswer = kDownload;
    std::string lengthAnswer = "10000";
    std::string download = std::string(10000, 'u');
    std::vector<platform::Win32Error> verifyResults = {platform::kSuccess};
    std::vector<uint8_t> updaterSigner = kMakerSigner;
    platform::Win32Error startResult = platform::kSuccess;
    std::vector<std::string> requests;
    std::vector<std::string> verified;
    std::vector<std::string> started;
};

TEST_F(UpdateTest, UserCheckDownloadsChecksAndStartsTheUpdaterThenUnloads) {
    view.answers = {true, true};
    ClickUpdate(view, system_);

    // The direct question goes to both endpoints and shows errors. The length question goes to
    // both without errors. The download is fetched from its own address with no alternative.
    EXPECT_EQ(requests,
              (std::vector<std::string>{std::string(kPrimary) + "?from=program&direct=1 | " +
                                            kAlternative + "?from=program&direct=1 | errors",
                                        std::string(kPrimary) + "?from=program&filelen=1 | " +
                                            kAlternative + "?from=program&filelen=1",
                                        std::string(kDownload) + " | "}));
    EXPECT_EQ(ReadBytes(UpdaterPath()), download);
    // The same file is verified twice, once after it is saved and once before it is started.
    EXPECT_EQ(verified, (std::vector<std::string>{UpdaterPath(), UpdaterPath()}));
    EXPECT_EQ(started, std::vector<std::string>{UpdaterPath()});
    EXPECT_EQ(UpdaterStarted(), 1);
    // The wait dialog opens before the window and closes only after the main window is unloaded.
    // Focus returns last.
    EXPECT_EQ(view.record, (std::vector<std::string>{
                               "wait: Lumavex | Checking", "caption: Update", "label: Download it?",
                               "click Yes", "label: Downloading", "label: Install it?", "click Yes",
                               "dialog closed", "unload", "wait closed", "focus"}));
    EXPECT_TRUE(RunLogHas("frmUpdate.downloading, installer of length 10000 bytes was saved to: " +
                          UpdaterPath()));
}

// With the answers Yes to download and No to run, every answer leads to CheckForUpdate returning
// false.
TEST_F(UpdateTest, AnswersOfTheUpdateQuestion) {
    struct Case {
        std::string answer;
        bool showMessages;
        bool offered; ///< the update window opened
        std::vector<std::string> boxes;
    };
    // An address of more than 10000 characters, refused without a message.
    const std::string tooLong = "https://dl.test/" + std::string(10000, 'a');
    // The first answer is trimmed and lowered and then offered. "no update" and an empty answer
    // show the latest-version box only when messages are wanted. "0" shows nothing. An http
    // address, a space, a NUL, a line break, a missing host or an overlong address are never
    // offered. The first three of these warn only when messages are wanted.
    const std::vector<Case> cases = {
        {"  HTTPS://DL.TEST/LMX4-UPDATER.EXE\r\n", true, true, {}},
        {"no update", true, false, {"ok: Latest version | No update"}},
        {"no update", false, false, {}},
        {"0", true, false, {}},
        {"", true, false, {"ok: Latest version | No update"}},
        {"http://dl.test/lmx4-updater.exe", true, false, {"warning: Not downloaded | Lumavex"}},
        {"http://dl.test/lmx4-updater.exe", false, false, {}},
        {"https://dl.test/lmx4 updater.exe", true, false, {"warning: Not downloaded | Lumavex"}},
        {std::string("https://dl.test/a\0b.exe", 23), false, false, {}},
        {"https://dl.test/a\r\nHost: evil.test", false, false, {}},
        {"https:///no-host", false, false, {}},
        {tooLong, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 60));
        view = RecordingUpdateView{};
        view.answers = {true, false};
        requests.clear();
        directAnswer = c.answer;
        EXPECT_FALSE(CheckForUpdate(c.showMessages, view, system_));
        EXPECT_EQ(view.dialogMade, c.offered);
        std::vector<std::string> boxes = view.Lines("ok: ");
        for (const std::string& warning : view.Lines("warning: "))
            boxes.push_back(warning);
        EXPECT_EQ(boxes, c.boxes);
        // When the window was not offered, at most the direct question was sent: the length
        // question and the download never follow.
        if (c.offered) // the address is used in lower case
            EXPECT_EQ(requests.back(), std::string(kDownload) + " | ");
        else
            EXPECT_LE(requests.size(), 1u);
    }
}

// Each answer here is refused: zero, empty, text, negative, an exponent, a fraction, a value past
// 64 bits, and 2147483648, one past the largest int32. The update then ends before any window or
// box, leaving only the run-log line.
TEST_F(UpdateTest, LengthAnswersThatAreNoLengthEndTheUpdateBeforeTheWindow) {
    for (const std::string answer :
         {"0", "", "abc", "-5", "1e9", "10000.5", "12345678901234567890", "2147483648"}) {
        SCOPED_TRACE(answer);
        view = RecordingUpdateView{};
        lengthAnswer = answer;
        EXPECT_FALSE(CheckForUpdate(true, view, system_));
        EXPECT_FALSE(view.dialogMade);
        EXPECT_TRUE(view.record.empty());
        EXPECT_TRUE(RunLogHas("Can't get updater file length, update aborted"));
    }
    // Surrounding spaces and the line break are dropped, and 2147483647 is the largest length
    // accepted.
    EXPECT_EQ(ParseUpdaterLength(" 10000\r\n"), 10000);
    EXPECT_EQ(ParseUpdaterLength("2147483647"), 2147483647);
}

// The maximum is the length divided by the chunk size, rounded with halves to even. The value
// never passes maximum - 1, or 0 when the maximum is 0. For example, 5120 bytes make three
// progress calls, at 0, 2048 and 4096, yet the bar ends at 1 of 2.
TEST_F(UpdateTest, TheBarCountsChunksAndStopsOneShortOfItsMaximum) {
    struct Case {
        int32_t length;
        int32_t maximum;
        int32_t last;
    };
    // 10000 / 2048 = 4.88; 3072 / 2048 = 1.5 and 5120 / 2048 = 2.5 round to the even 2.
    for (const Case& c : {Case{10000, 5, 4}, Case{3072, 2, 1}, Case{5120, 2, 1}, Case{2048, 1, 0},
                          Case{100, 0, 0}}) {
        SCOPED_TRACE(c.length);
        view = RecordingUpdateView{};
        view.answers = {true, false};
        lengthAnswer = std::to_string(c.length);
        download.assign(static_cast<size_t>(c.length), 'u');
        // The result is not checked here. The answers are Yes, then No, so the bar is filled and
        // the run question is reached.
        CheckForUpdate(false, view, system_);
        EXPECT_EQ(view.progressMaximum, c.maximum);
        EXPECT_EQ(view.progressValue, c.last);
        EXPECT_FALSE(view.progressVisible); // hidden again for the run question
    }
}

// No on the run question leaves the checked file in place and starts nothing.
TEST_F(UpdateTest, NoOnTheRunQuestionKeepsTheFileAndTheProgram) {
    view.answers = {true, false};
    EXPECT_FALSE(CheckForUpdate(true, view, system_));
    EXPECT_EQ(ReadBytes(UpdaterPath()), download);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(UpdaterStarted(), 0);

    // No on the first question ends the update before the download, so only the first label is
    // shown.
    view = RecordingUpdateView{};
    view.answers = {false};
    EXPECT_FALSE(CheckForUpdate(true, view, system_));
    EXPECT_EQ(view.Lines("label: "), std::vector<std::string>{"label: Download it?"});
}

// Each case breaks one step, and the update must then warn, start nothing and leave no updater
// file.
TEST_F(UpdateTest, NothingIsSavedOrStartedThatFailedACheck) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* warning;
        const char* logLine; ///< a run-log line that must be there; empty: none required
    };
    const std::vector<Case> cases = {
        {"wrong length", [this] { download.pop_back(); }, "Not downloaded",
         "Problem downloading updater, required length 10000, downloaded length 9999"},
        {"connection failed", [this] { download = "0"; }, "Not downloaded",
         "Problem downloading updater, required length 10000, downloaded length 1"},
        {"temporary folder missing", [] { Folders().temporary += "\\missing"; }, "Not downloaded",
         ""},
        {"unsigned", [this] { verifyResults = {platform::kTrustNoSignature}; }, "Bad signature",
         ""},
        {"changed after signing", [this] { verifyResults = {platform::kTrustBadDigest}; },
         "Bad signature", ""},
        {"other signer", [this] { updaterSigner = kOtherSigner; }, "Bad signature",
         "Updater signature check failed, the updater is signed by another signer, the "
         "updater was deleted: "},
        {"replaced before the start",
         [this] {
             // The first check, after the download, passes. The second, just before the start,
             // fails.
             verifyResults = {platform::kSuccess, platform::kTrustNoSignature};
         },
         "Bad signature", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = RecordingUpdateView{};
        view.answers = {true, true};
        // Each case's arrange changes the fixture, so the download, the check results, the signer
        // and the start list are reset on every round.
        download.assign(10000, 'u');
        verifyResults = {platform::kSuccess};
        updaterSigner = kMakerSigner;
        started.clear();
        // The temporary folder is saved so that the missing-folder case can be undone at the end
        // of the round.
        const std::string temporary = Folders().temporary;
        c.arrange();

        EXPECT_FALSE(CheckForUpdate(true, view, system_));
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(UpdaterStarted(), 0);
        EXPECT_EQ(view.Lines("warning: "),
                  std::vector<std::string>{"warning: " + std::string(c.warning) + " | Lumavex"});
        // The updater file must not exist after any failed check.
        EXPECT_EQ(ReadBytes(UpdaterPath()), "<missing>");
        // This is a prefix match, because the other-signer line ends with the deleted file's path.
        if (*c.logLine) {
            const std::vector<std::string> texts = RunLogTexts();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                return text.starts_with(c.logLine);
            }));
        }
        Folders().temporary = temporary;
    }
}

// When the start fails as not supported, the checked file is kept and an ok box shows where it
// lies.
TEST_F(UpdateTest, AHostBuildKeepsTheCheckedUpdaterAndSaysWhereItLies) {
    startResult = platform::kErrorNotSupported;
    view.answers = {true, true};
    EXPECT_FALSE(CheckForUpdate(true, view, system_));
    EXPECT_EQ(UpdaterStarted(), 0);
    EXPECT_EQ(ReadBytes(UpdaterPath()), download);
    EXPECT_EQ(view.Lines("ok: "),
              std::vector<std::string>{"ok: Saved at " + UpdaterPath() + " | Lumavex"});
}

} // namespace
} // namespace lmx::testing

namespace lmx::testing {
namespace {

// With no setup.ini the maker's endpoints apply. The update_server and update_server_alternative
// keys of [Main] in setup.ini replace them.
TEST_F(UpdateTest, EndpointsAreSettingsWithTheMakersScriptAsDefault) {
    SetUpdateServers();
    EXPECT_EQ(UpdateServersOf().primary, "https://www.lumavex.com/lu/remote/update_lmq4.php");
    EXPECT_EQ(UpdateServersOf().alternative, "https://www.lumavex.net/lu/remote/update_lmq4.php");

    WriteBytes(InProgram("setup.ini"),
               "[Main]\r\nupdate_server=https://localhost:8443/u.php\r\n"
               "update_server_alternative=https://127.0.0.1:8443/u.php\r\n");
    SetUpdateServers();
    EXPECT_EQ(UpdateServersOf().primary, "https://localhost:8443/u.php");
    EXPECT_EQ(UpdateServersOf().alternative, "https://127.0.0.1:8443/u.php");
}

} // namespace
} // namespace lmx::testing
