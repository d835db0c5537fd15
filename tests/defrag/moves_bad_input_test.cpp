// The move passes when the volume changes under them: another writer takes free clusters
// between the search for a free run and the move, items vanish or grow after the analysis.
// The simulated volume moves clusters as the file system does (a destination that is not free
// fails and changes nothing), so after every pass each item must still own exactly its
// clusters in order, the other writer's clusters must be untouched, and every item whose move
// failed must be unmovable.
#include "defrag/moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zendrel {
namespace {

using platform::Win32Error;

using Layout = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::string NameOf(const Item& item) {
    const std::u16string_view name = item.name.View();
    return std::string(name.begin(), name.end());
}

/// A volume whose clusters belong to items (VCN n is an item's n-th cluster) or to another
/// writer the passes know nothing of. Each cluster carries a data stamp (the owner and the
/// VCN it was written as) that moves with it, so lost or overwritten data shows.
class ChangingVolume final : public BitmapSource, public MoveTarget {
public:
    static constexpr int kForeign = -1;
    static constexpr int kFree = 0;

    explicit ChangingVolume(std::uint64_t clusters) : owner_(clusters, kFree), stamp_(clusters) {
        context.totalClusters = clusters;
        context.bytesPerCluster = 4096;
        context.bitmap = this;
        context.action = EngineAction::Defragment;
    }

    Item* Add(const std::string& name, const Layout& runs,
              ItemClass itemClass = ItemClass::Ordinary) {
        std::unique_ptr<Item> item = NewItem();
        item->name = WideText::Make(std::u16string(name.begin(), name.end()));
        item->path = WideText::Make(u"X:\\" + std::u16string(name.begin(), name.end()));
        item->isDirectory = itemClass == ItemClass::Directory ? 1 : 0;
        item->spaceHog = itemClass == ItemClass::SpaceHog ? 1 : 0;
        const int id = static_cast<int>(ids_.size()) + 1;
        ids_[name] = id;
        files_[id] = {};
        for (const auto& [first, length] : runs)
            for (std::uint64_t i = 0; i < length; ++i)
                Append(id, first + i);
        Rebuild(*item);
        return context.tree.Insert(std::move(item));
    }

