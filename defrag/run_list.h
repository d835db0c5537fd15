// NTFS run lists (mapping pairs): the clusters of a non-resident attribute, decoded into the
// extents of the item tree.
#pragma once

#include "defrag/disk_bytes.h"
#include "defrag/item_tree.h"

#include <cstdint>

namespace zendrel {

/// What a decoded run list adds to a stream.
struct DecodedRuns {
    std::uint64_t nextVcn = 0;  ///< the VCN after the last run decoded
    std::uint64_t clusters = 0; ///< clusters in real runs
    bool complete = false;      ///< the list ended at its zero header byte
};

/// Decodes the runs of `runs`, starting at `firstVcn` and cluster 0, and appends one extent per
/// run: `lcn` is the running cluster, `nextVcn` the VCN after the run. A run without an
/// offset field is virtual (kVirtualLcn). An offset field holding 0 is a real run at the
/// running cluster: the first run of "$Boot" lies at cluster 0. Decoding ends at a zero header
/// byte, at a run whose bytes reach beyond `runs`, and at a run no volume can hold (a length of 0
/// or of 2^63 and more, a field wider than 8 bytes, a cluster or VCN outside 0 .. 2^63): the runs
/// before it stay. Stops early, with `complete` false, when memory runs out.
DecodedRuns DecodeRunList(ByteSpan runs, std::uint64_t firstVcn, ExtentAppender& out) noexcept;

} // namespace zendrel
