// The update against the loopback HTTPS server with real programs signed at test time: only
// the updater signed by the program's own signer, downloaded over https at the announced
// length, reaches the run question. The server answers files and ignores queries, so each of
// the endpoint's two answers is a file of its own, to which the test sends that question; the
// download goes to the server as the update asks for it.
#include "https_server.h"
#include "online_fixture.h"
#include "recording_update_view.h"

#include "gui/core/folders.h"
#include "gui/online/update.h"
#include "gui/online/web_request.h"
#include "platform/code_signature.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lmx::testing {
namespace {

/// A folder of the host (a Unix path, or "Z:/..." under Wine) as the platform layer names it.
std::string WindowsPath(std::string path) {
    if (path.starts_with("/"))
        path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class UpdateServerTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        if (!server_.Ready())
            GTEST_SKIP() << "the HTTPS test server runs only under CTest (LMX_HTTPS_STATE)";
        WriteLanguage("cze", std::u16string(kTestTexts) +
                                 u"frmUpdate_lblText_runupdate=Install it?\r\n"
                                 u"frmUpdate_error_nofile=Not downloaded\r\n"
                                 u"frmUpdate_error_signature=Bad signature\r\n");
        Folders().temporary = machine_.Folder() + "\\Temp";
        ASSERT_EQ(platform::CreateFolder(Folders().temporary), platform::kSuccess);
        // This test's files on the server, in lower case as the update uses the download
        // address.
        folder_ = "/update-" + std::to_string(platform::CurrentProcessId()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(folder_.begin(), folder_.end(), folder_.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        served_ = WindowsPath(server_.Root() + folder_);
        // Wine reuses process ids from run to run, so an earlier run may have left the folder;
        // every file in it is written anew.
        const platform::Win32Error created = platform::CreateFolder(served_);
        ASSERT_TRUE(created == platform::kSuccess || created == platform::kErrorAlreadyExists)
            << created;
        UpdateServersOf() = {server_.Https(folder_ + "/update_lmq4.php"),
                             server_.Https(folder_ + "/alternative/update_lmq4.php")};

        system_ = RealUpdateSystem();
        // lmx4.exe's stand-in, signed by the maker's certificate.
        system_.readOwnSigner = [](std::vector<uint8_t>& signer) {
            return platform::ReadTrustedSigner(SignedFile("program-signed.exe"), signer);
        };
        system_.startProgram = [this](const std::string& path) {
            started_.push_back(path);
            return platform::kSuccess;
        };
        const auto fetch = system_.openUrl;
        system_.openUrl = [this, fetch](const std::string& address, const std::string& alternative,
                                        const std::function<void()>& progress, bool showErrors) {
            for (const char* question : {"direct", "filelen"})
                if (address.ends_with(std::string("?from=program&") + question + "=1"))
                    return fetch(server_.Https(folder_ + "/" + question + ".txt"), {}, progress,
                                 showErrors);
            return fetch(address, alternative, progress, showErrors);
        };
    }

    static std::string SignedFile(const std::string& name) {
        return WindowsPath(std::string(LMX_SIGNED_UPDATERS) + "/" + name);
    }

    /// Serves a signed file as the updater and answers the two questions for it.
    void Serve(const std::string& updater, const std::string& downloadAddress,
               int64_t lengthDifference = 0) {
        ASSERT_EQ(platform::CopyOneFile(SignedFile(updater), served_ + "\\lmx4-updater.exe", false),
                  platform::kSuccess);
        platform::File file;
        uint64_t size = 0;
        ASSERT_EQ(platform::OpenForReading(SignedFile(updater), file), platform::kSuccess);
        ASSERT_EQ(file.Size(size), platform::kSuccess);
        WriteBytes(served_ + "\\direct.txt", downloadAddress + "\n");
        WriteBytes(served_ + "\\filelen.txt",
                   std::to_string(static_cast<int64_t>(size) + lengthDifference));
    }

    std::string UpdaterPath() const { return Folders().temporary + "\\lmx4-updater.exe"; }

    HttpsTestServer server_;
    std::string folder_;
    std::string served_;
    UpdateSystem system_;
    RecordingUpdateView updateView_;
    std::vector<std::string> started_;
};

TEST_F(UpdateServerTest, OnlyTheMakersUpdaterOfTheRightLengthReachesTheRunQuestion) {
    struct Case {
        const char* updater;
        int64_t lengthDifference;
        const char* warning; ///< empty: the run question is reached and the updater starts
    };
    const Case cases[] = {
        {"updater-signed.exe", 0, ""},
        {"updater-signed.exe", 1, "Not downloaded"},
        {"updater-unsigned.exe", 0, "Bad signature"},
        {"updater-other-signer.exe", 0, "Bad signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.updater) + " " + std::to_string(c.lengthDifference));
        updateView_ = RecordingUpdateView{};
        updateView_.answers = {true, true};
        started_.clear();
        (void)platform::DeleteOneFile(UpdaterPath());
        Serve(c.updater, server_.Https(folder_ + "/lmx4-updater.exe"), c.lengthDifference);

        const bool reachedRun = *c.warning == '\0';
        EXPECT_EQ(CheckForUpdate(true, updateView_, system_), reachedRun);
        const std::vector<std::string> runQuestion = updateView_.Lines("label: Install it?");
        EXPECT_EQ(runQuestion.size(), reachedRun ? 1u : 0u);
        EXPECT_EQ(started_.size(), reachedRun ? 1u : 0u);
        if (reachedRun) {
            EXPECT_TRUE(updateView_.Lines("warning: ").empty());
        } else {
            EXPECT_EQ(updateView_.Lines("warning: "),
                      std::vector<std::string>{"warning: " + std::string(c.warning) + " | " +
                                               Globals().ProgramName});
            EXPECT_FALSE(FileExists(UpdaterPath()));
        }
    }
}

TEST_F(UpdateServerTest, AnHttpDownloadAddressIsNeverFetched) {
    Serve("updater-signed.exe", server_.Http(folder_ + "/lmx4-updater.exe"));
    updateView_.answers = {true, true};
    EXPECT_FALSE(CheckForUpdate(true, updateView_, system_));
    EXPECT_FALSE(updateView_.dialogMade);
    for (const std::string& request : server_.Requests())
        EXPECT_EQ(request.find(folder_ + "/lmx4-updater.exe"), std::string::npos) << request;
    EXPECT_FALSE(FileExists(UpdaterPath()));
}

} // namespace
} // namespace lmx::testing
