// The path-valued registry tests on a machine with planted entries in the test's own keys:
// application paths, uninstall entries, autostart and font values, shared DLLs, installer
// folders, shares, help files, Start-menu order keys, empty uninstall keys and the
// add-or-remove-programs cache, each broken and sound, with real files for what exists.
#include "scan_fixture.h"

#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/problem_collection.h"

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::kRegExpandSz;
using platform::kRegMultiSz;
using platform::kRegSz;

/// The root of the entries the machine keeps in HKEY_LOCAL_MACHINE. The tests plant them below
/// their own key in HKEY_CURRENT_USER instead: the tests take the root from the work item, and
/// the user's hive is small, so planting is quick on the host build.
constexpr uint32_t kMachineRoot = platform::kHkeyCurrentUser;

// Holds the fields of a problem that the cases compare. The defaulted == compares all seven
// members, so a difference in any one, such as the view, fails the case.
struct Finding {
    int32_t number;
    std::string name;
    std::string key;
    std::string missing;
    std::string description;
    RegistryView view;
    uint32_t type;

    bool operator==(const Finding&) const = default;
};

// Lets a failed comparison print findings field by field, with the view shown through ViewName.
std::ostream& operator<<(std::ostream& out, const Finding& f) {
    return out << "{" << f.number << ", " << f.name << ", " << f.key << ", " << f.missing << ", "
               << f.description << ", " << ViewName(f.view) << ", " << f.type << "}";
}

/// Every finding in the collection, in the order found; the collection is emptied.
std::vector<Finding> TakeFindings() {
    std::vector<Finding> findings;
    // Problems are numbered from 1 to Count inclusive.
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const ProblemRef p = ProblemCollection().Problem(i);
        findings.push_back({p->pInternalType, p->pName(), p->pKey(), p->pCureMissingfile,
                            p->pDescription, p->pCureKeyView, p->pCureValueType});
    }
    // Clearing gives the next case an empty collection, so each case sees only its own findings.
    ProblemCollection().Clear();
    return findings;
}

/// The data of a multi-string value: each string with its NUL, and the closing NUL.
std::string Multi(std::initializer_list<std::string> strings) {
    // Multi({"a", "b"}) gives "a\0b\0\0", five bytes. Appending the char '\0' keeps the NUL, where
    // appending a string literal would stop at it.
    std::string data;
    for (const std::string& text : strings)
        data += text + '\0';
    return data + '\0';
}

// Builds the description each broken-path finding carries: the text under kDescriptionWronglink, a
// blank, then the path.
std::string WrongLink(const std::string& path) {
    return GetText(text_keys::kDescriptionWronglink) + " " + path;
}

/// A machine with installed programs, fonts, help files and Start-menu entries of its own;
/// the entries that name them are planted below the test's keys.
class PathTest : public ScanTest {
protected:
    // The programs folders are set on Folders() so that the Start-menu order test looks for
    // folders and shortcuts in them.
    void SetUp() override {
        ScanTest::SetUp();
        apps_ = machine_.Folder() + "\\Apps";
        gone_ = apps_ + "\\Gone";
        userPrograms_ = machine_.Folder() + "\\User\\Programs";
        allPrograms_ = machine_.Folder() + "\\Common\\Programs";
        for (const std::string& file :
             {apps_ + "\\App\\app.exe", apps_ + "\\App\\unins000.exe", apps_ + "\\Tools\\tool.exe",
              apps_ + "\\Shared\\common.dll", apps_ + "\\Help\\app.hlp", apps_ + "\\Help\\app.chm",
              apps_ + "\\Данные\\программа.exe", userPrograms_ + "\\Accessories\\Games\\x.lnk",
              userPrograms_ + "\\Solitaire.lnk", allPrograms_ + "\\Office\\Writer.lnk"})
            MakeFile(file);
        Folders().userPrograms = userPrograms_;
        Folders().allUsersPrograms = allPrograms_;
    }

