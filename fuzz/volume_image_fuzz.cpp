// Fuzz target of the whole analysis over an image held in memory: the NTFS reader, then the
// FAT reader, as the analysis tries them. A failed NTFS reader leaves the tree empty; every
// item's paths can be built.
#include "defrag/fat_reader.h"
#include "defrag/ntfs_reader.h"
#include "fuzz/reader_fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zendrel;
    fuzzing::InputVolume raw(data, size);
    VolumeContext context;
    context.raw = &raw;
    if (!AnalyzeNtfsVolume(context)) {
        if (context.tree.Count() != 0) {
            std::abort();
        }
        AnalyzeFatVolume(context);
    }
    for (Item* item = context.tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        BuildItemPaths(*item, u"C:", true);
        FragmentCount(*item);
    }
    return 0;
}
