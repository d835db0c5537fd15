// The scan plan on a real registry and real folders: the order of planted trees, file plans,
// the call by name, the description of the next item, and which entries each option plans.
#include "scan_fixture.h"
#include "scan_options_guard.h"

#include "gui/core/options.h"
#include "gui/scan/scan_plan.h"

#include <algorithm>
#include <set>

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

// Each test gets a classCleaningSupport of its own, and the helpers turn its items into strings so
// a whole plan can be compared in one expectation.
class ScanPlanTest : public ScanTest {
protected:
    void TearDown() override {
        // The plan is reset before the base TearDown deletes the test's keys and clears the shared
        // problem collection.
        support_.ResetScanRange();
        ScanTest::TearDown();
    }

    // Key items show as their path, value items as "path | value name"; an item carries a value
    // name only when it stands for a value.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const structPathToScan& item : support_.Items())
            paths.push_back(item.registryValueName.empty()
                                ? item.registryPath
                                : item.registryPath + " | " + item.registryValueName);
        return paths;
    }
    // File plans are told apart by fileName alone; registry items give an empty string here.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const structPathToScan& item : support_.Items())
            files.push_back(item.fileName);
        return files;
    }
    /// The number of run-log lines of a text, repeats included.
    int RunLogCount(const std::string& text) const {
        WriteRunLog("-- counted --"); // a repeat count is written when another line follows
        const std::vector<std::string> lines = RunLogTexts();
        int count = 0;
        // A line equal to the text counts once, or as many times as the repeat line after it says:
        // with " ( 5" on the next line, stoi reads 5 from the digits after the three-character
        // prefix.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != text)
                continue;
            int repeats = 1;
            if (i + 1 < lines.size() && lines[i + 1].starts_with(" ( "))
                repeats = std::stoi(lines[i + 1].substr(3));
            count += repeats;
        }
        return count;
    }

    classCleaningSupport support_;
};

// Planting A\A1\A1x\A1xy creates every key on the way, so the tree holds ten keys below the test's
// key.
TEST_F(ScanPlanTest, RegistryTreesArePlannedLevelByLevelThenEachSubtree) {
    for (const char* key : {"A\\A1\\A1x\\A1xy", "A\\A2", "B\\B1", "C", "Ωμέγα\\Ζ"})
        PlantKey(kHkeyCurrentUser, key);
    Plant(kHkeyCurrentUser, "", "top", platform::kRegSz, "x");
    Plant(kHkeyCurrentUser, "", "big", platform::kRegBinary, std::string(70000, 'b'));
    Plant(kHkeyCurrentUser, "A", "inner", platform::kRegSz, "x");
    const std::string k = keyPath_;

    // With both flags on, the start key's children are listed first, then for each child in turn
    // its own children as a group before their subtrees: A lists A1 and A2, A1 then lists A1x,
    // whose subtree adds A1xy, before B lists B1.
    support_.AddRegistrySub(4, kHkeyCurrentUser, k, true, true, "TestKeys");
    const std::vector<std::string> allLevels = {
        k + "\\A",     k + "\\B",       k + "\\C",          k + "\\Ωμέγα",
        k + "\\A\\A1", k + "\\A\\A2",   k + "\\A\\A1\\A1x", k + "\\A\\A1\\A1x\\A1xy",
        k + "\\B\\B1", k + "\\Ωμέγα\\Ζ"};
    EXPECT_EQ(Paths(), allLevels);
    // Every key item carries the entry's id, the root handle and the test name, with an empty file
    // name.
    for (const structPathToScan& item : support_.Items()) {
        EXPECT_EQ(item.id, 4);
        EXPECT_EQ(item.itemType, kItemRegistry);
        EXPECT_EQ(static_cast<uint32_t>(item.registryKey), kHkeyCurrentUser);
        EXPECT_EQ(item.fileName, "");
        EXPECT_EQ(item.testFunction, "TestKeys");
    }
    // One line for every key enumerated: the start key and each key below it.
    EXPECT_EQ(RunLogCount("AddRegistrySub"), 11);

    // With the fourth argument off only the first level is planned; the children of A, B and Ωμέγα
    // are left out.
    support_.ResetScanRange();
    support_.AddRegistrySub(4, kHkeyCurrentUser, k, true, false, "TestKeys");
    EXPECT_EQ(Paths(), (std::vector<std::string>{k + "\\A", k + "\\B", k + "\\C", k + "\\Ωμέγα"}));

    // Values: every value whatever the size of its data, the key's path and the value name.
    support_.ResetScanRange();
    // With the third argument off, the values of the start key itself are planned, the 70000 bytes
    // of "big" included; the value in A is not, as the recursion flag is off.
    support_.AddRegistrySub(5, kHkeyCurrentUser, k, false, false, "TestValues");
    EXPECT_EQ(Paths(), (std::vector<std::string>{k + " | big", k + " | top"}));

    support_.ResetScanRange();
    // A missing start key and C, which has no subkeys, both add nothing, and the first call does
    // not keep the second from running.
    support_.AddRegistrySub(5, kHkeyCurrentUser, k + "\\Missing", true, true, "TestKeys");
    support_.AddRegistrySub(5, kHkeyCurrentUser, k + "\\C", true, true, "TestKeys");
    EXPECT_EQ(support_.ScanRange(), 0) << "a missing key and an empty key plan nothing";
}

