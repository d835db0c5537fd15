// The PE version reader: headers, resource directory, version block.
#include "platform/host/pe_version.h"

#include <algorithm>

namespace platform::host {
namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVsVersionInfo = 1;
constexpr size_t kDirectoryBytes = 16;
constexpr size_t kDirectoryEntryBytes = 8;
constexpr size_t kSectionHeaderBytes = 40;
constexpr uint32_t kSubdirectoryBit = 0x80000000;
/// Languages tried in turn: English (United States), neutral, the process default, the
/// system default, English; then the first one listed.
constexpr uint32_t kLanguageOrder[] = {0x0409, 0x0000, 0x0400, 0x0800, 0x0009};

/// Little-endian reads that answer false instead of reading past the end.
bool Read16(std::span<const uint8_t> bytes, size_t at, uint32_t& value) {
    if (at > bytes.size() || bytes.size() - at < 2)
        return false;
    value = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8;
    return true;
}

bool Read32(std::span<const uint8_t> bytes, size_t at, uint32_t& value) {
    if (at > bytes.size() || bytes.size() - at < 4)
        return false;
    value = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
            static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    return true;
}

/// One entry of a resource directory.
struct DirectoryEntry {
    uint32_t id = 0;
    uint32_t offset = 0; ///< with kSubdirectoryBit for a subdirectory
};

/// The entry with this id in the directory at `at` of the resource bytes, or (id < 0) its
/// first id entry. False when there is none or the directory is cut short.
bool FindEntry(std::span<const uint8_t> resources, size_t at, int64_t id, DirectoryEntry& found) {
    uint32_t named = 0, ids = 0;
    if (!Read16(resources, at + 12, named) || !Read16(resources, at + 14, ids))
        return false;
    // Entries with names come first; only those with numbers can match.
    for (uint32_t i = 0; i < ids; ++i) {
        const size_t entry = at + kDirectoryBytes + (named + i) * kDirectoryEntryBytes;
        DirectoryEntry candidate;
        if (!Read32(resources, entry, candidate.id) ||
            !Read32(resources, entry + 4, candidate.offset))
            return false;
        if ((candidate.id & kSubdirectoryBit) != 0)
            continue; // a name where a number belongs: skip it
        if (id < 0 || candidate.id == static_cast<uint32_t>(id)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

/// Follows a subdirectory entry: the offset of its directory within the resource bytes.
bool Subdirectory(const DirectoryEntry& entry, size_t& at) {
    if ((entry.offset & kSubdirectoryBit) == 0)
        return false;
    at = entry.offset & ~kSubdirectoryBit;
    return true;
}

} // namespace

Win32Error LocatePeResources(std::span<const uint8_t> head, PeResourceSection& section,
                             size_t& bytesNeeded) {
    uint32_t magic = 0, peOffset = 0;
    if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z' || !Read32(head, 0x3C, peOffset))
        return kErrorBadExeFormat;
    // The PE header: signature, file header (20 bytes), optional header.
    const uint64_t fileHeader = uint64_t{peOffset} + 4;
    const uint64_t optionalHeader = fileHeader + 20;
    if (optionalHeader > head.size()) {
        bytesNeeded = static_cast<size_t>(optionalHeader);
        return kErrorMoreData;
    }
    uint32_t signature = 0, sectionCount = 0, optionalSize = 0;
    Read32(head, peOffset, signature);
    if (signature != 0x00004550) // "PE\0\0"
        return kErrorBadExeFormat;
    Read16(head, fileHeader + 2, sectionCount);
    Read16(head, fileHeader + 16, optionalSize);
    const uint64_t sectionTable = optionalHeader + optionalSize;
    const uint64_t headersEnd = sectionTable + uint64_t{sectionCount} * kSectionHeaderBytes;
    if (headersEnd > head.size()) {
        bytesNeeded = static_cast<size_t>(headersEnd);
        return kErrorMoreData;
    }
    if (!Read16(head, optionalHeader, magic))
        return kErrorBadExeFormat;
    // The data directories follow the fixed fields, which are longer in PE32+.
    size_t directories = 0;
    if (magic == 0x10B)
        directories = 96;
    else if (magic == 0x20B)
        directories = 112;
    else
        return kErrorBadExeFormat;
    uint32_t directoryCount = 0;
    if (optionalSize < directories ||
        !Read32(head, optionalHeader + directories - 4, directoryCount))
        return kErrorBadExeFormat;
    constexpr uint32_t kResourceDirectory = 2;
    const size_t resourceEntry = directories + kResourceDirectory * 8;
    uint32_t rva = 0, size = 0;
    if (directoryCount <= kResourceDirectory || optionalSize < resourceEntry + 8)
        return kErrorResourceTypeNotFound;
    Read32(head, optionalHeader + resourceEntry, rva);
    Read32(head, optionalHeader + resourceEntry + 4, size);
    if (rva == 0 || size == 0)
        return kErrorResourceTypeNotFound;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const size_t header = static_cast<size_t>(sectionTable + i * kSectionHeaderBytes);
        uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
        Read32(head, header + 8, virtualSize);
        Read32(head, header + 12, virtualAddress);
        Read32(head, header + 16, rawSize);
        Read32(head, header + 20, rawOffset);
        const uint64_t extent = std::max(virtualSize, rawSize);
        if (rva >= virtualAddress && rva - uint64_t{virtualAddress} < extent) {
            section = PeResourceSection{rva, virtualAddress, rawOffset, rawSize};
            return kSuccess;
        }
    }
    return kErrorResourceTypeNotFound;
}

Win32Error FindVersionResource(std::span<const uint8_t> sectionBytes,
                               const PeResourceSection& section,
                               std::span<const uint8_t>& resource) {
    const uint64_t directoryStart = uint64_t{section.directoryRva} - section.sectionRva;
    if (directoryStart >= sectionBytes.size())
        return kErrorResourceTypeNotFound;
    const std::span<const uint8_t> resources = sectionBytes.subspan(directoryStart);

    DirectoryEntry type, name, language;
    size_t names = 0, languages = 0;
    if (!FindEntry(resources, 0, kRtVersion, type) || !Subdirectory(type, names))
        return kErrorResourceTypeNotFound;
    if (!FindEntry(resources, names, kVsVersionInfo, name) || !Subdirectory(name, languages))
        return kErrorResourceTypeNotFound;
    bool found = false;
    for (const uint32_t wanted : kLanguageOrder) {
        if (FindEntry(resources, languages, wanted, language)) {
            found = true;
            break;
        }
    }
    if (!found && !FindEntry(resources, languages, -1, language))
        return kErrorResourceTypeNotFound;
    if ((language.offset & kSubdirectoryBit) != 0)
        return kErrorResourceTypeNotFound; // a directory where the data belongs

    // The data entry: the data's address (relative to the image) and size.
    uint32_t dataRva = 0, dataSize = 0;
    if (!Read32(resources, language.offset, dataRva) ||
        !Read32(resources, size_t{language.offset} + 4, dataSize))
        return kErrorResourceTypeNotFound;
    const uint64_t dataStart = uint64_t{dataRva} - section.sectionRva;
    if (dataRva < section.sectionRva || dataStart >= sectionBytes.size() || dataSize == 0)
        return kErrorResourceDataNotFound;
    resource = sectionBytes.subspan(dataStart,
                                    std::min<uint64_t>(dataSize, sectionBytes.size() - dataStart));
    return kSuccess;
}

Win32Error ReadFixedFileInfo(std::span<const uint8_t> resource, FixedFileInfo& info) {
    // VS_VERSIONINFO: wLength, wValueLength, then (32-bit form) wType and a UTF-16 key, or
    // (16-bit form, recognised by a printable first key byte where wType would be) an 8-bit
    // key. The value follows the key's NUL at the next multiple of four bytes.
    uint32_t valueLength = 0;
    if (resource.size() < 6 || !Read16(resource, 2, valueLength))
        return kErrorInvalidData;
    size_t at = 0;
    if (resource[4] >= ' ') {
        at = 4;
        while (at < resource.size() && resource[at] != 0)
            ++at;
        at += 1;
    } else {
        at = 6;
        uint32_t unit = 1;
        while (Read16(resource, at, unit) && unit != 0)
            at += 2;
        at += 2;
    }
    at = (at + 3) & ~size_t{3};
    if (valueLength < kFixedFileInfoBytes || at > resource.size() ||
        resource.size() - at < kFixedFileInfoBytes)
        return kErrorInvalidData;
    uint32_t fields[13];
    for (size_t i = 0; i < 13; ++i)
        Read32(resource, at + i * 4, fields[i]);
    info =
        FixedFileInfo{fields[0], fields[1], fields[2], fields[3],  fields[4],  fields[5], fields[6],
                      fields[7], fields[8], fields[9], fields[10], fields[11], fields[12]};
    return kSuccess;
}

Win32Error VersionFromPeImage(std::span<const uint8_t> file, FixedFileInfo& info) {
    PeResourceSection section;
    size_t needed = 0;
    Win32Error error = LocatePeResources(file, section, needed);
    if (error == kErrorMoreData)
        return kErrorBadExeFormat; // the headers reach past the end of the file
    if (error != kSuccess)
        return error;
    if (section.rawOffset >= file.size())
        return kErrorResourceTypeNotFound;
    const std::span<const uint8_t> sectionBytes = file.subspan(
        section.rawOffset, std::min<uint64_t>(section.rawSize, file.size() - section.rawOffset));
    std::span<const uint8_t> resource;
    error = FindVersionResource(sectionBytes, section, resource);
    if (error != kSuccess)
        return error;
    return ReadFixedFileInfo(resource, info);
}

} // namespace platform::host
