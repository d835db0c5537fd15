// The move passes over a simulated volume: a cluster map that the test lays out, items with
// their extents in the tree, and a target that moves clusters as the file system would
// (refusing destinations that are not free) and records every move. The recorded moves and
// the resulting layouts are compared with what the passes must do.
#include "defrag/moves.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace zendrel {
namespace {

using platform::Win32Error;

// One call to MoveTarget::Move as the target saw it: the open item's name, the VCN it starts from,
// the destination LCN and the count as requested, before any clamping. The defaulted == lets whole
// vectors of moves be compared in one EXPECT_EQ.
struct Recorded {
    std::string item;
    std::uint64_t vcn = 0;
    std::uint64_t lcn = 0;
    std::uint32_t count = 0;
    bool operator==(const Recorded&) const = default;
};

// Printed this way so that a failing comparison of move lists shows each move readably instead of
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const Recorded& move) {
    return out << "{" << move.item << " vcn " << move.vcn << " -> " << move.lcn << " x"
               << move.count << "}";
}

// Copies each UTF-16 unit into a char. This keeps the ASCII names the tests use unchanged, and
// lets failOpen, failMove and writes be keyed by plain strings.
std::string NameOf(const Item& item) {
    const std::u16string_view name = item.name.View();
    return std::string(name.begin(), name.end());
}

/// A volume of clusters owned by items (VCN n of an item is its n-th cluster; no holes).
class SimVolume final : public BitmapSource, public MoveTarget {
public:
    // owner_ has one slot per cluster, with nullptr meaning free. Pointing context.bitmap at this
    // object makes the passes read their free space from owner_ through GetBitmap.
    explicit SimVolume(std::uint64_t clusters) : owner_(clusters, nullptr) {
        context.totalClusters = clusters;
        context.bytesPerCluster = 4096;
        context.bitmap = this;
        context.action = EngineAction::Defragment;
    }

    /// An item over runs of (first cluster, length), inserted into the tree.
    Item* Add(const std::string& name, std::vector<std::pair<std::uint64_t, std::uint64_t>> runs,
              ItemClass itemClass = ItemClass::Ordinary, bool movable = true) {
        std::unique_ptr<Item> item = NewItem();
        item->name = WideText::Make(std::u16string(name.begin(), name.end()));
        item->path = WideText::Make(u"X:\\" + std::u16string(name.begin(), name.end()));
        item->isDirectory = itemClass == ItemClass::Directory ? 1 : 0;
        item->spaceHog = itemClass == ItemClass::SpaceHog ? 1 : 0;
        item->unmovable = movable ? 0 : 1;
        // Holds the cluster number of each VCN in VCN order; Move rewrites entries in place, and
        // Runs and Rebuild read them back.
        std::vector<std::uint64_t>& clusters = clusters_[item.get()];
        for (const auto& [first, length] : runs) {
            for (std::uint64_t i = 0; i < length; ++i) {
                // Overlapping runs in a test's layout are reported here rather than silently
                // giving a cluster two owners.
                EXPECT_EQ(owner_[first + i], nullptr) << "cluster laid out twice";
                owner_[first + i] = item.get();
                clusters.push_back(first + i);
            }
        }
        // Extents and the cluster count come from the laid-out clusters before the tree takes
        // ownership; the returned pointer is the one the tree holds.
        Rebuild(*item);
        return context.tree.Insert(std::move(item));
    }

