// The service profiles and the printer count joined to the main window's seams.
#include "gui/tuning/service_profiles.h"

#include "gui/window/program_start.h"
#include "gui/window/window_seams.h"

namespace lmx {

void UseServiceProfilesInWindow(WindowSeams& seams) {
    // The start counts the printers once through its seam and keeps the count as
    // PrinterCount; every pass of the profiles uses that count.
    seams.CountPrinters = [] { return CountPrinters(); };
    seams.EnableDisableServices = [] { EnableDisableServices(PrinterCount()); };
}

} // namespace lmx
