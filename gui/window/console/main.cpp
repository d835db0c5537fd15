// lmx4 of the host build: the program with its console window, on the machine of WINEPREFIX.
// Its program folder is the folder of this executable. A WINEPREFIX that is not a Wine prefix
// is refused before anything is read or written (exit code 2).
//
//     lmx4 [/SCHEDULED] [page address ...]
//
// Page addresses given as arguments ("action:START_SCAN:", "action:ROLLBACK_RESTORE:1:") are
// performed in order after the start, then the program ends; without them it reads its
// commands from standard input until the tray's close item or the end of input.
#include "gui/window/console/console_view.h"
#include "gui/window/page_action.h"
#include "gui/window/program_parts.h"
#include "gui/window/program_start.h"
#include "platform/host/console_io.h"
#include "platform/system.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

/// Standard input as the console window's line source.
class StandardInputSource final : public lmx::console::LineSource {
public:
    Wait Next(std::string& line, int timeoutMs, bool& cut) override {
        switch (lines_.Next(line, timeoutMs, cut)) {
        case platform::host::LineWait::kLine:
            return Wait::kLine;
        case platform::host::LineWait::kTimeout:
            return Wait::kTimeout;
        case platform::host::LineWait::kEnd:
            break;
        }
        return Wait::kEnd;
    }

private:
    platform::host::StandardInputLines lines_;
};

} // namespace

int main(int argc, char** argv) {
    if (std::string problem; !platform::MachineIsThere(problem)) {
        std::cerr << "lmx4: " << problem << '\n';
        return 2;
    }
    std::string commandLine;
    std::vector<std::string> addresses;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with(lmx::kActionPrefix)) {
            addresses.push_back(argument);
        } else {
            if (!commandLine.empty())
                commandLine += ' ';
            commandLine += argument;
        }
    }
    StandardInputSource input;
    lmx::console::ConsoleView view(input, std::cout, platform::host::TerminalColumns());
    lmx::UseProgramPartsInWindow();
    const lmx::StartOutcome start = lmx::RunProgramStart(view, commandLine);
    if (!start.runMessageLoop)
        return start.exitCode;
    lmx::Form1& form = lmx::MainWindow();
    view.Attach(form);
    if (!addresses.empty())
        view.PerformAddressesThenClose(addresses);
    return view.RunMessageLoop(form);
}