    /// The item's runs as (first cluster, length).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Runs(const Item& item) const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
        for (std::uint64_t c : clusters_.at(&item)) {
            // A cluster joins the last run only if it directly follows it. Clusters 30, 31, 32, 40
            // give (30, 3), (40, 1), and a VCN order that goes backwards on disk also starts a new
            // run.
            if (!runs.empty() && runs.back().first + runs.back().second == c)
                ++runs.back().second;
            else
                runs.emplace_back(c, 1);
        }
        return runs;
    }

    // BitmapSource
    Win32Error GetBitmap(std::uint64_t startingLcn, std::uint32_t outputBytes,
                         platform::VolumeBitmap& answer) noexcept override {
        // The start is rounded down to a multiple of 8 so that bit i of byte i / 8 is cluster
        // start + i. For example, startingLcn 13 reads from 8.
        const std::uint64_t start = startingLcn & ~std::uint64_t{7};
        if (start >= owner_.size())
            return platform::kErrorInvalidParameter;
        // Bytes needed to cover the rest of the volume: 64 clusters read from 8 leave 56, which is
        // 7 bytes.
        const std::uint64_t needed = (owner_.size() - start + 7) / 8;
        // The first 16 bytes of the caller's buffer are not available for bits, so only
        // outputBytes - 16 bytes of bitmap fit.
        const std::uint64_t bytes = std::min<std::uint64_t>(needed, outputBytes - 16);
        answer.startingLcn = start;
        // bitmapSize always counts clusters to the end of the volume, even when fewer bytes are
        // returned.
        answer.bitmapSize = owner_.size() - start;
        answer.bits.assign(bytes, 0);
        // Owned clusters set their bit, low bit first within each byte; the second bound stops at
        // the volume's end inside a partial last byte.
        for (std::uint64_t i = 0; i < bytes * 8 && start + i < owner_.size(); ++i) {
            if (owner_[start + i] != nullptr)
                answer.bits[i / 8] = static_cast<std::uint8_t>(answer.bits[i / 8] | 1 << (i % 8));
        }
        // kErrorMoreData tells the caller the answer was cut short and the rest must be asked for
        // from a later LCN.
        return bytes < needed ? platform::kErrorMoreData : platform::kSuccess;
    }

    // MoveTarget
    Win32Error Open(const Item& item) noexcept override {
        // Counted so that tests can check every Open is matched by a Close.
        ++opens;
        if (failOpen.count(NameOf(item)) != 0)
            return platform::kErrorAccessDenied;
        // The item is remembered for the Move and Close calls that follow; Move relies on Open
        // having succeeded first.
        open_ = const_cast<Item*>(&item);
        return platform::kSuccess;
    }
    Win32Error Move(std::uint64_t vcn, std::uint64_t lcn, std::uint32_t count) noexcept override {
        // Recorded before any check, so refused and failing moves also appear in moves, with the
        // count as requested.
        moves.push_back({NameOf(*open_), vcn, lcn, count});
        // The hook runs before the move is applied; a stop flag set here still lets this move
        // finish.
        if (onMove)
            onMove(*open_);
        if (failMove.count(NameOf(*open_)) != 0 || (failDirectories && open_->isDirectory != 0))
            return platform::kErrorAccessDenied;
        std::vector<std::uint64_t>& clusters = clusters_[open_];
        // A start past the item's last VCN is refused as end of file.
        if (vcn >= clusters.size())
            return platform::kErrorHandleEof;
        // The count is clamped to what the item has left: a 10-cluster item asked for 4 from VCN 8
        // moves 2.
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, clusters.size() - vcn));
        if (lcn + count > owner_.size())
            return platform::kErrorInvalidParameter;
        // The whole destination must be free before anything changes, so a refused move leaves the
        // layout untouched. Landing on the item's own clusters is refused too.
        for (std::uint32_t i = 0; i < count; ++i) {
            if (owner_[lcn + i] != nullptr)
                return platform::kErrorAccessDenied;
        }
        // Each moved VCN frees its old cluster, takes its new one and updates the item's cluster
        // list.
        for (std::uint32_t i = 0; i < count; ++i) {
            owner_[clusters[vcn + i]] = nullptr;
            owner_[lcn + i] = open_;
            clusters[vcn + i] = lcn + i;
        }
        return platform::kSuccess;
    }
    bool Refresh(Item& item) noexcept override {
        // Refresh rebuilds the extents from clusters_, so after a move the item's extents and tree
        // entry reflect its new place.
        Rebuild(item);
        return true;
    }
    void Close() noexcept override {
        ++closes;
        open_ = nullptr;
    }
    bool LastWriteTime(const Item& item, std::uint64_t& written) noexcept override {
        const auto found = writes.find(NameOf(item));
        // Items without an entry report 0, which puts their last write far in the past.
        written = found != writes.end() ? found->second : 0;
        return true;
    }
    std::uint64_t Now() noexcept override { return now; }
    // Each call advances the clock by millisecondsPerCall. With the default 0, time never passes
    // and deadlines are never reached.
    std::uint64_t Milliseconds() noexcept override { return milliseconds += millisecondsPerCall; }

    VolumeContext context;
    std::vector<Recorded> moves;
    std::map<std::string, std::uint64_t> writes; ///< last-write times; 0 (long ago) otherwise
    std::set<std::string> failOpen, failMove;
    bool failDirectories = false;
    // Called on every Move with the open item; tests use it to act in the middle of a pass.
    std::function<void(Item&)> onMove;
    // Fixed clock for Now(); the last-write times in writes are set relative to it.
    std::uint64_t now = 133000000000000000ull;
    std::uint64_t milliseconds = 0;
    std::uint64_t millisecondsPerCall = 0;
    int opens = 0;
    int closes = 0;

