// Fuzz target of the run-list decoder: the extents it appends cover the VCNs it reports, in
// rising order, and the real ones add up to the clusters it reports.
#include "defrag/run_list.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zendrel;
    const std::uint64_t firstVcn = size > 0 ? data[0] : 0;
    std::unique_ptr<Extent> extents;
    ExtentAppender appender(extents);
    const DecodedRuns decoded =
        DecodeRunList(ByteSpan(data, size).subspan(size > 0 ? 1 : 0), firstVcn, appender);
    std::uint64_t vcn = firstVcn, clusters = 0;
    for (const Extent* e = extents.get(); e != nullptr; e = e->next.get()) {
        if (e->nextVcn <= vcn || (e->lcn != kVirtualLcn && e->lcn < 0)) {
            std::abort();
        }
        if (e->lcn != kVirtualLcn) {
            clusters += e->nextVcn - vcn;
        }
        vcn = e->nextVcn;
    }
    if (vcn != decoded.nextVcn || clusters != decoded.clusters) {
        std::abort();
    }
    return 0;
}
