// zendrel's entry point. Every step leaves a line in "defrag.log", so a hidden run that
// stops early shows where.
#include "defrag/entry_point.h"

#include "defrag/log.h"

namespace zendrel {
namespace {

enum class Action { kAnalyze, kDefragment, kWriteTest, kNone };

/// Compares an argument with a switch such as "/a" without regard to case.
bool IsSwitch(const std::string& argument, char letter) {
    // The uppercase form is the letter minus 32, so "/A" matches 'a'; anything other than two
    // characters, such as "/ab", is no switch.
    return argument.size() == 2 && argument[0] == '/' &&
           (argument[1] == letter || argument[1] == letter - ('a' - 'A'));
}

Action ParseAction(const std::string& argument) {
    if (IsSwitch(argument, 'a'))
        return Action::kAnalyze;
    if (IsSwitch(argument, 'd'))
        return Action::kDefragment;
    if (IsSwitch(argument, 't'))
        return Action::kWriteTest;
    return Action::kNone;
}

} // namespace

int RunZendrel(const std::vector<std::string>& arguments, ProtocolState& state,
               const Actions& actions) noexcept {
    ResetLog();
    WriteLogLine("Start defrag, log version 3");
    WriteLogLine("Reset stop value...");
    // Cleared before any check, so a stop request left from an earlier run cannot end this one at
    // the engine's first test.
    ClearStopValue();

    WriteLogLine("Analyze arguments...");
    WriteLogLine("...1...");
    // One or two arguments are accepted: the action first, then optionally "/m".
    if (arguments.empty() || arguments.size() > 2) {
        WriteLogLine("Exit: wrong argument count");
        return 0;
    }
    WriteLogLine("...2...");
    const Action action = ParseAction(arguments[0]);
    if (action == Action::kNone) {
        WriteLogLine("Exit: Bad argument #1");
        return 0;
    }
    WriteLogLine("...3...");
    // A second argument other than "/m" is accepted and has no effect.
    if (arguments.size() == 2 && IsSwitch(arguments[1], 'm'))
        state.consoleMessages = true;
    WriteLogLine("...arguments analyzed");

    // The write test runs before "defrag.txt" is read, so it needs no list.
    if (action == Action::kWriteTest) {
        RunWriteTest();
        return 0;
    }

    const std::string controlPath = FileInCurrentDirectory("defrag.txt");
    WriteLogLine("Opening input file...");
    WriteLogLine(controlPath);
    if (!ReadControlFile(controlPath, state.ListedFiles)) {
        ConsoleMessage(state, "Could not find defrag.txt\n");
        WriteLogLine("Exit: Could not find defrag.txt");
        return 0;
    }
    WriteLogLine(" Obtaining info from input file");
    WriteLogLine("...input file closed");
    // The list is empty only when every piece was empty, such as a file of bare line feeds or one
    // starting with Ctrl-Z; a line of blanks is an entry.
    if (state.ListedFiles.empty()) {
        ConsoleMessage(state, "Empty file defrag.txt\n");
        WriteLogLine("Exit: Empty file defrag.txt");
        return 0;
    }

    // 1 stays the exit code when the chosen action has no function set.
    int exitCode = 1;
    if (action == Action::kAnalyze) {
        WriteLogLine("Starting action analyze...");
        if (actions.analyze)
            exitCode = actions.analyze(state);
    } else {
        WriteLogLine("Starting action defrag...");
        if (actions.defragment)
            exitCode = actions.defragment(state);
    }
    WriteLogLine("...action finished");
    WriteLogLine("FINISHED");
    return exitCode;
}

} // namespace zendrel