private:
    // One extent per run. The appender takes the run's first cluster and the VCN that follows it,
    // so runs (0, 4), (10, 4) append (0, 4) and (10, 8), and clusters becomes 8.
    void Rebuild(Item& item) {
        item.extents.reset();
        ExtentAppender appender(item.extents);
        const auto runs = Runs(item);
        std::uint64_t vcn = 0;
        for (const auto& [first, length] : runs) {
            vcn += length;
            appender.Append(static_cast<std::int64_t>(first), vcn);
        }
        item.clusters = vcn;
    }

    std::vector<Item*> owner_;
    std::map<const Item*, std::vector<std::uint64_t>> clusters_;
    Item* open_ = nullptr;
};

using Layout = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

/// A target that only records: the primitives' arithmetic over items with holes.
TEST(MovePrimitivesTest, PositionsSkipHolesAndPiecesKeepTheirPlaceRelativeToTheDestination) {
    // The volume only provides a context here; the item below is not laid out in it, and the
    // recorder applies no moves.
    SimVolume sim(64);
    std::unique_ptr<Item> item = NewItem();
    // Real 3 at 10, a hole of 2, real 4 at 20, real 2 at 30: positions 0-2, 3-6, 7-8.
    ExtentAppender appender(item->extents);
    // The appender takes the extent's LCN and the next VCN: VCN 0-2 at 10, a hole over VCN 3-4,
    // VCN 5-8 at 20 and VCN 9-10 at 30.
    appender.Append(10, 3);
    appender.Append(kVirtualLcn, 5);
    appender.Append(20, 9);
    appender.Append(30, 11);
    // Only real clusters count: 3 + 4 + 2 = 9, so position 9 is past the end and is not found.
    item->clusters = 9;
    item->name = WideText::Make(u"holes");
    std::uint64_t vcn = 0;
    const struct {
        std::uint64_t position;
        bool found;
        std::uint64_t vcn;
    } positions[] = {{0, true, 0}, {2, true, 2},  {3, true, 5}, {6, true, 8},
                     {7, true, 9}, {8, true, 10}, {9, false, 0}};
    for (const auto& p : positions) {
        EXPECT_EQ(PositionToVcn(*item, p.position, vcn), p.found) << p.position;
        if (p.found) {
            EXPECT_EQ(vcn, p.vcn) << p.position;
        }
    }

    // Records only, and every call succeeds, so the expected moves show the primitives' arithmetic
    // and not a volume's answer.
    struct Recorder final : MoveTarget {
        std::vector<Recorded> moves;
        Win32Error Open(const Item&) noexcept override { return platform::kSuccess; }
        Win32Error Move(std::uint64_t v, std::uint64_t l, std::uint32_t c) noexcept override {
            moves.push_back({"holes", v, l, c});
            return platform::kSuccess;
        }
        bool Refresh(Item&) noexcept override { return true; }
        void Close() noexcept override {}
        bool LastWriteTime(const Item&, std::uint64_t&) noexcept override { return false; }
        std::uint64_t Now() noexcept override { return 0; }
        std::uint64_t Milliseconds() noexcept override { return 0; }
    } recorder;
    MoveRun run{sim.context, recorder};
    // Position 4 is VCN 6, the second cluster of the extent at 20. All 3 clusters fit in that
    // extent, so a single move from VCN 6 results.
    EXPECT_EQ(MoveClusters(run, *item, 100, 4, 3), platform::kSuccess);
    // Positions 1-6 split at the hole. Positions 1-2 (VCN 1-2) go to 200, and positions 3-6 (VCN
    // 5-8) go to 200 + (3 - 1) = 202, keeping their distance from the destination.
    EXPECT_EQ(MoveByExtents(run, *item, 200, 1, 6), platform::kSuccess);
    // A whole-item move gives one move per real extent: 300, 303 (3 after) and 307 (7 after).
    EXPECT_EQ(MoveByExtents(run, *item, 300, 0, 9), platform::kSuccess);
    EXPECT_EQ(recorder.moves, (std::vector<Recorded>{{"holes", 6, 100, 3},
                                                     {"holes", 1, 200, 2},
                                                     {"holes", 5, 202, 4},
                                                     {"holes", 0, 300, 3},
                                                     {"holes", 5, 303, 4},
                                                     {"holes", 9, 307, 2}}));
}