// Three hundred nested keys make a tree as deep as it is large; each level is one item and the
// deepest key is planned last.
TEST_F(ScanPlanTest, DeepTreesArePlannedWithoutRunningOutOfStack) {
    std::string path;
    // path becomes "d\d\...\d" with 300 parts, and one PlantKey call creates every level.
    constexpr int kLevels = 300;
    for (int level = 0; level < kLevels; ++level)
        path += (level ? "\\" : "") + std::string("d");
    PlantKey(kHkeyCurrentUser, path);
    support_.AddRegistrySub(26, kHkeyCurrentUser, keyPath_, true, true, "TestKeys");
    ASSERT_EQ(support_.ScanRange(), kLevels);
    EXPECT_EQ(support_.Items().back().registryPath, keyPath_ + "\\" + path);
}

TEST_F(ScanPlanTest, FilePlansListFoldersOrFilesOfTheWholeTree) {
    const std::string root = machine_.Folder() + "\\Programs";
    // The tree holds a dot-named file, files two levels down, a non-ASCII folder and an empty
    // folder.
    MakeFile(root + "\\one.lnk");
    MakeFile(root + "\\.hidden.lnk");
    MakeFile(root + "\\Sub\\two.lnk");
    MakeFile(root + "\\Sub\\Deeper\\three.lnk");
    MakeFile(root + "\\Ünïcode\\four.lnk");
    ASSERT_EQ(platform::CreateFolder(root + "\\Empty"), platform::kSuccess);

    struct Case {
        std::string folderArgument;
        bool folders;
        std::vector<std::string> expected; ///< as a set: the file system orders each level
    };
    // Files mode plans every file of the tree, dot-named ones included, and no folders; folders
    // mode plans the start folder and every folder below it, empty ones too.
    const Case cases[] = {
        {root,
         false,
         {root + "\\one.lnk", root + "\\.hidden.lnk", root + "\\Sub\\two.lnk",
          root + "\\Sub\\Deeper\\three.lnk", root + "\\Ünïcode\\four.lnk"}},
        {root,
         true,
         {root, root + "\\Sub", root + "\\Sub\\Deeper", root + "\\Ünïcode", root + "\\Empty"}},
        // Blanks around the folder and one trailing backslash are removed.
        {"  " + root + "\\ ",
         true,
         {root, root + "\\Sub", root + "\\Sub\\Deeper", root + "\\Ünïcode", root + "\\Empty"}},
        {root + "\\Empty", false, {}},
        {root + "\\Empty", true, {root + "\\Empty"}},
        // A folder that is gone is still planned as a folder item; it has no files.
        {root + "\\Gone", true, {root + "\\Gone"}},
        {root + "\\Gone", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderArgument + (c.folders ? " folders" : " files"));
        support_.ResetScanRange();
        support_.AddFileSub(46, kItemFileSystem, c.folderArgument, c.folders, "TestFolder");
        std::vector<std::string> files = Files();
        // Only the first folder item has a fixed place, the start folder; the rest follow the file
        // system's order.
        if (c.folders && !files.empty()) {
            EXPECT_EQ(files.front(), c.expected.front()) << "the folder itself comes first";
        }
        // Compared as multisets, order within a level is ignored, but a file planned twice still
        // fails.
        std::multiset<std::string> got(files.begin(), files.end());
        EXPECT_EQ(got, std::multiset<std::string>(c.expected.begin(), c.expected.end()));
        for (const structPathToScan& item : support_.Items()) {
            EXPECT_EQ(item.id, 46);
            EXPECT_EQ(item.itemType, kItemFileSystem);
            // File items carry no registry root or path.
            EXPECT_EQ(item.registryKey, 0);
            EXPECT_EQ(item.registryPath, "");
            EXPECT_EQ(item.testFunction, "TestFolder");
        }
    }

    // Each folder's subtree follows the folder: Sub\Deeper comes right after Sub.
    support_.ResetScanRange();
    // Sub\Deeper directly follows Sub, so a folder's subtree is planned right after the folder
    // itself, unlike the registry plan, where a key's siblings come first.
    support_.AddFileSub(46, kItemFileSystem, root, true, "TestFolder");
    const std::vector<std::string> files = Files();
    const auto sub = std::find(files.begin(), files.end(), root + "\\Sub");
    ASSERT_NE(sub, files.end());
    ASSERT_NE(sub + 1, files.end());
    EXPECT_EQ(*(sub + 1), root + "\\Sub\\Deeper");

    support_.ResetScanRange();
    // The run-log state is reset so the count below sees just the two skip lines and their repeat
    // count.
    ResetRunLogState();
    // A folder of only blanks and a backslash trims to nothing, as does the empty string; each
    // call plans nothing and logs one skip line.
    support_.AddFileSub(1, kItemShortcut, " \\ ", false, "TestShortcut");
    support_.AddFileSub(1, kItemShortcut, "", false, "TestShortcut");
    EXPECT_EQ(support_.ScanRange(), 0);
    EXPECT_EQ(RunLogCount("AddFileSub skipped, foldername empty"), 2);
}

