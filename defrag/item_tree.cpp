// The item tree of zendrel: records, ordered tree with periodic rebuild, fragment measures and
// path builders.
#include "defrag/item_tree.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace zendrel {

// ---- WideText ----

WideText& WideText::operator=(const WideText& other) noexcept {
    if (rep_ != other.rep_) {
        WideText copy(other);
        std::swap(rep_, copy.rep_);
    }
    return *this;
}

WideText& WideText::operator=(WideText&& other) noexcept {
    if (this != &other) {
        Release();
        rep_ = other.rep_;
        other.rep_ = nullptr;
    }
    return *this;
}

WideText WideText::Allocate(std::size_t length) noexcept {
    WideText text;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        return text;
    }
    void* memory = ::operator new(sizeof(Rep) + length * sizeof(char16_t), std::nothrow);
    if (memory == nullptr) {
        return text;
    }
    text.rep_ = new (memory) Rep{1, static_cast<std::uint32_t>(length)};
    return text;
}

WideText WideText::Make(std::u16string_view text) noexcept {
    return Build(text.size(), [&](char16_t* data) { std::copy(text.begin(), text.end(), data); });
}

std::u16string_view WideText::View() const noexcept {
    if (rep_ == nullptr) {
        return {};
    }
    return {Data(), rep_->length};
}

void WideText::Reset() noexcept {
    Release();
    rep_ = nullptr;
}

void WideText::Retain() noexcept {
    if (rep_ != nullptr) {
        ++rep_->refs;
    }
}

void WideText::Release() noexcept {
    if (rep_ != nullptr && --rep_->refs == 0) {
        ::operator delete(static_cast<void*>(rep_));
    }
}

bool EqualsIgnoreCaseAZ(std::u16string_view a, std::u16string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldAZ(x) == FoldAZ(y); });
}

// ---- Extents and items ----

Extent::~Extent() {
    // Unlink the rest first and release it node by node: no recursion along the list.
    std::unique_ptr<Extent> rest = std::move(next);
    while (rest != nullptr) {
        rest = std::move(rest->next);
    }
}

ExtentAppender::ExtentAppender(std::unique_ptr<Extent>& head) noexcept : tail_(&head) {
    while (*tail_ != nullptr) {
        tail_ = &(*tail_)->next;
    }
}

bool ExtentAppender::Append(std::int64_t lcn, std::uint64_t nextVcn) noexcept {
    Extent* extent = new (std::nothrow) Extent(lcn, nextVcn);
    if (extent == nullptr) {
        return false;
    }
    tail_->reset(extent);
    tail_ = &extent->next;
    return true;
}

std::unique_ptr<Item> NewItem() noexcept {
    return std::unique_ptr<Item>(new (std::nothrow) Item());
}

std::int64_t FirstCluster(const Item& item) noexcept {
    for (const Extent* e = item.extents.get(); e != nullptr; e = e->next.get()) {
        if (e->lcn != kVirtualLcn) {
            return e->lcn;
        }
    }
    return 0;
}

ItemClass ClassOf(const Item& item) noexcept {
    if (item.isDirectory != 0) {
        return ItemClass::Directory;
    }
    return item.spaceHog != 0 ? ItemClass::SpaceHog : ItemClass::Ordinary;
}

bool IsMovable(const Item& item) noexcept {
    return item.unmovable == 0 && item.excluded == 0;
}

namespace {

// Cluster arithmetic wraps like the unsigned 64-bit registers of the file system, so corrupt
// run lists give odd numbers but never undefined behaviour.
std::int64_t Signed(std::uint64_t value) noexcept {
    return static_cast<std::int64_t>(value);
}

/// Calls `visit(lcn, length)` for every real extent in file order.
template <class Visit> void ForEachRealExtent(const Item& item, Visit&& visit) {
    std::uint64_t previousVcn = 0;
    for (const Extent* e = item.extents.get(); e != nullptr; e = e->next.get()) {
        const std::uint64_t length = e->nextVcn - previousVcn;
        previousVcn = e->nextVcn;
        if (e->lcn != kVirtualLcn && !visit(static_cast<std::uint64_t>(e->lcn), length)) {
            return;
        }
    }
}

} // namespace

std::uint64_t FragmentCount(const Item& item) noexcept {
    std::uint64_t breaks = 0;
    std::uint64_t expected = 0;
    bool anyReal = false;
    ForEachRealExtent(item, [&](std::uint64_t lcn, std::uint64_t length) {
        anyReal = true;
        if (expected != 0 && expected != lcn) {
            ++breaks;
        }
        expected = lcn + length;
        return true;
    });
    return anyReal ? breaks + 1 : 0;
}

