// Only the emulation of Windows on a Wine prefix lives in platform/host: here where FILETIMEs and
// Unix times meet.
#pragma once

#include <cstdint>

namespace platform::host {

/// 100-ns intervals from 1601-01-01, where FILETIMEs count from, to 1970-01-01.
inline constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

} // namespace platform::host
