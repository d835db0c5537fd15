// The texts of the failures the run log names.
#include "gui/core/failure.h"

#include <string_view>

namespace lmx {
namespace {

// A row pairing a failure code with its fixed text; both tables below are searched row by row, in
// order.
struct CodeText {
    int64_t code;
    std::string_view text;
};

// The Win32 codes the program meets, with the texts Windows gives them.
constexpr CodeText kWin32Texts[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {18, "There are no more files."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {183, "Cannot create a file when that file already exists."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
};

// The texts of the program's own codes from failure.h; each of the four codes has one row, so the
// first match is the only one.
constexpr CodeText kOwnTexts[] = {
    {kFailureOutOfMemory, "Out of memory"},
    {kFailureUnexpected, "Unexpected failure"},
    {kFailureBadData, "The data read is not in the expected form"},
    {kFailureDuplicateKey, "This key is already associated with an element of this collection"},
};

} // namespace

// Returns the table's text when the code is in kWin32Texts; the number is returned as given in
// every case.
Failure Win32Failure(platform::Win32Error code) {
    for (const CodeText& known : kWin32Texts) {
        if (known.code == code)
            return {code, std::string(known.text)};
    }
    // A code missing from the table gets a generic text with its number, for example 4000 gives
    // "System error 4000.".
    return {code, "System error " + std::to_string(code) + "."};
}

// The same lookup as Win32Failure, over kOwnTexts.
Failure OwnFailure(int64_t code) {
    for (const CodeText& known : kOwnTexts) {
        if (known.code == code)
            return {code, std::string(known.text)};
    }
    // A code that is none of the four own codes keeps its number with a generic text.
    return {code, "Unknown failure"};
}

} // namespace lmx
