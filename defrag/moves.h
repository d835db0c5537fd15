// The move passes of a defragment run and their primitives: clusters of one open item are
// moved with the file system's own move call, the item's run list is read again after every
// move, and the four passes pick what to move where. Free space is found only through
// FindGap; items are opened only through OpenItem.
#pragma once

#include "defrag/volume_bitmap.h"
#include "defrag/volume_context.h"

#include <cstdint>

namespace zendrel {

/// What the passes do to the volume: open one item at a time, move its clusters, read its run
/// list again, flush and close it; and the clocks. The engine's target works on the open
/// volume; the tests hand the passes a simulated volume that records every move.
class MoveTarget {
public:
    virtual ~MoveTarget() = default;
    /// Opens the item (OpenItem); it stays the open item until Close.
    virtual platform::Win32Error Open(const Item& item) noexcept = 0;
    /// FSCTL_MOVE_FILE of the open item: `count` clusters from `vcn` to `lcn`.
    virtual platform::Win32Error Move(std::uint64_t vcn, std::uint64_t lcn,
                                      std::uint32_t count) noexcept = 0;
    /// ReadExtents of the open item into `item`.
    virtual bool Refresh(Item& item) noexcept = 0;
    /// Flushes the open item's handle (FlushFileBuffers) and closes it.
    virtual void Close() noexcept = 0;
    /// The item's last-write time read fresh (GetFileAttributesExW); false when unreadable.
    virtual bool LastWriteTime(const Item& item, std::uint64_t& written) noexcept = 0;
    /// GetSystemTimeAsFileTime.
    virtual std::uint64_t Now() noexcept = 0;
    /// A millisecond clock.
    virtual std::uint64_t Milliseconds() noexcept = 0;
};

/// The engine's target: the items of the context's open volume.
class VolumeMoveTarget final : public MoveTarget {
public:
    explicit VolumeMoveTarget(VolumeContext& context) noexcept : context_(context) {}
    platform::Win32Error Open(const Item& item) noexcept override;
    platform::Win32Error Move(std::uint64_t vcn, std::uint64_t lcn,
                              std::uint32_t count) noexcept override;
    bool Refresh(Item& item) noexcept override;
    void Close() noexcept override;
    bool LastWriteTime(const Item& item, std::uint64_t& written) noexcept override;
    std::uint64_t Now() noexcept override;
    std::uint64_t Milliseconds() noexcept override;

private:
    VolumeContext& context_;
    platform::ItemHandle handle_;
};

/// One run of the passes: the context and the target its moves go to.
struct MoveRun {
    VolumeContext& context;
    MoveTarget& target;
};

/// Whole-item moves are cut into chunks of at most 1 GiB of data, or this many clusters while
/// the cluster size is unknown.
inline constexpr std::uint64_t kChunkBytes = 1073741824;
inline constexpr std::uint64_t kChunkClustersUnknownSize = 262144;
/// Files written within this time (FILETIME units, 15 minutes) are not placed.
inline constexpr std::uint64_t kRecentWrite = 9000000000ull;
/// Consecutive failed moves into one gap after which CompactZones gives the gap up.
inline constexpr int kMaxGapFailures = 5;
/// The time FindExactFill may spend, in milliseconds.
inline constexpr std::uint64_t kExactFillBudgetMs = 500;

/// The VCN of a real-cluster position of the item (virtual runs take no positions); false
/// when the position lies beyond the item's real clusters.
bool PositionToVcn(const Item& item, std::uint64_t position, std::uint64_t& vcn) noexcept;

/// One move of `count` clusters from position `start` to `dest`. Answers 0 or the error.
platform::Win32Error MoveClusters(MoveRun& run, const Item& item, std::uint64_t dest,
                                  std::uint64_t start, std::uint64_t count) noexcept;
/// One move per real extent overlapping the range, each keeping its place relative to dest;
/// stops at the first error (answered), past the range, or when the run is stopped.
platform::Win32Error MoveByExtents(MoveRun& run, const Item& item, std::uint64_t dest,
                                   std::uint64_t start, std::uint64_t count) noexcept;
/// The move (by extents or in one call), then the item out of the tree, its run list read
/// again, and back in. Success when the move answered 0 and the run list was read.
bool MoveAndRefresh(MoveRun& run, Item& item, std::uint64_t dest, std::uint64_t start,
                    std::uint64_t count, bool byExtents) noexcept;
/// The move of a range with one detour through a free run after the item when the moved
/// range came out fragmented.
bool MoveRange(MoveRun& run, Item& item, std::uint64_t dest, std::uint64_t start,
               std::uint64_t count) noexcept;
/// The move of a range chunk by chunk, each chunk with its own open, flush and close. A
/// failure marks the item unmovable (and counts a directory's failure) and recomputes the
/// zones.
bool MoveWholeItem(MoveRun& run, Item& item, std::uint64_t dest, std::uint64_t start,
                   std::uint64_t count) noexcept;

/// The movable item of the class with the highest first cluster at or beyond the gap's end
/// whose clusters fit into the gap; none when there is none.
Item* FindFittingItem(const VolumeContext& context, const Gap& gap, ItemClass itemClass) noexcept;
/// The first item of a set of movable items of the class beyond the gap whose clusters add
/// up to the gap's length exactly; none when none is found within the time budget.
Item* FindExactFill(MoveRun& run, const Gap& gap, ItemClass itemClass) noexcept;

/// Pass 1: every fragmented movable item into one free run (or as few pieces as the free
/// space allows).
void DefragmentFragmented(MoveRun& run) noexcept;
/// Passes 2 and 4: items that are fragmented, lie in a reserved range or lie before their
/// class's zone go into their zone.
void PlaceByClass(MoveRun& run) noexcept;
/// Pass 3: the free runs of each zone are filled with items from above them.
void CompactZones(MoveRun& run) noexcept;
/// The four passes in their order, each while the run is not stopped.
void RunMovePasses(MoveRun& run) noexcept;

} // namespace zendrel
