// lmx4.exe: the Windows entry. It makes the Win32 view, runs the whole start and then the
// message loop until the main window has unloaded.
#include "gui/window/program_parts.h"
#include "gui/window/program_start.h"
#include "gui/window/win32/handles.h"
#include "gui/window/win32/main_view.h"

#include <string>

namespace {

/// The arguments of the command line without the program's own name, as the program was
/// given them.
std::string ArgumentText() {
    const wchar_t* line = GetCommandLineW();
    if (!line)
        return {};
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line == L'"')
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return lmx::win32::Utf8(line);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The page control is an OLE object that lives on this thread.
    lmx::win32::OleSession ole;
    lmx::win32::Win32MainWindowView view(instance);
    lmx::UseProgramPartsInWindow();
    const lmx::StartOutcome start = lmx::RunProgramStart(view, ArgumentText());
    if (!start.runMessageLoop)
        return start.exitCode;
    return view.RunMessageLoop();
}