    /// Another writer allocates these clusters (those already in use stay as they are).
    void Take(std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t c = first; c < first + count && c < owner_.size(); ++c)
            if (owner_[c] == kFree)
                owner_[c] = kForeign;
    }
    /// Another writer allocates every free cluster: the volume is full.
    void Fill() { Take(0, owner_.size()); }
    /// The item is deleted by another program: its clusters are freed, it cannot be opened.
    void Vanish(const std::string& name) {
        const int id = ids_.at(name);
        for (std::uint64_t c : files_[id])
            owner_[c] = kFree;
        files_[id].clear();
        vanished_.insert(id);
    }
    /// The item grows by clusters written at `first` (they must be free).
    void Grow(const std::string& name, std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i)
            Append(ids_.at(name), first + i);
    }

    Layout Runs(const Item& item) const {
        Layout runs;
        for (std::uint64_t c : files_.at(ids_.at(NameOf(item)))) {
            if (!runs.empty() && runs.back().first + runs.back().second == c)
                ++runs.back().second;
            else
                runs.emplace_back(c, 1);
        }
        return runs;
    }
    std::uint64_t ForeignClusters() const {
        return static_cast<std::uint64_t>(std::count(owner_.begin(), owner_.end(), kForeign));
    }
    /// Every item's clusters hold its own data in file order, and no cluster is claimed twice.
    void ExpectNoDataLost() const {
        std::vector<int> claimed(owner_.size(), kFree);
        for (const auto& [id, clusters] : files_) {
            for (std::uint64_t vcn = 0; vcn < clusters.size(); ++vcn) {
                const std::uint64_t c = clusters[vcn];
                EXPECT_EQ(owner_[c], id) << "cluster " << c;
                EXPECT_EQ(claimed[c], kFree) << "cluster " << c << " claimed twice";
                claimed[c] = id;
                EXPECT_EQ(stamp_[c], (Stamp{id, vcn})) << "cluster " << c << " lost its data";
            }
        }
    }

    // BitmapSource
    Win32Error GetBitmap(std::uint64_t startingLcn, std::uint32_t outputBytes,
                         platform::VolumeBitmap& answer) noexcept override {
        ++bitmapReads;
        if (onBitmap)
            onBitmap(bitmapReads);
        const std::uint64_t start = startingLcn & ~std::uint64_t{7};
        if (start >= owner_.size())
            return platform::kErrorInvalidParameter;
        const std::uint64_t needed = (owner_.size() - start + 7) / 8;
        const std::uint64_t bytes = std::min<std::uint64_t>(needed, outputBytes - 16);
        answer.startingLcn = start;
        answer.bitmapSize = owner_.size() - start;
        answer.bits.assign(bytes, 0);
        for (std::uint64_t i = 0; i < bytes * 8 && start + i < owner_.size(); ++i)
            if (owner_[start + i] != kFree)
                answer.bits[i / 8] = static_cast<std::uint8_t>(answer.bits[i / 8] | 1 << (i % 8));
        return bytes < needed ? platform::kErrorMoreData : platform::kSuccess;
    }

    // MoveTarget
    Win32Error Open(const Item& item) noexcept override {
        const int id = ids_.at(NameOf(item));
        if (vanished_.count(id) != 0)
            return platform::kErrorFileNotFound;
        ++opens; // counted when there is a handle to close
        open_ = id;
        return platform::kSuccess;
    }
    Win32Error Move(std::uint64_t vcn, std::uint64_t lcn, std::uint32_t count) noexcept override {
        EXPECT_NE(open_, kFree) << "a move without an open item";
        ++moveCalls;
        if (onMove)
            onMove(moveCalls);
        if (vanished_.count(open_) != 0)
            return platform::kErrorFileNotFound;
        std::vector<std::uint64_t>& clusters = files_[open_];
        if (vcn >= clusters.size())
            return platform::kErrorHandleEof;
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, clusters.size() - vcn));
        if (lcn + count > owner_.size())
            return platform::kErrorInvalidParameter;
        for (std::uint32_t i = 0; i < count; ++i)
            if (owner_[lcn + i] != kFree)
                return platform::kErrorAccessDenied;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t from = clusters[vcn + i];
            stamp_[lcn + i] = stamp_[from];
            stamp_[from] = {};
            owner_[from] = kFree;
            owner_[lcn + i] = open_;
            clusters[vcn + i] = lcn + i;
        }
        ++movesDone;
        return platform::kSuccess;
    }
    bool Refresh(Item& item) noexcept override {
        if (vanished_.count(ids_.at(NameOf(item))) != 0) {
            item.extents.reset();
            item.clusters = 0;
            return false;
        }
        Rebuild(item);
        return true;
    }
    void Close() noexcept override {
        ++closes;
        open_ = kFree;
    }
    bool LastWriteTime(const Item&, std::uint64_t& written) noexcept override {
        written = 0;
        return true;
    }
    std::uint64_t Now() noexcept override { return 133000000000000000ull; }
    std::uint64_t Milliseconds() noexcept override { return 0; }

    VolumeContext context;
    std::function<void(int)> onMove;   ///< before the n-th move call is carried out
    std::function<void(int)> onBitmap; ///< before the n-th bitmap read is answered
    int moveCalls = 0;
    int movesDone = 0;
    int bitmapReads = 0;
    int opens = 0;
    int closes = 0;

private:
    struct Stamp {
        int owner = kFree;
        std::uint64_t vcn = 0;
        bool operator==(const Stamp&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& out, const Stamp& stamp) {
        return out << stamp.owner << ":" << stamp.vcn;
    }

    void Append(int id, std::uint64_t cluster) {
        EXPECT_EQ(owner_[cluster], kFree) << "cluster " << cluster << " laid out twice";
        owner_[cluster] = id;
        stamp_[cluster] = {id, files_[id].size()};
        files_[id].push_back(cluster);
    }
    void Rebuild(Item& item) {
        item.extents.reset();
        ExtentAppender appender(item.extents);
        std::uint64_t vcn = 0;
        for (const auto& [first, length] : Runs(item)) {
            vcn += length;
            appender.Append(static_cast<std::int64_t>(first), vcn);
        }
        item.clusters = vcn;
    }

    std::vector<int> owner_;
    std::vector<Stamp> stamp_;
    std::map<std::string, int> ids_;
    std::map<int, std::vector<std::uint64_t>> files_;
    std::set<int> vanished_;
    int open_ = kFree;
};

