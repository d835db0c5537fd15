// The version resource of an executable file (a program or library), as Windows reads it.
//
// Error contract: the result is kSuccess or the Win32 error code Windows answers; out-parameters
// are left untouched when a call fails. No function throws. Paths are UTF-8.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>

namespace platform {

inline constexpr Win32Error kErrorBadExeFormat = 193;
inline constexpr Win32Error kErrorResourceDataNotFound = 1812;
inline constexpr Win32Error kErrorResourceTypeNotFound = 1813;

/// The fixed part of a version resource (VS_FIXEDFILEINFO), as the file holds it.
struct FixedFileInfo {
    uint32_t signature = 0; ///< 0xFEEF04BD in a well-formed resource (not checked, as Windows)
    uint32_t structVersion = 0;
    uint32_t fileVersionMS = 0; ///< major << 16 | minor
    uint32_t fileVersionLS = 0; ///< build << 16 | revision
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
    uint32_t fileFlagsMask = 0;
    uint32_t fileFlags = 0;
    uint32_t fileOS = 0;
    uint32_t fileType = 0;
    uint32_t fileSubtype = 0;
    uint32_t fileDateMS = 0;
    uint32_t fileDateLS = 0;
    bool operator==(const FixedFileInfo&) const = default;
};

/// The bytes VS_FIXEDFILEINFO takes.
inline constexpr uint32_t kFixedFileInfoBytes = 52;

/// Reads the fixed file information of a file's version resource (GetFileVersionInfoSizeW,
/// GetFileVersionInfoW, then VerQueryValueW of the root block "\"). A file without a version
/// resource, a program or not, answers the code GetFileVersionInfoSizeW leaves: under Wine
/// kErrorResourceDataNotFound (Windows itself may answer kErrorResourceTypeNotFound for a
/// program without resources); a missing file kErrorFileNotFound. A resource whose root block
/// holds no whole VS_FIXEDFILEINFO answers kErrorInvalidData.
[[nodiscard]] Win32Error GetFileFixedVersion(const std::string& path, FixedFileInfo& info) noexcept;

} // namespace platform