    // The work item carries the test's number and where to look. The key path goes through KeyOf
    // so it lands below the test's own key, and the root is stored as int32_t.
    structPathToScan Item(int32_t id, uint32_t root, const std::string& subPath,
                          const std::string& valueName = {}) const {
        structPathToScan item;
        item.id = id;
        item.registryKey = static_cast<int32_t>(root);
        item.registryPath = KeyOf(subPath);
        item.registryValueName = valueName;
        return item;
    }
    // Builds the qualified name that findings are expected to carry: the root's name, then the
    // full key path.
    std::string Qualified(uint32_t root, const std::string& subPath) const {
        return std::string(RootKeyName(root)) + "\\" + KeyOf(subPath);
    }

    // One object runs every case of a test.
    classCleaningFunc tests_;
    std::string apps_;
    std::string gone_;
    std::string userPrograms_;
    std::string allPrograms_;
};

TEST_F(PathTest, ApplicationPathsReportOnlyWhenEverySetValueIsBroken) {
    struct Case {
        const char* label;
        std::string defaultValue; ///< empty: not set
        std::string pathValue;    ///< empty: not set
        bool reported;            ///< both set values are reported
    };
    const Case cases[] = {
        {"program missing, folder present", gone_ + "\\a.exe", apps_ + "\\App", false},
        {"both missing", gone_ + "\\a.exe", gone_, true},
        {"only the program, missing", gone_ + "\\a.exe", "", true},
        {"only the folder, missing", "", gone_ + "\\Bin", true},
        {"neither set", "", "", false},
        {"program present", "\"" + apps_ + "\\App\\app.exe\"", gone_, false},
        {"non-ASCII present", apps_ + "\\Данные\\программа.exe", gone_, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own key (app1.exe, app2.exe, ...), so values planted by one case
        // cannot affect another. The key is planted first so that "neither set" still has a key to
        // test.
        const std::string sub = "App Paths\\app" + std::to_string(++index) + ".exe";
        PlantKey(kMachineRoot, sub);
        if (!c.defaultValue.empty())
            Plant(kMachineRoot, sub, "", kRegSz, c.defaultValue);
        if (!c.pathValue.empty())
            Plant(kMachineRoot, sub, "Path", kRegSz, c.pathValue);
        tests_.TestAppPath(Item(3, kMachineRoot, sub));
        std::vector<Finding> expected;
        const std::string name = Qualified(kMachineRoot, sub);
        // When reported, each set value is a finding of its own, in this order: the default value
        // with an empty key, then "Path" with the key "path" in lower case.
        if (c.reported && !c.defaultValue.empty())
            expected.push_back({3, name, "", c.defaultValue, WrongLink(c.defaultValue),
                                RegistryView::k64Bit, kRegSz});
        if (c.reported && !c.pathValue.empty())
            expected.push_back({3, name, "path", c.pathValue, WrongLink(c.pathValue),
                                RegistryView::k64Bit, kRegSz});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
}

TEST_F(PathTest, UninstallCommands) {
    struct Case {
        const char* label;
        std::string command;
        std::string missing; ///< empty: nothing reported
    };
    const Case cases[] = {
        {"uninstaller present", "\"" + apps_ + "\\App\\unins000.exe\" /SILENT", ""},
        {"uninstaller gone", "\"" + gone_ + "\\unins000.exe\" /SILENT", gone_ + "\\unins000.exe"},
        {"installer command", "MsiExec.exe /X{6BF52A52-394A-11D3-B153-00C04F79FAA6}", ""},
        {"rundll32 command", "RunDll32 " + gone_ + "\\setup.dll,Uninstall", ""},
        {"no command", "", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string sub = "Uninstall\\Entry" + std::to_string(++index);
        // Each entry gets a DisplayName and, when given, an UninstallString. Installer and
        // rundll32 commands and a missing command give nothing.
        Plant(kMachineRoot, sub, "DisplayName", kRegSz, c.label);
        if (!c.command.empty())
            Plant(kMachineRoot, sub, "UninstallString", kRegSz, c.command);
        tests_.TestUninstallString(Item(4, kMachineRoot, sub));
        std::vector<Finding> expected;
        // The missing path is the uninstaller without its quotes and its "/SILENT" argument.
        if (!c.missing.empty())
            expected.push_back({4, Qualified(kMachineRoot, sub), "UninstallString", c.missing,
                                WrongLink(c.missing), RegistryView::k64Bit, kRegSz});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
}

TEST_F(PathTest, AutostartAndFontValues) {
    struct Case {
        const char* name;
        std::string data;
        uint32_t type;
        std::string missing; ///< empty: nothing reported
    };
    const Case cases[] = {
        {"Tool", apps_ + "\\Tools\\tool.exe -min", kRegSz, ""},
        {"Gone Tool", gone_ + "\\tool.exe", kRegSz, gone_ + "\\tool.exe"},
        {"Quoted", "\"" + gone_ + "\\tray.exe\" /background", kRegSz, gone_ + "\\tray.exe"},
        // Found, but the gate leaves expandable strings alone.
        {"Expandable", gone_ + "\\exp.exe", kRegExpandSz, ""},
        {"Bare font", "arial.ttf", kRegSz, ""},
        {"Font (TrueType)", gone_ + "\\Fonts\\lost.ttf", kRegSz, gone_ + "\\Fonts\\lost.ttf"},
        {"Программа", apps_ + "\\Данные\\программа.exe", kRegSz, ""},
        {"Пропало", apps_ + "\\Данные\\пропало.exe", kRegSz, apps_ + "\\Данные\\пропало.exe"},
    };
    for (const Case& c : cases) {
        // A finding's name is the key plus the value name, and its type is the planted type. The
        // "-min" argument does not make a present program broken, and a bare font name gives no
        // path.
        Plant(kHkeyCurrentUser, "Run", c.name, c.type, c.data);
        tests_.TestValueAsPath(Item(6, kHkeyCurrentUser, "Run", c.name));
        std::vector<Finding> expected;
        if (!c.missing.empty())
            expected.push_back({6, Qualified(kHkeyCurrentUser, "Run") + "\\" + c.name, c.name,
                                c.missing, WrongLink(c.missing), RegistryView::k64Bit, c.type});
        EXPECT_EQ(TakeFindings(), expected) << c.name;
    }
    // A value that went away between planning and its test is not judged.
    tests_.TestValueAsPath(Item(6, kHkeyCurrentUser, "Run", "Deleted meanwhile"));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(PathTest, ValueNamesThatArePaths) {
    struct Case {
        std::string name;
        std::string missing; ///< empty: nothing reported
    };
    const Case cases[] = {
        {apps_ + "\\Shared\\common.dll", ""},
        {apps_ + "\\Shared\\COMMON.DLL", ""},
        {gone_ + "\\gone.dll", gone_ + "\\gone.dll"},
        // A folder name loses its trailing backslash and is found as a folder.
        {apps_ + "\\Shared\\", ""},
        {gone_ + "\\Installer\\", gone_ + "\\Installer"},
        // Not cut at blanks: the whole name is the path.
        {apps_ + "\\Tools\\tool.exe extra", apps_ + "\\Tools\\tool.exe extra"},
        {"relative.dll", ""},
    };
    for (const Case& c : cases) {
        // Each name is planted as a DWORD in the default view, and its finding carries that view
        // and type. A name that differs only in letter case still finds the file, and a relative
        // name gives nothing.
        Plant(kMachineRoot, "SharedDLLs", c.name, platform::kRegDword, Bytes("\x01\0\0\0"),
              RegistryView::kDefault);
        tests_.TestValuenameAsPath(Item(9, kMachineRoot, "SharedDLLs", c.name));
        std::vector<Finding> expected;
        if (!c.missing.empty())
            expected.push_back({9, Qualified(kMachineRoot, "SharedDLLs"), c.name, c.missing,
                                WrongLink(c.missing), RegistryView::kDefault, platform::kRegDword});
        EXPECT_EQ(TakeFindings(), expected) << c.name;
    }
}

TEST_F(PathTest, NetworkShares) {
    struct Case {
        const char* share;
        std::string data; ///< the multi-string's strings, NUL-separated; "-": no value
        std::string missing;
    };
    const std::string sound = apps_ + "\\Shared";
    // A share's path comes from its "Path=" string, matched in either letter case, with a later
    // one winning. Shares named "C$" and "print$" are not judged, and neither is a share without a
    // path string.
    const Case cases[] = {
        {"Docs", Multi({"CSCFlags=0", "MaxUses=4294967295", "Path=" + sound, "Type=0"}), ""},
        {"Lost", Multi({"Path=" + gone_ + "\\Lost", "Type=0"}), gone_ + "\\Lost"},
        {"Later path wins", Multi({"Path=" + sound, "path=" + gone_ + "\\Second"}),
         gone_ + "\\Second"},
        {"No path", Multi({"Remark=nothing", "Type=0"}), ""},
        {"C$", Multi({"Path=" + gone_ + "\\Admin"}), ""},
        {"print$", Multi({"Path=" + gone_ + "\\Drivers"}), ""},
        // Without its terminators the last string is no entry.
        {"Unterminated", "Path=" + gone_ + "\\Cut", ""},
        {"Gone meanwhile", "-", ""},
    };
    for (const Case& c : cases) {
        if (c.data != "-")
            Plant(kMachineRoot, "Shares", c.share, kRegMultiSz, c.data, RegistryView::kDefault);
        tests_.TestSharedFolder(Item(24, kMachineRoot, "Shares", c.share));
        std::vector<Finding> expected;
        if (!c.missing.empty())
            expected.push_back({24, Qualified(kMachineRoot, "Shares") + "\\" + c.share, c.share,
                                c.missing, WrongLink(c.missing), RegistryView::kDefault,
                                kRegMultiSz});
        EXPECT_EQ(TakeFindings(), expected) << c.share;
    }
    // A value that cannot be read is logged as the test's error and judged no further.
    const std::vector<std::string> log = RunLogTexts();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("Error in TestSharedFolder, error 2,");
    }));
}

TEST_F(PathTest, HelpFiles) {
    struct Case {
        const char* file;
        std::string folder;
        int32_t id;
        std::string missing;
    };
    const Case cases[] = {
        {"app.hlp", apps_ + "\\Help", 34, ""},
        {"lost.hlp", apps_ + "\\Help", 34, apps_ + "\\Help\\lost.hlp"},
        {"app.chm", apps_ + "\\Help", 35, ""},
        {"gone.chm", gone_, 35, gone_ + "\\gone.chm"},
        {"nofolder.hlp", "", 34, ""},
    };
    // The missing path is the folder value joined with the file name, and an empty folder gives
    // nothing. Numbers 34 and 35 serve the .hlp and .chm files.
    for (const Case& c : cases) {
        Plant(kMachineRoot, "Help", c.file, kRegSz, c.folder);
        tests_.TestHelp(Item(c.id, kMachineRoot, "Help", c.file));
        std::vector<Finding> expected;
        if (!c.missing.empty())
            expected.push_back({c.id, Qualified(kMachineRoot, "Help") + "\\" + c.file, c.file,
                                c.missing, WrongLink(c.missing), RegistryView::k64Bit, kRegSz});
        EXPECT_EQ(TakeFindings(), expected) << c.file;
    }
}

// PathTail(s, n) returns what follows the n-th backslash from the end, and "" when s has fewer
// than n backslashes. The key has four, so n = 4 drops only "A" and n = 5 gives "". A doubled
// backslash counts twice, so for a, two backslashes, b, n = 2 keeps one backslash and b.
TEST_F(PathTest, PathTailAndJoinFolder) {
    const std::string key = "A\\Start Menu\\&Programs\\Accessories\\Games";
    EXPECT_EQ(classCleaningFunc::PathTail(key, 1), "Games");
    EXPECT_EQ(classCleaningFunc::PathTail(key, 2), "Accessories\\Games");
    EXPECT_EQ(classCleaningFunc::PathTail(key, 4), "Start Menu\\&Programs\\Accessories\\Games");
    EXPECT_EQ(classCleaningFunc::PathTail(key, 5), "");
    EXPECT_EQ(classCleaningFunc::PathTail("\\x", 1), "x");
    EXPECT_EQ(classCleaningFunc::PathTail("\\x", 2), "");
    EXPECT_EQ(classCleaningFunc::PathTail("a\\\\b", 2), "\\b");
    EXPECT_EQ(classCleaningFunc::PathTail("a\\", 1), "");
    EXPECT_EQ(classCleaningFunc::PathTail("", 1), "");
    // JoinFolder puts one backslash between its parts, and none extra when the folder already ends
    // in one.
    EXPECT_EQ(classCleaningFunc::JoinFolder("C:\\P", "A\\B"), "C:\\P\\A\\B");
    EXPECT_EQ(classCleaningFunc::JoinFolder("C:\\", "A"), "C:\\A");
}

TEST_F(PathTest, StartMenuOrderKeys) {
    const std::string order = "MenuOrder\\Start Menu\\&Programs\\";
    struct Case {
        std::string below;
        bool reported;
    };
    // A key is sound when its part below "&Programs" names a folder, or a shortcut with ".lnk"
    // added, in the user's or the all-users programs folder.
    const Case cases[] = {
        {"Accessories\\Games", false}, // the folder Accessories\Games exists
        {"Solitaire", false},          // a shortcut Solitaire.lnk
        {"Office\\Writer", false},     // a shortcut in the all-users folder
        {"Removed Suite\\Tools", true}, {"Gone Ünïcode", true},
    };
    for (const Case& c : cases) {
        PlantKey(kHkeyCurrentUser, order + c.below);
        tests_.TestMenuOrder(Item(37, kHkeyCurrentUser, order + c.below));
        std::vector<Finding> expected;
        // A finding of this test has the unqualified key path as its name, empty key and missing
        // path, the wronglink text followed by a lone blank, the default view and type 0.
        if (c.reported)
            expected.push_back({37, KeyOf(order + c.below), "", "",
                                GetText(text_keys::kDescriptionWronglink) + " ",
                                RegistryView::kDefault, 0});
        EXPECT_EQ(TakeFindings(), expected) << c.below;
    }
    // A key with subkeys is not judged itself, even when nothing of its name exists.
    PlantKey(kHkeyCurrentUser, order + "Removed Suite\\Tools");
    // "Removed Suite" now has the subkey "Tools", planted by the cases and again just above.
    tests_.TestMenuOrder(Item(37, kHkeyCurrentUser, order + "Removed Suite"));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
    // A shortcut directly in a programs folder serves a key deeper down of that name.
    MakeFile(userPrograms_ + "\\Games.lnk");
    PlantKey(kHkeyCurrentUser, order + "Old\\Games");
    // Number 38 runs the same test. "Old\Games" passes because of Games.lnk, although no "Old"
    // folder exists.
    tests_.TestMenuOrder(Item(38, kHkeyCurrentUser, order + "Old\\Games"));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(PathTest, EmptyGuidNamedUninstallKeys) {
    struct Case {
        const char* name;
        const char* value; ///< nullptr: an empty default value only
        bool reported;
    };
    const Case cases[] = {
        {"{6BF52A52-394A-11D3-B153-00C04F79FAA6}", nullptr, true},
        {"{6BF52A52-394A-11D3-B153-00C04F79FAA7}", "DisplayName", false},
        {"MyApp", nullptr, false},
        {"{6BF52A52-394A-11D3-B153-00C04F79FAA}", nullptr, false}, // almost a GUID
    };
    for (const Case& c : cases) {
        const std::string sub = std::string("Uninstall\\") + c.name;
        // An empty value name with empty data plants only an empty default value; otherwise
        // DisplayName holds "App". Only a key whose name has the full GUID form and that holds
        // nothing but an empty default value is reported.
        Plant(kMachineRoot, sub, c.value ? c.value : "", kRegSz, c.value ? "App" : "",
              RegistryView::kDefault);
        tests_.TestEmptyKey(Item(40, kMachineRoot, sub));
        std::vector<Finding> expected;
        const std::string name = Qualified(kMachineRoot, sub);
        if (c.reported)
            expected.push_back({40, name, name + "\\", "",
                                GetText(text_keys::kDescriptionRegistryEmptyvalue) + name,
                                RegistryView::kDefault, 0});
        EXPECT_EQ(TakeFindings(), expected) << c.name;
    }
}

/// A "SlowInfoCache" value: a 28-byte header, then the program path in UTF-16LE, NUL-padded.
std::string SlowInfoCache(std::u16string_view path, size_t padUnits = 8) {
    // With the default padding the value is 28 + 2 × path length + 16 bytes, and every header byte
    // is 0x01.
    std::string bytes(28, '\x01');
    bytes += Utf16Bytes(path);
    bytes += std::string(padUnits * 2, '\0');
    return bytes;
}

TEST_F(PathTest, AddRemoveProgramsCache) {
    struct Case {
        const char* label;
        std::string data; ///< "-": no value
        std::string missing;
    };
    // The constructor copies each char into one char16_t, which gives the right code units only
    // for ASCII text.
    const std::u16string appsUnits(apps_.begin(), apps_.end()); // the machine folder is ASCII
    const std::string goneExe = gone_ + "\\setup.exe";
    // The path ends at its first NUL code unit, so text after it is ignored, and a trailing odd
    // byte is ignored too. Values of at most 28 bytes, and values filled with 'C', give nothing.
    const Case cases[] = {
        {"program present", SlowInfoCache(appsUnits + u"\\App\\app.exe"), ""},
        {"program gone", SlowInfoCache(appsUnits + u"\\Gone\\setup.exe"), goneExe},
        {"no program recorded", SlowInfoCache(u"", 262), ""},
        {"garbage after the path",
         SlowInfoCache(appsUnits + u"\\Gone\\setup.exe" + std::u16string(1, u'\0') + u"junk"),
         goneExe},
        {"odd length", SlowInfoCache(appsUnits + u"\\Gone\\setup.exe", 0) + "AB", goneExe},
        {"no value", "-", ""},
        {"empty", "", ""},
        {"27 bytes", std::string(27, '\x01'), ""},
        {"28 bytes", std::string(28, '\x01'), ""},
        {"29 bytes", std::string(29, 'C'), ""},
        {"4096 bytes", std::string(4096, 'C'), ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string sub = "ARPCache\\Entry" + std::to_string(++index);
        PlantKey(kMachineRoot, sub);
        if (c.data != "-") {
            // The value is looked for in the default view and read in the native one.
            for (RegistryView view : {RegistryView::k64Bit, RegistryView::kDefault})
                PlantRaw(kMachineRoot, sub, "SlowInfoCache", platform::kRegBinary, c.data, view);
        }
        tests_.TestArpCache(Item(20, kMachineRoot, sub));
        std::vector<Finding> expected;
        if (!c.missing.empty())
            expected.push_back({20, Qualified(kMachineRoot, sub), "SlowInfoCache", c.missing,
                                WrongLink(c.missing), RegistryView::k64Bit, platform::kRegBinary});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
}

TEST_F(PathTest, EveryTestIsInTheTableUnderItsName) {
    // Each test named below must appear in ScanTestTable under exactly that name.
    const auto table = ScanTestTable();
    for (const char* name :
         {"TestAppPath", "TestUninstallString", "TestValueAsPath", "TestValuenameAsPath",
          "TestSharedFolder", "TestHelp", "TestMenuOrder", "TestEmptyKey", "TestArpCache"}) {
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const NamedScanTest& t) {
            return t.name == name;
        })) << name;
    }
}

} // namespace
} // namespace lmx::testing