TEST_F(ScanPlanTest, NextScanCallsTheNamedTestAndStopsAtAnUnknownName) {
    const std::string root = machine_.Folder() + "\\Desk";
    for (const char* name : {"a.lnk", "b.lnk", "c.lnk"})
        MakeFile(root + "\\" + name);

    // The program's own table knows no test of this name: the run ends without moving on.
    support_.AddFileSub(1, kItemShortcut, root, false, "NoSuchTest");
    // Three shortcut files give three items; with no runner set, NextScan looks the test up by
    // name, fails and leaves the 1-based NextIndex at the first item.
    ASSERT_EQ(support_.ScanRange(), 3);
    EXPECT_FALSE(support_.NextScan());
    EXPECT_EQ(support_.NextIndex(), 1);

    // A test that fails ends the run at its item, which stays the next one.
    std::vector<std::string> ran;
    // Once a runner is set, it is called for every item whatever its test name, here "NoSuchTest";
    // it fails only for b.lnk.
    support_.SetTestRunner([&](const structPathToScan& item) {
        ran.push_back(item.fileName);
        return !item.fileName.ends_with("b.lnk");
    });
    const std::vector<structPathToScan>& items = support_.Items();
    // The plan's file order comes from the file system, so b.lnk's 1-based index is looked up
    // rather than assumed.
    const auto failing = std::find_if(items.begin(), items.end(), [](const auto& item) {
        return item.fileName.ends_with("b.lnk");
    });
    ASSERT_NE(failing, items.end());
    const int32_t failingIndex = static_cast<int32_t>(failing - items.begin()) + 1;
    int passed = 0;
    // Every item before b.lnk passes and is counted, then the call for b.lnk answers false: with
    // b.lnk at index 2, passed is 1.
    while (support_.NextScan())
        ++passed;
    EXPECT_EQ(passed, failingIndex - 1);
    EXPECT_EQ(support_.NextIndex(), failingIndex);
    EXPECT_EQ(ran.back(), failing->fileName);
    EXPECT_FALSE(support_.NextScan()) << "asked again, the same test fails again";
    // NextIndex does not move past a failing item, so a later call runs that item again.
    EXPECT_EQ(support_.NextIndex(), failingIndex);
}

