// The side-by-side index over a Windows folder of the test's own.
#include "scan_fixture.h"

#include "gui/scan/text_functions.h"
#include "gui/scan/windows_sxs.h"

#include <algorithm>

namespace lmx::testing {
namespace {

/// Records what the index asks of the window.
class RecordingView : public ScanProgressView {
public:
    // Counts each call; the test expects one per entry listed in the stores plus one per folder
    // indexed.
    void ProcessPendingEvents() override { ++pendingEvents; }
    // Keeps every progress text in call order so the test can check each label's "..." ending and
    // the shortened long folder name.
    void SetSearchProgressLabel(const std::string& text) override { labels.push_back(text); }

    int pendingEvents = 0;
    std::vector<std::string> labels;
};

using WindowsSxSTest = ScanTest;

TEST_F(WindowsSxSTest, IndexesBothStoresAndAnswersByFileName) {
    const std::string longFolder = "amd64_microsoft-windows-very-long-component-name_31bf3856";
    for (const std::string& file : {
             windows_ + "\\winsxs\\x86_one_1\\Shell32.DLL",
             windows_ + "\\winsxs\\x86_one_1\\comctl32.dll",
             windows_ + "\\winsxs\\" + longFolder + "\\Ελληνικό.dll",
             windows_ + "\\winsxs\\Manifests\\x86_one_1.manifest",
             windows_ + "\\System32\\DriverStore\\FileRepository\\net.inf_amd64_1\\netdrv.sys",
         })
        MakeFile(file);
    // This file sits directly in winsxs, outside any folder, so its name is expected not to be
    // found later.
    MakeFile(windows_ + "\\winsxs\\pending.xml"); // a file directly in the store: no folder
    (void)platform::CreateFolder(windows_ + "\\winsxs\\empty_folder");
    (void)platform::CreateFolder(windows_ + "\\winsxs\\x86_one_1\\subfolder");

    classWindowsSxS& sxs = WindowsSxS();
    // Before Init nothing is indexed, so even a name that will be stored later answers false.
    EXPECT_FALSE(sxs.FileExistsWinSxS(windows_ + "\\System32\\shell32.dll")) << "not indexed";
    RecordingView view;
    sxs.Init(windows_, &view);
    EXPECT_TRUE(sxs.indexed);
    EXPECT_EQ(sxs.folderList.size(), 6u);
    // Six folders give 6 + 6 = 12 calls, as the message explains.
    EXPECT_EQ(view.pendingEvents, 6 + 6) << "one per entry listed, one per folder indexed";
    ASSERT_EQ(view.labels.size(), 6u);
    for (const std::string& label : view.labels)
        EXPECT_EQ(label.substr(label.size() - 3), "...");
    // Long folder names are cut to 22 characters, here "amd64_microsoft-window", and are preceded
    // by a space and the store's relative path.
    const std::string longLabel = " \\winsxs\\" + longFolder.substr(0, 22) + "...";
    EXPECT_NE(std::find(view.labels.begin(), view.labels.end(), longLabel), view.labels.end())
        << ::testing::PrintToString(view.labels);

    struct Case {
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {windows_ + "\\System32\\shell32.dll", true},
        {windows_ + "\\SYSTEM32\\SHELL32.DLL", true},
        {windows_ + "\\System32\\comctl32.dll", true},
        {windows_ + "\\System32\\l32.dll", true}, // ends a stored name
        {windows_ + "\\System32\\ελληνικό.dll", true},
        {windows_ + "\\System32\\drivers\\netdrv.sys", true},
        {windows_ + "\\x86_one_1.manifest", true},
        {windows_ + "\\System32\\shell32.dl", false},
        {windows_ + "\\System32\\she?l32.dll", false}, // searched in the index text itself
        {windows_ + "\\System32\\missing.dll", false},
        {windows_ + "\\System32\\pending.xml", false}, // a file of the store's root
        {windows_ + "\\System32\\subfolder", false},
        {programFiles_ + "\\shell32.dll", false}, // outside the Windows folder
        {"shell32.dll", false},
    };
    // Each answer is also what a plain search of the index text gives.
    const std::string indexText = sxs.nameIndex.ToString();
    // Each path is checked twice: by the lookup, and by a direct search of the index text that
    // needs the path to be under the Windows folder and the folded name followed by "?" to appear
    // somewhere in that text.
    for (const Case& c : cases) {
        EXPECT_EQ(sxs.FileExistsWinSxS(c.path), c.found) << c.path;
        // For "shell32.dll" there is no backslash, so rfind gives npos, npos + 1 wraps to 0, and
        // the whole string is used as the name.
        const std::string name = c.path.substr(c.path.rfind('\\') + 1);
        const bool inWindows = FoldCase(c.path).starts_with(FoldCase(windows_));
        // This substring search is why "l32.dll" counts as found: "L32.DLL?" is the end of the
        // stored "SHELL32.DLL?". A "?" inside a name is matched literally, so "she?l32.dll" is not
        // found.
        EXPECT_EQ(inWindows && indexText.find(FoldCase(name) + "?") != std::string::npos, c.found)
            << c.path;
    }
    // Index entries are stored as the folded name, then "?", then CRLF.
    EXPECT_EQ(indexText.find("SHELL32.DLL?\r\n") == std::string::npos, false);

    // Built once: a new store file is not seen by a second Init.
    MakeFile(windows_ + "\\winsxs\\x86_one_1\\later.dll");
    // The test expects the index not to be rebuilt on a second Init, so later.dll stays unknown.
    sxs.Init(windows_, &view);
    EXPECT_FALSE(sxs.FileExistsWinSxS(windows_ + "\\System32\\later.dll"));
}

// No store folders exist under this Windows folder, yet Init still marks the index as built.
TEST_F(WindowsSxSTest, MissingStoresGiveAnEmptyIndex) {
    classWindowsSxS& sxs = WindowsSxS();
    sxs.Init(windows_);
    EXPECT_TRUE(sxs.indexed);
    EXPECT_TRUE(sxs.folderList.empty());
    EXPECT_FALSE(sxs.FileExistsWinSxS(windows_ + "\\System32\\shell32.dll"));

    // A fresh object with an empty Windows path also ends up indexed and finds nothing, even for
    // an empty path.
    classWindowsSxS unnamed;
    unnamed.Init("");
    EXPECT_TRUE(unnamed.indexed);
    EXPECT_FALSE(unnamed.FileExistsWinSxS("C:\\Windows\\System32\\x.dll"));
    EXPECT_FALSE(unnamed.FileExistsWinSxS(""));
}

} // namespace
} // namespace lmx::testing