/// The three passes, each over a volume where one item must move into a run of free space.
enum class Pass { Fragmented, Place, Compact };

const char* PassName(Pass pass) {
    switch (pass) {
    case Pass::Fragmented:
        return "DefragmentFragmented";
    case Pass::Place:
        return "PlaceByClass";
    case Pass::Compact:
        return "CompactZones";
    }
    return "?";
}

void RunPass(Pass pass, MoveRun& run) {
    switch (pass) {
    case Pass::Fragmented:
        DefragmentFragmented(run);
        break;
    case Pass::Place:
        PlaceByClass(run);
        break;
    case Pass::Compact:
        CompactZones(run);
        break;
    }
}

/// A volume of 200 clusters where one item "A" of 10 clusters must move into the free run
/// 40-59 (the first free run): fragmented for the first pass, below its zone for the second,
/// above the run for the third. Everything else is an unmovable wall.
Item* LayOut(ChangingVolume& volume, Pass pass) {
    Item* a = nullptr;
    Item* wall = nullptr;
    switch (pass) {
    case Pass::Fragmented:
        wall = volume.Add("wall", {{0, 40}, {60, 40}});
        a = volume.Add("A", {{150, 5}, {170, 5}});
        break;
    case Pass::Place:
        volume.context.zoneStart[static_cast<int>(ItemClass::Ordinary)] = 40;
        wall = volume.Add("wall", {{0, 20}, {30, 10}, {60, 40}});
        a = volume.Add("A", {{20, 10}});
        break;
    case Pass::Compact:
        wall = volume.Add("wall", {{0, 40}, {60, 40}});
        a = volume.Add("A", {{150, 10}});
        break;
    }
    wall->unmovable = 1;
    return a;
}

/// What happens to the volume between the pass's search for a free run and its move.
struct Change {
    const char* what;
    std::function<void(ChangingVolume&)> apply;
};

const Change kDestinationTaken[] = {
    {"the destination's first cluster is taken", [](ChangingVolume& v) { v.Take(40, 1); }},
    {"one cluster inside the destination is taken", [](ChangingVolume& v) { v.Take(49, 1); }},
    {"the whole free run is taken", [](ChangingVolume& v) { v.Take(40, 20); }},
    {"the volume fills", [](ChangingVolume& v) { v.Fill(); }},
    {"the item grows into its destination", [](ChangingVolume& v) { v.Grow("A", 45, 3); }},
};

TEST(MovesBadInputTest, ADestinationTakenBeforeTheMoveFailsItAndTheItemStaysWhereItWas) {
    for (Pass pass : {Pass::Fragmented, Pass::Place, Pass::Compact}) {
        for (const Change& change : kDestinationTaken) {
            SCOPED_TRACE(std::string(PassName(pass)) + ": " + change.what);
            ChangingVolume volume(200);
            Item* a = LayOut(volume, pass);
            const Layout before = volume.Runs(*a);
            const std::uint64_t foreignBefore = volume.ForeignClusters();
            volume.onMove = [&](int call) {
                if (call == 1)
                    change.apply(volume);
            };
            MoveRun run{volume.context, volume};
            RunPass(pass, run);
            EXPECT_EQ(volume.moveCalls, 1) << "a failed move is not tried again";
            EXPECT_EQ(volume.movesDone, 0);
            EXPECT_EQ(a->unmovable, 1);
            const Layout after = volume.Runs(*a);
            EXPECT_EQ(Layout(after.begin(), after.begin() + static_cast<long>(before.size())),
                      before);
            EXPECT_GE(volume.ForeignClusters(), foreignBefore);
            EXPECT_EQ(volume.opens, volume.closes);
            volume.ExpectNoDataLost();
        }
    }
}