// Two first-level keys give two items that run in enumeration order; after both, NextIndex is 3,
// one past the last, and further calls answer false without moving it.
TEST_F(ScanPlanTest, NextScanGoesThroughEveryItemInOrderThenAnswersFalse) {
    PlantKey(kHkeyCurrentUser, "K1");
    PlantKey(kHkeyCurrentUser, "K2");
    support_.AddRegistrySub(6, kHkeyCurrentUser, keyPath_, true, false, "TestKeys");
    std::vector<std::string> ran;
    support_.SetTestRunner([&](const structPathToScan& item) {
        EXPECT_EQ(item.testFunction, "TestKeys");
        ran.push_back(item.registryPath);
        return true;
    });
    EXPECT_TRUE(support_.NextScan());
    EXPECT_TRUE(support_.NextScan());
    EXPECT_FALSE(support_.NextScan());
    EXPECT_FALSE(support_.NextScan());
    EXPECT_EQ(support_.NextIndex(), 3);
    EXPECT_EQ(ran, (std::vector<std::string>{keyPath_ + "\\K1", keyPath_ + "\\K2"}));
}

TEST_F(ScanPlanTest, NextScanDescriptionNamesTheItemThatRunsNext) {
    PlantKey(kHkeyCurrentUser, "Key");
    // The plan reads in the default view, where HKLM\Software of a 32-bit program is its
    // Wow6432Node branch.
    Plant(kHkeyLocalMachine, "", "Value", platform::kRegSz, "x", RegistryView::kDefault);
    const std::string file = machine_.Folder() + "\\Desk\\a.lnk";
    MakeFile(file);
    // Five items in plan order: one key, one value, and a.lnk three times under three item kinds.
    support_.AddRegistrySub(1, kHkeyCurrentUser, keyPath_, true, false, "T");
    support_.AddRegistrySub(1, kHkeyLocalMachine, keyPath_, false, false, "T");
    support_.AddFileSub(1, kItemShortcut, machine_.Folder() + "\\Desk", false, "T");
    support_.AddFileSub(1, kItemFileSystem, machine_.Folder() + "\\Desk", false, "T");
    support_.AddFileSub(1, 7, machine_.Folder() + "\\Desk", false, "T");
    support_.SetTestRunner([](const structPathToScan&) { return true; });

    // A key item is described as root name, backslash and path; a value item by its key without
    // the value name; shortcut and file-system items by the file path; the item of kind 7 by an
    // empty text. The sixth entry is asked for after the last item and is empty too.
    const std::string expected[] = {
        "HKCU\\" + keyPath_ + "\\Key", "HKLM\\" + keyPath_, file, file, "", ""};
    for (const std::string& description : expected) {
        EXPECT_EQ(support_.NextScanDescription(), description);
        // Each NextScan runs the item just described, so the next description is of the following
        // item.
        support_.NextScan();
    }
    EXPECT_EQ(support_.NextIndex(), 6);
}

TEST_F(ScanPlanTest, ResetScanRangeEmptiesThePlanAndTheProblems) {
    PlantKey(kHkeyCurrentUser, "K");
    support_.AddRegistrySub(1, kHkeyCurrentUser, keyPath_, true, false, "T");
    support_.SetTestRunner([](const structPathToScan&) { return true; });
    ASSERT_TRUE(support_.NextScan());
    // A problem is added after one item ran, so the reset can be seen to clear the shared
    // collection too.
    ProblemCollection().Add(std::make_shared<Problem>());
    support_.ResetScanRange();
    EXPECT_EQ(support_.ScanRange(), 0);
    // The 1-based index goes back to 1, the start of an empty plan.
    EXPECT_EQ(support_.NextIndex(), 1);
    EXPECT_EQ(ProblemCollection().Count(), 0);
    EXPECT_EQ(support_.NextScanDescription(), "");
}

