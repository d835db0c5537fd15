// Tests of the item tree: order and rebuild, removal, walks, fragment measures, path builders
// and the sharing of name and path texts.
#include "defrag/item_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zendrel {
namespace {

/// A run of an item: first cluster (kVirtualLcn for a hole) and length.
struct Run {
    std::int64_t lcn;
    std::uint64_t length;
};

std::unique_ptr<Item> MakeItem(std::initializer_list<Run> runs, std::uint64_t id = 0) {
    auto item = NewItem();
    ExtentAppender appender(item->extents);
    std::uint64_t vcn = 0;
    for (const Run& run : runs) {
        vcn += run.length;
        EXPECT_TRUE(appender.Append(run.lcn, vcn));
        if (run.lcn != kVirtualLcn) {
            item->clusters += run.length;
        }
    }
    item->size = id; // the tests use the size as the item's identity
    return item;
}

std::unique_ptr<Item> ItemAt(std::int64_t lcn, std::uint64_t id) {
    return MakeItem({{lcn, 1}}, id);
}

WideText Text(std::u16string_view text) {
    return WideText::Make(text);
}

/// Checks that every child points back at its parent; answers the ids in ascending order.
std::vector<std::uint64_t> WalkForward(const ItemTree& tree) {
    std::vector<std::uint64_t> ids;
    for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        if (item->left != nullptr) {
            EXPECT_EQ(item->left->parent, item);
        }
        if (item->right != nullptr) {
            EXPECT_EQ(item->right->parent, item);
        }
        ids.push_back(item->size);
    }
    return ids;
}

