// Fuzz target of the FAT directory parser: every entry it gives has a short name of at most
// 12 characters (blank names of damaged entries give an empty one) and a long name of at most
// 63 parts of 13 characters.
#include "defrag/fat_directory.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zendrel;
    const bool fat32 = size > 0 && (data[0] & 1) != 0;
    for (const FatDirectoryEntry& entry : ParseDirectory(zendrel::ByteSpan(data, size), fat32)) {
        if (entry.shortName.size() > 12 || entry.longName.size() > 63 * 13) {
            std::abort();
        }
        DosTimeToUtc(entry.writtenDate, entry.writtenTime, 0);
    }
    return 0;
}
