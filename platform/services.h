// Windows services as the Service Control Manager shows them: the Win32 services (own and
// shared processes, not drivers) with their name, command line, start type and state; changing
// the start type and the delayed-start flag; stopping. The host build reads and writes the
// services of the prefix's registry (HKLM\System\CurrentControlSet\Services: "Type", "Start",
// "ImagePath", "DelayedAutostart", as Windows stores them); nothing runs there, so every
// service is stopped.
//
// Error contract: the result is kSuccess or the Win32 error code the Service Control Manager
// answers (kErrorServiceDoesNotExist for an unknown name, kErrorServiceNotActive for stopping
// a service that does not run, kErrorAccessDenied without the rights). Out-parameters are left
// untouched when a call fails. Names are compared without regard to case. No function throws.
// Text is UTF-8.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr Win32Error kErrorInvalidLevel = 124;
inline constexpr Win32Error kErrorDependentServicesRunning = 1051;
inline constexpr Win32Error kErrorInvalidServiceControl = 1052;
inline constexpr Win32Error kErrorServiceRequestTimeout = 1053;
inline constexpr Win32Error kErrorServiceDatabaseLocked = 1055;
inline constexpr Win32Error kErrorServiceDoesNotExist = 1060;
inline constexpr Win32Error kErrorServiceCannotAcceptControl = 1061;
inline constexpr Win32Error kErrorServiceNotActive = 1062;
inline constexpr Win32Error kErrorServiceMarkedForDelete = 1072;
inline constexpr Win32Error kErrorServiceExists = 1073;

// Start types, by the SERVICE_*_START numbering the registry's "Start" value holds.
inline constexpr uint32_t kServiceBootStart = 0;
inline constexpr uint32_t kServiceSystemStart = 1;
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceDisabled = 4;

// Current states (SERVICE_STATUS dwCurrentState).
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;

// Service types of the registry's "Type" value that make an entry a Win32 service.
inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr uint32_t kServiceWin32ShareProcess = 0x20;
inline constexpr uint32_t kServiceWin32 = kServiceWin32OwnProcess | kServiceWin32ShareProcess;

/// One service as QueryServiceConfigW, QueryServiceConfig2W and the enumeration show it.
struct ServiceInfo {
    std::string name;
    /// The command line: the executable (quoted when it holds blanks, or not) and its
    /// arguments, environment variables expanded as the Service Control Manager expands them.
    std::string binaryPath;
    uint32_t startType = kServiceDemandStart;
    /// Delayed automatic start; read for services of kServiceAutoStart only (false for the
    /// others, whatever their stored flag).
    bool delayedAutoStart = false;
    uint32_t state = kServiceStopped;
};

/// Every Win32 service in every state (EnumServicesStatusExW with the configuration of each).
/// A service that vanishes or cannot be read while the list is made is left out.
[[nodiscard]] Win32Error EnumerateServices(std::vector<ServiceInfo>& services) noexcept;

/// Changes the start type alone (ChangeServiceConfigW). A Win32 service cannot take
/// kServiceBootStart or kServiceSystemStart: kErrorInvalidParameter, as for any other number.
[[nodiscard]] Win32Error SetServiceStartType(std::string_view name, uint32_t startType) noexcept;

/// Sets or clears the delayed automatic start (ChangeServiceConfig2W). Where the Service
/// Control Manager does not know the setting (Windows before Vista, Wine), the flag is kept
/// where Windows keeps it, the service's "DelayedAutostart" registry value.
[[nodiscard]] Win32Error SetServiceDelayedAutoStart(std::string_view name, bool delayed) noexcept;

/// Asks a service to stop (ControlService SERVICE_CONTROL_STOP); kErrorServiceNotActive when
/// it does not run.
[[nodiscard]] Win32Error StopService(std::string_view name) noexcept;

/// Installs a Win32 service of its own process that logs on as LocalSystem (CreateServiceW),
/// for setup and tests. kErrorServiceExists when the name is taken; kErrorInvalidParameter for
/// an empty command line.
[[nodiscard]] Win32Error CreateOwnProcessService(std::string_view name, std::string_view binaryPath,
                                                 uint32_t startType) noexcept;

/// Removes a service (DeleteService).
[[nodiscard]] Win32Error DeleteServiceByName(std::string_view name) noexcept;

} // namespace platform
