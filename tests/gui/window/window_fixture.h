// A fresh machine with a small language file, a recording view, recording system calls with a
// clock of the test's own, and one main window over them.
#pragma once

#include "../core/core_fixture.h"
#include "recording_view.h"

#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/core/texts.h"
#include "gui/scan/problem_collection.h"
#include "gui/window/main_window.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lmx::testing {

/// The texts of the test's language file ("cze", the language of a machine without settings).
inline constexpr std::u16string_view kTestTexts = u"[Lang]\r\n"
                                                  u"_programname_=Lumavex\r\n"
                                                  u"main_name=Lumavex\r\n"
                                                  u"frmmain_phase_idle=Idle\r\n"
                                                  u"frmmain_phase_scanning=Scanning %1 %\r\n"
                                                  u"frmmain_phase_repairing=Repairing %1 %\r\n"
                                                  u"frmmain_phase_restorepoint=Restore point\r\n"
                                                  u"frmmain_phase_defrag_scan=Analysing\r\n"
                                                  u"frmmain_phase_defrag_run=Optimizing %1 %\r\n"
                                                  u"frmmain_btnStop=Stop\r\n"
                                                  u"frmmain_btnStopScan=Stop scan\r\n"
                                                  u"frmmain_btnStop_wait=Stopping\r\n"
                                                  u"frmmain_mnuOpen=Open window\r\n"
                                                  u"frmmain_mnuRepair=Repair problems\r\n"
                                                  u"frmmain_mnuClose=Close program\r\n"
                                                  u"frmprogress_problems=Problems:\r\n"
                                                  u"kill_program_warning=End the program?\r\n"
                                                  u"kill_program_failed=Could not end it\r\n"
                                                  u"rollback_question=Undo the repair?\r\n"
                                                  u"rollback_question_title=Undo\r\n"
                                                  u"rollback_finished=Undone\r\n"
                                                  u"rollback_finished_title=Undo finished\r\n"
                                                  u"allow_telemetry_inquiry=Send statistics?\r\n"
                                                  u"msie_corrupted=The page view is broken\r\n"
                                                  u"saveresults_title=V\u00fdsledky %1\r\n"
                                                  u"saveresults_problemcount=%1 problems on %2\r\n"
                                                  u"startmessage_search=The scan starts\r\n"
                                                  u"frmNotification_caption=Message\r\n"
                                                  u"frmNotification_btnClose=Close\r\n";

// Builds on the core fixture: it creates the languages, system32, tools and persistent folders,
// resets options and problems, fixes the clock and then makes the window, so every test starts
// from the same machine.
class WindowTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The languages folder has to exist before WriteLanguage writes the language file into it.
        ASSERT_EQ(platform::CreateFolder(InProgram("languages")), platform::kSuccess);
        WriteLanguage("cze", kTestTexts);
        // system32 lives inside the test machine's folder, and the program's system folder is
        // pointed at it.
        system32_ = machine_.Folder() + "\\system32";
        ASSERT_EQ(platform::CreateFolder(system32_), platform::kSuccess);
        Folders().system = system32_;
        // Each folder path has its last character cut before it is created, so a path that ends in
        // a separator is created as the bare folder.
        for (const std::string& folder : {ToolsFolder(), PersistentFolder()})
            ASSERT_EQ(platform::CreateFolder(folder.substr(0, folder.size() - 1)),
                      platform::kSuccess);
        // Reloaded here and in TearDown so that options from one test do not carry over into the
        // next.
        Options().Reload();
        ProblemCollection().Clear();
        Globals().ProgramName = "Lumavex";
        // Only these fields of the scripted clock are set; the rest of SystemTime keeps its
        // default value.
        now.year = 2026;
        now.month = 12;
        now.day = 13;
        now.hour = 9;
        // The window is made last, after the folders, texts and clock it uses exist.
        window_ = std::make_unique<Form1>(view_, RecordingSystem(), seams_);
    }

    void TearDown() override {
        // The window is destroyed first, while the view, the seams and the global collections it
        // was made with still hold their state.
        window_.reset();
        ProblemCollection().Clear();
        Options().Reload();
        CoreTest::TearDown();
    }

    /// Writes a language file as the program ships them: UTF-16LE with a byte-order mark.
    void WriteLanguage(const std::string& code, std::u16string_view text) {
        // The bytes FF FE are the UTF-16LE byte-order mark; each unit follows as low byte then
        // high byte, so ý (0x00FD) is written as FD 00.
        std::string bytes = "\xff\xfe";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xff);
            bytes += static_cast<char>(c >> 8);
        }
        WriteBytes(LanguageFile(code), bytes);
    }

    /// System calls that record what they are asked and answer from the test's script.
    WindowSystem RecordingSystem() {
        // Every lambda captures this, so the returned system must not outlive the fixture that
        // holds its script and record.
        WindowSystem system;
        system.InitProgramFolder = [] {};
        // Records the command and gives process id 4242 only on success; any other startResult
        // leaves processId untouched.
        system.StartHidden = [this](const std::string& commandLine, uint32_t& processId) {
            commands.push_back("start " + commandLine);
            if (startResult == platform::kSuccess)
                processId = 4242;
            return startResult;
        };
        // Records one line, for example program x, argument /a, logged and 5000 ms gives "wait x
        // /a (logged, 5000 ms)".
        system.ShellAndWait = [this](const CommandLine& command, bool log, uint32_t timeoutMs) {
            std::string line = "wait " + command.program;
            for (const std::string& argument : command.arguments)
                line += " " + argument;
            commands.push_back(line + (log ? " (logged, " : " (") + std::to_string(timeoutMs) +
                               " ms)");
        };
        // A process counts as running only when its name is in `running`, matched exactly.
        system.IsProcessRunning = [this](std::string_view name) {
            return running.count(std::string(name)) > 0;
        };
        system.KillProcess = [this](uint32_t id) {
            commands.push_back("kill " + std::to_string(id));
            return killSucceeds;
        };
        system.LocalTime = [this] { return now; };
        // Each call moves the tick count on by 1000, so the first call returns 1000 and every
        // later query sees one more second.
        system.TickCount64 = [this] { return ticks += 1000; };
        // Returns at once, so code that waits for the clock does not slow the test.
        system.Sleep = [](uint32_t) {};
        system.EnableShutdownPrivilege = [] { return true; };
        return system;
    }

    /// The run-log texts from the first one equal to `from` (all when empty).
    std::vector<std::string> RunLogFrom(const std::string& from) const {
        std::vector<std::string> texts = RunLogTexts();
        const auto start = std::find(texts.begin(), texts.end(), from);
        return start == texts.end() ? std::vector<std::string>{}
                                    : std::vector<std::string>(start, texts.end());
    }
    // Matches whole run-log texts only, never part of a text.
    bool RunLogHas(const std::string& text) const {
        const std::vector<std::string> texts = RunLogTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    /// The window as the start leaves it: made, loaded, shown (or in the tray).
    void LoadWindow(bool scheduled = false) { ASSERT_TRUE(window_->LoadAndShow(scheduled)); }

    RecordingView view_;
    // Tests assign seam functions after the window is made, and the window's later calls see them.
    WindowSeams seams_;
    std::unique_ptr<Form1> window_;
    std::string system32_;

    // The recording system's script and record.
    std::vector<std::string> commands;
    std::set<std::string> running;
    // The result StartHidden returns; a test sets a failure code here before the call it wants to
    // fail.
    uint32_t startResult = platform::kSuccess;
    bool killSucceeds = true;
    platform::SystemTime now;
    uint64_t ticks = 0;
};

} // namespace lmx::testing
