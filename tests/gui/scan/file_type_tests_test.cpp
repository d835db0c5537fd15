// The file-type, recent-list and application tests on a machine with planted entries:
// per-user extensions with open-with lists, extensions at the classes root, applications with
// shell verbs, programs' recent-file lists, the dialogs' open/save and last-visited lists,
// each broken and sound. Per-user entries live below the test's own key; entries at fixed
// places of HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE carry names of their own and are removed
// afterwards, also under Wine, where the tests run on the build's real registry.
#include "scan_fixture.h"

#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/scan_plan.h"
#include "platform/text.h"

#include <algorithm>
#include <random>

namespace lmx::testing {
namespace {

using platform::kHkeyClassesRoot;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;
using platform::kRegBinary;
using platform::kRegSz;

// One problem from the collection, cut down to the fields the tests compare; the defaulted == lets
// EXPECT_EQ compare whole vectors field by field and in order.
struct Finding {
    int32_t number;
    std::string name;
    std::string key;
    std::string missing;
    std::string description;

    bool operator==(const Finding&) const = default;
};

// Lets gtest print a Finding when an expectation on a vector of them fails.
std::ostream& operator<<(std::ostream& out, const Finding& f) {
    return out << "{" << f.number << ", " << f.name << ", " << f.key << ", " << f.missing << ", "
               << f.description << "}";
}

// Copies every problem from the collection, counting from 1 up to Count, in the order it holds
// them. It then clears the collection, so each call returns only what was found since the previous
// call.
std::vector<Finding> TakeFindings() {
    std::vector<Finding> findings;
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const ProblemRef p = ProblemCollection().Problem(i);
        findings.push_back(
            {p->pInternalType, p->pName(), p->pKey(), p->pCureMissingfile, p->pDescription});
    }
    ProblemCollection().Clear();
    return findings;
}

/// A name no machine has: a prefix and eight random digits.
std::string Unique(const std::string& prefix) {
    // Seeded once per process and shared by all calls. The remainder lies in 0..89999999, so the
    // sum lies in 10000000..99999999 and always has eight digits: a draw of 5 gives prefix +
    // "10000005".
    static std::mt19937 random(std::random_device{}());
    return prefix + std::to_string(10000000 + random() % 90000000);
}

// Builds an expected description the way the findings carry it: the text for the key, one space,
// then the tail.
std::string Text(std::string_view key, const std::string& tail) {
    return GetText(key) + " " + tail;
}

// Runs the cleaning tests against planted registry entries and files. Findings land in the shared
// ProblemCollection, not in tests_, so each case reads them back with TakeFindings.
class FileTypeTest : public ScanTest {
protected:
    // The base SetUp runs first because machine_.Folder() is used to form both folders. Files
    // exist only under apps_; nothing is ever made under gone_, so any path there counts as
    // missing. The folder with non-ASCII letters checks that such paths are still found.
    void SetUp() override {
        ScanTest::SetUp();
        apps_ = machine_.Folder() + "\\Apps";
        gone_ = machine_.Folder() + "\\Gone";
        for (const std::string& file :
             {apps_ + "\\App\\app.exe", apps_ + "\\Docs\\letter.txt", apps_ + "\\Ünï\\bild.png"})
            MakeFile(file);
    }
    // Each key from PlantAt is removed from both views, matching the two views it was written to.
    // This runs before the base TearDown.
    void TearDown() override {
        for (const auto& [root, path] : planted_) {
            DeleteKeyTree(root, path, platform::kKeyWow64_64Key);
            DeleteKeyTree(root, path, platform::kKeyWow64_32Key);
        }
        ScanTest::TearDown();
    }