TEST(MovesBadInputTest, ARememberedRunTakenBetweenTwoItemsFailsOnlyTheItemThatMetIt) {
    ChangingVolume volume(300);
    volume.context.zoneStart[static_cast<int>(ItemClass::Ordinary)] = 100;
    Item* a = volume.Add("A", {{10, 2}, {40, 2}});
    Item* b = volume.Add("B", {{20, 2}, {44, 2}});
    Item* c = volume.Add("C", {{30, 2}, {48, 2}});
    const Layout bBefore = volume.Runs(*b);
    volume.onMove = [&](int call) {
        if (call == 2)
            volume.Take(104, 4); // the part of the remembered run that B is given
    };
    MoveRun run{volume.context, volume};
    PlaceByClass(run);
    EXPECT_EQ(volume.Runs(*a), (Layout{{100, 4}}));
    EXPECT_EQ(b->unmovable, 1);
    EXPECT_EQ(volume.Runs(*b), bBefore);
    EXPECT_EQ(volume.moveCalls, 3) << "C searched afresh instead of trusting the run";
    EXPECT_EQ(c->unmovable, 0);
    EXPECT_EQ(volume.Runs(*c).size(), 1u);
    EXPECT_EQ(volume.opens, volume.closes);
    volume.ExpectNoDataLost();
}

TEST(MovesBadInputTest, PiecesOfAnItemLargerThanEveryFreeRunStayWhenTheVolumeFills) {
    // A: 15 clusters in three pieces of 5; the only free run (10 at 95) is taken when the
    // first pieces are about to go there.
    ChangingVolume volume(200);
    volume.Add("wall", {{5, 45}, {55, 40}, {105, 45}, {155, 45}})->unmovable = 1;
    Item* a = volume.Add("A", {{0, 5}, {50, 5}, {150, 5}});
    const Layout before = volume.Runs(*a);
    volume.onMove = [&](int call) {
        if (call == 1)
            volume.Fill();
    };
    MoveRun run{volume.context, volume};
    DefragmentFragmented(run);
    EXPECT_EQ(volume.moveCalls, 1);
    EXPECT_EQ(volume.Runs(*a), before);
    EXPECT_EQ(a->unmovable, 1) << "a failed piece fails the item like any failed move";
    EXPECT_EQ(volume.opens, volume.closes);
    volume.ExpectNoDataLost();
}

TEST(MovesBadInputTest, APieceThatFailsKeepsThePiecesMovedAndThePassGoesOnWithTheNextItem) {
    // A: 15 clusters in four pieces, larger than every free run. Its first ten clusters go to
    // the run of 10 at 95; the run its next piece is given (0-4, freed by the first move) is
    // taken before that move. B, fragmented too, still goes into room A's first move left.
    ChangingVolume volume(210);
    volume.Add("wall", {{5, 45}, {53, 42}, {105, 45}, {154, 6}, {163, 37}, {202, 3}, {206, 4}})
        ->unmovable = 1;
    Item* a = volume.Add("A", {{0, 5}, {50, 3}, {150, 4}, {160, 3}});
    Item* b = volume.Add("B", {{200, 2}, {205, 1}});
    volume.onMove = [&](int call) {
        if (call == 2)
            volume.Take(0, 5);
    };
    MoveRun run{volume.context, volume};
    DefragmentFragmented(run);
    EXPECT_EQ(volume.Runs(*a), (Layout{{95, 10}, {152, 2}, {160, 3}}));
    EXPECT_EQ(a->unmovable, 1) << "a failed piece fails the item like any failed move";
    EXPECT_EQ(volume.moveCalls, 3) << "A is not tried again";
    EXPECT_EQ(volume.Runs(*b), (Layout{{50, 3}}));
    EXPECT_EQ(b->unmovable, 0);
    EXPECT_EQ(volume.opens, volume.closes);
    volume.ExpectNoDataLost();
}

TEST(MovesBadInputTest, AVolumeThatFillsDuringTheRunEndsThePassesWithEverythingInPlace) {
    // Four fragmented items; the other writer fills the volume during the second move.
    ChangingVolume volume(400);
    volume.Add("wall", {{0, 10}})->unmovable = 1;
    std::vector<Item*> items;
    for (int n = 0; n < 4; ++n) {
        const std::uint64_t base = 20 + std::uint64_t(n) * 20;
        items.push_back(volume.Add("i" + std::to_string(n), {{base, 4}, {base + 10, 4}}));
    }
    volume.onMove = [&](int call) {
        if (call == 2)
            volume.Fill();
    };
    const Layout second = volume.Runs(*items[1]);
    MoveRun run{volume.context, volume};
    RunMovePasses(run);
    EXPECT_EQ(volume.movesDone, 1);
    EXPECT_EQ(items[1]->unmovable, 1);
    EXPECT_EQ(volume.Runs(*items[1]), second);
    EXPECT_EQ(volume.opens, volume.closes);
    volume.ExpectNoDataLost();
}

