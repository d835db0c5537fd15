// The parts of lmx4 that reach the main window through its seams (window_seams.h): the hive
// optimizer, the schedules, the service profiles and the printer count. Both programs' entries
// call UseProgramPartsInWindow before the start; the window's own tests leave the seams empty
// and the parts are tested apart.
#pragma once

#include "gui/window/window_seams.h"

namespace lmx {

/// Fills the optimizer's, the schedules' and the service profiles' seams with the real parts,
/// working on the one main window once the start has made it.
void UseProgramPartsInWindow(WindowSeams& seams = WindowSeamsOf());

} // namespace lmx
