// The move primitives and the four passes of a defragment run.
#include "defrag/moves.h"

#include "defrag/analysis.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace zendrel {
namespace {

/// After this many consecutive failed directory moves, directories stay where they are.
constexpr int kMaxDirMoveFailures = 20;

bool Stopped(const MoveRun& run) {
    return run.context.stopFlag != 0;
}

/// Walks the real extents of an item in file order with their positions.
template <class Visit> void ForEachRealExtent(const Item& item, Visit&& visit) {
    std::uint64_t vcn = 0;
    std::uint64_t position = 0;
    for (const Extent* extent = item.extents.get(); extent != nullptr;
         extent = extent->next.get()) {
        const std::uint64_t length = extent->nextVcn > vcn ? extent->nextVcn - vcn : 0;
        const std::uint64_t firstVcn = vcn;
        vcn = std::max(vcn, extent->nextVcn);
        if (extent->lcn == kVirtualLcn || length == 0)
            continue;
        if (!visit(firstVcn, position, length))
            return;
        position += length;
    }
}

bool HasFragmentedMovableItem(const VolumeContext& context) {
    for (const Item* item = context.tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        if (IsMovable(*item) && item->clusters > 0 && RangeIsFragmented(*item, 0, item->clusters))
            return true;
    }
    return false;
}

bool HasMovableItem(const VolumeContext& context) {
    for (const Item* item = context.tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        if (IsMovable(*item) && item->clusters > 0)
            return true;
    }
    return false;
}

/// Whether the item is the NTFS master file table itself ("?:\$MFT").
bool IsMasterFileTable(const VolumeContext& context, const Item& item) {
    const std::u16string_view path = item.path.View();
    return context.fsKind == 1 && path.size() == 7 && path[1] == u':' && path[2] == u'\\' &&
           EqualsIgnoreCaseAZ(path.substr(3), u"$MFT");
}

bool NeedsPlacing(const VolumeContext& context, const Item& item) {
    if (RangeIsFragmented(item, 0, item.clusters))
        return true;
    const std::uint64_t first = static_cast<std::uint64_t>(FirstCluster(item));
    if (IsReserved(context, first) && !IsMasterFileTable(context, item))
        return true;
    const ItemClass itemClass = ClassOf(item);
    if (itemClass == ItemClass::Ordinary &&
        first < context.zoneStart[static_cast<int>(ItemClass::Ordinary)])
        return true;
    return itemClass == ItemClass::SpaceHog &&
           first < context.zoneStart[static_cast<int>(ItemClass::SpaceHog)];
}

/// Items of the tree that lie at or beyond a cluster, walked from the last one down; items
/// without a real extent (first cluster 0) are passed over.
bool LiesInWalk(const Item& item) {
    return FirstCluster(item) > 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The engine's target

platform::Win32Error VolumeMoveTarget::Open(const Item& item) noexcept {
    return OpenItem(item, handle_);
}

platform::Win32Error VolumeMoveTarget::Move(std::uint64_t vcn, std::uint64_t lcn,
                                            std::uint32_t count) noexcept {
    return context_.volumeHandle.handle.MoveFileData(handle_, vcn, lcn, count);
}

bool VolumeMoveTarget::Refresh(Item& item) noexcept {
    return ReadExtents(item, handle_);
}

void VolumeMoveTarget::Close() noexcept {
    // A failed flush changes nothing the passes could act on: the moves are done or not.
    (void)handle_.Flush();
    handle_.Close();
}

bool VolumeMoveTarget::LastWriteTime(const Item& item, std::uint64_t& written) noexcept {
    try {
        platform::FindData data;
        const std::string path = "\\\\?\\" + platform::Utf16ToUtf8(item.path.View());
        if (platform::GetAttributesEx(path, data) != platform::kSuccess)
            return false;
        written = data.lastWriteTime;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::uint64_t VolumeMoveTarget::Now() noexcept {
    return platform::CurrentFileTime();
}

std::uint64_t VolumeMoveTarget::Milliseconds() noexcept {
    return platform::TickCount64();
}

// ---------------------------------------------------------------------------------------------
// Primitives

bool PositionToVcn(const Item& item, std::uint64_t position, std::uint64_t& vcn) noexcept {
    bool found = false;
    ForEachRealExtent(item, [&](std::uint64_t firstVcn, std::uint64_t first, std::uint64_t length) {
        if (position < first + length) {
            vcn = firstVcn + (position - first);
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

platform::Win32Error MoveClusters(MoveRun& run, const Item& item, std::uint64_t dest,
                                  std::uint64_t start, std::uint64_t count) noexcept {
    std::uint64_t vcn = 0;
    if (!PositionToVcn(item, start, vcn))
        return platform::kErrorHandleEof;
    const auto clusters = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
    return run.target.Move(vcn, dest, clusters);
}

platform::Win32Error MoveByExtents(MoveRun& run, const Item& item, std::uint64_t dest,
                                   std::uint64_t start, std::uint64_t count) noexcept {
    const std::uint64_t end = start + count;
    platform::Win32Error result = platform::kSuccess;
    ForEachRealExtent(item, [&](std::uint64_t firstVcn, std::uint64_t first, std::uint64_t length) {
        if (first >= end || Stopped(run))
            return false;
        if (first + length <= start)
            return true;
        std::uint64_t vcn = firstVcn;
        std::uint64_t lcn = dest + (first - start);
        std::uint64_t clusters = std::min(length, end - first);
        if (first < start) { // the extent in which the range begins
            vcn = firstVcn + (start - first);
            lcn = dest;
            clusters = std::min(length - (start - first), count);
        }
        result = run.target.Move(vcn, lcn, static_cast<std::uint32_t>(clusters));
        return result == platform::kSuccess;
    });
    return result;
}

bool MoveAndRefresh(MoveRun& run, Item& item, std::uint64_t dest, std::uint64_t start,
                    std::uint64_t count, bool byExtents) noexcept {
    const platform::Win32Error moved = byExtents ? MoveByExtents(run, item, dest, start, count)
                                                 : MoveClusters(run, item, dest, start, count);
    // The item leaves the tree while its key changes, and comes back under the new one.
    std::unique_ptr<Item> owned = run.context.tree.Remove(&item);
    const bool refreshed = run.target.Refresh(item);
    if (owned)
        run.context.tree.Insert(std::move(owned));
    return moved == platform::kSuccess && refreshed;
}

bool MoveRange(MoveRun& run, Item& item, std::uint64_t dest, std::uint64_t start,
               std::uint64_t count) noexcept {
    const std::uint64_t before = static_cast<std::uint64_t>(FirstCluster(item));
    if (!MoveAndRefresh(run, item, dest, start, count, false) || Stopped(run))
        return false;
    if (!RangeIsFragmented(item, start, count))
        return true;
    // The file system placed the range in pieces: once through a free run beyond the item
    // and back, by extents.
    const std::uint64_t n = item.clusters;
    std::uint64_t from = before + n;
    if (dest <= before + 2 * n)
        from = std::max(from, dest + n);
    Gap detour;
    if (!FindGap(run.context, from, 0, count, true, false, detour))
        return false;
    if (!MoveAndRefresh(run, item, detour.start, start, count, true) ||
        RangeIsFragmented(item, start, count))
        return false;
    return MoveAndRefresh(run, item, dest, start, count, true);
}

bool MoveWholeItem(MoveRun& run, Item& item, std::uint64_t dest, std::uint64_t start,
                   std::uint64_t count) noexcept {
    VolumeContext& context = run.context;
    if (!IsMovable(item) || item.clusters == 0)
        return false;
    if (item.isDirectory != 0 && context.dirMoveFailures > kMaxDirMoveFailures) {
        item.unmovable = 1;
        return false;
    }
    const std::uint64_t chunkLimit =
        context.bytesPerCluster != 0
            ? std::max<std::uint64_t>(1, kChunkBytes / context.bytesPerCluster)
            : kChunkClustersUnknownSize;
    bool success = true;
    for (std::uint64_t moved = 0; moved < count && !Stopped(run);) {
        const std::uint64_t chunk = std::min(count - moved, chunkLimit);
        if (run.target.Open(item) != platform::kSuccess) {
            success = false;
            break;
        }
        const bool ok = MoveRange(run, item, dest + moved, start + moved, chunk);
        run.target.Close();
        if (!ok) {
            success = false;
            break;
        }
        moved += chunk;
    }
    if (!success) {
        // The item stays where it is for the rest of the run and is now an obstacle.
        item.unmovable = 1;
        if (item.isDirectory != 0)
            ++context.dirMoveFailures;
        ComputeZones(context);
        return false;
    }
    if (item.isDirectory != 0)
        context.dirMoveFailures = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Searches

namespace {

/// A walk of the items that have a real extent, from the highest first cluster down, over the
/// tree itself.
class TreeWalk {
public:
    explicit TreeWalk(const ItemTree& tree) noexcept : at_(tree.Last()) { Skip(); }
    bool Done() const noexcept { return at_ == nullptr; }
    std::uint64_t First() const noexcept { return static_cast<std::uint64_t>(FirstCluster(*at_)); }
    std::uint64_t Clusters() const noexcept { return at_->clusters; }
    ItemClass Class() const noexcept { return ClassOf(*at_); }
    bool Movable() const noexcept { return IsMovable(*at_); }
    Item* Get() const noexcept { return at_; }
    void Down() noexcept {
        at_ = ItemTree::Prev(at_);
        Skip();
    }

private:
    void Skip() noexcept {
        while (at_ != nullptr && !LiesInWalk(*at_))
            at_ = ItemTree::Prev(at_);
    }
    Item* at_;
};

/// The same walk over a copy of the tree's order in one array: CompactZones searches the items
/// above every free run again and again, and a walk of the tree's nodes and the items' extents
/// cost it most of its time. Only the item that CompactZones tried to move can change its place
/// or become unmovable, and it is put back at once (Moved).
class DiskOrder {
public:
    struct Entry {
        std::uint64_t first = 0;
        std::uint64_t clusters = 0;
        Item* item = nullptr;
        ItemClass itemClass = ItemClass::Ordinary;
        bool movable = false;
    };

    /// False when memory runs out.
    bool Build(const ItemTree& tree) noexcept {
        try {
            entries_.clear();
            entries_.reserve(tree.Count());
            for (Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item))
                if (LiesInWalk(*item))
                    entries_.push_back(EntryOf(*item));
            Changed();
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    /// Puts the item where the tree now keeps it, after a move from first cluster `before`: an
    /// item that comes back under a key it shares goes after the others, as in the tree. False
    /// when memory runs out (the copy is then unusable).
    bool Moved(Item& item, std::uint64_t before) noexcept {
        auto byFirst = [](const Entry& entry, std::uint64_t first) { return entry.first < first; };
        Changed();
        auto at = std::lower_bound(entries_.begin(), entries_.end(), before, byFirst);
        while (at != entries_.end() && at->first == before && at->item != &item)
            ++at;
        const bool listed = at != entries_.end() && at->item == &item;
        if (listed && !LiesInWalk(item)) {
            entries_.erase(at);
            return true;
        }
        if (!LiesInWalk(item))
            return true;
        const Entry entry = EntryOf(item);
        auto place =
            std::upper_bound(entries_.begin(), entries_.end(), entry.first,
                             [](std::uint64_t first, const Entry& e) { return first < e.first; });
        if (listed) {
            // The entry turns to its new place with only the entries between the two moving,
            // where it would have been put after leaving its old one.
            *at = entry;
            if (place <= at)
                std::rotate(place, at, at + 1);
            else
                std::rotate(at, at + 1, place);
            return true;
        }
        try {
            entries_.insert(place, entry);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    /// The fewest clusters of a movable item of the class whose first cluster is at or beyond
    /// `first`; the largest number when there is none, 0 when memory runs out (no bound).
    /// A search for an item of at most some length above a gap ends here when none can fit;
    /// most free runs that CompactZones asks about are such, and each search would otherwise
    /// walk every item above the run.
    std::uint64_t SmallestFrom(std::uint64_t first, ItemClass itemClass) noexcept {
        const int index = static_cast<int>(itemClass);
        std::vector<std::uint64_t>& smallest = smallest_[index];
        if (stale_[index]) {
            try {
                smallest.resize(entries_.size() + 1);
            } catch (const std::bad_alloc&) {
                return 0;
            }
            smallest[entries_.size()] = std::numeric_limits<std::uint64_t>::max();
            for (std::size_t i = entries_.size(); i-- > 0;) {
                const Entry& entry = entries_[i];
                smallest[i] = entry.movable && entry.itemClass == itemClass
                                  ? std::min(smallest[i + 1], entry.clusters)
                                  : smallest[i + 1];
            }
            stale_[index] = false;
        }
        const auto at = std::lower_bound(
            entries_.begin(), entries_.end(), first,
            [](const Entry& entry, std::uint64_t value) { return entry.first < value; });
        return smallest[static_cast<std::size_t>(at - entries_.begin())];
    }

    class Walk {
    public:
        explicit Walk(const DiskOrder& order) noexcept
            : entries_(order.entries_.data()),
              at_(static_cast<std::ptrdiff_t>(order.entries_.size()) - 1) {}
        bool Done() const noexcept { return at_ < 0; }
        std::uint64_t First() const noexcept { return entries_[at_].first; }
        std::uint64_t Clusters() const noexcept { return entries_[at_].clusters; }
        ItemClass Class() const noexcept { return entries_[at_].itemClass; }
        bool Movable() const noexcept { return entries_[at_].movable; }
        Item* Get() const noexcept { return entries_[at_].item; }
        void Down() noexcept { --at_; }

    private:
        const Entry* entries_;
        std::ptrdiff_t at_;
    };

private:
    static Entry EntryOf(Item& item) noexcept {
        return {static_cast<std::uint64_t>(FirstCluster(item)), item.clusters, &item, ClassOf(item),
                IsMovable(item)};
    }
    void Changed() noexcept { stale_[0] = stale_[1] = stale_[2] = true; }
    std::vector<Entry> entries_;
    std::vector<std::uint64_t> smallest_[3]; ///< per class: SmallestFrom by entry
    bool stale_[3] = {true, true, true};
};

template <class Walk> Item* FittingItem(Walk walk, const Gap& gap, ItemClass itemClass) noexcept {
    const std::uint64_t length = gap.end - gap.start;
    for (; !walk.Done(); walk.Down()) {
        if (walk.First() < gap.end)
            return nullptr;
        if (walk.Class() != itemClass || !walk.Movable())
            continue;
        if (walk.Clusters() <= length)
            return walk.Get();
    }
    return nullptr;
}

template <class Walk>
Item* ExactFill(MoveRun& run, Walk walk, const Gap& gap, ItemClass itemClass) noexcept {
    const std::uint64_t deadline = run.target.Milliseconds() + kExactFillBudgetMs;
    const std::uint64_t length = gap.end - gap.start;
    // One walk collects the items a try may pick (movable, of the class, at or beyond the
    // gap's end), from the highest first cluster down; every try then reads only them. Behind
    // each: the smallest of them from there on, and the total of those smaller than the gap.
    // A try whose remainder is below the smallest item left can pick nothing more: it ends
    // there with the answer it would give at the gap's end.
    struct Candidate {
        Item* item;
        std::uint64_t clusters;
    };
    std::vector<Candidate> candidates;
    std::vector<std::uint64_t> smallestFrom, smallerTotalFrom;
    try {
        for (; !walk.Done() && walk.First() >= gap.end; walk.Down()) {
            if (walk.Class() == itemClass && walk.Movable())
                candidates.push_back({walk.Get(), walk.Clusters()});
        }
        smallestFrom.resize(candidates.size() + 1, std::numeric_limits<std::uint64_t>::max());
        smallerTotalFrom.resize(candidates.size() + 1, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (std::size_t i = candidates.size(); i-- > 0;) {
        const std::uint64_t n = candidates[i].clusters;
        smallestFrom[i] = std::min(smallestFrom[i + 1], n);
        smallerTotalFrom[i] = smallerTotalFrom[i + 1] + (n < length ? n : 0);
    }
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    for (std::size_t from = 0; from < candidates.size();) {
        std::uint64_t remaining = length;
        std::size_t firstPick = kNone;
        for (std::size_t i = from; i < candidates.size() && remaining >= smallestFrom[i]; ++i) {
            const std::uint64_t n = candidates[i].clusters;
            if (n > remaining)
                continue;
            if (n == remaining)
                return candidates[firstPick != kNone ? firstPick : i].item;
            remaining -= n;
            if (firstPick == kNone)
                firstPick = i;
        }
        if (firstPick == kNone || smallerTotalFrom[from] < length)
            return nullptr;
        if (run.target.Milliseconds() > deadline)
            return nullptr;
        from = firstPick + 1; // another try without the first pick of this one
    }
    return nullptr;
}

/// Whether the movable items of the class that lie at or beyond the gap's end hold at least
/// `wanted` clusters together (none at all for `wanted` 0).
template <class Walk>
bool HoldAtLeast(Walk walk, const Gap& gap, ItemClass itemClass, std::uint64_t wanted) noexcept {
    std::uint64_t above = 0;
    for (; !walk.Done() && walk.First() >= gap.end; walk.Down()) {
        if (walk.Class() == itemClass && walk.Movable())
            above += walk.Clusters();
        if (above >= wanted && above > 0)
            return true;
    }
    return false;
}

} // namespace

Item* FindFittingItem(const VolumeContext& context, const Gap& gap, ItemClass itemClass) noexcept {
    return FittingItem(TreeWalk(context.tree), gap, itemClass);
}

Item* FindExactFill(MoveRun& run, const Gap& gap, ItemClass itemClass) noexcept {
    return ExactFill(run, TreeWalk(run.context.tree), gap, itemClass);
}

// ---------------------------------------------------------------------------------------------
// Passes

void DefragmentFragmented(MoveRun& run) noexcept {
    VolumeContext& context = run.context;
    if (!HasFragmentedMovableItem(context))
        return;
    Item* next = nullptr;
    for (Item* item = context.tree.First(); item != nullptr && !Stopped(run); item = next) {
        next = ItemTree::Next(item);
        const std::uint64_t n = item->clusters;
        if (!IsMovable(*item) || n == 0 || !RangeIsFragmented(*item, 0, n))
            continue;
        const std::uint64_t zone = context.zoneStart[static_cast<int>(ClassOf(*item))];
        Gap gap;
        if (!FindGap(context, zone, 0, n, false, false, gap) &&
            !FindGap(context, 0, 0, n, false, false, gap))
            return; // not one free cluster left
        if (gap.end - gap.start >= n) {
            MoveWholeItem(run, *item, gap.start, 0, n);
            continue;
        }
        // The largest free run is shorter than the item: fill free runs with the pieces that
        // are shorter than the run, leaving longer pieces where they are.
        if (run.target.Open(*item) != platform::kSuccess) {
            item->unmovable = 1;
            continue;
        }
        std::uint64_t position = 0;
        while (true) {
            std::uint64_t chunk = std::min(gap.end - gap.start, n - position);
            bool walking = true;
            ForEachRealExtent(*item, [&](std::uint64_t, std::uint64_t first, std::uint64_t length) {
                if (first < position)
                    return true;
                if (length < chunk)
                    return walking = false;
                position = first + length;
                return true;
            });
            if (position >= n)
                break;
            // Extents passed over may have used up the part of the item the chunk was for.
            chunk = std::min(chunk, n - position);
            if (!MoveRange(run, *item, gap.start, position, chunk)) {
                // A piece that failed leaves the item where it now lies, as any failed move
                // does: it is not tried again in this run and is an obstacle from now on.
                item->unmovable = 1;
                ComputeZones(context);
                break;
            }
            position += chunk;
            if (position >= n || Stopped(run))
                break;
            if (!FindGap(context, zone, 0, n - position, false, false, gap))
                break;
        }
        run.target.Close();
    }
}

void PlaceByClass(MoveRun& run) noexcept {
    VolumeContext& context = run.context;
    if (!HasMovableItem(context))
        return;
    std::uint64_t now = run.target.Now();
    Gap remembered[3];
    Item* next = nullptr;
    for (Item* item = context.tree.First(); item != nullptr && !Stopped(run); item = next) {
        next = ItemTree::Next(item);
        const std::uint64_t n = item->clusters;
        if (!IsMovable(*item) || n == 0 || !NeedsPlacing(context, *item))
            continue;
        std::uint64_t written = 0;
        if (item->isDirectory == 0 && run.target.LastWriteTime(*item, written) &&
            written + kRecentWrite > now)
            continue; // still being written: left for a later run
        const int itemClass = static_cast<int>(ClassOf(*item));
        Gap& gap = remembered[itemClass];
        if (gap.end < gap.start || gap.end - gap.start < n) {
            if (!FindGap(context, context.zoneStart[itemClass], 0, n, true, false, gap)) {
                gap.end = gap.start;
                continue;
            }
        }
        if (MoveWholeItem(run, *item, gap.start, 0, n))
            gap.start += n;
        else
            gap.end = gap.start; // the gap is no longer trusted
        now = run.target.Now();
    }
}

void CompactZones(MoveRun& run) noexcept {
    VolumeContext& context = run.context;
    // The searches walk a copy of the tree's order when there is memory for one.
    DiskOrder order;
    bool ordered = order.Build(context.tree);
    // Both searches answer none when no item above the gap is as short as the gap: the
    // fitting search finds no item, and an exact fill has no first pick.
    const auto noneFits = [&](const Gap& gap, ItemClass itemClass) {
        return order.SmallestFrom(gap.end, itemClass) > gap.end - gap.start;
    };
    const auto fitting = [&](const Gap& gap, ItemClass itemClass) -> Item* {
        if (!ordered)
            return FindFittingItem(context, gap, itemClass);
        return noneFits(gap, itemClass) ? nullptr
                                        : FittingItem(DiskOrder::Walk(order), gap, itemClass);
    };
    const auto exactFill = [&](const Gap& gap, ItemClass itemClass) -> Item* {
        if (!ordered)
            return FindExactFill(run, gap, itemClass);
        return noneFits(gap, itemClass) ? nullptr
                                        : ExactFill(run, DiskOrder::Walk(order), gap, itemClass);
    };
    const auto holdAtLeast = [&](const Gap& gap, ItemClass itemClass, std::uint64_t wanted) {
        return ordered ? HoldAtLeast(DiskOrder::Walk(order), gap, itemClass, wanted)
                       : HoldAtLeast(TreeWalk(context.tree), gap, itemClass, wanted);
    };
    for (ItemClass itemClass : {ItemClass::Directory, ItemClass::Ordinary, ItemClass::SpaceHog}) {
        std::uint64_t cursor = context.zoneStart[static_cast<int>(itemClass)];
        int failures = 0;
        while (!Stopped(run)) {
            Gap gap;
            if (!FindGap(context, cursor, 0, 0, true, false, gap))
                break;
            // What lies above the gap only matters as none, or as enough to fill it exactly.
            if (!holdAtLeast(gap, itemClass, 0))
                break;
            bool exact = holdAtLeast(gap, itemClass, gap.end - gap.start);
            bool nextGap = false; // the search of free runs goes on from the cursor
            while (failures < kMaxGapFailures && !Stopped(run)) {
                Item* candidate = nullptr;
                if (exact) {
                    candidate = exactFill(gap, itemClass);
                    exact = candidate != nullptr;
                }
                if (!exact)
                    candidate = fitting(gap, itemClass);
                if (candidate == nullptr)
                    break;
                const std::uint64_t n = candidate->clusters;
                const auto before = static_cast<std::uint64_t>(FirstCluster(*candidate));
                const bool moved = MoveWholeItem(run, *candidate, gap.start, 0, n);
                if (ordered)
                    ordered = order.Moved(*candidate, before);
                if (!moved) {
                    ++failures;
                    cursor = gap.start;
                    nextGap = true;
                    break;
                }
                failures = 0;
                gap.start += n;
                if (gap.start >= gap.end) {
                    cursor = gap.start;
                    nextGap = true;
                    break;
                }
            }
            if (!nextGap) {
                cursor = gap.end; // nothing more fits: the gap is given up
                failures = 0;
            }
        }
    }
}

void RunMovePasses(MoveRun& run) noexcept {
    if (!Stopped(run))
        DefragmentFragmented(run);
    if (!Stopped(run))
        PlaceByClass(run);
    if (!Stopped(run))
        CompactZones(run);
    if (!Stopped(run))
        PlaceByClass(run);
}

} // namespace zendrel
