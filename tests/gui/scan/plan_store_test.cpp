// The scan plan's compact store: every item comes back with the texts it was planned with,
// whatever the lengths of its names and wherever they fall in the store's text blocks.
#include "gui/scan/plan_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lmx::testing {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr auto kHkcu = static_cast<int32_t>(0x80000001u);
constexpr auto kHklm = static_cast<int32_t>(0x80000002u);

TEST(PlanStoreTest, ItemsComeBackWithTheirPathsWhateverTheLengthOfTheirNames) {
    PlanStore store;
    const uint16_t keys =
        store.AddGroup({26, kItemRegistry, kHkcu, "TestKeys", RegistryView::k64Bit});
    const uint16_t values =
        store.AddGroup({7, kItemRegistry, kHklm, "TestValues", RegistryView::kNone});
    EXPECT_EQ(store.AddGroup({26, kItemRegistry, kHkcu, "TestKeys", RegistryView::k64Bit}), keys);

    // Names that end a text block exactly, cross its end, fill several blocks, or are empty
    // (a default value) must all keep their bytes.
    const size_t lengths[] = {3, kMiB - 3 - 10, 10, 1, kMiB, 0, 3 * kMiB + 5, 7, kMiB - 1, 2};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(lengths); ++i)
        names.push_back(std::string(lengths[i], static_cast<char>('a' + i)));

    const PlanStore::PathRef start = store.AddStart("Software\\Start");
    PlanStore::PathRef parent = start;
    std::string expected = "Software\\Start";
    for (const std::string& name : names) {
        // Each key continues the previous one; a value of each key is planned beside it.
        store.AddItem(values, parent, name, PlanStore::Form::kValue);
        parent = store.AddItem(keys, parent, name, PlanStore::Form::kKey);
    }
    ASSERT_EQ(store.Size(), 2 * names.size());

    structPathToScan item;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        store.Fill(2 * i, item);
        EXPECT_EQ(item.id, 7);
        EXPECT_EQ(item.registryKey, kHklm);
        EXPECT_EQ(item.registryView, RegistryView::kNone);
        EXPECT_TRUE(item.registryPath == expected);
        EXPECT_TRUE(item.registryValueName == names[i]);
        expected += "\\" + names[i];
        store.Fill(2 * i + 1, item);
        EXPECT_EQ(item.id, 26);
        EXPECT_EQ(item.testFunction, "TestKeys");
        EXPECT_EQ(item.registryView, RegistryView::k64Bit);
        EXPECT_TRUE(item.registryPath == expected);
        EXPECT_TRUE(item.registryValueName.empty());
        EXPECT_TRUE(item.fileName.empty());
    }
}

TEST(PlanStoreTest, FileWalksKeepFoldersThatAreNoItemsAndDroppedItemsLeaveTheOrder) {
    PlanStore store;
    const uint16_t files = store.AddGroup({1, kItemShortcut, 0, "TestShortcut", {}});
    const PlanStore::PathRef root = store.AddStart("C:\\Users\\Desktop");
    store.AddItem(files, root, {}, PlanStore::Form::kFolderItself);
    const PlanStore::PathRef sub = store.AddFolder(root, "Sub Folder");
    store.AddItem(files, sub, "keep1.lnk", PlanStore::Form::kFile);
    store.AddItem(files, sub, "drop.lnk", PlanStore::Form::kFile);
    store.AddItem(files, sub, "keep2.lnk", PlanStore::Form::kFile);

    store.DropFrom(1, [](std::string_view name) { return name == "drop.lnk"; });
    ASSERT_EQ(store.Size(), 3u);
    const char* expected[] = {"C:\\Users\\Desktop", "C:\\Users\\Desktop\\Sub Folder\\keep1.lnk",
                              "C:\\Users\\Desktop\\Sub Folder\\keep2.lnk"};
    structPathToScan item;
    for (size_t i = 0; i < store.Size(); ++i) {
        store.Fill(i, item);
        EXPECT_EQ(item.itemType, kItemShortcut);
        EXPECT_EQ(item.fileName, expected[i]);
        EXPECT_TRUE(item.registryPath.empty());
    }

    store.Clear();
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(store.Bytes(), 0u);
}

} // namespace
} // namespace lmx::testing