bool RangeIsFragmented(const Item& item, std::uint64_t offset, std::uint64_t count) noexcept {
    // Positions are compared as signed numbers, so an empty range (end - 1 = -1) crosses
    // nothing.
    const std::int64_t first = Signed(offset);
    const std::int64_t end = Signed(offset + count);
    std::int64_t pos = 0;
    std::int64_t fragStart = 0;
    std::uint64_t expected = 0;
    int answer = -1; // -1 undecided, else 0 or 1
    ForEachRealExtent(item, [&](std::uint64_t lcn, std::uint64_t length) {
        if (expected != 0 && expected != lcn) {
            // The fragment [fragStart, pos - 1] ends here.
            if (fragStart >= end) {
                answer = 0;
                return false;
            }
            if (first < fragStart || (first <= pos - 1 && pos - 1 < end - 1)) {
                answer = 1;
                return false;
            }
            fragStart = pos;
        }
        expected = lcn + length;
        pos = Signed(static_cast<std::uint64_t>(pos) + length);
        return true;
    });
    if (answer >= 0) {
        return answer == 1;
    }
    const std::int64_t total = pos;
    return (fragStart < end && first < fragStart) || (first <= total - 1 && total - 1 < end - 1);
}

// ---- Paths ----

namespace {

std::u16string_view LongNameOf(const Item& item) noexcept {
    return item.name ? item.name.View() : item.shortName.View();
}

std::u16string_view ShortNameOf(const Item& item) noexcept {
    return item.shortName ? item.shortName.View() : item.name.View();
}

template <class NameOf>
WideText BuildPath(const Item& item, std::u16string_view volumePath, NameOf nameOf) noexcept {
    while (!volumePath.empty() && volumePath.back() == u'\\') {
        volumePath.remove_suffix(1);
    }
    // First pass: the length, with a loop check on the ancestors (Brent's cycle detection:
    // the mark jumps to the walker at every power of two).
    std::size_t length = volumePath.size() + 1 + nameOf(item).size();
    const Item* mark = &item;
    std::size_t power = 1;
    std::size_t steps = 0;
    for (const Item* a = item.parentItem; a != nullptr; a = a->parentItem) {
        if (a == mark) {
            return {};
        }
        length += 1 + nameOf(*a).size();
        if (++steps == power) {
            mark = a;
            power *= 2;
            steps = 0;
        }
    }
    // Second pass: fill from the end, the item's own name first.
    return WideText::Build(length, [&](char16_t* out) {
        std::size_t pos = length;
        const auto put = [&](std::u16string_view name) {
            pos -= name.size();
            std::copy(name.begin(), name.end(), out + pos);
            out[--pos] = u'\\';
        };
        put(nameOf(item));
        for (const Item* a = item.parentItem; a != nullptr; a = a->parentItem) {
            put(nameOf(*a));
        }
        std::copy(volumePath.begin(), volumePath.end(), out);
    });
}

} // namespace

WideText BuildLongPath(const Item& item, std::u16string_view volumePath) noexcept {
    return BuildPath(item, volumePath, LongNameOf);
}

WideText BuildShortPath(const Item& item, std::u16string_view volumePath) noexcept {
    return BuildPath(item, volumePath, ShortNameOf);
}

void ShareEqualTexts(WideText& primary, WideText& secondary) noexcept {
    if (primary && secondary) {
        if (!primary.SameObject(secondary) &&
            EqualsIgnoreCaseAZ(primary.View(), secondary.View())) {
            secondary = primary;
        }
    } else if (primary) {
        secondary = primary;
    } else if (secondary) {
        primary = secondary;
    }
}

void BuildItemPaths(Item& item, std::u16string_view volumePath, bool wantShortPath) noexcept {
    if (!item.path) {
        item.path = BuildLongPath(item, volumePath);
    }
    if (wantShortPath || !item.path) {
        if (!item.shortPath) {
            item.shortPath = BuildShortPath(item, volumePath);
        }
        ShareEqualTexts(item.path, item.shortPath);
    }
}

// ---- ItemTree ----

