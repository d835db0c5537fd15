// lmx4 with a test's hand on the page control: the real start, window and message loop of
// lmx4.exe, and after the start the page control is navigated to every address given on the
// command line, as a click on a page link navigates it. The page area has no HTML engine
// under Wine, so this is how the tests reach the control's navigation events. Each address's
// outcome is printed: the address the control shows afterwards, which a cancelled navigation
// leaves unchanged. A first argument "--program-parts" joins the program's parts to the window
// as lmx4.exe does (the options window, the optimizer, the schedules).
#include "gui/window/program_parts.h"
#include "gui/window/program_start.h"
#include "gui/window/win32/handles.h"
#include "gui/window/win32/main_view.h"

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    lmx::win32::OleSession ole;
    std::vector<std::string> addresses;
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            addresses.push_back(lmx::win32::Utf8(arguments[i]));
        LocalFree(arguments);
    }
    if (!addresses.empty() && addresses.front() == "--program-parts") {
        addresses.erase(addresses.begin());
        lmx::UseProgramPartsInWindow();
    }
    lmx::win32::Win32MainWindowView view(instance);
    const lmx::StartOutcome start = lmx::RunProgramStart(view, "");
    if (!start.runMessageLoop)
        return start.exitCode;
    for (const std::string& address : addresses) {
        const std::string before = view.PageLocation();
        view.NavigatePage(address);
        std::printf("navigated: %s\nlocation before: %s\nlocation after: %s\n", address.c_str(),
                    before.c_str(), view.PageLocation().c_str());
        std::fflush(stdout);
    }
    return view.RunMessageLoop();
}