TEST(MovePrimitivesTest, WholeItemMovesGoInChunksOfOneGibibyteEachOpenedAndClosed) {
    SimVolume sim(64);
    // One GiB is four of these clusters, so a 10-cluster item moves as 4 + 4 + 2.
    sim.context.bytesPerCluster = 268435456; // 256 MiB: four clusters per chunk
    Item* item = sim.Add("big", {{4, 10}});
    MoveRun run{sim.context, sim};
    ASSERT_TRUE(MoveWholeItem(run, *item, 30, 0, 10));
    EXPECT_EQ(sim.moves,
              (std::vector<Recorded>{{"big", 0, 30, 4}, {"big", 4, 34, 4}, {"big", 8, 38, 2}}));
    EXPECT_EQ(sim.opens, 3);
    EXPECT_EQ(sim.closes, 3);
    EXPECT_EQ(sim.Runs(*item), (Layout{{30, 10}}));
    EXPECT_EQ(FirstCluster(*sim.context.tree.Last()), 30) << "the tree holds the new place";
}

TEST(MovePrimitivesTest, AFailedMoveMarksTheItemUnmovableAndLeavesItWhereItWas) {
    SimVolume sim(64);
    Item* blocker = sim.Add("blocker", {{20, 5}}, ItemClass::Ordinary, false);
    Item* item = sim.Add("item", {{0, 4}, {10, 4}});
    MoveRun run{sim.context, sim};
    // The destination 18-25 covers the blocker at 20-24, so the target refuses and the item keeps
    // both runs.
    EXPECT_FALSE(MoveWholeItem(run, *item, 18, 0, 8)); // onto the blocker
    EXPECT_EQ(item->unmovable, 1);
    EXPECT_EQ(sim.Runs(*item), (Layout{{0, 4}, {10, 4}}));
    EXPECT_EQ(sim.closes, sim.opens);
    // Unmovable and excluded items, and items without clusters, are not tried at all.
    sim.moves.clear();
    // The item was marked unmovable by the failure above, and the blocker was added as unmovable,
    // so neither reaches Move.
    EXPECT_FALSE(MoveWholeItem(run, *item, 40, 0, 8));
    EXPECT_FALSE(MoveWholeItem(run, *blocker, 40, 0, 5));
    EXPECT_TRUE(sim.moves.empty());
}