    /// A key at a fixed place of the registry, with a value when asked, removed at the end.
    /// Planted in both views, as a program registered for 32-bit and 64-bit programs is: the
    /// tests list keys in the default view and read values in the native one.
    void PlantAt(uint32_t root, const std::string& path, const std::string& name = {},
                 const std::string& data = {}, bool withValue = false) {
        // Recorded before the keys are created, so a failed ASSERT that leaves PlantAt early still
        // has TearDown remove whatever was made.
        planted_.emplace_back(root, path);
        for (uint32_t view : {platform::kKeyWow64_64Key, platform::kKeyWow64_32Key}) {
            platform::RegKey key;
            ASSERT_EQ(platform::RegCreateKey(root, path, platform::kKeyAllAccess | view, key),
                      platform::kSuccess)
                << path;
            // An empty name writes the key's default value, so withValue is what tells "default
            // value with this data" apart from "no value at all".
            if (withValue) {
                ASSERT_EQ(platform::RegSetValue(key, name, kRegSz,
                                                reinterpret_cast<const uint8_t*>(data.data()),
                                                static_cast<uint32_t>(data.size())),
                          platform::kSuccess);
            }
        }
    }

    // Builds the scan item each test function takes. It carries an id, the root stored as int32_t,
    // a path and, where needed, the single value to judge.
    structPathToScan Item(int32_t id, uint32_t root, const std::string& path,
                          const std::string& valueName = {}) const {
        structPathToScan item;
        item.id = id;
        item.registryKey = static_cast<int32_t>(root);
        item.registryPath = path;
        item.registryValueName = valueName;
        return item;
    }
    // The display name the findings use for a per-user key: "HKCU\" followed by the full path
    // KeyOf gives for the sub path.
    std::string Hkcu(const std::string& subPath) const { return "HKCU\\" + KeyOf(subPath); }

    // The object under test; its test methods report into the shared ProblemCollection.
    classCleaningFunc tests_;
    std::string apps_;
    std::string gone_;
    // Root and path of every key placed at a fixed registry location, for TearDown to remove.
    std::vector<std::pair<uint32_t, std::string>> planted_;
};

// The table pins the rules for recent-list value names. Matching ignores case. "Recent File List"
// must match exactly, since a trailing "2" fails. "RecentFile" matches with any suffix but fails
// when cut short. "MRU" matches only at the start, so "XMRU" fails. An empty name never matches.
TEST(RecentListNames, PatternsAndExclusions) {
    const std::pair<const char*, bool> names[] = {
        {"Recent File List", true},
        {"recent file list", true},
        {"Recent File List2", false},
        {"RecentFiles", true},
        {"RecentFileX", true},
        {"RecentFil", false},
        {"OPENSAVEMRU", true},
        {"LastFile", true},
        {"LastFiles", false},
        {"Recent Targets", true},
        {"MRU Folders", true},
        {"MRU", true},
        {"mru3", true},
        {"MRUListEx", true},
        {"XMRU", false},
        {"", false},
        {"Settings", false},
        {"Mr", false},
    };
    for (const auto& [name, matches] : names)
        EXPECT_EQ(classCleaningFunc::IsMruName(name), matches) << name;

    // Paths skipped by the recent-list scan: the ZoneMap Domains and EscDomains subtrees,
    // MUICache, and any path with a Software\Classes part anywhere, in any case. ZoneMap itself is
    // not skipped, and "Classic" is not mistaken for "Classes".
    const std::pair<const char*, bool> paths[] = {
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\a.com",
         true},
        {"software\\microsoft\\windows\\currentversion\\internet settings\\zonemap\\escdomains",
         true},
        {"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", true},
        {"Software\\Classes\\.txt", true},
        {"Software\\Vendor\\SOFTWARE\\CLASSES\\x", true},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap", false},
        {"Software\\Vendor\\App\\Recent File List", false},
        {"Software\\Classic", false},
    };
    for (const auto& [path, excluded] : paths)
        EXPECT_EQ(classCleaningFunc::IsExcludedKeyPath(path), excluded) << path;
}