namespace {

/// The level of an item (1 for the root).
std::size_t DepthOf(const Item* item) noexcept {
    std::size_t depth = 0;
    for (; item != nullptr; item = item->parent) {
        ++depth;
    }
    return depth;
}

/// Number of items in the subtree under `top`: its items are consecutive in order.
std::size_t SubtreeSize(const Item* top) noexcept {
    if (top == nullptr) {
        return 0;
    }
    const Item* last = top;
    while (last->right != nullptr) {
        last = last->right;
    }
    const Item* item = top;
    while (item->left != nullptr) {
        item = item->left;
    }
    std::size_t size = 1;
    for (; item != last; item = ItemTree::Next(item)) {
        ++size;
    }
    return size;
}

/// Levels of a balanced tree of `size` items.
std::size_t BalancedHeight(std::size_t size) noexcept {
    std::size_t height = 0;
    while ((size >> height) != 0) {
        ++height;
    }
    return height;
}

} // namespace

Item* ItemTree::Insert(std::unique_ptr<Item> owned) noexcept {
    if (owned == nullptr) {
        return nullptr;
    }
    Item* item = owned.release();
    item->parent = item->left = item->right = nullptr;
    const std::int64_t key = FirstCluster(*item);
    item->treeKey = key;
    Item* parent = nullptr;
    Item** link = &root_;
    std::size_t depth = 1;
    // The fingers in order of their latest use: a walk from the root replaces the last one.
    std::size_t used = kFingers - 1;
    bool byFinger = false;
    for (std::size_t k = 0; k < kFingers; ++k) {
        const Finger& f = fingers_[k];
        if (f.item != nullptr && key >= f.item->treeKey && (!f.bounded || key < f.limit)) {
            used = k;
            byFinger = true;
            break;
        }
    }
    Finger* const finger = &fingers_[used];
    Finger found;
    bool near = false;
    bool probed = false;
    if (!byFinger && nearSkips_ > 0) {
        --nearSkips_;
    } else if (!byFinger && fingers_[0].item != nullptr && key >= fingers_[0].item->treeKey) {
        // A few items past the latest finger: keys that rise through items read earlier (a
        // volume whose allocations wrapped around) land there.
        probed = true;
        Item* at = fingers_[0].item;
        std::size_t atDepth = fingers_[0].depth != 0 ? fingers_[0].depth : DepthOf(at);
        int budget = kNearSteps; // links followed: a finger below a chain has its successor
                                 // far up, and a walk from the root is cheaper then
        for (int step = 0; step < kNearSteps; ++step) {
            std::size_t nextDepth = atDepth;
            Item* next = nullptr;
            if (!NextWithDepth(at, nextDepth, budget, next)) {
                break;
            }
            if (next == nullptr || key < next->treeKey) {
                // The item goes right after `at`: its empty right link, or else the empty
                // left link of its successor, the leftmost item below it.
                near = true;
                parent = at->right == nullptr ? at : next;
                depth = (at->right == nullptr ? atDepth : nextDepth) + 1;
                link = at->right == nullptr ? &at->right : &next->left;
                found.bounded = next != nullptr;
                found.limit = next != nullptr ? next->treeKey : 0;
                break;
            }
            at = next;
            atDepth = nextDepth;
        }
    }
    if (probed) {
        // Keys in random order seldom land near the finger, and the look past it reads items
        // no other step needs: after failures it is skipped for a while, longer each time.
        if (near) {
            nearFailures_ = 0;
        } else {
            nearFailures_ = std::min(nearFailures_ + 1, kMaxNearBackoff);
            nearSkips_ = (1u << nearFailures_) - 1;
        }
    }
    if (!near && byFinger) {
        // The item goes right after the finger: in the leftmost slot of its right subtree,
        // which is its own empty right link when the finger is a leaf.
        parent = finger->item;
        if (finger->depth == 0) {
            finger->depth = DepthOf(parent);
        }
        depth = finger->depth + 1;
        link = &parent->right;
        while (*link != nullptr) {
            parent = *link;
            ++depth;
            link = &parent->left;
        }
        found = *finger;
    } else if (!near) {
        while (*link != nullptr) {
            parent = *link;
            ++depth;
            // Equal keys go right: items with one first cluster keep their insertion order.
            if (key < parent->treeKey) {
                found.bounded = true; // the last turn to the left is at the successor
                found.limit = parent->treeKey;
                link = &parent->left;
            } else {
                link = &parent->right;
            }
        }
    }
    item->parent = parent;
    *link = item;
    ++count_;
    // The new item is now the last of its key, with the successor the finger or walk found.
    found.item = item;
    found.depth = depth;
    std::copy_backward(fingers_, finger, finger + 1);
    fingers_[0] = found;
    if (depth > DepthBound(count_)) {
        deepItems_[deepCount_++] = item;
    }
    if (++insertionsSinceRebuild_ >= kRebuildInterval) {
        insertionsSinceRebuild_ = 0;
        Rebalance();
    }
    return item;
}

