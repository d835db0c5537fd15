// The console window on its own: what it prints and how its boxes read answers. The whole
// program with this window is tested in lmx4_console_test.cpp.
#include "gui/window/console/console_view.h"

#include "gui/core/globals.h"
#include "platform/test_machine.h"

#include "scripted_lines.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace lmx::console {
namespace {

using lmx::testing::ScriptedLines;

TEST(Printable, KeepsTextAndDefusesControlCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Scan complete. Problems: 3", "Scan complete. Problems: 3"},
        {"Caf\xC3\xA9 \xE2\x9C\x93", "Caf\xC3\xA9 \xE2\x9C\x93"},
        {"a\x1b]0;title\x07z", "a?]0;title?z"},
        {std::string("nul\0here", 8), "nul?here"},
        {"del\x7f c1\xC2\x9B"
         "2J",
         "del? c1?2J"},
        {"line 1\r\nline 2\nline 3", "line 1\n  line 2\n  line 3"},
        {"tab\there\r", "tab?here?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Printable(c.in, "  "), c.out);
}

// Typed answers are trimmed and read without regard to case, and a single letter counts. An empty
// line, the end of input or an unknown word takes the default Yes. Page addresses and "open" typed
// before the answer are passed over. An Ok box answers Ok whatever was typed.
TEST(ConsoleViewBoxes, TakeTheAnswerTypedOrTheDefault) {
    struct Case {
        std::deque<std::string> typed;
        MessageBoxButtons buttons;
        MessageBoxAnswer answer;
    };
    const Case cases[] = {
        {{"no"}, MessageBoxButtons::YesNo, MessageBoxAnswer::No},
        {{" YES "}, MessageBoxButtons::YesNo, MessageBoxAnswer::Yes},
        {{"n"}, MessageBoxButtons::YesNo, MessageBoxAnswer::No},
        {{""}, MessageBoxButtons::YesNo, MessageBoxAnswer::Yes},
        {{}, MessageBoxButtons::YesNo, MessageBoxAnswer::Yes},
        {{"action:START_SCAN:", "open", "no"}, MessageBoxButtons::YesNo, MessageBoxAnswer::No},
        {{"maybe"}, MessageBoxButtons::YesNo, MessageBoxAnswer::Yes},
        {{}, MessageBoxButtons::Ok, MessageBoxAnswer::Ok},
        {{"no", "ok"}, MessageBoxButtons::Ok, MessageBoxAnswer::Ok},
    };
    for (const Case& c : cases) {
        ScriptedLines lines(c.typed);
        std::ostringstream out;
        // A width of 0 gives plain printed lines; OneLineRedrawnOnATerminal passes 80 for a
        // progress line that is redrawn in place.
        ConsoleView view(lines, out, 0);
        EXPECT_EQ(view.ShowMessageBox("Undo this repair?", "Undo repair", c.buttons), c.answer)
            << out.str();
        // Every box prints its title in brackets, then the message indented by two spaces.
        EXPECT_NE(out.str().find("[Undo repair]\n  Undo this repair?\n"), std::string::npos);
    }
}

TEST(ConsoleViewBoxes, PrintTextFromOutsideAsPlainText) {
    ScriptedLines lines({});
    std::ostringstream out;
    ConsoleView view(lines, out, 0);
    view.ShowMessageBox("key \x1b[2Jname\r\nsecond line", "t\x07", MessageBoxButtons::Ok);
    // The title's BEL and the message's ESC print as '?', and the CRLF becomes a newline with the
    // box indent. With no lines left to read, the box reports the default it took.
    EXPECT_EQ(out.str(), "[t?]\n  key ?[2Jname\n  second line\n  [OK]\n  > OK (end of input)\n");
}

/// A run as the window logic draws it: the panel comes up, the bar moves, the panel goes.
void DrawRun(ConsoleView& view) {
    const platform::ScratchMachine machine; // the window's title is recorded on its machine
    view.CreateMainWindow();
    view.SetCaption("Lumavex");
    view.ShowWindow();
    view.SetControlText(WindowControl::lblPhaseInfo, "Ready");
    view.SetControlVisible(WindowControl::lblSearchStat, true);
    view.SetControlVisible(WindowControl::picProgressInfo, true);
    view.SetProgressBar(0, 50, 0);
    // Fifty-one steps from 0 to 50 are shown as twice the value in percent. Plain mode prints only
    // every tenth percent, so the values 0, 5, ..., 50 give the eleven Scanning lines.
    for (int value = 0; value <= 50; ++value) {
        view.SetControlText(WindowControl::lblPhaseInfo,
                            "Scanning... " + std::to_string(value * 2) + "%");
        // From 40% on, the search label is appended to each progress line.
        if (value == 20)
            view.SetControlText(WindowControl::lblSearchStat, "Problems: 1");
        view.SetProgressBar(0, 50, value);
    }
    view.SetControlText(WindowControl::lblPhaseInfo, "Repairing... 0%");
    // The final message is set before the panel is hidden. The expected output has it once, after
    // the Repairing line, and not again when lblSearchProgress gets the same text.
    Globals().LastFinalMessage = "Scan complete. Problems: 1.";
    view.SetControlVisible(WindowControl::picProgressInfo, false);
    // The idle labels that follow print once.
    view.SetControlText(WindowControl::lblPhaseInfo, "Ready");
    view.SetControlText(WindowControl::lblSearchProgress, "Scan complete. Problems: 1.");
    // Cleared so that the global holds no message for the tests that follow.
    Globals().LastFinalMessage.clear();
    view.DestroyMainWindow();
}

TEST(ConsoleViewProgress, PlainLinesAtEveryTenthAndEveryNewPhase) {
    ScriptedLines lines({});
    std::ostringstream out;
    ConsoleView view(lines, out, 0);
    DrawRun(view);
    EXPECT_EQ(out.str(), "== Lumavex ==\n"
                         "Ready\n"
                         "Scanning... 0%\n"
                         "Scanning... 10%\n"
                         "Scanning... 20%\n"
                         "Scanning... 30%\n"
                         "Scanning... 40%  Problems: 1\n"
                         "Scanning... 50%  Problems: 1\n"
                         "Scanning... 60%  Problems: 1\n"
                         "Scanning... 70%  Problems: 1\n"
                         "Scanning... 80%  Problems: 1\n"
                         "Scanning... 90%  Problems: 1\n"
                         "Scanning... 100%  Problems: 1\n"
                         "Repairing... 0%  Problems: 1\n"
                         "Scan complete. Problems: 1.\n"
                         "Ready\n");
}

TEST(ConsoleViewProgress, OneLineRedrawnOnATerminal) {
    ScriptedLines lines({});
    std::ostringstream out;
    ConsoleView view(lines, out, 80);
    DrawRun(view);
    const std::string printed = out.str();
    // Every drawing starts at the line's beginning and clears what an older one left.
    EXPECT_NE(printed.find("\r[........................]   0%  Scanning... 0%\x1b[K"),
              std::string::npos);
    EXPECT_NE(printed.find("\r[########################] 100%  Repairing... 0%  Problems: 1\x1b[K"
                           "\nScan complete. Problems: 1.\n"),
              std::string::npos)
        << printed;
    for (size_t start = printed.find('\r'); start != std::string::npos;
         start = printed.find('\r', start + 1)) {
        const size_t end = printed.find_first_of("\r\n", start + 1);
        // Each drawing between a CR and the next CR or newline keeps to 79 columns of an 80-wide
        // terminal, plus the 3 bytes of ESC[K.
        EXPECT_LE(printed.substr(start + 1, end - start - 1).size(), 79u + 3);
    }
}

} // namespace
} // namespace lmx::console
