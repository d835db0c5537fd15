// Only the emulation of Windows calls lives in platform/host: here version resources, read
// from the file's own bytes by the PE reader. Only the headers and the section that holds the
// resources are read, so large libraries cost little.
//
// A file without a version resource answers ERROR_RESOURCE_DATA_NOT_FOUND whatever the reason
// (no program, no resources, no version among them), as GetFileVersionInfoSizeW answers under
// Wine.
#include "platform/version_info.h"

#include "platform/host/host_paths.h"
#include "platform/host/pe_version.h"
#include "platform/host/unix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

/// The first read of a file; headers that reach further are read in a second try.
constexpr size_t kHeadBytes = 65536;
/// Headers or a resource section larger than this are not read (no real file has them).
constexpr size_t kLargestRead = size_t{256} << 20;

/// The fixed file information by the PE reader, with its own codes for what is missing.
Win32Error ReadFixedVersion(const std::string& path, FixedFileInfo& info) {
    host::Descriptor file;
    uint64_t size = 0;
    if (const Win32Error error = host::OpenRegularFile(path, file, size); error != kSuccess)
        return error;
    std::vector<uint8_t> head;
    if (!host::ReadAt(file.Get(), 0, kHeadBytes, head))
        return kErrorAccessDenied;
    host::PeResourceSection section;
    size_t needed = 0;
    Win32Error error = host::LocatePeResources(head, section, needed);
    if (error == kErrorMoreData && needed <= kLargestRead && needed > head.size()) {
        if (!host::ReadAt(file.Get(), 0, needed, head))
            return kErrorAccessDenied;
        error = host::LocatePeResources(head, section, needed);
    }
    if (error == kErrorMoreData)
        return kErrorBadExeFormat;
    if (error != kSuccess)
        return error;
    std::vector<uint8_t> sectionBytes;
    if (section.rawSize > kLargestRead ||
        !host::ReadAt(file.Get(), section.rawOffset, section.rawSize, sectionBytes))
        return kErrorResourceTypeNotFound;
    std::span<const uint8_t> resource;
    error = host::FindVersionResource(sectionBytes, section, resource);
    if (error != kSuccess)
        return error;
    return host::ReadFixedFileInfo(resource, info);
}

} // namespace

Win32Error GetFileFixedVersion(const std::string& path, FixedFileInfo& info) noexcept {
    try {
        const Win32Error error = ReadFixedVersion(path, info);
        if (error == kErrorBadExeFormat || error == kErrorResourceTypeNotFound)
            return kErrorResourceDataNotFound;
        return error;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

} // namespace platform
