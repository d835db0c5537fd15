// Problems, their identifiers and texts, and the problem collection.
#include "scan_fixture.h"

#include "gui/core/text_keys.h"
#include "gui/scan/problem.h"
#include "gui/scan/problem_collection.h"

namespace lmx::testing {
namespace {

// Identifiers are built as kind text, "_", name, "_", key, with every blank in name and key
// written as "<<<_>>>"; type 0 gives "registry", 1 "shortcut", 2 "file", and 7 and -1 both give
// "unknown". For {0, "  ", " "}, the two blanks of the name and the one of the key give registry_
// followed by two markers, "_" and one marker. The non-ASCII row shows that other bytes pass
// through as they are.
TEST(ProblemUid, IsKindNameAndKeyWithoutBlanks) {
    struct Case {
        int32_t type;
        std::string name, key, uid;
    };
    const Case cases[] = {
        {0, "HKCU\\Software\\X Y", "Path", "registry_HKCU\\Software\\X<<<_>>>Y_Path"},
        {1, "C:\\Users\\a b\\x.lnk", "", "shortcut_C:\\Users\\a<<<_>>>b\\x.lnk_"},
        {2, "C:\\tmp\\f", "k", "file_C:\\tmp\\f_k"},
        {7, "a b", "", "unknown_a<<<_>>>b_"},
        {-1, "n", "k", "unknown_n_k"},
        {0, "  ", " ", "registry_<<<_>>><<<_>>>_<<<_>>>"},
        {0, "Ωμέγα 日本", "😀", "registry_Ωμέγα<<<_>>>日本_😀"},
    };
    // Each case is checked twice: once through the free function and once through a Problem built
    // by its setters.
    for (const Case& c : cases) {
        EXPECT_EQ(MakeUid(c.type, c.name, c.key), c.uid);
        // Any order of writes gives the same identifier.
        Problem forward;
        forward.SetPType(c.type);
        forward.SetPName(c.name);
        forward.SetPKey(c.key);
        // Writing the key first, before any name or type, must still end in the same identifier,
        // so each setter has to rebuild it from all three fields.
        Problem backward;
        backward.SetPKey(c.key);
        backward.SetPName(c.name);
        backward.SetPType(c.type);
        EXPECT_EQ(forward.uid(), c.uid);
        EXPECT_EQ(backward.uid(), c.uid);
    }
}

// Pairs of numbers share a status key, and 3, 24, 0 and 99 all expect the ActiveX key.
TEST(ProblemStatus, KeyFollowsTheProblemNumber) {
    const std::pair<int32_t, std::string_view> cases[] = {
        {36, text_keys::kStatusUnusedSuffix},   {17, text_keys::kStatusUnusedSuffix},
        {34, text_keys::kStatusWronghelp},      {35, text_keys::kStatusWronghelp},
        {40, text_keys::kStatusWronguninstall}, {4, text_keys::kStatusWronguninstall},
        {11, text_keys::kStatusUnusedfile},     {12, text_keys::kStatusUnusedfile},
        {46, text_keys::kStatusUnusedfile},     {47, text_keys::kStatusUnusedfile},
        {1, text_keys::kStatusBrokenlink},      {2, text_keys::kStatusBrokenlink},
        {44, text_keys::kStatusBrokenlink},     {45, text_keys::kStatusBrokenlink},
        {3, text_keys::kStatusActivex},         {24, text_keys::kStatusActivex},
        {99, text_keys::kStatusActivex},        {0, text_keys::kStatusActivex},
    };
    // Streaming the number names the failing row, since the loop gives no other trace.
    for (const auto& [number, key] : cases)
        EXPECT_EQ(StatusKeyOf(number), key) << number;
}

// Before the scan judged both views, the tests that listed their keys in the 32-bit view named
// them as that view does; the same findings now lie under the "Wow6432Node" step.
TEST(ProblemEarlierUid, TheStepIsTakenAwayWhereThe32BitViewNamedTheKeyWithoutIt) {
    constexpr uint32_t kHklm = platform::kHkeyLocalMachine;
    constexpr uint32_t kHkcr = platform::kHkeyClassesRoot;
    // cv is the path the scan now records under the step, and cvNamed is the spelling the 32-bit
    // view gave the same key, which the earlier identifiers use.
    const std::string cv = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\";
    const std::string cvNamed = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
    struct Case {
        const char* what;
        int32_t type;
        int32_t number;
        uint32_t root;
        std::string keyPath, name, key;
        // EarlierUid answers with an empty string where a problem had no other identifier before.
        std::string earlier; ///< empty: none
    };
    // In the shared DLL row, HKLM\SOFTWARE\Wow6432Node\…\SharedDLLs loses the "Wow6432Node\" step.
    // The key keeps its blank as a marker, giving
    // registry_HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs_C:\Gone\a<<<_>>>b.dll.
    // Where the key also holds the qualified path, the step goes from both parts.
    const Case cases[] = {
        // Value names as paths: name the qualified key, key the value.
        {"shared DLL", 0, 9, kHklm, cv + "SharedDLLs", "HKLM\\" + cv + "SharedDLLs",
         "C:\\Gone\\a b.dll", "registry_HKLM\\" + cvNamed + "SharedDLLs_C:\\Gone\\a<<<_>>>b.dll"},
        {"installer folder", 0, 16, kHklm, cv + "Installer\\Folders",
         "HKLM\\" + cv + "Installer\\Folders", "C:\\Gone\\",
         "registry_HKLM\\" + cvNamed + "Installer\\Folders_C:\\Gone\\"},
        {"programs cache, a blank in the key", 0, 20, kHklm, cv + "App Management\\ARPCache\\App",
         "HKLM\\" + cv + "App Management\\ARPCache\\App", "SlowInfoCache",
         "registry_HKLM\\" + cvNamed + "App<<<_>>>Management\\ARPCache\\App_SlowInfoCache"},
        // An empty key: the qualified key in both name and key.
        {"empty uninstall key", 0, 40, kHklm, cv + "Uninstall\\{G}",
         "HKLM\\" + cv + "Uninstall\\{G}", "HKLM\\" + cv + "Uninstall\\{G}\\",
         "registry_HKLM\\" + cvNamed + "Uninstall\\{G}_HKLM\\" + cvNamed + "Uninstall\\{G}\\"},
        {"the step spelled in another case stays as it is spelled", 0, 40, kHklm,
         "Software\\wow6432node\\Microsoft\\Uninstall\\{G}",
         "HKLM\\Software\\wow6432node\\Microsoft\\Uninstall\\{G}",
         "HKLM\\Software\\wow6432node\\Microsoft\\Uninstall\\{G}\\",
         "registry_HKLM\\Software\\Microsoft\\Uninstall\\{G}_HKLM\\Software\\Microsoft\\"
         "Uninstall\\{G}\\"},
        // The keys at the top of the classes and the checks run on them.
        {"unused extension", 0, 36, kHkcr, "Wow6432Node\\.abc", "HKCR\\Wow6432Node\\.abc",
         "HKCR\\Wow6432Node\\.abc", "registry_HKCR\\.abc_HKCR\\.abc"},
        {"program id without class", 0, 18, kHkcr, "Wow6432Node\\Prog.Id",
         "HKCR\\Wow6432Node\\Prog.Id", "HKCR\\Wow6432Node\\Prog.Id",
         "registry_HKCR\\Prog.Id_HKCR\\Prog.Id"},
        {"icon of a top key", 0, 22, kHkcr, "Wow6432Node\\.abc\\DefaultIcon",
         "HKCR\\Wow6432Node\\.abc\\DefaultIcon", "", "registry_HKCR\\.abc\\DefaultIcon_"},
        {"shell command", 0, 14, kHkcr, "Wow6432Node\\x\\shell\\open\\command",
         "HKCR\\Wow6432Node\\x\\shell\\open\\command", "",
         "registry_HKCR\\x\\shell\\open\\command_"},
        {"empty verb", 0, 29, kHkcr, "Wow6432Node\\x\\shell\\open",
         "HKCR\\Wow6432Node\\x\\shell\\open", "HKCR\\Wow6432Node\\x\\shell\\open\\",
         "registry_HKCR\\x\\shell\\open_HKCR\\x\\shell\\open\\"},
        // Tests that read the native view then: a name without the step meant the native key.
        {"uninstall string", 0, 4, kHklm, cv + "Uninstall\\App", "HKLM\\" + cv + "Uninstall\\App",
         "UninstallString", ""},
        {"autostart", 0, 5, kHklm, cv + "Run", "HKLM\\" + cv + "Run", "Tool", ""},
        {"help", 0, 34, kHklm, "Software\\Wow6432Node\\Microsoft\\Windows\\Help",
         "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\Help", "a.hlp", ""},
        {"class server", 0, 15, kHkcr, "Wow6432Node\\CLSID\\{G}\\InprocServer32",
         "HKCR\\Wow6432Node\\CLSID\\{G}\\InprocServer32", "", ""},
        {"icon of a class", 0, 22, kHkcr, "Wow6432Node\\CLSID\\{G}\\DefaultIcon",
         "HKCR\\Wow6432Node\\CLSID\\{G}\\DefaultIcon", "", ""},
        {"interface", 0, 43, kHkcr, "Wow6432Node\\Interface\\{G}\\TypeLib",
         "HKCR\\Wow6432Node\\Interface\\{G}\\TypeLib", "", ""},
        // Keys at their plain place: the step is never added.
        {"native shared DLL", 0, 9, kHklm, cvNamed + "SharedDLLs",
         "HKLM\\" + cvNamed + "SharedDLLs", "C:\\Gone\\a.dll", ""},
        {"native extension", 0, 36, kHkcr, ".abc", "HKCR\\.abc", "HKCR\\.abc", ""},
        // A "Wow6432Node" key where no view is redirected, or not as the first step.
        {"machine's system keys", 0, 40, kHklm, "SYSTEM\\Wow6432Node\\{G}",
         "HKLM\\SYSTEM\\Wow6432Node\\{G}", "HKLM\\SYSTEM\\Wow6432Node\\{G}\\", ""},
        {"user's keys", 0, 40, platform::kHkeyCurrentUser, "SOFTWARE\\Wow6432Node\\{G}",
         "HKCU\\SOFTWARE\\Wow6432Node\\{G}", "HKCU\\SOFTWARE\\Wow6432Node\\{G}\\", ""},
        {"deeper down", 0, 9, kHklm, "SOFTWARE\\Vendor\\Wow6432Node\\SharedDLLs",
         "HKLM\\SOFTWARE\\Vendor\\Wow6432Node\\SharedDLLs", "C:\\a.dll", ""},
        {"the branch itself", 0, 40, kHklm, "SOFTWARE\\Wow6432Node", "HKLM\\SOFTWARE\\Wow6432Node",
         "HKLM\\SOFTWARE\\Wow6432Node\\", ""},
        {"a file problem", 2, 11, 0, "", "C:\\Temp\\Wow6432Node\\a.tmp", "", ""},
    };
    // The expected result depends on the type, the problem number, the root and the key path
    // together. The same number 22 gives an earlier identifier under .abc but none under CLSID,
    // and a file problem gives none even with the step in its name.
    for (const Case& c : cases) {
        Problem problem;
        problem.SetPType(c.type);
        problem.pInternalType = c.number;
        problem.SetPName(c.name);
        problem.SetPKey(c.key);
        // Root and key path are set after the name and key, so they must not feed the identifier
        // itself, only EarlierUid.
        problem.pCureKeyRoot = c.root;
        problem.pCureKeyName = c.keyPath;
        // The message carries the row's label and the identifier now in use, so a failure shows
        // which row broke and what it was compared from.
        EXPECT_EQ(EarlierUid(problem), c.earlier) << c.what << ": " << problem.uid();
    }
}

using ProblemTest = ScanTest;

// The expected texts lay out the fields in this order: kind, " : ", status, " | ", file name, " :
// ", value type and registry path, " | ", missing file.
TEST_F(ProblemTest, FriendlyDescriptionHasEveryField) {
    // No language file: the kinds fall back to their defaults, the status to an empty text.
    Problem problem;
    problem.SetPType(kProblemRegistry);
    problem.pInternalType = 5;
    problem.pCureKeyRoot = platform::kHkeyLocalMachine;
    problem.pCureKeyName = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    problem.pCureKeyValueName = "Tool";
    // A REG_SZ value type appears as "REG_SZ ; " in front of the root, key and value name.
    problem.pCureValueType = platform::kRegSz;
    problem.pCureMissingfile = "C:\\Tools\\tool.exe";
    EXPECT_EQ(problem.FriendlyDescription(),
              "Registry :  |  : REG_SZ ; HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"
              "\\Tool | C:\\Tools\\tool.exe");

    Problem file;
    file.SetPType(kProblemFile);
    file.pInternalType = 11;
    file.pCureFilename = "C:\\tmp\\old.tmp";
    // With no value type, root, key or value name, the registry part shrinks to its two joining
    // backslashes.
    EXPECT_EQ(file.FriendlyDescription(), "File :  | C:\\tmp\\old.tmp : \\\\ | ");
    EXPECT_EQ(file.pTypeName(), "File");

    Problem shortcut;
    shortcut.SetPType(kProblemShortcut);
    EXPECT_EQ(shortcut.pTypeName(), "Shortcut");
    // A cured problem has an empty kind text, so its description opens straight with " : ".
    shortcut.SetPType(kProblemCured);
    EXPECT_EQ(shortcut.pTypeName(), "");
    EXPECT_EQ(shortcut.FriendlyDescription(), " :  |  : \\\\ | ");
}

TEST_F(ProblemTest, CollectionKeepsInsertionOrderAndTheKeyGivenAtAdd) {
    // The collection is shared through the fixture, so it is emptied first to leave no problems
    // from earlier tests.
    classProblemCollection& problems = ProblemCollection();
    const auto make = [](int32_t type, const std::string& name, const std::string& key) {
        auto problem = std::make_shared<Problem>();
        problem->SetPType(type);
        problem->SetPName(name);
        problem->SetPKey(key);
        return problem;
    };
    problems.Clear();
    EXPECT_EQ(problems.Count(), 0);
    const ProblemRef first = make(0, "HKLM\\Software\\Microsoft\\Windows\\Uninstall\\App", "");
    const ProblemRef second = make(2, "C:\\tmp\\a", "");
    problems.Add(first);
    problems.Add(second);
    // The same key and value found by another test is the same problem: refused and logged.
    problems.Add(make(0, "HKLM\\Software\\Microsoft\\Windows\\Uninstall\\App", ""));
    // A null problem is skipped without a log line, because the last log entry below must still be
    // the duplicate's.
    problems.Add(nullptr);
    EXPECT_EQ(problems.Count(), 2);
    const std::vector<std::string> log = RunLogTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(),
              "Error in classProblemCollection.Add, UID: "
              "registry_HKLM\\Software\\Microsoft\\Windows\\Uninstall\\App_, error 536870916, "
              "This key is already associated with an element of this collection");