TEST(MovePrimitivesTest, DirectoryFailuresStopDirectoryMovesAfterTwentyOneAndASuccessResets) {
    SimVolume sim(512);
    std::vector<Item*> folders;
    // Directories one cluster each at even clusters 0, 2, ..., 44, so each move below lands a
    // single cluster.
    for (int n = 0; n < 23; ++n)
        folders.push_back(
            sim.Add("dir" + std::to_string(n), {{std::uint64_t(n) * 2, 1}}, ItemClass::Directory));
    MoveRun run{sim.context, sim};
    sim.failDirectories = true;
    // Each of the 21 refused directory moves is tried and counted in dirMoveFailures.
    for (int n = 0; n < 21; ++n)
        EXPECT_FALSE(MoveWholeItem(run, *folders[n], 300 + n, 0, 1));
    EXPECT_EQ(sim.context.dirMoveFailures, 21);
    EXPECT_EQ(sim.moves.size(), 21u);
    // The 22nd is not tried: it only becomes unmovable.
    sim.failDirectories = false;
    // After 21 failures the directory is marked unmovable without a Move call, even though the
    // target would now accept it.
    EXPECT_FALSE(MoveWholeItem(run, *folders[21], 400, 0, 1));
    EXPECT_EQ(sim.moves.size(), 21u);
    EXPECT_EQ(folders[21]->unmovable, 1);
    // With 20 failures a directory is still tried; its success resets the count.
    sim.context.dirMoveFailures = 20;
    EXPECT_TRUE(MoveWholeItem(run, *folders[22], 400, 0, 1));
    EXPECT_EQ(sim.context.dirMoveFailures, 0);
}

TEST(FragmentedPassTest, AnItemLargerThanEveryFreeRunIsPackedIntoTheRunsThatExist) {
    // A: 150 clusters in five pieces (65 at 0, 20 at 100, 15 at 150, 30 at 300, 20 at 360).
    // Free: 60 at 200 (the largest) and 10 at 330.
    SimVolume sim(400);
    Item* a = sim.Add("A", {{0, 65}, {100, 20}, {150, 15}, {300, 30}, {360, 20}});
    // The wall leaves exactly two free runs: 60 at 200-259 and 10 at 330-339.
    sim.Add("wall", {{65, 35}, {120, 30}, {165, 35}, {260, 40}, {340, 20}, {380, 20}},
            ItemClass::Ordinary, false);
    MoveRun run{sim.context, sim};
    DefragmentFragmented(run);
    // The first piece (65 >= 60) stays; the next 60 positions fill the 60-cluster run; the
    // last 25 go to the first run after that which holds them (freed at 300 by the move).
    EXPECT_EQ(sim.moves, (std::vector<Recorded>{{"A", 65, 200, 60}, {"A", 125, 300, 25}}));
    // A's clusters at 300-329 were freed by the first move, which is why the second move can use
    // 300.
    EXPECT_EQ(sim.Runs(*a), (Layout{{0, 65}, {200, 60}, {300, 25}}));
    EXPECT_EQ(sim.closes, sim.opens);
}

TEST(FragmentedPassTest, FragmentedItemsGoWholeIntoTheFirstFittingRunOfTheirZone) {
    SimVolume sim(300);
    // Ordinary items belong in zone 1 from 100; the unmovable wall at 100-103 pushes A's first
    // fitting run to 104.
    sim.context.zoneStart[1] = 100;
    Item* a = sim.Add("A", {{0, 5}, {10, 5}});
    Item* d = sim.Add("D", {{5, 2}, {20, 2}}, ItemClass::Directory);
    Item* fixed = sim.Add("fixed", {{30, 2}, {40, 2}}, ItemClass::Ordinary, false);
    sim.Add("wall", {{100, 4}}, ItemClass::Ordinary, false);
    MoveRun run{sim.context, sim};
    DefragmentFragmented(run);
    EXPECT_EQ(sim.Runs(*a), (Layout{{104, 10}}));
    // D lands at 0, which is free only once A has left clusters 0-4.
    EXPECT_EQ(sim.Runs(*d), (Layout{{0, 4}})) << "directories from their zone's start";
    EXPECT_EQ(sim.Runs(*fixed), (Layout{{30, 2}, {40, 2}}));
}

