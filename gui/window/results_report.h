// The results page "results.htm" in the program folder: after every scan that runs to its end
// a section is appended (a heading with the number of problems and the date, then one
// paragraph per problem). The head is written when the file is new. The file is never
// truncated, and a page of an earlier version stays valid: only sections are appended.
//
// Every text written into the page is escaped ("&", "<", ">" and the double quote become
// entities), and every character outside ASCII becomes a numeric character reference, so a
// hostile key name stays text and no character is lost to the code page.
#pragma once

#include "gui/scan/scan_run.h"

#include <string>
#include <string_view>

namespace lmx {

/// Appends this scan's section (the head first when the file is new). A failure ends the
/// report at that point with LogError("SaveResults").
void SaveResults() noexcept;

/// A text as the page shows it: markup characters as entities, non-ASCII as "&#" n ";".
std::string EscapeForPage(std::string_view text);

/// Fills the scan's results step with SaveResults.
void UseResultsInScan(ScanRunSteps& steps = ScanRunSeams());

} // namespace lmx