    // Positions count from 1: 0, one past the end and negative positions all give null.
    EXPECT_EQ(problems.Problem(0), nullptr);
    EXPECT_EQ(problems.Problem(1), first);
    EXPECT_EQ(problems.Problem(2), second);
    EXPECT_EQ(problems.Problem(3), nullptr);
    EXPECT_EQ(problems.Problem(-5), nullptr);

    // A changed identifier does not move the problem: lookups use the key given at Add.
    first->SetPKey("changed");
    EXPECT_EQ(problems.ProblemByUID(first->uid()), nullptr);
    EXPECT_EQ(problems.ProblemByUID("registry_HKLM\\Software\\Microsoft\\Windows\\Uninstall\\App_"),
              first);
    // Removing under an identifier the collection does not hold changes nothing.
    problems.RemoveByUID(first->uid());
    EXPECT_EQ(problems.Count(), 2) << "an unknown key is ignored";
    problems.RemoveByUID("registry_HKLM\\Software\\Microsoft\\Windows\\Uninstall\\App_");
    EXPECT_EQ(problems.Count(), 1);
    // After the first entry is removed, the later entry moves down to position 1.
    EXPECT_EQ(problems.Problem(1), second);
    // The collection gave up its share, but the test's own pointer keeps the problem, and its
    // changed key, alive.
    EXPECT_EQ(first->uid(), "registry_HKLM\\Software\\Microsoft\\Windows\\Uninstall\\App_changed")
        << "a removed problem lives on with its holder";
    // The key is free again.
    problems.Add(make(0, "HKLM\\Software\\Microsoft\\Windows\\Uninstall\\App", ""));
    EXPECT_EQ(problems.Count(), 2);

    problems.Clear();
    EXPECT_EQ(problems.Count(), 0);
    EXPECT_EQ(problems.ProblemByUID(second->uid()), nullptr);
    // Clearing an already empty collection is harmless and leaves the count at 0.
    problems.Clear();
    EXPECT_EQ(problems.Count(), 0);
}

} // namespace
} // namespace lmx::testing
