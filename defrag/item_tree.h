// The item tree of zendrel: files, directories and streams with their cluster runs, kept in
// order of their first cluster on the disk, with the fragment measures and the path builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zendrel {

/// An immutable UTF-16 text that several fields may share: a copy refers to the same object,
/// and the text is released together with the last reference. A default WideText is "none",
/// which is not the same as an empty text. The reference count is not atomic: zendrel has one
/// thread. One pointer wide, one allocation per text.
class WideText {
public:
    WideText() noexcept = default;
    WideText(const WideText& other) noexcept : rep_(other.rep_) { Retain(); }
    WideText(WideText&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    WideText& operator=(const WideText& other) noexcept;
    WideText& operator=(WideText&& other) noexcept;
    ~WideText() { Release(); }

    /// A new text with a copy of `text`; none when memory runs out or the text is longer than
    /// 2^32 - 1 units.
    static WideText Make(std::u16string_view text) noexcept;

    /// A new text of `length` units written by `fill(char16_t* data)` before anyone else can
    /// see it; none (and `fill` not called) when memory runs out.
    template <class Fill> static WideText Build(std::size_t length, Fill&& fill) noexcept {
        WideText text = Allocate(length);
        if (text.rep_ != nullptr) {
            fill(text.Data());
        }
        return text;
    }

    explicit operator bool() const noexcept { return rep_ != nullptr; }
    /// The text; empty for none.
    std::u16string_view View() const noexcept;
    /// Whether both refer to one and the same text object (false when either is none).
    bool SameObject(const WideText& other) const noexcept {
        return rep_ != nullptr && rep_ == other.rep_;
    }
    /// Number of references to this text object (0 for none); for tests and diagnostics.
    std::uint32_t UseCount() const noexcept { return rep_ != nullptr ? rep_->refs : 0; }
    void Reset() noexcept;

private:
    struct Rep {
        std::uint32_t refs;
        std::uint32_t length;
        // The UTF-16 units follow the header in the same allocation.
    };
    static WideText Allocate(std::size_t length) noexcept;
    char16_t* Data() const noexcept { return reinterpret_cast<char16_t*>(rep_ + 1); }
    void Retain() noexcept;
    void Release() noexcept;

    Rep* rep_ = nullptr;
};

/// Lower-cases the letters A to Z and nothing else.
constexpr char16_t FoldAZ(char16_t c) noexcept {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

/// Equality without regard to the case of the letters A to Z (other characters must be equal).
bool EqualsIgnoreCaseAZ(std::u16string_view a, std::u16string_view b) noexcept;

/// Marks a virtual run (a hole of a sparse or compressed stream): it occupies no clusters.
inline constexpr std::int64_t kVirtualLcn = -1;

/// One run of clusters of an item, in file order. The run covers the VCNs from the previous
/// extent's `nextVcn` (0 for the first) up to `nextVcn`. A list of extents is released
/// iteratively, so a long list cannot exhaust the stack.
struct Extent {
    std::int64_t lcn = kVirtualLcn;
    std::uint64_t nextVcn = 0;
    std::unique_ptr<Extent> next;

    Extent() noexcept = default;
    Extent(std::int64_t firstLcn, std::uint64_t endVcn) noexcept : lcn(firstLcn), nextVcn(endVcn) {}
    Extent(const Extent&) = delete;
    Extent& operator=(const Extent&) = delete;
    ~Extent();
};

/// Appends extents at the end of a list in file order.
class ExtentAppender {
public:
    /// Finds the end of the list that starts at `head` once.
    explicit ExtentAppender(std::unique_ptr<Extent>& head) noexcept;
    /// False (list unchanged) when memory runs out.
    bool Append(std::int64_t lcn, std::uint64_t nextVcn) noexcept;

private:
    std::unique_ptr<Extent>* tail_;
};

/// Class of an item: where it belongs on the disk. The values index per-class tables.
enum class ItemClass : int { Directory = 0, Ordinary = 1, SpaceHog = 2 };

/// One file, directory or data stream of the volume.
struct Item {
    Item* parent = nullptr; ///< tree links, owned by the tree
    Item* left = nullptr;
    Item* right = nullptr;
    /// The first cluster the tree holds the item under, kept by `ItemTree::Insert` beside the
    /// links: a walk down the tree then reads one cache line per level, not three.
    std::int64_t treeKey = 0;
    WideText name;          ///< long name (NTFS streams other than the main data carry a suffix)
    WideText path;          ///< full long path, built on demand
    WideText shortName;     ///< 8.3 name; may be the same text object as `name`
    WideText shortPath;     ///< full short path; may be the same text object as `path`
    std::uint64_t size = 0; ///< bytes, as the file system reports them
    std::uint64_t clusters = 0; ///< clusters in real extents
    std::uint64_t created = 0;  ///< FILETIME (100 ns since 1601); 0 when not available
    std::uint64_t written = 0;
    std::uint64_t accessed = 0;
    std::unique_ptr<Extent> extents; ///< head of the extent list, or none
    std::uint64_t parentRecord = 0;  ///< NTFS: record number of the parent directory
    Item* parentItem = nullptr;      ///< item of the containing directory; none in the root
    std::uint8_t isDirectory = 0;    ///< 0 or 1, as every mark below
    std::uint8_t unmovable = 0;      ///< never move this item
    std::uint8_t excluded = 0;       ///< outside the scope of this run
    std::uint8_t spaceHog = 0;       ///< rarely needed, belongs at the end of the data
};

/// A new empty item, or none when memory runs out.
std::unique_ptr<Item> NewItem() noexcept;

/// The `lcn` of the first real extent, or 0 when the item has none: the tree key.
std::int64_t FirstCluster(const Item& item) noexcept;
ItemClass ClassOf(const Item& item) noexcept;
/// Neither `unmovable` nor `excluded`.
bool IsMovable(const Item& item) noexcept;

/// Number of fragments: 0 without a real extent. Real extents that touch on the disk are one
/// fragment, even with a hole of the file between them.
std::uint64_t FragmentCount(const Item& item) noexcept;

/// Whether the item's real clusters at positions offset .. offset + count - 1 (file order,
/// virtual runs take no positions) cross a fragment boundary. A range that runs past the end
/// of the item counts as crossing. Offset 0 and count `clusters` tests the whole item.
bool RangeIsFragmented(const Item& item, std::uint64_t offset, std::uint64_t count) noexcept;

/// The volume path without its trailing backslash, then a backslash and a name for every
/// ancestor from the outermost down (`name`, else `shortName`, else nothing), then a backslash
/// and the item's own name. None when memory runs out or the ancestors form a loop (corrupt
/// metadata can link a directory into its own subtree).
WideText BuildLongPath(const Item& item, std::u16string_view volumePath) noexcept;
/// The same with `shortName` preferred and `name` as the fallback.
WideText BuildShortPath(const Item& item, std::u16string_view volumePath) noexcept;

/// Lets two texts that stand for the same thing (a long and a short name or path) share one
/// object: when both exist, are separate objects and are equal without regard to case,
/// `secondary` is released and refers to `primary`; a missing one takes the other.
void ShareEqualTexts(WideText& primary, WideText& secondary) noexcept;

/// The path step of classification: builds `path` when it is missing; when `wantShortPath`
/// (a run that moves files) or the long path is still missing, builds a missing `shortPath`
/// and lets the two share one object when they are equal without regard to case.
void BuildItemPaths(Item& item, std::u16string_view volumePath, bool wantShortPath) noexcept;

/// All items of one volume run, ordered by first cluster; items with equal first clusters keep
/// the order of their insertion. The tree owns its items: `Insert` takes an item over,
/// `Remove` hands it back, `Free` and the destructor release everything. Walks use the parent
/// links and need no stack. Every 1,000th insertion checks the depth: an item inserted since the
/// last check deeper than twice the binary logarithm of the count plus a small slack has the
/// smallest subtree around it rebuilt into a balanced shape that brings it within that bound,
/// the whole tree when that subtree holds more than half of it. Rebuilding the whole tree at
/// every check made a tree filled in random disk order quadratic, and so would the chains that
/// rising keys, or the many items without clusters (all of key 0), grow.
class ItemTree {
public:
    ItemTree() noexcept = default;
    ItemTree(const ItemTree&) = delete;
    ItemTree& operator=(const ItemTree&) = delete;
    ~ItemTree() { Free(); }

    /// Adds the item under its current first cluster (its tree links are reset first) and
    /// answers it, now owned by the tree; none for none.
    Item* Insert(std::unique_ptr<Item> item) noexcept;
    /// Unlinks the item and hands it back with its strings and extents; none when the item is
    /// none or not in the tree.
    std::unique_ptr<Item> Remove(Item* item) noexcept;

    Item* First() const noexcept;
    Item* Last() const noexcept;
    /// The item at the top of the tree, or none.
    Item* Root() const noexcept { return root_; }
    /// The item after `item` in ascending order of first cluster, or none.
    static Item* Next(const Item* item) noexcept;
    /// The item before `item`, or none.
    static Item* Prev(const Item* item) noexcept;

    /// Releases every item with its strings and extents; the tree is then as new.
    void Free() noexcept;

    std::size_t Count() const noexcept { return count_; }
    /// Number of levels (0 for an empty tree); walks the whole tree.
    std::size_t Height() const noexcept;

    /// Insertions between two checks of the depth.
    static constexpr std::uint32_t kRebuildInterval = 1000;
    /// Levels allowed beyond twice the binary logarithm of the count before a check rebuilds.
    static constexpr std::size_t kDepthSlack = 4;
    /// The depth a check tolerates for a tree of `count` items.
    static std::size_t DepthBound(std::size_t count) noexcept;

private:
    /// The check at every kRebuildInterval-th insertion.
    void Rebalance() noexcept;
    /// Rebuilds the subtree under `top` into a balanced shape in its place.
    void RebuildSubtree(Item* top) noexcept;

    Item* root_ = nullptr;
    std::size_t count_ = 0;
    std::uint32_t insertionsSinceRebuild_ = 0;
    // Items inserted since the last check deeper than the bound of that moment. Removals and
    // rebuilds never make a node deeper, so after a check no item is deeper than its bound.
    Item* deepItems_[kRebuildInterval] = {};
    std::size_t deepCount_ = 0;
    // Places where insertions come in runs, so that they need no walk from the root: rising
    // keys at the end, or below an early item of a large key, and items without clusters (all
    // of key 0) between them. A finger is the latest insertion of a run, so the last item of
    // its key, with the key of its successor when it has one: an item of a key from the
    // finger's up to that limit goes right after it. Removals and rebuilds keep the fingers
    // true (a removed successor leaves a limit lower than needed) but forget their depths.
    struct Finger {
        Item* item = nullptr;
        std::size_t depth = 0;  ///< 0: unknown
        bool bounded = false;   ///< whether the item has a successor
        std::int64_t limit = 0; ///< the successor's key
    };
    static constexpr std::size_t kFingers = 4;
    Finger fingers_[kFingers]; ///< the latest used first
    /// Items past the latest finger that an insertion looks at before it walks from the root,
    /// and links it follows to find them.
    static constexpr int kNearSteps = 8;
    /// The item after `item` in order (none at the end), with `depth` (the item's) changed to
    /// its depth; false when that takes more links than `budget` has left.
    /// Failed looks past the latest finger in a row (up to kMaxNearBackoff), and insertions
    /// left that skip the look: 2^failures - 1 after a failure.
    static constexpr std::uint32_t kMaxNearBackoff = 6;
    std::uint32_t nearFailures_ = 0;
    std::uint32_t nearSkips_ = 0;
    static bool NextWithDepth(Item* item, std::size_t& depth, int& budget, Item*& next) noexcept;
};

} // namespace zendrel
