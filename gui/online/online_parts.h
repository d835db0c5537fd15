// Links and the machine's width joined to the main window.
#pragma once

#include "gui/window/window_seams.h"

namespace lmx {

/// Fills the window's seams OpenLink and GetOsBitness, and lets the web requests use the main
/// window's view (pending events, message boxes) once it exists.
void UseOnlineInWindow(WindowSeams& seams);

} // namespace lmx
