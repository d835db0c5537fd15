// Fuzz target of the attribute-list walk: the input's first 1,024 bytes are a list of base
// record 1, the whole input is the MFT (1,024-byte records) its entries lead into, so entries
// may name the base record, records whose own lists lead back, or records past the end.
#include "defrag/ntfs_streams.h"
#include "fuzz/reader_fuzz_support.h"

#include <algorithm>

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
    RecordInfo info;
    info.recordNumber = 1;
    ParseAttributeList(volume, info, ByteSpan(data, std::min<std::size_t>(size, 1024)), 0);
    return 0;
}