TEST(FragmentedPassTest, AStopBetweenItemsEndsThePassesAndKeepsWhatMoved) {
    SimVolume sim(300);
    Item* a = sim.Add("A", {{0, 5}, {10, 5}});
    Item* b = sim.Add("B", {{20, 5}, {30, 5}});
    // The stop flag goes up during the first move; that move is still applied, and nothing after
    // it is tried.
    sim.onMove = [&](Item&) { sim.context.stopFlag = 1; };
    MoveRun run{sim.context, sim};
    RunMovePasses(run);
    EXPECT_EQ(sim.moves.size(), 1u);
    // Free runs of 5 at 5, 15 and 25 are too small for A's 10 clusters, so the first fitting run
    // is the one from 35.
    EXPECT_EQ(sim.Runs(*a), (Layout{{35, 10}}));
    EXPECT_EQ(sim.Runs(*b), (Layout{{20, 5}, {30, 5}}));
}

TEST(PlaceByClassTest, ItemsGoToTheirZoneUnlessWrittenWithinFifteenMinutes) {
    SimVolume sim(500);
    sim.context.zoneStart[1] = 100;
    sim.context.zoneStart[2] = 300;
    // One minute in the units of Now(), so the write times below are 14 and 15 minutes before the
    // fixed clock.
    constexpr std::uint64_t kMinute = 600000000;
    Item* recent = sim.Add("R14", {{50, 5}});
    Item* due = sim.Add("R15", {{60, 5}});
    Item* placed = sim.Add("O1", {{150, 10}});
    Item* hog = sim.Add("S", {{200, 10}}, ItemClass::SpaceHog);
    Item* folder = sim.Add("D", {{70, 3}}, ItemClass::Directory);
    sim.writes["R14"] = sim.now - 14 * kMinute;
    // Exactly 15 minutes is old enough: R15 moves while R14 stays.
    sim.writes["R15"] = sim.now - 15 * kMinute;
    MoveRun run{sim.context, sim};
    PlaceByClass(run);
    // O1 is already in zone 1 and is not moved; the space hog goes to zone 2 at 300.
    EXPECT_EQ(sim.moves, (std::vector<Recorded>{{"R15", 0, 100, 5}, {"S", 0, 300, 10}}));
    EXPECT_EQ(sim.Runs(*recent), (Layout{{50, 5}}));
    EXPECT_EQ(sim.Runs(*due), (Layout{{100, 5}}));
    EXPECT_EQ(sim.Runs(*placed), (Layout{{150, 10}}));
    EXPECT_EQ(sim.Runs(*hog), (Layout{{300, 10}}));
    EXPECT_EQ(sim.Runs(*folder), (Layout{{70, 3}})) << "a directory does not move for its zone";
}

TEST(PlaceByClassTest, TheRememberedGapTakesItemsOneAfterAnotherAndIsDroppedOnFailure) {
    SimVolume sim(500);
    sim.context.zoneStart[1] = 100;
    sim.Add("A", {{10, 2}, {40, 2}});
    sim.Add("B", {{20, 2}, {44, 2}});
    sim.Add("C", {{30, 2}, {48, 2}});
    sim.Add("D", {{60, 2}, {64, 2}});
    // B is refused by the target wherever it is sent, which triggers the dropping of the
    // remembered gap.
    sim.failMove = {"B"};
    MoveRun run{sim.context, sim};
    PlaceByClass(run);
    // A into the zone's first run; B fails in the remembered gap, which is then dropped and
    // the zones computed again; C and D search afresh, from the new zone start.
    ASSERT_EQ(sim.moves.size(), 4u);
    EXPECT_EQ(sim.moves[0], (Recorded{"A", 0, 100, 4}));
    EXPECT_EQ(sim.moves[1], (Recorded{"B", 0, 104, 4}));
    // Where C lands depends on the recomputed zones; only that it is below 100 and that D follows
    // it directly is checked.
    EXPECT_LT(sim.moves[2].lcn, 100u);
    EXPECT_EQ(sim.moves[3].lcn, sim.moves[2].lcn + 4) << "the new gap is remembered";
}

