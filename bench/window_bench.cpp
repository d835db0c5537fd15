// The main window's logic on a scratch machine with the shipped English texts and pictures:
// 100,000 page addresses through the page control's navigation event (each picks a character
// picture, as every navigation does, and most are commands that are logged and dispatched),
// and the results page of a scan with 10,000 problems (names and descriptions with markup
// and characters outside ASCII). Prints addresses per second next to the parser alone, and the
// page's time and bytes.
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/settings.h"
#include "gui/core/texts.h"
#include "gui/scan/problem.h"
#include "gui/scan/problem_collection.h"
#include "gui/window/main_window.h"
#include "gui/window/page_action.h"
#include "gui/window/results_report.h"
#include "platform/files.h"
#include "platform/test_machine.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lmx;
using Clock = std::chrono::steady_clock;

// Each timing loop steps through the address list with i % size, so each of the 8 addresses is
// used 12,500 times.
constexpr int kAddresses = 100000;
// The number of problems added to the collection before the results page is saved and timed.
constexpr int kProblems = 10000;

// Turns a steady-clock difference into seconds as a double, for the rates printed below.
double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

/// A main window that shows nothing: every operation succeeds and keeps nothing.
class SilentWindowView final : public MainWindowView {
public:
    // All of the overrides below do nothing, or give fixed values that let the window's logic run:
    // create and load calls report success, and the window reports itself visible in the normal
    // state.
    bool CreateMainWindow() override { return true; }
    void DestroyMainWindow() override {}
    void SetCaption(const std::string&) override {}
    std::string Caption() const override { return {}; }
    void ShowWindow() override {}
    void HideWindow() override {}
    bool WindowVisible() const override { return true; }
    WindowState GetWindowState() const override { return WindowState::Normal; }
    void SetWindowState(WindowState) override {}
    // A fixed window of 1006 by 729 pixels inside the 1920 by 1040 work area below, at 96 pixels
    // per logical inch.
    PixelRect WindowBounds() const override { return {0, 0, 1006, 729}; }
    void SetWindowBounds(const PixelRect&) override {}
    void Focus() override {}
    void Repaint() override {}
    void SetControlVisible(WindowControl, bool) override {}
    bool ControlVisible(WindowControl) const override { return true; }
    void SetControlBounds(WindowControl, const PixelRect&) override {}
    PixelRect ControlBounds(WindowControl) const override { return {}; }
    void SetControlText(WindowControl, const std::string&) override {}
    void SetControlEnabled(WindowControl, bool) override {}
    void SetProgressBar(double, double, double) override {}
    bool LoadPicture(WindowControl, const std::string&) override { return true; }
    int32_t GetSystemMetric(SystemMetric) const override { return 4; }
    int32_t LogPixelsX() const override { return 96; }
    bool WorkArea(PixelRect& area) const override {
        area = {0, 0, 1920, 1040};
        return true;
    }
    void SetCursor(CursorShape) override {}
    // False, so the view has no cursor position to report.
    bool CursorPosition(int32_t&, int32_t&) const override { return false; }
    int16_t AsyncKeyState(int32_t) override { return 0; }
    int32_t NotificationState() const override { return kQunsAcceptsNotifications; }
    bool FindTopLevelWindow(const std::string&) const override { return false; }
    std::string ProductName() const override { return {}; }
    int32_t RegisterControlsLibrary() override { return 1; }
    bool ExitWindowsSession(bool) override { return false; }
    void SetTimer(TimerId, uint32_t) override {}
    void KillTimer(TimerId) override {}
    void ProcessPendingEvents() override {}
    void QuitMessageLoop(int) override {}
    MessageBoxAnswer ShowMessageBox(const std::string&, const std::string&,
                                    MessageBoxButtons buttons) override {
        // Message boxes with only an Ok button get Ok, and any other kind gets No, so the window's
        // questions are declined without waiting for input.
        return buttons == MessageBoxButtons::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::No;
    }
    void ShowWaitWindow(int32_t, uint32_t) override {}
    bool LoadTrayFrame(TrayIconFrame, const std::string&) override { return true; }
    bool TrayIcon(TrayOperation, uint32_t, TrayIconFrame, const std::string&) override {
        return true;
    }
    void ShowTrayMenu(const TrayMenuCaptions&) override {}
    NotificationId CreateNotification(const NotificationContent&) override { return 0; }
    void ShowNotificationWindow(NotificationId, bool) override {}
    void CloseNotification(NotificationId) override {}
    bool PlaySoundAsync(const std::string&) override { return true; }
    bool CreatePage() override { return true; }
    bool PageExists() const override { return true; }
    void NavigatePage(const std::string&) override {}
    void RefreshPage(bool) override {}
    void SetPageVisible(bool) override {}
    void QuitPage() override {}
};

// Makes the languages folder and copies both text files and char1.jpg up to charN.jpg, where N is
// files::kCharacterPictureCount; the first folder or copy that fails gives false.
bool CopyLanguages(const std::string& source, const std::string& languages) {
    if (platform::CreateFolder(languages) != platform::kSuccess)
        return false;
    std::vector<std::string> names = {"lmx4.cze.txt", "lmx4.en_US.txt"};
    for (int n = 1; n <= files::kCharacterPictureCount; ++n)
        names.push_back("char" + std::to_string(n) + ".jpg");
    for (const std::string& name : names)
        if (platform::CopyOneFile(source + "\\" + name, languages + "\\" + name, false) !=
            platform::kSuccess)
            return false;
    return true;
}

