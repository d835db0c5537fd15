// Facts about the machine's hardware that the telemetry text reports.
//
// Error contract: the result is kSuccess or a Win32 error code; out-parameters are left
// untouched when a call fails. No function throws.
#pragma once

#include "platform/errors.h"

#include <cstdint>

namespace platform {

/// Total physical memory in bytes (GlobalMemoryStatusEx; host build: MemTotal of
/// /proc/meminfo).
[[nodiscard]] Win32Error GetTotalPhysicalMemory(uint64_t& bytes) noexcept;

/// The processor's address width, 32 or 64 (GetNativeSystemInfo's architecture; the host
/// build answers for the processor it runs on).
[[nodiscard]] Win32Error GetProcessorAddressWidth(uint32_t& bits) noexcept;

} // namespace platform
