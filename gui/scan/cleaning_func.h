// The tests of the scan, one method per kind of entry, and the table that finds a test by its
// name for the scan plan. Each test judges one work item and reports what it finds through
// addProblem; none answers anything.
#pragma once

#include "gui/scan/scan_item.h"

#include <span>
#include <string_view>

namespace lmx {

class classCleaningFunc {
public:
    // The tests join here, each as: void TestSubject(const structPathToScan& item);
};

/// A test by its name, as the scan plan names it.
struct NamedScanTest {
    std::string_view name;
    void (classCleaningFunc::*test)(const structPathToScan& item);
};

/// Every test the plan can name.
std::span<const NamedScanTest> ScanTestTable() noexcept;

/// The one test object of the program.
classCleaningFunc& CleaningFunc() noexcept;

} // namespace lmx