/// Page addresses as a page sends them: commands without side effects outside the program,
/// unknown commands, refused links and links the browser follows.
std::vector<std::string> Addresses() {
    // Eight addresses, run in turn through both timing loops.
    return {
        "action:LINK_BLANK:https://example.com:8080/a?b=c:d",
        "action:LINK_BLANK:file:///C:/Windows/System32/cmd.exe",
        "action:KILL_PROGRAM:not-a-number:",
        "action:ROLLBACK_RESTORE::",
        "action:UNKNOWN_ACTION:1:2:3",
        "https://example.com/page.htm",
        "action:CLICK_UPDATE:",
        "about:blank",
    };
}

} // namespace

int main(int argc, char** argv) {
    // With no argument the build's source folder becomes a drive Z path with backslashes, e.g.
    // "/src/lmx" becomes "Z:\src\lmx". A path given as an argument is used as it stands.
    std::string source = argc > 1 ? argv[1] : std::string(LMX_SOURCE_DIR);
    if (argc <= 1) {
        source = "Z:" + source;
        for (char& c : source)
            c = c == '/' ? '\\' : c;
    }
    platform::ScratchMachine machine;
    // The program and program data folders are placed inside the scratch machine's folder;
    // failures to create them are not checked here.
    Folders().program = machine.Folder() + "\\Lumavex";
    Folders().programData = machine.Folder() + "\\ProgramData";
    for (const std::string& folder : {Folders().program, Folders().programData})
        (void)platform::CreateFolder(folder);
    // The texts and pictures must be in place before the language codes are read and before any
    // text is looked up.
    if (!CopyLanguages(source + "\\data\\languages", Folders().program + "\\languages")) {
        std::printf("cannot copy the language files from %s\n", source.c_str());
        return 1;
    }
    // The language is written to the setup first, so that the texts read next are the English ones
    // and "main_name" comes from them.
    WriteSetup("user_language", "en_US");
    ReadLanguageCodes();
    Globals().ProgramName = GetText("main_name");

    SilentWindowView view;
    WindowSeams seams;
    // The link and update seams are replaced by no-ops, so dispatched links and update clicks do
    // nothing outside the program.
    seams.OpenLink = [](const std::string&, bool) {};
    seams.ClickUpdate = [] {};
    Form1 window(view, RealWindowSystem(), seams);

    const std::vector<std::string> addresses = Addresses();
    size_t parsed = 0;
    // The reference loop runs only ParsePageAction and counts the addresses it accepts, for
    // comparison with the full dispatch.
    const Clock::time_point parseStart = Clock::now();
    for (int i = 0; i < kAddresses; ++i)
        parsed += ParsePageAction(addresses[i % addresses.size()]).has_value() ? 1 : 0;
    const double parseSeconds = Seconds(Clock::now() - parseStart);

    size_t cancelled = 0;
    const Clock::time_point dispatchStart = Clock::now();
    // OnBeforeNavigate2 returning true is counted and printed as a command. Each call is timed
    // together with the picture choice and logging it does.
    for (int i = 0; i < kAddresses; ++i)
        cancelled += window.OnBeforeNavigate2(addresses[i % addresses.size()]) ? 1 : 0;
    const double dispatchSeconds = Seconds(Clock::now() - dispatchStart);
    std::printf("page addresses: %d dispatched in %.2f s, %.0f per second (%zu commands)\n",
                kAddresses, dispatchSeconds, kAddresses / dispatchSeconds, cancelled);
    std::printf("reference, parser alone: %.0f per second (%zu commands)\n",
                kAddresses / parseSeconds, parsed);

    // Internal types cycle through 1 to 20. The name holds markup characters and UTF-8 bytes
    // outside ASCII, and the description holds quotes and backslashes, so the page writer has text
    // to escape.
    for (int i = 0; i < kProblems; ++i) {
        auto problem = std::make_shared<Problem>();
        problem->pInternalType = 1 + i % 20;
        problem->SetPName("HKCU\\Software\\Classes\\<Vendor & Co>\\Item" + std::to_string(i) +
                          " \xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd");
        problem->pDescription = "Missing file C:\\Program Files\\Gone \"" + std::to_string(i) +
                                "\"\\tool.exe \xe6\x97\xa5\xe6\x9c\xac";
        // Problems go into the shared collection, which is emptied again before main returns.
        ProblemCollection().Add(problem);
    }
    // Only this file's size is looked up after the save; a missing file prints 0 bytes with "(not
    // written)".
    const std::string page = Folders().program + "\\results.htm";
    const Clock::time_point reportStart = Clock::now();
    // Only the save itself is timed; building the problems above is not counted.
    SaveResults();
    const double reportSeconds = Seconds(Clock::now() - reportStart);
    platform::FindData data;
    const bool written = platform::GetAttributesEx(page, data) == platform::kSuccess;
    std::printf("results page of %d problems: %.3f s, %llu bytes%s\n", kProblems, reportSeconds,
                static_cast<unsigned long long>(written ? data.size : 0),
                written ? "" : " (not written)");
    ProblemCollection().Clear();
    // The exit code is 0 only when the results page was found after the save.
    return written ? 0 : 1;
}