// The plan's ids in order for each option alone, and for all of them.
TEST_F(ScanPlanTest, EachOptionSwitchesItsEntriesAndTheVersionRuleDropsEmptyFolders) {
    // Options are process-wide; the guard puts every scan-range option and autoPause back when the
    // test ends.
    OptionsGuard guard;
    // EnabledScanPlanEntries picks the entries the options switch on for an OS version code, in
    // plan order.
    const auto ids = [](int osVersionCode) {
        std::vector<int32_t> result;
        for (const ScanPlanEntry* entry : EnabledScanPlanEntries(Options(), osVersionCode))
            result.push_back(entry->id);
        return result;
    };
    struct Case {
        myBool& (myOptions::*option)() noexcept;
        std::vector<int32_t> ids;
    };
    using O = myOptions;
    // Each option maps to its ids in plan order; one option's ids need not sit together in the
    // full plan, as TypeLib's 27 comes before 4 while 42 and 43 come after 36.
    const Case cases[] = {
        {&O::scanrange_Shortcuts, {1, 44, 2, 45}},
        {&O::scanrange_EmptyFolders, {46, 47}},
        {&O::scanrange_TypeLib, {27, 42, 43}},
        {&O::scanrange_InstallUninstall, {4, 16}},
        {&O::scanrange_RunEntries, {5, 6}},
        {&O::scanrange_Fonts, {7, 8}},
        {&O::scanrange_BrokenPaths, {9, 3, 24}},
        {&O::scanrange_Help, {34, 35}},
        {&O::scanrange_MenuOrder, {37, 38, 39}},
        {&O::scanrange_ActiveX, {14, 26, 18, 20, 23, 25}},
        {&O::scanrange_UnusedSuffixes, {17, 36}},
        {&O::scanrange_Clsid, {15}},
        {&O::scanrange_EmptyKeys, {40}},
        {&O::scanrange_FileTemp, {11}},
        {&O::scanrange_FileCache, {12}},
    };
    // All options off, then only this one on; at version code 7 the same list is expected minus 46
    // and 47, the empty-folder entries.
    for (const Case& c : cases) {
        OptionsGuard::SetAll(false);
        (Options().*c.option)().value(true);
        EXPECT_EQ(ids(6), c.ids) << (Options().*c.option)().setupEntryName();
        std::vector<int32_t> later = c.ids;
        std::erase_if(later, [](int32_t id) { return id == 46 || id == 47; });
        EXPECT_EQ(ids(7), later) << (Options().*c.option)().setupEntryName();
    }
    OptionsGuard::SetAll(false);
    // With every option off nothing is planned.
    EXPECT_TRUE(ids(6).empty());

    OptionsGuard::SetAll(true);
    // The full plan order for version code 6; code 0 gives the same list, while 7 and 9 drop 46
    // and 47.
    const std::vector<int32_t> all = {1,  44, 2,  45, 46, 47, 27, 4,  5,  6,  7,  8,
                                      9,  3,  24, 34, 35, 37, 38, 39, 14, 17, 36, 42,
                                      43, 15, 16, 26, 18, 20, 23, 25, 40, 11, 12};
    EXPECT_EQ(ids(6), all);
    EXPECT_EQ(ids(0), all) << "an unknown version counts as an old one";
    std::vector<int32_t> vista = all;
    std::erase_if(vista, [](int32_t id) { return id == 46 || id == 47; });
    EXPECT_EQ(ids(7), vista);
    EXPECT_EQ(ids(9), vista);
}

