// Fuzz target of one NTFS file record: fixups, attribute walk and the items of the record.
// The input is the record; the MFT the record's attribute list points into is the input too.
#include "defrag/ntfs_streams.h"
#include "fuzz/reader_fuzz_support.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zendrel;
    NtfsGeometry geometry;
    geometry.bytesPerSector = 512;
    geometry.sectorsPerCluster = 1;
    geometry.bytesPerCluster = 512;
    geometry.recordSize = 1024;
    fuzzing::InputVolume raw(data, size);
    NtfsVolume volume(raw, geometry);
    volume.mft.SetRuns({{0, (size + 511) / 512 + 1, 0}});
    std::vector<std::uint8_t> record(data, data + std::min<std::size_t>(size, 1024));
    if (!FixupRecord(geometry, record)) {
        return 0;
    }
    ItemTree tree;
    std::vector<Item*> table(8, nullptr);
    ProcessRecord(volume, record, 3, tree, &table, nullptr);
    for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        if (item->clusters != 0 && item->extents == nullptr) {
            std::abort();
        }
    }
    if (tree.Count() != 0 && table[3] == nullptr) {
        std::abort(); // the record's entry names one of its items
    }
    return 0;
}