TEST(CompactZonesTest, AGapIsFilledExactlyWhenItemsAboveItAddUpToIt) {
    // Gap of 10 at 10; items of 4, 5 and 6 clusters at 100, 200 and 300.
    SimVolume sim(400);
    // The wall leaves a gap of 10 at 10-19 and free space from 100 on.
    sim.Add("wall", {{0, 10}, {20, 80}}, ItemClass::Ordinary, false);
    Item* four = sim.Add("four", {{100, 4}});
    Item* five = sim.Add("five", {{200, 5}});
    Item* six = sim.Add("six", {{300, 6}});
    MoveRun run{sim.context, sim};
    // 6 + 4 = 10 fills the gap exactly, and the item returned is six.
    EXPECT_EQ(FindExactFill(run, Gap{10, 20}, ItemClass::Ordinary), six);
    EXPECT_EQ(FindFittingItem(sim.context, Gap{10, 20}, ItemClass::Ordinary), six);
    // A 5-cluster gap fits only five; a 3-cluster gap fits none, and no item is a space hog.
    EXPECT_EQ(FindFittingItem(sim.context, Gap{10, 15}, ItemClass::Ordinary), five);
    EXPECT_EQ(FindFittingItem(sim.context, Gap{10, 13}, ItemClass::Ordinary), nullptr);
    EXPECT_EQ(FindFittingItem(sim.context, Gap{10, 20}, ItemClass::SpaceHog), nullptr);
    CompactZones(run);
    EXPECT_EQ(sim.moves,
              (std::vector<Recorded>{{"six", 0, 10, 6}, {"four", 0, 16, 4}, {"five", 0, 100, 5}}));
    EXPECT_EQ(sim.Runs(*six), (Layout{{10, 6}}));
    EXPECT_EQ(sim.Runs(*four), (Layout{{16, 4}}));
    EXPECT_EQ(sim.Runs(*five), (Layout{{100, 5}}));
}

TEST(CompactZonesTest, ExactFillTriesAgainBelowItsFirstPickUntilItsBudgetIsSpent) {
    // Gap of 10; from the top: 6 and 3 leave 1; without the 6: 3 and 5 leave 2; without the
    // 3: 5 and 5 fill it.
    SimVolume sim(400);
    sim.Add("wall", {{0, 10}, {20, 80}}, ItemClass::Ordinary, false);
    // Two items of 5 so that the third try, using both fives, can fill the gap of 10.
    sim.Add("fiveB", {{100, 5}});
    sim.Add("fiveA", {{150, 5}});
    sim.Add("three", {{200, 3}});
    sim.Add("six", {{300, 6}});
    MoveRun run{sim.context, sim};
    Item* found = FindExactFill(run, Gap{10, 20}, ItemClass::Ordinary);
    ASSERT_NE(found, nullptr);
    // The result is the higher of the two fives.
    EXPECT_EQ(NameOf(*found), "fiveA");
    sim.millisecondsPerCall = 501; // the deadline has passed when the first try ends
    // The first try from the top leaves 1, and the deadline has already passed, so there is no
    // retry and no pick.
    EXPECT_EQ(FindExactFill(run, Gap{10, 20}, ItemClass::Ordinary), nullptr);
}

TEST(CompactZonesTest, FiveFailedMovesIntoOneGapGiveTheGapUp) {
    SimVolume sim(400);
    sim.Add("wall", {{0, 10}, {20, 80}}, ItemClass::Ordinary, false);
    std::vector<Item*> items;
    for (int n = 0; n < 7; ++n) {
        // Seven 2-cluster items that the target refuses, each a candidate for the gap at 10.
        items.push_back(sim.Add("i" + std::to_string(n), {{100 + std::uint64_t(n) * 2, 2}}));
        sim.failMove.insert("i" + std::to_string(n));
    }
    MoveRun run{sim.context, sim};
    CompactZones(run);
    // Exactly five attempts are made, all aimed at the gap; after that the gap is given up and no
    // other gap exists.
    ASSERT_EQ(sim.moves.size(), 5u);
    for (const Recorded& move : sim.moves)
        EXPECT_EQ(move.lcn, 10u);
    // The two lowest items stay movable.
    EXPECT_EQ(items[0]->unmovable, 0);
    EXPECT_EQ(items[1]->unmovable, 0);
}

} // namespace
} // namespace zendrel