TEST_F(ScanPlanTest, TheBuiltPlanTakesTheEntriesFoldersKindsAndTests) {
    OptionsGuard guard;
    OptionsGuard::SetAll(false);
    Options().scanrange_Shortcuts().value(true);
    Options().scanrange_EmptyFolders().value(true);
    Options().scanrange_FileTemp().value(true);
    const std::string base = machine_.Folder();
    Folders().userDesktop = base + "\\Desktop";
    Folders().allUsersDesktop = ""; // unresolved: skipped
    Folders().userPrograms = base + "\\Programs";
    Folders().allUsersPrograms = base + "\\Common Programs";
    Folders().temporary = base + "\\Temp";
    MakeFile(base + "\\Desktop\\d.lnk");
    MakeFile(base + "\\Programs\\Group\\p.lnk");
    MakeFile(base + "\\Common Programs\\c.lnk");
    // Each folder holds one file, and Programs also has a Group subfolder.
    MakeFile(base + "\\Temp\\t.tmp");

    struct Expected {
        int32_t id;
        int32_t itemType;
        std::string test;
        std::string fileName;
    };
    // plan copies each item's id, kind, test and file name for comparison.
    const auto plan = [&] {
        std::vector<Expected> got;
        for (const structPathToScan& item : support_.Items())
            got.push_back({item.id, item.itemType, std::string(item.testFunction), item.fileName});
        return got;
    };
    // Plans are compared as text, one item per line, so a failure prints both plans line by line.
    const auto text = [](const std::vector<Expected>& items) {
        std::string result;
        for (const Expected& e : items)
            result += std::to_string(e.id) + " " + std::to_string(e.itemType) + " " + e.test + " " +
                      e.fileName + "\n";
        return result;
    };
    // No item of id 44 appears, matching the all-users desktop left empty above; each shortcut
    // entry plans the files of its own folder.
    const std::vector<Expected> shortcuts = {
        {1, 1, "TestShortcut", base + "\\Desktop\\d.lnk"},
        {2, 1, "TestShortcut", base + "\\Programs\\Group\\p.lnk"},
        {45, 1, "TestShortcut", base + "\\Common Programs\\c.lnk"},
    };
    // Empty-folder entries plan folders, the start folder first and then Group, under item kind 2,
    // as does the temporary-files entry, which plans its folder rather than t.tmp.
    const std::vector<Expected> emptyFolders = {
        {46, 2, "TestEmptyFolder", base + "\\Programs"},
        {46, 2, "TestEmptyFolder", base + "\\Programs\\Group"},
        {47, 2, "TestEmptyFolder", base + "\\Common Programs"},
    };
    const std::vector<Expected> temp = {{11, 2, "TestUnusedFiles", base + "\\Temp"}};

    // Version code 6 keeps the empty-folder entries, so the plan is shortcuts, then empty folders,
    // then temp.
    Globals().OsVersionCode = 6;
    support_.BuildScanPlan();
    std::vector<Expected> expected = shortcuts;
    expected.insert(expected.end(), emptyFolders.begin(), emptyFolders.end());
    expected.insert(expected.end(), temp.begin(), temp.end());
    EXPECT_EQ(text(plan()), text(expected));

    support_.ResetScanRange();
    // Version code 8 drops entries 46 and 47, so only shortcuts and temp remain.
    Globals().OsVersionCode = 8;
    support_.BuildScanPlan();
    expected = shortcuts;
    expected.insert(expected.end(), temp.begin(), temp.end());
    EXPECT_EQ(text(plan()), text(expected));
}

// A registry entry whose key does not exist plans nothing; once the key is there its tree is
// planned under the entry's id and test. The key is planted in the machine's own user branch
// and removed again.
TEST_F(ScanPlanTest, ARegistryEntryPlansItsKeyOnlyWhenItExists) {
    // This key lies in the machine's real HKCU, outside the test's own key that TearDown removes,
    // so the test skips rather than touch a branch that already exists.
    const std::string menuOrder =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder";
    if (RegistryKeyExists(kHkeyCurrentUser, menuOrder))
        GTEST_SKIP() << "the machine has a MenuOrder branch of its own";
    OptionsGuard guard;
    OptionsGuard::SetAll(false);
    Options().scanrange_MenuOrder().value(true);
    support_.BuildScanPlan();
    // With the key absent, the enabled MenuOrder entry plans nothing.
    EXPECT_EQ(support_.ScanRange(), 0);

    const std::string programs = menuOrder + "\\Start Menu2\\Programs";
    // Creating Games\Chess also creates Start Menu2, Programs and Games on the way.
    for (const std::string& key : {programs + "\\Games\\Chess", programs + "\\Tools"}) {
        platform::RegKey created;
        ASSERT_EQ(platform::RegCreateKey(kHkeyCurrentUser, key, platform::kKeyAllAccess, created),
                  platform::kSuccess);
    }
    support_.ResetScanRange();
    support_.BuildScanPlan();
    // The paths are copied and the branch is deleted before any check, so it is gone even when
    // expectations below fail; view 0 adds no view flag to the delete.
    std::vector<std::string> paths = Paths();
    DeleteKeyTree(kHkeyCurrentUser, menuOrder, 0);
    EXPECT_FALSE(RegistryKeyExists(kHkeyCurrentUser, menuOrder));
    // The plan starts below Programs: its children Games and Tools come first, then Games' child
    // Chess, in the same level-then-subtree order as the test's own trees.
    EXPECT_EQ(paths, (std::vector<std::string>{programs + "\\Games", programs + "\\Tools",
                                               programs + "\\Games\\Chess"}));
    // Every item belongs to entry 39 with TestMenuOrder under HKCU.
    for (const structPathToScan& item : support_.Items()) {
        EXPECT_EQ(item.id, 39);
        EXPECT_EQ(item.testFunction, "TestMenuOrder");
        EXPECT_EQ(static_cast<uint32_t>(item.registryKey), kHkeyCurrentUser);
    }
}

} // namespace
} // namespace lmx::testing