std::vector<std::uint64_t> WalkBackward(const ItemTree& tree) {
    std::vector<std::uint64_t> ids;
    for (const Item* item = tree.Last(); item != nullptr; item = ItemTree::Prev(item)) {
        ids.push_back(item->size);
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

TEST(ItemTreeTest, FragmentCount) {
    const auto V = kVirtualLcn;
    struct Case {
        const char* what;
        std::unique_ptr<Item> item;
        std::uint64_t fragments;
    };
    Case cases[] = {
        {"no extent", MakeItem({}), 0},
        {"only a hole", MakeItem({{V, 5}}), 0},
        {"touching runs", MakeItem({{100, 4}, {104, 4}}), 1},
        {"apart", MakeItem({{100, 4}, {200, 4}}), 2},
        {"hole between touching runs", MakeItem({{100, 4}, {V, 3}, {104, 2}}), 1},
        {"holes around a gap", MakeItem({{V, 2}, {50, 3}, {V, 1}, {60, 2}}), 2},
        {"back to the first place", MakeItem({{100, 4}, {200, 4}, {104, 1}}), 3},
        {"run at cluster 0", MakeItem({{0, 4}, {4, 4}}), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FragmentCount(*c.item), c.fragments) << c.what;
    }
}

TEST(ItemTreeTest, RangeIsFragmented) {
    const auto V = kVirtualLcn;
    const auto twoApart = MakeItem({{100, 4}, {200, 4}});        // positions 0-3 | 4-7
    const auto three = MakeItem({{100, 2}, {200, 2}, {300, 2}}); // 0-1 | 2-3 | 4-5
    const auto oneWithHole = MakeItem({{100, 4}, {V, 3}, {104, 2}});
    const auto twoWithHole = MakeItem({{300, 4}, {V, 2}, {400, 4}}); // 0-3 | 4-7
    const auto empty = MakeItem({});
    struct Case {
        const Item* item;
        std::uint64_t offset;
        std::uint64_t count;
        bool fragmented;
    };
    const Case cases[] = {
        {twoApart.get(), 0, 4, false},   {twoApart.get(), 2, 4, true},
        {twoApart.get(), 4, 4, false},   {twoApart.get(), 0, 8, true},
        {twoApart.get(), 4, 5, true}, // runs past the end
        {twoApart.get(), 3, 1, false},   {twoApart.get(), 3, 2, true},
        {twoApart.get(), 0, 0, false}, // empty range
        {three.get(), 2, 2, false},      {three.get(), 1, 2, true},
        {three.get(), 3, 2, true},       {three.get(), 4, 2, false},
        {three.get(), 0, 6, true},       {oneWithHole.get(), 0, 6, false},
        {oneWithHole.get(), 0, 7, true}, // past the end
        {twoWithHole.get(), 3, 2, true}, {twoWithHole.get(), 4, 4, false},
        {empty.get(), 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RangeIsFragmented(*c.item, c.offset, c.count), c.fragmented)
            << "extents " << FragmentCount(*c.item) << " offset " << c.offset << " count "
            << c.count;
    }
}

TEST(ItemTreeTest, HeightAfterRisingInsertionsAndRebuild) {
    ItemTree tree;
    for (int i = 0; i < 999; ++i) {
        tree.Insert(ItemAt(i + 1, i));
    }
    EXPECT_EQ(tree.Height(), 999u); // rising keys make a chain until the rebuild
    tree.Insert(ItemAt(1000, 999));
    EXPECT_EQ(tree.Height(), 10u);
    EXPECT_EQ(tree.Count(), 1000u);
    tree.Insert(ItemAt(1001, 1000));
    EXPECT_EQ(tree.Height(), 11u);

    // Free starts the tree anew, including the insertion counter.
    tree.Free();
    EXPECT_EQ(tree.First(), nullptr);
    EXPECT_EQ(tree.Height(), 0u);
    for (int i = 0; i < 999; ++i) {
        tree.Insert(ItemAt(i + 1, i));
    }
    EXPECT_EQ(tree.Height(), 999u);
}

// The check at every 1,000th insertion rebuilds only a tree grown too deep: a tree filled in
// balanced order keeps its shape (its first item stays the root), a random fill stays within
// the bound at every check.
TEST(ItemTreeTest, CheckRebuildsOnlyATreeGrownTooDeep) {
    ItemTree balanced;
    // Midpoints level by level: the keys of a complete tree of 1,023 nodes, breadth first.
    std::vector<std::int64_t> keys;
    for (std::int64_t step = 512; step >= 1; step /= 2) {
        for (std::int64_t key = step; key < 1024; key += 2 * step) {
            keys.push_back(key);
        }
    }
    Item* first = nullptr;
    for (std::size_t i = 0; i < 1000; ++i) {
        Item* item = balanced.Insert(ItemAt(keys[i], i));
        if (i == 0) {
            first = item;
        }
    }
    EXPECT_EQ(first->parent, nullptr) << "no rebuild: the first item is still the root";
    EXPECT_EQ(balanced.Height(), 10u);

    // Random keys, rising keys (a chain grows between checks) and a run of equal keys (items
    // without clusters, all of key 0): at every check the height is within the bound, and the
    // order is that of the keys, equal keys in insertion order.
    std::mt19937_64 random(11);
    const auto keyOf = [&](int fill, std::uint64_t i) -> std::int64_t {
        switch (fill) {
        case 0:
            return static_cast<std::int64_t>(random() % 1000000) + 1;
        case 1:
            return static_cast<std::int64_t>(i);
        default:
            return i % 3 == 0 ? static_cast<std::int64_t>(i) : 0;
        }
    };
    for (int fill = 0; fill < 3; ++fill) {
        ItemTree filled;
        std::vector<std::pair<std::int64_t, std::uint64_t>> model;
        for (std::uint64_t i = 1; i <= 20000; ++i) {
            const std::int64_t key = keyOf(fill, i);
            filled.Insert(key == 0 ? MakeItem({}, i) : ItemAt(key, i));
            model.emplace_back(key, i);
            if (i % ItemTree::kRebuildInterval == 0) {
                ASSERT_LE(filled.Height(), ItemTree::DepthBound(filled.Count()))
                    << "fill " << fill << " after " << i;
            }
        }
        std::stable_sort(model.begin(), model.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::uint64_t> expected;
        for (const auto& entry : model) {
            expected.push_back(entry.second);
        }
        EXPECT_EQ(WalkForward(filled), expected) << "fill " << fill;
    }
}

// Random insertions, removals and re-insertions under new keys, compared with a model ordered
// by (key, insertion sequence): equal keys keep their insertion order through the rebuilds,
// and both walks agree with the model.
TEST(ItemTreeTest, OrderMatchesModelThroughRemovalsAndRebuilds) {
    std::mt19937_64 random(7);
    ItemTree tree;
    struct Entry {
        std::int64_t key;
        std::uint64_t sequence;
        Item* item;
    };
    std::vector<Entry> model;
    std::uint64_t sequence = 0;
    const auto insert = [&](std::unique_ptr<Item> item, std::int64_t key) {
        item->extents.reset();
        ExtentAppender(item->extents).Append(key == 0 ? kVirtualLcn : key, 1);
        Item* raw = tree.Insert(std::move(item));
        model.push_back({key, sequence++, raw});
    };
    for (std::uint64_t id = 0; id < 2500; ++id) {
        // Few distinct keys, so most keys are shared; key 0 stands for items without clusters.
        insert(ItemAt(0, id), static_cast<std::int64_t>(random() % 13) * 100);
    }
    for (int step = 0; step < 1500; ++step) {
        const std::size_t at = random() % model.size();
        Item* item = model[at].item;
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        std::unique_ptr<Item> removed = tree.Remove(item);
        ASSERT_EQ(removed.get(), item);
        if (step % 3 != 0) { // two of three come back under a new key
            insert(std::move(removed), static_cast<std::int64_t>(random() % 13) * 100);
        }
    }
    std::stable_sort(model.begin(), model.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.key, a.sequence) < std::tie(b.key, b.sequence);
    });
    std::vector<std::uint64_t> expected;
    for (const Entry& e : model) {
        expected.push_back(e.item->size);
    }
    EXPECT_EQ(tree.Count(), model.size());
    EXPECT_EQ(WalkForward(tree), expected);
    EXPECT_EQ(WalkBackward(tree), expected);
}

TEST(ItemTreeTest, RemoveHandsTheItemBackAndReinsertMovesIt) {
    ItemTree tree;
    Item* a = tree.Insert(ItemAt(10, 1));
    tree.Insert(ItemAt(20, 2));
    tree.Insert(ItemAt(30, 3));
    a->name = Text(u"a.txt");

    std::unique_ptr<Item> removed = tree.Remove(a);
    ASSERT_EQ(removed.get(), a);
    EXPECT_EQ(removed->name.View(), u"a.txt"); // strings and extents stay with the item
    EXPECT_EQ(FirstCluster(*removed), 10);
    EXPECT_EQ(tree.Remove(a), nullptr); // no longer in the tree
    EXPECT_EQ(tree.Remove(nullptr), nullptr);
    EXPECT_EQ(WalkForward(tree), (std::vector<std::uint64_t>{2, 3}));

    removed->extents->lcn = 25; // moved on the disk
    tree.Insert(std::move(removed));
    EXPECT_EQ(WalkForward(tree), (std::vector<std::uint64_t>{2, 1, 3}));
    EXPECT_EQ(tree.Insert(nullptr), nullptr);
}

TEST(ItemTreeTest, LongExtentListIsReleasedWithoutRecursion) {
    auto item = NewItem();
    ExtentAppender appender(item->extents);
    for (std::uint64_t i = 0; i < 300000; ++i) {
        ASSERT_TRUE(appender.Append(static_cast<std::int64_t>(2 * i), i + 1));
    }
    EXPECT_EQ(FragmentCount(*item), 300000u);
    item.reset(); // a recursive release would overflow the stack here
}

TEST(ItemTreeTest, WideTextIsNoneEmptyOrShared) {
    WideText none;
    WideText empty = Text(u"");
    EXPECT_FALSE(none);
    EXPECT_TRUE(empty);
    EXPECT_EQ(empty.View(), u"");
    EXPECT_FALSE(none.SameObject(none));

    WideText a = Text(u"abc");
    WideText b = a;
    EXPECT_TRUE(a.SameObject(b));
    EXPECT_EQ(a.UseCount(), 2u);
    WideText c = Text(u"abc");
    EXPECT_FALSE(a.SameObject(c));
    b = c; // drops one reference to a
    EXPECT_EQ(a.UseCount(), 1u);
    EXPECT_EQ(c.UseCount(), 2u);
    b = std::move(c);
    EXPECT_EQ(b.UseCount(), 1u);
    const WideText& alias = b;
    b = alias; // assignment to itself keeps the text
    EXPECT_EQ(b.View(), u"abc");
}

TEST(ItemTreeTest, EqualsIgnoreCaseFoldsOnlyAToZ) {
    EXPECT_TRUE(EqualsIgnoreCaseAZ(u"C:\\Program Files", u"c:\\PROGRAM FILES"));
    EXPECT_FALSE(EqualsIgnoreCaseAZ(u"\u00C9", u"\u00E9")); // É and é
    EXPECT_FALSE(EqualsIgnoreCaseAZ(u"[", u"{"));           // 0x5B and 0x7B
    EXPECT_FALSE(EqualsIgnoreCaseAZ(u"abc", u"abcd"));
}

/// A small directory chain on drive C: Program Files (PROGRA~1) \ Common Files (COMMON~1).
struct Folders {
    std::unique_ptr<Item> programFiles = NewItem();
    std::unique_ptr<Item> commonFiles = NewItem();
    Folders() {
        programFiles->name = Text(u"Program Files");
        programFiles->shortName = Text(u"PROGRA~1");
        commonFiles->name = Text(u"Common Files");
        commonFiles->shortName = Text(u"COMMON~1");
        commonFiles->parentItem = programFiles.get();
    }
};

TEST(ItemTreeTest, PathBuilders) {
    Folders folders;
    auto nameless = NewItem();
    auto file = NewItem();
    struct Case {
        const char* what;
        Item* parent;
        std::u16string name;      // empty: none
        std::u16string shortName; // empty: none
        std::u16string volume;
        std::u16string longPath;
        std::u16string shortPath;
    };
    const Case cases[] = {
        {"in the root", nullptr, u"boot.ini", u"", u"C:\\", u"C:\\boot.ini", u"C:\\boot.ini"},
        {"volume without backslash", nullptr, u"a.txt", u"", u"C:", u"C:\\a.txt", u"C:\\a.txt"},
        {"nested", folders.commonFiles.get(), u"System.dll", u"", u"C:\\",
         u"C:\\Program Files\\Common Files\\System.dll", u"C:\\PROGRA~1\\COMMON~1\\System.dll"},
        {"own short name", folders.programFiles.get(), u"Long Name.txt", u"LONGNA~1.TXT", u"C:",
         u"C:\\Program Files\\Long Name.txt", u"C:\\PROGRA~1\\LONGNA~1.TXT"},
        {"only a short name", nullptr, u"", u"X.TXT", u"D:\\", u"D:\\X.TXT", u"D:\\X.TXT"},
        {"no name at all", folders.programFiles.get(), u"", u"", u"C:", u"C:\\Program Files\\",
         u"C:\\PROGRA~1\\"},
        {"ancestor without names", nameless.get(), u"f", u"", u"C:", u"C:\\\\f", u"C:\\\\f"},
    };
    for (const Case& c : cases) {
        file->parentItem = c.parent;
        file->name = c.name.empty() ? WideText() : Text(c.name);
        file->shortName = c.shortName.empty() ? WideText() : Text(c.shortName);
        EXPECT_EQ(BuildLongPath(*file, c.volume).View(), c.longPath) << c.what;
        EXPECT_EQ(BuildShortPath(*file, c.volume).View(), c.shortPath) << c.what;
    }
}

TEST(ItemTreeTest, PathOfAnItemInsideAParentLoopIsNone) {
    // Corrupt metadata can make a directory its own ancestor.
    auto a = NewItem();
    auto b = NewItem();
    auto file = NewItem();
    a->name = Text(u"a");
    b->name = Text(u"b");
    file->name = Text(u"f");
    a->parentItem = b.get();
    b->parentItem = a.get();
    file->parentItem = a.get();
    EXPECT_FALSE(BuildLongPath(*file, u"C:"));
    EXPECT_FALSE(BuildShortPath(*a, u"C:"));
    a->parentItem = a.get();
    EXPECT_FALSE(BuildLongPath(*a, u"C:"));

    BuildItemPaths(*file, u"C:", true);
    EXPECT_FALSE(file->path);
    EXPECT_FALSE(file->shortPath);
}

TEST(ItemTreeTest, ShareEqualTexts) {
    struct Case {
        const char* what;
        const char16_t* primary;   // nullptr: none
        const char16_t* secondary; // nullptr: none
        bool shared;
        const char16_t* result; // of both afterwards, when shared
    };
    const Case cases[] = {
        {"equal", u"C:\\a.txt", u"C:\\a.txt", true, u"C:\\a.txt"},
        {"equal but for case", u"C:\\Data", u"C:\\DATA", true, u"C:\\Data"},
        {"different", u"C:\\Program Files", u"C:\\PROGRA~1", false, nullptr},
        {"accented capital", u"C:\\\u00E9", u"C:\\\u00C9", false, nullptr},
        {"secondary missing", u"C:\\x", nullptr, true, u"C:\\x"},
        {"primary missing", nullptr, u"C:\\X", true, u"C:\\X"},
    };
    for (const Case& c : cases) {
        WideText primary = c.primary ? Text(c.primary) : WideText();
        WideText secondary = c.secondary ? Text(c.secondary) : WideText();
        ShareEqualTexts(primary, secondary);
        EXPECT_EQ(primary.SameObject(secondary), c.shared) << c.what;
        if (c.shared) {
            EXPECT_EQ(primary.UseCount(), 2u) << c.what; // the other object is released
            EXPECT_EQ(secondary.View(), c.result) << c.what;
        } else {
            EXPECT_EQ(primary.View(), c.primary) << c.what;
            EXPECT_EQ(secondary.View(), c.secondary) << c.what;
        }
    }
    WideText neither;
    WideText nor;
    ShareEqualTexts(neither, nor);
    EXPECT_FALSE(neither);
    EXPECT_FALSE(nor);
}

// The items hold shared texts when they are released; the sanitizers report a text released
// twice or not at all.
TEST(ItemTreeTest, BuildItemPathsSharesEqualPaths) {
    Folders folders;
    ItemTree tree;
    auto make = [&](std::u16string_view name, std::u16string_view shortName, bool sameObject) {
        auto item = MakeItem({{50, 1}});
        item->parentItem = folders.commonFiles.get();
        item->name = Text(name);
        item->shortName = sameObject ? item->name : Text(shortName);
        return tree.Insert(std::move(item));
    };
    Item* one = make(u"ONE.DLL", u"", true);
    Item* two = make(u"two.dll", u"TWO.DLL", false);

    // An analyze run builds only the long path.
    BuildItemPaths(*one, u"C:\\", false);
    EXPECT_EQ(one->path.View(), u"C:\\Program Files\\Common Files\\ONE.DLL");
    EXPECT_FALSE(one->shortPath);

    // A defragment run adds the short path; different spellings stay separate.
    BuildItemPaths(*one, u"C:\\", true);
    EXPECT_EQ(one->shortPath.View(), u"C:\\PROGRA~1\\COMMON~1\\ONE.DLL");
    EXPECT_FALSE(one->path.SameObject(one->shortPath));

    // Paths equal but for case share the long one.
    folders.programFiles->shortName = folders.programFiles->name;
    folders.commonFiles->shortName = Text(u"COMMON FILES");
    BuildItemPaths(*two, u"C:", true);
    EXPECT_EQ(two->path.View(), u"C:\\Program Files\\Common Files\\two.dll");
    EXPECT_TRUE(two->path.SameObject(two->shortPath));
    EXPECT_TRUE(one->name.SameObject(one->shortName));

    // An item removed from the tree still owns its texts until it is inserted again or dropped.
    std::unique_ptr<Item> removed = tree.Remove(two);
    EXPECT_EQ(removed->shortPath.View(), u"C:\\Program Files\\Common Files\\two.dll");
    tree.Insert(std::move(removed));
    tree.Free();
    EXPECT_EQ(tree.Count(), 0u);
}

} // namespace
} // namespace zendrel
