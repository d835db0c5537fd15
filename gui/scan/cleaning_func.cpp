// The table of the scan's tests by name.
#include "gui/scan/cleaning_func.h"

namespace lmx {

std::span<const NamedScanTest> ScanTestTable() noexcept {
    // Filled as the tests land; a name that is not here ends the run as an unknown test does.
    return {};
}

classCleaningFunc& CleaningFunc() noexcept {
    static classCleaningFunc tests;
    return tests;
}

} // namespace lmx