TEST(MovesBadInputTest, AnItemThatVanishedIsNotMovedAndBecomesUnmovable) {
    for (Pass pass : {Pass::Fragmented, Pass::Place, Pass::Compact}) {
        for (const bool duringMove : {false, true}) {
            SCOPED_TRACE(std::string(PassName(pass)) +
                         (duringMove ? ": deleted during the move" : ": deleted before the pass"));
            ChangingVolume volume(200);
            Item* a = LayOut(volume, pass);
            Item* b = volume.Add("B", {{180, 3}, {190, 3}});
            const Layout bBefore = volume.Runs(*b);
            b->unmovable = 1; // only A is in play
            if (duringMove) {
                volume.onMove = [&](int call) {
                    if (call == 1)
                        volume.Vanish("A");
                };
            } else {
                volume.Vanish("A");
            }
            MoveRun run{volume.context, volume};
            RunPass(pass, run);
            EXPECT_EQ(a->unmovable, 1);
            EXPECT_EQ(volume.movesDone, 0);
            EXPECT_EQ(volume.moveCalls, duringMove ? 1 : 0);
            EXPECT_EQ(volume.Runs(*b), bBefore);
            EXPECT_EQ(volume.opens, volume.closes);
            volume.ExpectNoDataLost();
        }
    }
}

TEST(MovesBadInputTest, AnItemThatGrewAfterTheAnalysisMovesWhatWasAnalysedAndKeepsTheRest) {
    for (Pass pass : {Pass::Fragmented, Pass::Place, Pass::Compact}) {
        SCOPED_TRACE(PassName(pass));
        ChangingVolume volume(200);
        Item* a = LayOut(volume, pass);
        volume.Grow("A", 110, 5); // written after the analysis: the item still counts 10
        MoveRun run{volume.context, volume};
        RunPass(pass, run);
        EXPECT_EQ(volume.Runs(*a), (Layout{{40, 10}, {110, 5}}));
        EXPECT_EQ(a->clusters, 15u) << "the run list was read again";
        volume.ExpectNoDataLost();
    }
}

/// Another writer that takes clusters whenever the passes read the bitmap or move: every
/// pass meets a free-space map that is already stale. Whatever moves or fails, no item loses
/// data, the writer's clusters are never touched and every open item is closed.
TEST(MovesBadInputTest, AWriterTakingClustersThroughoutThePassesNeverCostsData) {
    int failedMoves = 0;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::uint64_t state = seed * 0x9E3779B97F4A7C15ull;
        const auto next = [&](std::uint64_t bound) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state % bound;
        };
        constexpr std::uint64_t kClusters = 600;
        ChangingVolume volume(kClusters);
        volume.context.zoneStart[1] = 100;
        volume.context.zoneStart[2] = 400;
        // Items of 1-12 clusters in up to three pieces, laid out from cluster 0 with holes.
        std::uint64_t at = 0;
        for (int n = 0; at < kClusters - 60; ++n) {
            Layout runs;
            const std::uint64_t pieces = 1 + next(3);
            for (std::uint64_t p = 0; p < pieces; ++p) {
                const std::uint64_t length = 1 + next(4);
                runs.emplace_back(at, length);
                at += length + next(6);
            }
            const ItemClass itemClass = n % 7 == 0   ? ItemClass::Directory
                                        : n % 5 == 0 ? ItemClass::SpaceHog
                                                     : ItemClass::Ordinary;
            volume.Add("i" + std::to_string(n), runs, itemClass);
        }
        std::uint64_t taken = 0;
        const auto writer = [&](int) {
            const std::uint64_t first = next(kClusters);
            volume.Take(first, 1 + next(8));
            EXPECT_GE(volume.ForeignClusters(), taken) << "the writer's clusters were moved";
            taken = volume.ForeignClusters();
        };
        volume.onMove = writer;
        volume.onBitmap = writer;
        MoveRun run{volume.context, volume};
        RunMovePasses(run);
        EXPECT_GE(volume.ForeignClusters(), taken);
        EXPECT_EQ(volume.opens, volume.closes);
        volume.ExpectNoDataLost();
        failedMoves += volume.moveCalls - volume.movesDone;
    }
    EXPECT_GT(failedMoves, 0) << "the writer made no move fail: the test lost its point";
}

} // namespace
} // namespace zendrel
