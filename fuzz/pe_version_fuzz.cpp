// Fuzz target of the PE version reader: any bytes, as a whole file or as the first bytes of
// one followed by the section the headers point at, answer a code and read only inside the
// bytes given (the sanitizers watch that).
#include "platform/host/pe_version.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    const std::span<const uint8_t> file(data, size);
    FixedFileInfo info;
    const Win32Error whole = host::VersionFromPeImage(file, info);

    // The two steps the host takes on a file, with the headers cut where they end.
    host::PeResourceSection section;
    size_t needed = 0;
    Win32Error error =
        host::LocatePeResources(file.first(std::min<size_t>(size, 4096)), section, needed);
    if (error == kErrorMoreData) {
        if (needed <= std::min<size_t>(size, 4096))
            std::abort(); // it asked for bytes it had
        if (needed <= size)
            error = host::LocatePeResources(file.first(needed), section, needed);
    }
    if (error == kSuccess && section.rawOffset < size) {
        const auto bytes = file.subspan(
            section.rawOffset, std::min<size_t>(section.rawSize, size - section.rawOffset));
        std::span<const uint8_t> resource;
        if (host::FindVersionResource(bytes, section, resource) == kSuccess) {
            if (resource.data() < bytes.data() ||
                resource.data() + resource.size() > bytes.data() + bytes.size())
                std::abort(); // the resource must lie inside the section
            FixedFileInfo stepwise;
            if (host::ReadFixedFileInfo(resource, stepwise) == kSuccess &&
                (whole != kSuccess || !(stepwise == info)))
                std::abort(); // both ways must agree
        }
    }
    return 0;
}
