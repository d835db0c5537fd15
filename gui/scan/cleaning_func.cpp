// The table of the scan's tests by name.
#include "gui/scan/cleaning_func.h"

namespace lmx {

// Maps each test's name to a member function of classCleaningFunc; the static constexpr array
// lives for the whole program, so the returned span never dangles.
std::span<const NamedScanTest> ScanTestTable() noexcept {
    // A name that is not here ends the run as an unknown test does.
    static constexpr NamedScanTest kTests[] = {
        {"TestActiveXHKCR", &classCleaningFunc::TestActiveXHKCR},
        {"ScanHKCR_CLSID", &classCleaningFunc::ScanHKCR_CLSID},
        {"TestHKCRTypelib", &classCleaningFunc::TestHKCRTypelib},
        {"TestCLSIDTypelib", &classCleaningFunc::TestCLSIDTypelib},
        {"TestInterfaceTypelib", &classCleaningFunc::TestInterfaceTypelib},
        {"TestAppPath", &classCleaningFunc::TestAppPath},
        {"TestUninstallString", &classCleaningFunc::TestUninstallString},
        {"TestValueAsPath", &classCleaningFunc::TestValueAsPath},
        {"TestValuenameAsPath", &classCleaningFunc::TestValuenameAsPath},
        {"TestSharedFolder", &classCleaningFunc::TestSharedFolder},
        {"TestHelp", &classCleaningFunc::TestHelp},
        {"TestMenuOrder", &classCleaningFunc::TestMenuOrder},
        {"TestEmptyKey", &classCleaningFunc::TestEmptyKey},
        {"TestArpCache", &classCleaningFunc::TestArpCache},
        {"TestFileExtension", &classCleaningFunc::TestFileExtension},
        {"TestFileExtensionHKCR", &classCleaningFunc::TestFileExtensionHKCR},
        {"TestApplications", &classCleaningFunc::TestApplications},
        {"TestLOFApplications", &classCleaningFunc::TestLOFApplications},
        {"TestOpenSave", &classCleaningFunc::TestOpenSave},
        {"TestLastVisitedMRU", &classCleaningFunc::TestLastVisitedMRU},
        {"TestShortcut", &classCleaningFunc::TestShortcut},
        {"TestEmptyFolder", &classCleaningFunc::TestEmptyFolder},
        {"TestUnusedFiles", &classCleaningFunc::TestUnusedFiles},
    };
    // The array converts to a span covering all 23 entries, in table order.
    return kTests;
}

// A function-local static is built on the first call, with thread-safe initialisation, and lives
// until exit; every caller gets the same object.
classCleaningFunc& CleaningFunc() noexcept {
    static classCleaningFunc tests;
    return tests;
}

} // namespace lmx
