// Feeds arbitrary bytes as a disk image to the host FAT driver: mounting, listing every folder
// (with a bound on the folders visited, as a walk of a corrupt tree must have), run lists and
// the bitmap. Checks what every answer must be.
#include "platform/host/fat_volume.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using platform::host::ImageEntry;
using platform::host::fat::FatVolume;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The folder parser on its own, with the bytes as folder entries.
    std::vector<platform::host::fat::DirEntry> parsed;
    platform::host::fat::ParseDirectory(std::span(data, size), 32, parsed);
    if (parsed.size() > size / 32)
        std::abort();

    auto volume = FatVolume::Mount([&](uint64_t offset, uint8_t* buffer, size_t length) -> size_t {
        if (offset >= size)
            return 0;
        const size_t got = std::min<uint64_t>(length, size - offset);
        std::memcpy(buffer, data + offset, got);
        return got;
    });
    if (!volume)
        return 0;
    const uint64_t total = volume->TotalClusters();
    std::vector<ImageEntry> pending{volume->Root()};
    for (int visited = 0; !pending.empty() && visited < 64; ++visited) {
        const ImageEntry folder = pending.back();
        pending.pop_back();
        std::vector<ImageEntry> entries;
        if (volume->ListFolder(folder, entries) != platform::kSuccess)
            continue;
        for (const ImageEntry& entry : entries) {
            std::vector<platform::RetrievalExtent> runs;
            if (volume->GetRuns(entry, runs) != platform::kSuccess)
                continue;
            uint64_t vcn = 0;
            std::vector<std::pair<uint64_t, uint64_t>> owned; // first LCN, end LCN
            for (const platform::RetrievalExtent& run : runs) {
                // Runs are real, inside the volume, in rising VCN order, and no chain is
                // longer than the volume.
                if (run.lcn < 0 || run.nextVcn <= vcn ||
                    static_cast<uint64_t>(run.lcn) + (run.nextVcn - vcn) > total)
                    std::abort();
                owned.emplace_back(run.lcn, run.lcn + (run.nextVcn - vcn));
                vcn = run.nextVcn;
            }
            if (vcn > total)
                std::abort();
            // A file holds each of its clusters once.
            std::sort(owned.begin(), owned.end());
            for (size_t k = 1; k < owned.size(); ++k) {
                if (owned[k].first < owned[k - 1].second)
                    std::abort();
            }
            if ((entry.attributes & platform::kFileAttributeDirectory) != 0)
                pending.push_back(entry);
        }
    }
    uint8_t bits[64];
    volume->ReadBitmap(0, sizeof bits, bits);
    return 0;
}
