// The update joined to the main window and the schedule timer, on the program's own view.
// Kept apart from update.cpp: it needs MakeUpdateView, which only the view libraries of the
// two programs define, so only the programs' entries link it.
#include "gui/online/update.h"

#include "gui/core/globals.h"
#include "gui/schedule/schedule_timer.h"
#include "gui/window/main_window.h"
#include "gui/window/program_start.h"
#include "gui/window/window_seams.h"

#include <memory>

namespace lmx {
namespace {

/// The update windows over the one main window's view, made when first needed (the main
/// window exists by then).
UpdateView& ProgramUpdateView() {
    static std::unique_ptr<UpdateView> view = MakeUpdateView(MainWindow().view());
    return *view;
}

UpdateSystem& ProgramUpdateSystem() {
    static UpdateSystem system = [] {
        UpdateSystem real = RealUpdateSystem();
        real.unloadMainWindow = [] {
            Globals().ClosingProgram = true;
            SendToolCommand(kCommandClose);
            MainWindow().CloseProgram();
        };
        return real;
    }();
    return system;
}

} // namespace

void UseUpdateInWindow(WindowSeams& seams) {
    seams.SetUpdateServers = [] { SetUpdateServers(); };
    seams.ClickUpdate = [] { ClickUpdate(ProgramUpdateView(), ProgramUpdateSystem()); };
    // The schedule's own unload follows a true answer.
    ScheduleSeams().checkForUpdate = [] {
        return CheckForUpdate(false, ProgramUpdateView(), ProgramUpdateSystem());
    };
}

} // namespace lmx