void ItemTree::Rebalance() noexcept {
    const std::size_t bound = DepthBound(count_);
    // The latest insertions first: in a growing chain they are the deepest, and the rebuild
    // around them lifts the earlier ones too.
    while (deepCount_ > 0) {
        Item* deep = deepItems_[--deepCount_];
        std::size_t depth = DepthOf(deep);
        if (depth <= bound) {
            continue;
        }
        // Walk up to the lowest ancestor whose subtree, rebuilt, holds `deep` within the bound
        // and is out of weight balance (one side holds more than 1/sqrt(2) of it). Rebuilding
        // only such a subtree costs its size, and as many insertions had to unbalance it since
        // it was last rebuilt: the work per insertion stays logarithmic. The smallest subtree
        // that merely fits would leave the tree at the edge of the bound, and a chain growing
        // below it (rising keys) would need a larger rebuild at every check.
        Item* top = deep;
        std::size_t size = SubtreeSize(deep);
        while (top->parent != nullptr) {
            Item* parent = top->parent;
            const std::size_t below = size;
            size += 1 + SubtreeSize(parent->left == top ? parent->right : parent->left);
            top = parent;
            --depth;
            const std::size_t heavier = std::max(below, size - 1 - below);
            if (depth - 1 + BalancedHeight(size) <= bound && 2 * heavier * heavier > size * size) {
                break;
            }
        }
        if (2 * size > count_) {
            RebuildSubtree(root_); // most of the tree: all of it, at its best shape
            deepCount_ = 0;
            break;
        }
        RebuildSubtree(top);
    }
    for (Finger& f : fingers_) {
        f.depth = 0;
    }
}

bool ItemTree::NextWithDepth(Item* item, std::size_t& depth, int& budget, Item*& next) noexcept {
    if (item->right != nullptr) {
        item = item->right;
        ++depth;
        while (item->left != nullptr) {
            if (--budget < 0) {
                return false;
            }
            item = item->left;
            ++depth;
        }
        next = item;
        return true;
    }
    while (item->parent != nullptr && item->parent->right == item) {
        if (--budget < 0) {
            return false;
        }
        item = item->parent;
        --depth;
    }
    --depth;
    next = item->parent;
    return true;
}

std::unique_ptr<Item> ItemTree::Remove(Item* item) noexcept {
    if (item == nullptr || (item->parent == nullptr && item != root_)) {
        return nullptr;
    }
    for (Finger& f : fingers_) {
        if (f.item == item) {
            f = Finger();
        }
        f.depth = 0; // the items below the removed one move up
    }
    Item* replacement = nullptr;
    if (item->right == nullptr) {
        replacement = item->left;
    } else if (item->right->left == nullptr) {
        replacement = item->right;
        replacement->left = item->left;
    } else {
        Item* least = item->right->left;
        while (least->left != nullptr) {
            least = least->left;
        }
        least->parent->left = least->right;
        if (least->right != nullptr) {
            least->right->parent = least->parent;
        }
        least->left = item->left;
        least->right = item->right;
        least->right->parent = least;
        replacement = least;
    }
    if (replacement != nullptr) {
        if (replacement->left != nullptr) {
            replacement->left->parent = replacement;
        }
        replacement->parent = item->parent;
    }
    if (item->parent == nullptr) {
        root_ = replacement;
    } else if (item->parent->left == item) {
        item->parent->left = replacement;
    } else {
        item->parent->right = replacement;
    }
    item->parent = item->left = item->right = nullptr;
    --count_;
    for (std::size_t k = 0; k < deepCount_; ++k) {
        if (deepItems_[k] == item) {
            deepItems_[k] = deepItems_[--deepCount_];
            break;
        }
    }
    return std::unique_ptr<Item>(item);
}

Item* ItemTree::First() const noexcept {
    Item* item = root_;
    while (item != nullptr && item->left != nullptr) {
        item = item->left;
    }
    return item;
}

Item* ItemTree::Last() const noexcept {
    Item* item = root_;
    while (item != nullptr && item->right != nullptr) {
        item = item->right;
    }
    return item;
}

