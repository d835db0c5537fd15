// Win32 error codes as the platform layer answers them on both builds.
#pragma once

#include <cstdint>

namespace platform {

/// A Win32 error code: kSuccess or one of the ERROR_* numbers Windows itself would answer.
using Win32Error = uint32_t;

// Each value equals the Windows ERROR_* number of the same name, so codes from either build
// compare directly with what Win32 returns; zero means success.
inline constexpr Win32Error kSuccess = 0;
inline constexpr Win32Error kErrorInvalidFunction = 1;
inline constexpr Win32Error kErrorFileNotFound = 2;
inline constexpr Win32Error kErrorPathNotFound = 3;
inline constexpr Win32Error kErrorAccessDenied = 5;
inline constexpr Win32Error kErrorInvalidHandle = 6;
inline constexpr Win32Error kErrorNotEnoughMemory = 8;
inline constexpr Win32Error kErrorInvalidData = 13;
inline constexpr Win32Error kErrorNoMoreFiles = 18;
inline constexpr Win32Error kErrorSharingViolation = 32;
inline constexpr Win32Error kErrorHandleEof = 38;
// Returned where one build cannot do a call at all, for example the host build's
// StartProgramMinimized.
inline constexpr Win32Error kErrorNotSupported = 50;
inline constexpr Win32Error kErrorFileExists = 80;
inline constexpr Win32Error kErrorInvalidParameter = 87;
// Returned when a caller's buffer is too small for the answer; kErrorMoreData covers the case
// where a partial answer has been returned.
inline constexpr Win32Error kErrorInsufficientBuffer = 122;
inline constexpr Win32Error kErrorInvalidName = 123;
inline constexpr Win32Error kErrorDirNotEmpty = 145;
inline constexpr Win32Error kErrorBusy = 170;
inline constexpr Win32Error kErrorAlreadyExists = 183;
inline constexpr Win32Error kErrorMoreData = 234;
// A wait that ran out of time; kErrorTimeout is a separate code for operations that time out.
inline constexpr Win32Error kErrorWaitTimeout = 258;
inline constexpr Win32Error kErrorNoMoreItems = 259;
inline constexpr Win32Error kErrorDirectory = 267;
inline constexpr Win32Error kErrorKeyDeleted = 1018;
// Out of numeric order here, but each constant stands alone, so their order has no effect.
inline constexpr Win32Error kErrorBadPathname = 161;
inline constexpr Win32Error kErrorFileCorrupt = 1392;
inline constexpr Win32Error kErrorTimeout = 1460;

} // namespace platform
