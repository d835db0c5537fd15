// What a procedure reports when it catches a failure: a number and a text. The number is the
// Win32 code of the failed call, or one of the program's own codes below; each code's text is
// defined once, here and in failure.cpp.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>

namespace lmx {

/// A caught failure as the run log shows it: "error " + number + ", " + description.
struct Failure {
    int64_t number = 0;
    std::string description;
};

// The program's own failure codes, for failures that are no Win32 call's answer. They lie
// above the Win32 range so the two never meet.
inline constexpr int64_t kFailureOutOfMemory = 0x20000001;
inline constexpr int64_t kFailureUnexpected = 0x20000002;
inline constexpr int64_t kFailureBadData = 0x20000003;
/// A keyed collection already holds an element under the key being added.
inline constexpr int64_t kFailureDuplicateKey = 0x20000004;

/// The failure of a Win32 call that answered `code`, with the system's text for it.
Failure Win32Failure(platform::Win32Error code);
/// One of the program's own failures, with its text.
Failure OwnFailure(int64_t code);

} // namespace lmx
