// The one set of process-wide values.
#include "gui/core/globals.h"

namespace lmx {

ProgramGlobals& Globals() noexcept {
    static ProgramGlobals globals;
    return globals;
}

} // namespace lmx
