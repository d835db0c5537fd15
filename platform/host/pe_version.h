// The version resource of a PE file (a Windows program or library) read from the file's own
// bytes, as GetFileVersionInfoW and VerQueryValueW find it. Pure functions over byte spans:
// every offset and length read from the file is checked against the bytes at hand, so any
// input answers a Win32 code and never reads outside the span.
#pragma once

#include "platform/errors.h"
#include "platform/version_info.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::host {

/// Where the resources of a PE file lie: the resource directory's address and the section that
/// holds it.
struct PeResourceSection {
    uint32_t directoryRva = 0; ///< relative virtual address of the resource directory
    uint32_t sectionRva = 0;   ///< the section's virtual address
    uint32_t rawOffset = 0;    ///< where the section's bytes lie in the file
    uint32_t rawSize = 0;      ///< how many bytes of the section the file holds
};

/// Reads the DOS, PE and section headers from the first bytes of a file. Answers
/// kErrorBadExeFormat for a file that is not a PE file, kErrorResourceTypeNotFound for one
/// without resources, and kErrorMoreData when the headers reach beyond `head` (bytesNeeded
/// then tells how many bytes from the start of the file they need).
Win32Error LocatePeResources(std::span<const uint8_t> head, PeResourceSection& section,
                             size_t& bytesNeeded);

/// Finds the version resource (type 16, name 1; English, else language-neutral, else the
/// first language) in the bytes of the section that holds the resource directory. Answers
/// the resource's bytes, cut to what the section holds, or kErrorResourceTypeNotFound.
Win32Error FindVersionResource(std::span<const uint8_t> sectionBytes,
                               const PeResourceSection& section,
                               std::span<const uint8_t>& resource);

/// The fixed file information of a version resource (VerQueryValueW of "\"): the value of its
/// root block. kErrorInvalidData when the block holds no whole VS_FIXEDFILEINFO.
Win32Error ReadFixedFileInfo(std::span<const uint8_t> resource, FixedFileInfo& info);

/// All three steps over the whole bytes of a file.
Win32Error VersionFromPeImage(std::span<const uint8_t> file, FixedFileInfo& info);

} // namespace platform::host