Item* ItemTree::Next(const Item* item) noexcept {
    if (item == nullptr) {
        return nullptr;
    }
    if (item->right != nullptr) {
        Item* next = item->right;
        while (next->left != nullptr) {
            next = next->left;
        }
        return next;
    }
    while (item->parent != nullptr && item->parent->right == item) {
        item = item->parent;
    }
    return item->parent;
}

Item* ItemTree::Prev(const Item* item) noexcept {
    if (item == nullptr) {
        return nullptr;
    }
    if (item->left != nullptr) {
        Item* prev = item->left;
        while (prev->right != nullptr) {
            prev = prev->right;
        }
        return prev;
    }
    while (item->parent != nullptr && item->parent->left == item) {
        item = item->parent;
    }
    return item->parent;
}

void ItemTree::Free() noexcept {
    // Post-order without a stack: descend to a leaf, cut it off its parent, release it, go up.
    Item* node = root_;
    while (node != nullptr) {
        if (node->left != nullptr) {
            node = node->left;
        } else if (node->right != nullptr) {
            node = node->right;
        } else {
            Item* parent = node->parent;
            if (parent != nullptr) {
                (parent->left == node ? parent->left : parent->right) = nullptr;
            }
            delete node;
            node = parent;
        }
    }
    root_ = nullptr;
    count_ = 0;
    insertionsSinceRebuild_ = 0;
    deepCount_ = 0;
    nearFailures_ = 0;
    nearSkips_ = 0;
    for (Finger& f : fingers_) {
        f = Finger();
    }
}

std::size_t ItemTree::DepthBound(std::size_t count) noexcept {
    std::size_t log2 = 0;
    while ((count >> log2) > 1) {
        ++log2;
    }
    return 2 * log2 + kDepthSlack;
}

std::size_t ItemTree::Height() const noexcept {
    std::size_t height = 0;
    std::size_t depth = 1;
    const Item* previous = nullptr;
    const Item* node = root_;
    while (node != nullptr) {
        const Item* next = nullptr;
        if (previous == node->parent) { // came down
            height = std::max(height, depth);
            next = node->left != nullptr ? node->left : node->right;
        } else if (previous == node->left && previous != nullptr) { // came up from the left
            next = node->right;
        }
        previous = node;
        if (next != nullptr) {
            node = next;
            ++depth;
        } else {
            node = node->parent;
            --depth;
        }
    }
    return height;
}

void ItemTree::RebuildSubtree(Item* subtree) noexcept {
    if (subtree == nullptr) {
        return;
    }
    Item* const above = subtree->parent;
    Item** const link = above == nullptr         ? &root_
                        : above->left == subtree ? &above->left
                                                 : &above->right;
    // Day-Stout-Warren. A stand-in above the subtree keeps the rotations free of special cases.
    Item top;
    top.left = subtree;
    subtree->parent = &top;

    // 1. Rotate every right child up until the tree is one chain along the left links
    //    (largest key on top).
    std::size_t count = 0;
    Item* tail = &top;
    Item* rest = top.left;
    while (rest != nullptr) {
        Item* up = rest->right;
        if (up == nullptr) {
            ++count;
            tail = rest;
            rest = rest->left;
            continue;
        }
        rest->right = up->left;
        if (up->left != nullptr) {
            up->left->parent = rest;
        }
        up->left = rest;
        rest->parent = up;
        up->parent = tail;
        tail->left = up;
        rest = up;
    }

    // 2. Lift every other node of the chain by a right rotation, `times` times from the top.
    const auto compress = [&top](std::size_t times) {
        Item* scanner = &top;
        for (std::size_t i = 0; i < times; ++i) {
            Item* child = scanner->left;
            Item* lifted = child->left;
            scanner->left = lifted;
            lifted->parent = scanner;
            child->left = lifted->right;
            if (lifted->right != nullptr) {
                lifted->right->parent = child;
            }
            lifted->right = child;
            child->parent = lifted;
            scanner = lifted;
        }
    };
    // First the nodes beyond the largest complete tree of 2^k - 1 nodes, then pass after pass.
    std::size_t complete = 1;
    while (complete <= (count + 1) / 2) {
        complete *= 2;
    }
    complete -= 1; // largest 2^k - 1 <= count
    compress(count - complete);
    for (std::size_t size = complete; size > 1;) {
        size /= 2;
        compress(size);
    }

    *link = top.left;
    top.left->parent = above;
    top.left = nullptr;
}

} // namespace zendrel