TEST_F(FileTypeTest, PerUserExtensions) {
    // Registered applications and identifiers of the machine's own, with unique names.
    const std::string registered = Unique("lmxreg") + ".exe";
    const std::string machineApp = Unique("lmxmach") + ".exe";
    const std::string withPath = Unique("lmxpath") + ".exe";
    const std::string progid = Unique("Lumavex.Type");
    const std::string rootExt = Unique(".lmxroot");
    PlantAt(kHkeyClassesRoot, "Applications\\" + registered);
    PlantAt(kHkeyLocalMachine, "SOFTWARE\\Classes\\Applications\\" + machineApp);
    PlantAt(kHkeyLocalMachine,
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + withPath, "",
            apps_ + "\\App\\app.exe", true);
    PlantAt(kHkeyClassesRoot, progid);
    PlantAt(kHkeyClassesRoot, rootExt);

    // Planted nowhere, so an open-with entry naming it points at no registered application.
    const std::string gone = Unique("lmxgone") + ".exe";
    struct Case {
        const char* label;
        std::string ext;
        std::vector<std::pair<std::string, std::string>> openWith; ///< value name, application
        std::vector<std::string> progids;
        std::vector<std::string> subkeys;
        bool goneReported;   ///< the list entry "a" naming the missing application (32)
        bool unusedReported; ///< the extension (17)
    };
    // The cases show the following. A lone list naming a missing application yields both findings,
    // with MRUList not read as an application. A UserChoice subkey silences both. An extension
    // without a dot gets the entry finding but not the unused one. One registered application
    // keeps the extension in use. An empty entry or a missing identifier leaves it unused.
    const Case cases[] = {
        {"only a list naming a missing application",
         ".lmxa",
         {{"a", gone}, {"MRUList", "a"}},
         {},
         {},
         true,
         true},
        {"with a UserChoice", ".lmxb", {{"a", gone}}, {}, {"UserChoice"}, false, false},
        {"no leading dot", "lmxc", {{"a", gone}}, {}, {}, true, false},
        {"missing and registered in HKCR",
         ".lmxd",
         {{"a", gone}, {"b", registered}},
         {},
         {},
         true,
         false},
        {"registered in the machine's classes", ".lmxe", {{"b", machineApp}}, {}, {}, false, false},
        {"registered by an application path", ".lmxf", {{"b", withPath}}, {}, {}, false, false},
        {"an entry naming nothing", ".lmxg", {{"b", ""}}, {}, {}, false, true},
        {"an existing identifier", ".lmxh", {}, {progid}, {}, false, false},
        {"a missing identifier", ".lmxi", {}, {Unique("Lumavex.Gone")}, {}, false, true},
        {"the lists as their only subkeys",
         ".lmxj",
         {},
         {},
         {"OpenWithList", "openwithprogids"},
         false,
         true},
        {"known to the classes root", rootExt, {}, {}, {}, false, false},
    };
    // Every case has its own extension key, so no case sees another's values.
    for (const Case& c : cases) {
        const std::string sub = "FileExts\\" + c.ext;
        PlantKey(kHkeyCurrentUser, sub);
        for (const auto& [name, app] : c.openWith)
            Plant(kHkeyCurrentUser, sub + "\\OpenWithList", name, kRegSz, app);
        for (const std::string& id : c.progids)
            Plant(kHkeyCurrentUser, sub + "\\OpenWithProgids", id, kRegBinary, "");
        for (const std::string& key : c.subkeys)
            PlantKey(kHkeyCurrentUser, sub + "\\" + key);
        tests_.TestFileExtension(Item(17, kHkeyCurrentUser, KeyOf(sub)));
        std::vector<Finding> expected;
        // Pushed in the order the test reports them, broken list entry before the unused
        // extension, since the vectors are compared in order.
        if (c.goneReported)
            expected.push_back({32, Hkcu(sub + "\\OpenWithList"),
                                Hkcu(sub + "\\OpenWithList") + "\\a", "",
                                Text(text_keys::kDescriptionBrokenpath, "a (" + gone + ")")});
        if (c.unusedReported)
            expected.push_back(
                {17, Hkcu(sub), Hkcu(sub), "", Text(text_keys::kDescriptionUnusedFileext, c.ext)});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
    // A key that went away meanwhile counts as in use.
    tests_.TestFileExtension(Item(17, kHkeyCurrentUser, KeyOf("FileExts\\.lmxdeleted")));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(FileTypeTest, ExtensionsAtTheClassesRoot) {
    const std::string progid = Unique("Lumavex.Kind");
    PlantAt(kHkeyClassesRoot, progid);
    struct Value {
        std::string name;
        std::string data;
    };
    struct Case {
        const char* label;
        std::vector<Value> values;
        std::vector<std::string> subkeys;
        bool reported;
    };
    // An extension at the root is reported only when it is empty, or when it holds nothing but a
    // default naming a missing class. Any other named value, including NoOpen, Content Type and
    // PerceivedType, keeps it, and so does any subkey.
    const Case cases[] = {
        {"only a default naming a missing class", {{"", Unique("Lumavex.Missing")}}, {}, true},
        {"nothing at all", {}, {}, true},
        {"default naming an existing class", {{"", progid}}, {}, false},
        {"a named value besides", {{"", Unique("Lumavex.Missing")}, {"Extra", ""}}, {}, false},
        {"a subkey besides", {{"", Unique("Lumavex.Missing")}}, {"ShellNew"}, false},
        {"NoOpen, empty", {{"NoOpen", ""}}, {}, false},
        {"a content type", {{"Content Type", "text/x-lumavex"}}, {}, false},
        {"an empty content type", {{"Content Type", ""}}, {}, false},
        {"a perceived type", {{"PerceivedType", "text"}}, {}, false},
        // A name too long for the enumeration's buffer is still a named value.
        {"a value name too long to enumerate",
         {{"", Unique("Lumavex.Missing")}, {std::string(300, 'n'), ""}},
         {},
         false},
    };
    for (const Case& c : cases) {
        // A fresh unique extension per case, because these keys sit at a shared fixed place of
        // HKEY_CLASSES_ROOT and must not meet another run's.
        const std::string ext = Unique(".lmx");
        PlantAt(kHkeyClassesRoot, ext);
        for (const Value& v : c.values)
            PlantAt(kHkeyClassesRoot, ext, v.name, v.data, true);
        for (const std::string& key : c.subkeys)
            PlantAt(kHkeyClassesRoot, ext + "\\" + key);
        // The item path starts with a backslash, while the expected finding's name is "HKCR\" plus
        // the extension with none.
        tests_.TestFileExtensionHKCR(Item(36, kHkeyClassesRoot, "\\" + ext));
        std::vector<Finding> expected;
        if (c.reported)
            expected.push_back({36, "HKCR\\" + ext, "HKCR\\" + ext, "",
                                Text(text_keys::kDescriptionUnusedFileext, ext)});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
    // Keys that are no extension are left to other tests.
    tests_.TestFileExtensionHKCR(Item(36, kHkeyClassesRoot, "\\" + progid));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(FileTypeTest, ApplicationVerbs) {
    const std::string app = "Applications\\" + Unique("lmxapp") + ".exe";
    PlantAt(kHkeyClassesRoot, app);
    const std::string missing = gone_ + "\\app.exe";
    // The verbs cover an existing quoted target, a missing quoted target with arguments, an
    // existing unquoted target followed by a switch, and an empty command.
    const std::pair<std::string, std::string> verbs[] = {
        {"open", "\"" + apps_ + "\\App\\app.exe\" \"%1\""},
        {"edit", "\"" + missing + "\" /edit \"%1\""},
        {"print", apps_ + "\\App\\app.exe /p \"%1\""},
        {"empty", ""},
    };
    for (const auto& [verb, command] : verbs)
        PlantAt(kHkeyClassesRoot, app + "\\shell\\" + verb + "\\command", "", command, true);
    tests_.TestApplications(Item(14, kHkeyClassesRoot, app));
    const std::string key = app + "\\shell\\edit\\command";
    // Only the edit command is reported. Its finding names the command key, leaves the key field
    // empty, and gives the bare path without quotes or arguments as the missing file.
    EXPECT_EQ(TakeFindings(),
              (std::vector<Finding>{{14, "HKCR\\" + key, "", missing,
                                     Text(text_keys::kDescriptionWronglink, missing)}}));
    // An application without verbs.
    const std::string bare = "Applications\\" + Unique("lmxbare") + ".exe";
    PlantAt(kHkeyClassesRoot, bare);
    tests_.TestApplications(Item(14, kHkeyClassesRoot, bare));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(FileTypeTest, ProgramsRecentFileLists) {
    const std::string missing = gone_ + "\\old.txt";
    const std::string present = apps_ + "\\Docs\\letter.txt";
    struct Case {
        const char* label;
        std::string sub;
        std::string value;
        std::string data;
        bool reported;
    };
    // In a "Recent File List" key every named value is checked, but not the default value. In
    // other keys only values whose names pass IsMruName are checked, as MRU3 and recentfile7 show.
    // Keys on the excluded paths give nothing even for MRU names.
    const Case cases[] = {
        {"list key, missing file", "Vendor\\App\\Recent File List", "File1", missing, true},
        {"list key, present file", "Vendor\\App\\Recent File List", "File2", present, false},
        {"list key, non-ASCII present", "Vendor\\App\\Recent File List", "File3",
         apps_ + "\\Ünï\\bild.png", false},
        {"list key, default value", "Vendor\\App\\Recent File List", "", missing, false},
        {"other key, plain name", "Vendor\\App\\Settings", "File1", missing, false},
        {"other key, MRU name", "Vendor\\App\\Settings", "MRU3", missing, true},
        {"other key, RecentFile name", "Vendor\\App\\Settings", "recentfile7", missing, true},
        {"zone map", "Internet Settings\\ZoneMap\\Domains\\example.com", "MRU1", missing, false},
        {"classes", "SOFTWARE\\Classes\\Recent File List", "File1", missing, false},
    };
    for (const Case& c : cases) {
        Plant(kHkeyCurrentUser, c.sub, c.value, kRegSz, c.data);
        tests_.TestLOFApplications(Item(26, kHkeyCurrentUser, KeyOf(c.sub)));
        std::vector<Finding> expected;
        if (c.reported)
            expected.push_back({26, Hkcu(c.sub) + "\\" + c.value, c.value, c.data,
                                Text(text_keys::kDescriptionWronglink, c.data)});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
        // Each case judges its own value only: the next case plants into a clean key.
        DeleteKeyTree(kHkeyCurrentUser, KeyOf(c.sub), platform::kKeyWow64_64Key);
    }
    // A key that is gone meanwhile.
    tests_.TestLOFApplications(Item(26, kHkeyCurrentUser, KeyOf("Vendor\\Gone\\MRU")));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

// The default value and "a" name missing files and are reported. "b" names a file that exists.
// MRUList and MRUListEx are passed over even though their data names missing files.
TEST_F(FileTypeTest, OpenSaveHistory) {
    const std::string sub = "OpenSaveMRU\\txt";
    const std::string missing = gone_ + "\\Docs\\old.txt";
    const std::string missingDefault = gone_ + "\\default.txt";
    Plant(kHkeyCurrentUser, sub, "a", kRegSz, missing);
    Plant(kHkeyCurrentUser, sub, "b", kRegSz, apps_ + "\\Docs\\letter.txt");
    Plant(kHkeyCurrentUser, sub, "", kRegSz, missingDefault);
    Plant(kHkeyCurrentUser, sub, "MRUList", kRegSz, gone_ + "\\mrulist.txt");
    Plant(kHkeyCurrentUser, sub, "MRUListEx", kRegSz, gone_ + "\\mrulistex.txt");
    tests_.TestOpenSave(Item(23, kHkeyCurrentUser, KeyOf(sub)));
    // Sorted by key because the test fixes no order. The default value's empty key sorts before
    // "a", and its name ends in a bare backslash.
    std::vector<Finding> found = TakeFindings();
    std::sort(found.begin(), found.end(),
              [](const Finding& a, const Finding& b) { return a.key < b.key; });
    EXPECT_EQ(found, (std::vector<Finding>{
                         {23, Hkcu(sub) + "\\", "", missingDefault,
                          Text(text_keys::kDescriptionWronglink, missingDefault)},
                         {23, Hkcu(sub) + "\\a", "a", missing,
                          Text(text_keys::kDescriptionWronglink, missing)},
                     }));
}

TEST_F(FileTypeTest, LastVisitedFolders) {
    const std::string sub = "LastVisitedMRU";
    const std::string missing = gone_ + "\\Folder";
    const std::string present = apps_ + "\\Docs";
    // Each value holds a program name and a folder, both in UTF-16 bytes; the folder is what gets
    // checked.
    const std::string presentUtf16 = Utf16Bytes(platform::Utf8ToUtf16(present));
    const std::string missingUtf16 = Utf16Bytes(platform::Utf8ToUtf16(missing));
    // Two zero bytes make one UTF-16 NUL.
    const std::string nul("\0\0", 2);
    const std::string program = Utf16Bytes(u"notepad.exe") + nul;
    struct Case {
        const char* name;
        std::string bytes;
        std::string reported; ///< the missing folder; empty: nothing
    };
    // The cases show that the closing NUL is optional, and that a stray odd byte does not stop a
    // missing folder from being reported (case g). A one-byte or empty value gives nothing.
    // MRUList is never reported, even when its bytes name a missing folder.
    const Case cases[] = {
        {"a", program + missingUtf16 + nul, missing},
        {"b", program + presentUtf16 + nul, ""},
        {"c", program + presentUtf16, ""},               // no closing NUL
        {"d", program + presentUtf16 + nul + "x", ""},   // odd length
        {"e", program + presentUtf16 + "\x01", ""},      // odd, no closing NUL
        {"f", presentUtf16, ""},                         // no NUL at all
        {"g", program + missingUtf16 + "\x01", missing}, // odd, still a missing folder
        {"h", std::string("\x01", 1), ""},
        {"i", "", ""},
        {"MRUList", program + missingUtf16 + nul, ""},
    };
    for (const Case& c : cases) {
        // Written byte for byte, so odd lengths and embedded NULs reach the test exactly as built.
        PlantRaw(kHkeyCurrentUser, sub, c.name, kRegBinary, c.bytes);
        // The value name goes into the item, so each call judges only the value just planted.
        tests_.TestLastVisitedMRU(Item(25, kHkeyCurrentUser, KeyOf(sub), c.name));
        std::vector<Finding> expected;
        if (!c.reported.empty())
            expected.push_back({25, Hkcu(sub) + "\\" + c.name, c.name, c.reported,
                                Text(text_keys::kDescriptionWronglink, c.reported)});
        EXPECT_EQ(TakeFindings(), expected) << c.name;
    }
}

TEST_F(FileTypeTest, EveryTestIsInTheTableUnderItsName) {
    // Each of these test functions must be found in the scan table under exactly this name.
    for (const char* name : {"TestFileExtension", "TestFileExtensionHKCR", "TestApplications",
                             "TestLOFApplications", "TestOpenSave", "TestLastVisitedMRU",
                             "TestShortcut", "TestEmptyFolder", "TestUnusedFiles"}) {
        const auto table = ScanTestTable();
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const NamedScanTest& t) {
            return t.name == name;
        })) << name;
    }
    // Every test the plan names runs: a name missing from the table would end the scan there.
    for (const ScanPlanEntry& entry : kScanPlanEntries) {
        const auto table = ScanTestTable();
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const NamedScanTest& t) {
            return t.name == entry.testFunction;
        })) << entry.testFunction;
    }
}

} // namespace
} // namespace lmx::testing
