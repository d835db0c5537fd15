// Path extraction, the broken-path test and the admission gate, on a machine with planted
// registry entries and real files.
#include "scan_fixture.h"

#include "gui/scan/path_admission.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/windows_sxs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

using PathExtractionTest = ScanTest;

TEST_F(PathExtractionTest, CutsATestablePathOutOfARegistryText) {
    const std::string& pf = programFiles_;
    const std::string& win = windows_;
    struct Case {
        std::string text;
        std::string path;
    };
    // The last case is built with Bytes so that the NUL and the junk after it stay in the text; a
    // std::string made from a plain literal would end at the NUL.
    const Case cases[] = {
        {"\"" + pf + "\\App\\app.exe\" /s", pf + "\\App\\app.exe"},
        {pf + "\\App\\app.exe /s", pf + "\\App\\app.exe /s"},
        {"\"" + pf + "\\App\\app.exe", pf + "\\App\\app.exe"},
        {pf + "\\a\"b.exe", pf + "\\a"},
        {pf + "\\Dir\\", pf + "\\Dir"},
        {pf + "\\a.exe   ", pf + "\\a.exe"},
        {"%SystemRoot%\\x.exe", win + "\\x.exe"},
        {"\"%SystemRoot%\\System32\\a b.exe\" -k", win + "\\System32\\a b.exe"},
        {"%ProgramFiles%\\App\\app.exe", pf + "\\App\\app.exe"},
        // Only the two variables in their exact case are expanded.
        {"%systemroot%\\x.exe", ""},
        {"%windir%\\x.exe", ""},
        {"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}", ""},
        {"msiexec.exe", ""},
        {"RUNDLL32 shell32.dll,Control_RunDLL", ""},
        {"rundll32.exe \"C:\\x.dll\",Entry", ""},
        {"app.exe", ""},
        {" " + pf + "\\a.exe", ""},
        {"\\\\server\\share\\a.exe", ""},
        {"\\\\?\\" + pf + "\\a.exe", ""},
        {"Q:\\absent drive.exe", ""},
        {"C:", ""},
        {"C:\\", ""},
        {"", ""},
        {"\"", ""},
        {"\"\"", ""},
        {Bytes("C:\\a.exe\0 junk"), "C:\\a.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPathFromRegistryValue(c.text), c.path) << c.text;
}

// IsFolder is true only for an existing directory, not for a missing path or a plain file.
// MyGetDriveType judges a path by its drive, so a full path gets its drive's type, while an absent
// drive and an empty string both give kDriveNoRootDir.
TEST_F(PathExtractionTest, SmallTextFunctionsOfTheGate) {
    EXPECT_TRUE(IsFolder(windows_));
    EXPECT_FALSE(IsFolder(windows_ + "\\missing"));
    MakeFile(windows_ + "\\file.txt");
    EXPECT_FALSE(IsFolder(windows_ + "\\file.txt"));
    EXPECT_EQ(MyGetDriveType("C:\\"), platform::kDriveFixed);
    EXPECT_EQ(MyGetDriveType("C:\\Windows"), platform::kDriveFixed) << "first three characters";
    EXPECT_EQ(MyGetDriveType("Q:\\"), platform::kDriveNoRootDir);
    EXPECT_EQ(MyGetDriveType(""), platform::kDriveNoRootDir);
}

/// The machine of the broken-path tests: programs, system files and store files that exist,
/// and an autostart-like key of values that name them or name what is missing.
class BrokenPathTest : public ScanTest {
protected:
    // Each file planted here backs a case below: a program under Program Files, one only under the
    // 64-bit Program Files, a System32 file, files only under winsxs and the driver store, and
    // programs with Greek, CJK and emoji names, so that non-ASCII paths are judged like any other.
    void SetUp() override {
        ScanTest::SetUp();
        for (const std::string& file :
             {programFiles_ + "\\App\\app.exe", programFiles64_ + "\\Only64\\tool64.exe",
              windows_ + "\\System32\\present.dll", windows_ + "\\winsxs\\x86_a_1\\sxsonly.dll",
              windows_ + "\\winsxs\\x86_b_2\\shell32.dll",
              windows_ + "\\System32\\DriverStore\\FileRepository\\net.inf_1\\drvonly.sys",
              programFiles_ + "\\Πρόγραμμα\\δοκιμή.exe", programFiles_ + "\\程序\\测试.exe",
              programFiles_ + "\\Emoji 🚀\\go.exe"})
            MakeFile(file);
        // The side-by-side store is initialised on the Windows folder after its files exist; the
        // cases that find a file only in winsxs depend on this call.
        WindowsSxS().Init(windows_);
    }

    /// TestBrokenRegistryPath of a value planted in the test's "Run" key (64-bit view, read as
    /// ReadRegistryString reads it).
    bool Judge(const std::string& name, const std::string& text, bool cutAtBlanks,
               uint32_t type = platform::kRegSz, int32_t internalType = 6) {
        // Plants the value, reads it back through ReadRegistryString and checks the round trip, so
        // that a failure to plant or read shows up by name rather than as a wrong verdict.
        Plant(kHkeyCurrentUser, "Run", name, type, text);
        const std::string read = ReadRegistryString(kHkeyCurrentUser, KeyOf("Run"), name);
        EXPECT_EQ(read, text) << name;
        // The problem is filed under the qualified "HKCU\..." key. The final true lets a broken
        // verdict enter the collection; ReportFlagAndValuesNotFitForAPath shows that with false it
        // does not.
        return TestBrokenRegistryPath(read, "HKCU\\" + KeyOf("Run"), kHkeyCurrentUser,
                                      kReadRegistryStringView, KeyOf("Run"), name, internalType,
                                      cutAtBlanks, true);
    }
};

// Two passes over one table: the first checks each verdict, the second checks that exactly the
// cases with a reported path left a problem, and that the problem carries the key, value, view and
// type it was judged from.
TEST_F(BrokenPathTest, RealisticAutostartEntries) {
    const std::string& pf = programFiles_;
    struct Case {
        const char* name;
        std::string text;
        bool cutAtBlanks;
        bool broken;
        std::string reportedPath; ///< empty: nothing is in the collection for this entry
    };
    // Beyond plain existence: MsiExec and rundll32 commands, an absent drive, a relative name, a
    // UNC path and an empty text are never broken, because extraction yields nothing. A file only
    // in the 64-bit Program Files, in winsxs or in the driver store counts as present. So does a
    // System32 name that ends a stored one ("l32.dll" against shell32.dll), but not a store name
    // outside the Windows folder. A missing path ending in a bracket or a Greek letter is not
    // broken; one ending in a digit is.
    const Case cases[] = {
        {"quoted existing", "\"" + pf + "\\App\\app.exe\" /background", false, false, ""},
        {"quoted missing", "\"" + pf + "\\Gone\\gone.exe\" /min", false, true,
         pf + "\\Gone\\gone.exe"},
        {"unquoted existing, cut", pf + "\\App\\app.exe /s", true, false, ""},
        // Without the cut the whole text is the path, and it does not exist.
        {"unquoted existing, no cut", pf + "\\App\\app.exe /s", false, true,
         pf + "\\App\\app.exe /s"},
        // Cut at its blanks the text reaches the folder "...\Program Files" of the machine,
        // which exists: the cut clears every entry below a folder whose name has a blank.
        {"unquoted missing, cut", pf + "\\Gone\\gone.exe /s", true, false, ""},
        {"system root existing", "%SystemRoot%\\System32\\present.dll", false, false, ""},
        {"system root missing", "%SystemRoot%\\System32\\absent.dll", false, true,
         windows_ + "\\System32\\absent.dll"},
        {"program files variable", "%ProgramFiles%\\App\\app.exe", false, false, ""},
        {"only in 64-bit folder", pf + "\\Only64\\tool64.exe", false, false, ""},
        {"only in side-by-side store", windows_ + "\\System32\\sxsonly.dll", false, false, ""},
        {"only in driver store", windows_ + "\\System32\\drivers\\drvonly.sys", false, false, ""},
        {"name ending a stored name", windows_ + "\\System32\\l32.dll", false, false, ""},
        {"store name outside the Windows folder", pf + "\\sxsonly.dll", false, true,
         pf + "\\sxsonly.dll"},
        {"msiexec", "MsiExec.exe /I{12345678-1234-1234-1234-123456789012}", false, false, ""},
        {"rundll32", "rundll32.exe " + pf + "\\Gone\\x.dll,Start", false, false, ""},
        {"greek existing", "\"" + pf + "\\Πρόγραμμα\\δοκιμή.exe\" -x", false, false, ""},
        {"greek missing", "\"" + pf + "\\Πρόγραμμα\\λείπει.exe\"", false, true,
         pf + "\\Πρόγραμμα\\λείπει.exe"},
        {"greek missing ending in greek", pf + "\\Πρόγραμμα\\λείπει", false, false, ""},
        {"cjk existing", pf + "\\程序\\测试.exe", false, false, ""},
        {"cjk missing", pf + "\\程序\\缺少.exe", false, true, pf + "\\程序\\缺少.exe"},
        {"emoji existing", "\"" + pf + "\\Emoji 🚀\\go.exe\"", false, false, ""},
        {"emoji missing", "\"" + pf + "\\Emoji 🚀\\gone.exe\"", false, true,
         pf + "\\Emoji 🚀\\gone.exe"},
        {"missing ending in bracket", pf + "\\Gone\\tool (x86)", false, false, ""},
        {"missing ending in digit", pf + "\\Gone\\tool2", false, true, pf + "\\Gone\\tool2"},
        {"absent drive", "Q:\\Tools\\tool.exe", false, false, ""},
        {"relative", "tool.exe", false, false, ""},
        {"unc", "\\\\server\\share\\tool.exe", false, false, ""},
        {"empty", "", false, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Judge(c.name, c.text, c.cutAtBlanks), c.broken) << c.name;

    // Counts the cases that expect a problem, so the final Count check proves no case added a
    // problem the table does not expect.
    size_t reported = 0;
    for (const Case& c : cases) {
        // The identifier joins the registry kind, the qualified key that Judge passed and the
        // value name, so it finds the problem filed for this case.
        const ProblemRef problem = ProblemCollection().ProblemByUID(
            MakeUid(kProblemRegistry, "HKCU\\" + KeyOf("Run"), c.name));
        if (c.reportedPath.empty()) {
            EXPECT_EQ(problem, nullptr) << c.name;
            continue;
        }
        ++reported;
        ASSERT_NE(problem, nullptr) << c.name;
        // The missing path is the extracted path, not the whole text: for "quoted missing" the
        // quotes and "/min" are gone.
        EXPECT_EQ(problem->pCureMissingfile, c.reportedPath) << c.name;
        EXPECT_EQ(problem->pInternalType, 6);
        EXPECT_EQ(problem->pCureKeyRoot, kHkeyCurrentUser);
        EXPECT_EQ(problem->pCureKeyName, KeyOf("Run"));
        EXPECT_EQ(problem->pCureKeyValueName, c.name);
        EXPECT_EQ(problem->pCureValueType, platform::kRegSz);
        // Judge passed kReadRegistryStringView; the problem records it as k64Bit.
        EXPECT_EQ(problem->pCureKeyView, RegistryView::k64Bit);
        EXPECT_EQ(problem->pDescription, " " + c.reportedPath) << "no language file: empty text";
    }
    EXPECT_EQ(ProblemCollection().Count(), static_cast<int32_t>(reported));
}

// Only OsVersionCode changes between the two calls. With 6, the copy of sxsonly.dll in winsxs does
// not save the System32 path; with 7, it does.
TEST_F(BrokenPathTest, SideBySideStoreCountsFromWindowsVistaOn) {
    Globals().OsVersionCode = 6;
    EXPECT_TRUE(Judge("xp", windows_ + "\\System32\\sxsonly.dll", false));
    Globals().OsVersionCode = 7;
    EXPECT_FALSE(Judge("vista", windows_ + "\\System32\\sxsonly.dll", false));
}

// A 32-bit program's "System32" is the SysWOW64 folder: its entries (kept below a Wow6432Node
// key) are looked for there too; a native entry is not.
TEST_F(BrokenPathTest, EntriesOfThe32BitViewFindTheirSystemFolderInSysWow64) {
    // Only SysWOW64 holds only32.dll. The third call shows that a Wow6432Node key still gets a
    // broken verdict when neither folder has the file. The final false keeps all three verdicts
    // out of the collection.
    MakeFile(windows_ + "\\SysWOW64\\only32.dll");
    const std::string path = windows_ + "\\System32\\only32.dll";
    const std::string native = "SOFTWARE\\Classes\\CLSID\\{x}\\InprocServer32";
    const std::string wow64 = "SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{x}\\InprocServer32";
    EXPECT_TRUE(TestBrokenRegistryPath(path, "n", kHkeyLocalMachine, RegistryView::k64Bit, native,
                                       "", 15, true, false));
    EXPECT_FALSE(TestBrokenRegistryPath(path, "n", kHkeyLocalMachine, RegistryView::k64Bit, wow64,
                                        "", 15, true, false));
    EXPECT_TRUE(TestBrokenRegistryPath(windows_ + "\\System32\\gone32.dll", "n", kHkeyLocalMachine,
                                       RegistryView::k64Bit, wow64, "", 15, true, false));
}

TEST_F(BrokenPathTest, ReportFlagAndValuesNotFitForAPath) {
    // The value is planted so that the entry exists, yet with the final false the broken verdict
    // leaves the collection empty.
    Plant(kHkeyCurrentUser, "Run", "quiet", platform::kRegSz, programFiles_ + "\\Gone\\a.exe");
    EXPECT_TRUE(TestBrokenRegistryPath(programFiles_ + "\\Gone\\a.exe", "x", kHkeyCurrentUser,
                                       RegistryView::k64Bit, KeyOf("Run"), "quiet", 6, false,
                                       false));
    EXPECT_EQ(ProblemCollection().Count(), 0) << "found, not reported";

    // Paths at and beyond the classic length limit: a missing path of 259 characters is
    // judged, one of 260 or more is not (the classic calls cannot reach it).
    const std::string base = programFiles_ + "\\Gone\\";
    // Builds a path of exactly length characters: base, then length - base.size() - 4 letters 'p',
    // then ".exe". With a 40-character base, pathOf(259) pads with 215 letters, giving 40 + 215 +
    // 4 = 259. The length must be at least base.size() + 4.
    const auto pathOf = [&](size_t length) {
        return base + std::string(length - base.size() - 4, 'p') + ".exe";
    };
    EXPECT_TRUE(Judge("259", pathOf(259), false));
    EXPECT_FALSE(Judge("260", pathOf(260), false));
    EXPECT_FALSE(Judge("300", pathOf(300), false));
    // Only the 259-character path entered the collection; the quiet value added nothing.
    EXPECT_EQ(ProblemCollection().Count(), 1);
}

// TestBrokenRegistryPathEx judges a path only if its extension fits a comma-separated list. The
// cases show that the match ignores letter case and that a trailing comma is optional. An
// extension that ends a listed one ("ll" of "dll") matches as well. A name without a dot never
// matches a non-empty list, and an empty list lets every path through.
TEST_F(BrokenPathTest, ExtensionFilter) {
    const std::string missing = programFiles_ + "\\Gone\\";
    struct Case {
        const char* name;
        std::string text;
        const char* extensions;
        bool reported;
    };
    const Case cases[] = {
        {"exe listed", missing + "a.exe", "exe,dll,ocx,tlb,olb,", true},
        {"upper case", missing + "a.DLL", "exe,dll,ocx,tlb,olb,", true},
        {"ending of a listed one", missing + "a.ll", "exe,dll,ocx,tlb,olb,", true},
        {"last without comma", missing + "a.olb", "exe,dll,ocx,tlb,olb", true},
        {"not listed", missing + "a.txt", "exe,dll,ocx,tlb,olb,", false},
        {"no dot", missing + "noext", "exe,dll,", false},
        {"empty list tests all", missing + "a.txt", "", true},
    };
    for (const Case& c : cases) {
        Plant(kHkeyCurrentUser, "Ext", c.name, platform::kRegSz, c.text);
        TestBrokenRegistryPathEx(c.text, kHkeyCurrentUser, RegistryView::k64Bit, KeyOf("Ext"),
                                 c.name, 22, c.extensions, false);
        const ProblemRef problem = ProblemCollection().ProblemByUID(
            MakeUid(kProblemRegistry, "HKCU\\" + KeyOf("Ext"), c.name));
        EXPECT_EQ(problem != nullptr, c.reported) << c.name;
    }
}

using AdmissionTest = ScanTest;

// TestBrokenRegistryPath finds the path broken for all four values. Whether the problem is added
// depends on the planted value's type, which the call does not pass. The gate keeps REG_SZ and
// drops REG_EXPAND_SZ and REG_MULTI_SZ, yet keeps REG_MULTI_SZ under internal type 24.
TEST_F(AdmissionTest, ValueTypesThatTheGateDrops) {
    const std::string missing = programFiles_ + "\\Gone\\gone.exe";
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
        int32_t internalType;
        bool added;
    };
    // The multi-string data ends in the two NULs that close a multi-string value; Bytes keeps them
    // in the std::string.
    const Case cases[] = {
        {"sz", platform::kRegSz, missing, 5, true},
        {"expand", platform::kRegExpandSz, missing, 5, false},
        {"multi", platform::kRegMultiSz, missing + Bytes("\0\0"), 5, false},
        {"multi shared folder", platform::kRegMultiSz, missing + Bytes("\0\0"), 24, true},
    };
    for (const Case& c : cases) {
        Plant(kHkeyCurrentUser, "Types", c.name, c.type, c.data);
        EXPECT_TRUE(TestBrokenRegistryPath(missing, "HKCU\\" + KeyOf("Types"), kHkeyCurrentUser,
                                           RegistryView::k64Bit, KeyOf("Types"), c.name,
                                           c.internalType, false, true))
            << c.name << ": found either way";
        const ProblemRef problem = ProblemCollection().ProblemByUID(
            MakeUid(kProblemRegistry, "HKCU\\" + KeyOf("Types"), c.name));
        EXPECT_EQ(problem != nullptr, c.added) << c.name;
    }
    // The problem log holds one line per report in call order: an added problem, two skipped ones,
    // then the added "multi shared folder" case. rfind(prefix, 0) == 0 only tests whether a line
    // starts with the prefix.
    const std::vector<std::string> log = ProblemLogTexts();
    ASSERT_EQ(log.size(), 4u) << ::testing::PrintToString(log);
    // An added problem's line names the kind, the value type and the qualified key with the value
    // name, then the missing path after " | ".
    EXPECT_EQ(log[0].rfind("Problem: Registry :  |  : REG_SZ ; HKCU\\" + KeyOf("Types") +
                               "\\sz | " + missing,
                           0),
              0u)
        << log[0];
    EXPECT_EQ(log[1].rfind("Problem skipped (unsupported registry value type) : ", 0), 0u);
    EXPECT_EQ(log[2].rfind("Problem skipped (unsupported registry value type) : ", 0), 0u);
    EXPECT_EQ(log[3].rfind("Problem: ", 0), 0u);
}

TEST_F(AdmissionTest, TheTypeIsReadInTheViewTheTextCameFrom) {
    // The 32-bit entry is an expandable string, the native one of the same name a plain
    // string: the problem judged in the default view carries the 32-bit entry's type and view
    // and is dropped as the 32-bit entry demands.
    const std::string missing = programFiles_ + "\\Gone\\gone.exe";
    Plant(kHkeyLocalMachine, "Run", "tool", platform::kRegExpandSz, missing,
          RegistryView::kDefault);
    Plant(kHkeyLocalMachine, "Run", "tool", platform::kRegSz, missing, RegistryView::k64Bit);
    EXPECT_TRUE(TestBrokenRegistryPath(missing, "HKLM\\" + KeyOf("Run"), kHkeyLocalMachine,
                                       RegistryView::kDefault, KeyOf("Run"), "tool", 5, false,
                                       true));
    // Judged in the default view, the REG_EXPAND_SZ value found there decides, and the gate drops
    // the problem.
    EXPECT_EQ(ProblemCollection().Count(), 0);
    EXPECT_TRUE(TestBrokenRegistryPath(missing, "HKLM\\" + KeyOf("Run"), kHkeyLocalMachine,
                                       RegistryView::k64Bit, KeyOf("Run"), "tool", 5, false, true));
    ASSERT_EQ(ProblemCollection().Count(), 1);
    EXPECT_EQ(ProblemCollection().Problem(1)->pCureKeyView, RegistryView::k64Bit);
    EXPECT_EQ(ProblemCollection().Problem(1)->pCureValueType, platform::kRegSz);
}

TEST_F(AdmissionTest, EmptyKeyOfTheDefaultViewIsReportedInThatView) {
    // The fault this guards against: an empty key under Wow6432Node reported while a key of
    // the same name in the native view holds data. The problem names the view that judged it.
    PlantKey(kHkeyLocalMachine, "Uninstall\\App", RegistryView::kDefault);
    Plant(kHkeyLocalMachine, "Uninstall\\App", "DisplayName", platform::kRegSz, "App",
          RegistryView::k64Bit);
    // RegistryKeyEmpty with false judges the key in the default view, where it has no values, even
    // though the k64Bit key of that name holds DisplayName.
    ASSERT_TRUE(RegistryKeyEmpty(kHkeyLocalMachine, KeyOf("Uninstall\\App"), false));
    // The view passed, kRegistryKeyEmptyView, is recorded as kDefault, the view that judged the
    // key empty.
    ReportKeyProblem(40, kHkeyLocalMachine, kRegistryKeyEmptyView, KeyOf("Uninstall\\App"), "",
                     "empty key");
    ASSERT_EQ(ProblemCollection().Count(), 1);
    const ProblemRef problem = ProblemCollection().Problem(1);
    EXPECT_EQ(problem->pCureKeyView, RegistryView::kDefault);
    EXPECT_EQ(problem->pName(), "HKLM\\" + KeyOf("Uninstall\\App"));
    // For a key problem the key field is the qualified name with a trailing backslash, and the
    // value type is 0 because no value is involved.
    EXPECT_EQ(problem->pKey(), "HKLM\\" + KeyOf("Uninstall\\App") + "\\");
    EXPECT_EQ(problem->pCureValueType, 0u);
    EXPECT_EQ(problem->pDescription, "empty key");
}

TEST_F(AdmissionTest, IgnoreList) {
    // Each report files a problem under "Software\X Y" and the given value name. In its identifier
    // the blank appears as "<<<_>>>", the form the list lines use.
    const auto report = [](const char* name) {
        ReportProblem(kProblemRegistry, 6, "HKCU\\Software\\X Y", name, kHkeyCurrentUser,
                      RegistryView::k64Bit, "Software\\X Y", name, platform::kRegSz,
                      "C:\\Gone\\a.exe", "", "d");
    };
    // Lines with blanks around them match; letter case, a longer line or binary bytes do not.
    WriteBytes(InProgram("ignorelist.ini"), "registry_HKCU\\Software\\X<<<_>>>Y_Other\r\n"
                                            "   registry_HKCU\\Software\\X<<<_>>>Y_Padded  \t\r\n"
                                            "REGISTRY_HKCU\\Software\\X<<<_>>>Y_Case\r\n" +
                                                std::string(100000, 'L') + "\r\n" +
                                                Bytes("\x00\xff\xfe\r\n") +
                                                "registry_HKCU\\Software\\X<<<_>>>Y_Case_longer\r\n"
                                                "registry_HKCU\\Software\\X<<<_>>>Y_Last");
    // The reports run in this order, so the log's first and third lines belong to "Padded" and
    // "Last", the two names that are ignored. The padded line matches once its blanks and tab are
    // trimmed, and the last line matches with no line end. "Case" differs in letter case and
    // "Case_longer" is longer, so "Case" is added, as is "Fresh". The 100000-letter line and the
    // binary bytes do not stop the lines after them from matching.
    for (const char* name : {"Padded", "Case", "Last", "Fresh"})
        report(name);
    EXPECT_EQ(ProblemCollection().Count(), 2);
    EXPECT_NE(ProblemCollection().ProblemByUID("registry_HKCU\\Software\\X<<<_>>>Y_Case"), nullptr);
    EXPECT_NE(ProblemCollection().ProblemByUID("registry_HKCU\\Software\\X<<<_>>>Y_Fresh"),
              nullptr);
    const std::vector<std::string> log = ProblemLogTexts();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].rfind("Problem ignored (on ignore list) : Registry : ", 0), 0u) << log[0];
    EXPECT_EQ(log[2].rfind("Problem ignored (on ignore list) : ", 0), 0u) << log[2];
    // IsInIgnoreList can be asked directly: "Other" is listed though never reported, and an empty
    // identifier matches no line.
    EXPECT_TRUE(IsInIgnoreList("registry_HKCU\\Software\\X<<<_>>>Y_Other"));
    EXPECT_FALSE(IsInIgnoreList(""));

    // A line appended between two reports (the repair's self-learning) is seen by the next.
    ASSERT_FALSE(IsInIgnoreList("registry_HKCU\\Software\\X<<<_>>>Y_Learned"));
    {
        // The append goes through a separate file object, inside braces that end its scope before
        // the next report.
        platform::File list;
        ASSERT_EQ(platform::OpenForAppending(InProgram("ignorelist.ini"), list),
                  platform::kSuccess);
        // The line gets line ends on both sides, so it stands alone even though the file's last
        // line has none.
        const std::string line = "\r\nregistry_HKCU\\Software\\X<<<_>>>Y_Learned\r\n";
        ASSERT_EQ(list.Write(line.data(), static_cast<uint32_t>(line.size())), platform::kSuccess);
    }
    report("Learned");
    // Still two problems: the next report sees the appended line, so the list is consulted again
    // at each report.
    EXPECT_EQ(ProblemCollection().Count(), 2);

    // A missing list ignores nothing; the run log names every report.
    ProblemCollection().Clear();
    (void)platform::DeleteOneFile(InProgram("ignorelist.ini"));
    // With the list deleted, "Padded" is no longer ignored and is added.
    report("Padded");
    EXPECT_EQ(ProblemCollection().Count(), 1);
    const std::vector<std::string> runLog = RunLogTexts();
    EXPECT_NE(std::find(runLog.begin(), runLog.end(), "addProblem"), runLog.end());
}

TEST_F(AdmissionTest, LinesWrittenBeforeTheScanJudgedBothViewsKeepIgnoringTheirFindings) {
    // Lines as the earlier version wrote them for the 32-bit view's entries (named without the
    // "Wow6432Node" step), one in today's form, and one for a native entry of a test that read
    // the native view then.
    const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
    const std::string cv32 = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\";
    const std::string list = "registry_HKLM\\" + cv + "SharedDLLs_C:\\Gone\\a<<<_>>>a.dll\r\n" +
                             "registry_HKLM\\" + cv32 + "SharedDLLs_C:\\Gone\\b.dll\r\n" +
                             "registry_HKCR\\.abc_HKCR\\.abc\r\n" + "registry_HKLM\\" + cv +
                             "Uninstall\\{G}_HKLM\\" + cv + "Uninstall\\{G}\\\r\n" +
                             "registry_HKLM\\" + cv + "Uninstall\\App_UninstallString\r\n";
    WriteBytes(InProgram("ignorelist.ini"), list);
    struct Case {
        const char* what;
        int32_t number;
        uint32_t root;
        std::string keyPath, valueName;
        bool ignored;
    };
    // Outcomes: for numbers 9, 36 and 40, a 32-bit entry below Wow6432Node is ignored by a line
    // naming its key without that step, and also by a line naming it in full. A native entry is
    // ignored by a line of its own name but not by the full 32-bit line. For number 4, a line
    // without the step does not cover the 32-bit entry.
    const Case cases[] = {
        {"32-bit entry, earlier line", 9, kHkeyLocalMachine, cv32 + "SharedDLLs",
         "C:\\Gone\\a a.dll", true},
        {"32-bit entry, line of another value", 9, kHkeyLocalMachine, cv32 + "SharedDLLs",
         "C:\\Gone\\c.dll", false},
        {"32-bit entry, line of today", 9, kHkeyLocalMachine, cv32 + "SharedDLLs",
         "C:\\Gone\\b.dll", true},
        {"native entry, line of the 32-bit one of today", 9, kHkeyLocalMachine, cv + "SharedDLLs",
         "C:\\Gone\\b.dll", false},
        // The earlier line is the native entry's own identifier: the two cannot be told apart.
        {"native entry, earlier line of the same name", 9, kHkeyLocalMachine, cv + "SharedDLLs",
         "C:\\Gone\\a a.dll", true},
        {"32-bit class extension, earlier line", 36, platform::kHkeyClassesRoot,
         "Wow6432Node\\.abc", "", true},
        {"32-bit class extension, line of another", 36, platform::kHkeyClassesRoot,
         "Wow6432Node\\.abd", "", false},
        {"32-bit empty key, earlier line", 40, kHkeyLocalMachine, cv32 + "Uninstall\\{G}", "",
         true},
        {"32-bit empty key, line of another", 40, kHkeyLocalMachine, cv32 + "Uninstall\\{H}", "",
         false},
        // Uninstall strings were judged in the native view: the line meant the native entry.
        {"32-bit uninstall string, line of the native one", 4, kHkeyLocalMachine,
         cv32 + "Uninstall\\App", "UninstallString", false},
    };
    for (const Case& c : cases) {
        // The name is the root's short name and the key path, such as "HKLM\SOFTWARE\...", the
        // form that follows "registry_" in each list line.
        const std::string name = std::string(RootKeyName(c.root)) + "\\" + c.keyPath;
        // The empty keys and extensions are reported with the key as both name and key.
        const std::string key = c.number == 40 ? name + "\\" : c.number == 36 ? name : c.valueName;
        // Every report uses view k64Bit and type REG_SZ; only the number, root, key and value name
        // differ between cases.
        ReportProblem(kProblemRegistry, c.number, name, key, c.root, RegistryView::k64Bit,
                      c.keyPath, c.valueName, platform::kRegSz, "C:\\Gone\\x.exe", "", "d");
        // The identifier is built with kind 0 from the same name and key that the report got.
        const bool added = ProblemCollection().ProblemByUID(MakeUid(0, name, key)) != nullptr;
        EXPECT_EQ(added, !c.ignored) << c.what;
    }
    EXPECT_EQ(ReadBytes(InProgram("ignorelist.ini")), list) << "the list is left as it is";
}

TEST_F(AdmissionTest, DrivesThatAreNoFixedDisks) {
    // A missing file on a drive that does not exist is dropped, except for the file tests.
    const auto report = [](int32_t internalType, const char* missing) {
        ReportProblem(kProblemRegistry, internalType, "HKCU\\K", missing, kHkeyCurrentUser,
                      RegistryView::k64Bit, "K", "v", platform::kRegSz, missing, "", "d");
    };
    // Only the first report is dropped. Numbers 11 and 46 are kept on the absent drive, and so is
    // a bare "Q:"; C: is a fixed drive. That leaves four of five.
    report(6, "Q:\\gone.exe");
    report(11, "Q:\\gone.tmp");
    report(46, "Q:\\Start Menu\\Empty");
    report(6, "Q:");
    report(6, "C:\\gone.exe");
    EXPECT_EQ(ProblemCollection().Count(), 4);
    EXPECT_EQ(ProblemCollection().ProblemByUID("registry_HKCU\\K_Q:\\gone.exe"), nullptr);
    const std::vector<std::string> log = ProblemLogTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind("Problem skipped (pointing to unsupported drive 1 ) : ", 0), 0u)
        << log[0];
}

TEST_F(AdmissionTest, PathsOnDrivesThePrefixDeclaresCdromOrNetwork) {
    if (machine_.PrefixDir().empty())
        GTEST_SKIP() << "the drives of a running Wine are fixed when it starts";
    // Drives M: (CD-ROM), N: (network) and F: (fixed) of the prefix, each a folder holding
    // nothing of the programs the entries name.
    namespace fs = std::filesystem;
    const fs::path prefix = machine_.PrefixDir();
    // Each drive gets a folder, a link named "<letter>:" under the prefix's dosdevices, and a kind
    // under Software\Wine\Drives, which MyGetDriveType then reports as CD-ROM, remote or fixed.
    for (const char* letter : {"m", "n", "f"}) {
        fs::create_directories(prefix / (std::string("media_") + letter));
        fs::create_directory_symlink(prefix / (std::string("media_") + letter),
                                     prefix / "dosdevices" / (std::string(letter) + ":"));
    }
    {
        platform::RegKey drives;
        // The key is opened in the 64-bit view, and the length taken with strlen leaves out the
        // closing NUL.
        ASSERT_EQ(platform::RegCreateKey(kHkeyLocalMachine, "Software\\Wine\\Drives",
                                         platform::kKeyAllAccess | platform::kKeyWow64_64Key,
                                         drives),
                  platform::kSuccess);
        for (const auto& [letter, kind] :
             {std::pair{"m:", "cdrom"}, std::pair{"n:", "network"}, std::pair{"f:", "hd"}})
            ASSERT_EQ(platform::RegSetValue(drives, letter, platform::kRegSz,
                                            reinterpret_cast<const uint8_t*>(kind),
                                            static_cast<uint32_t>(std::strlen(kind))),
                      platform::kSuccess);
    }
    EXPECT_EQ(MyGetDriveType("M:\\"), platform::kDriveCdrom);
    EXPECT_EQ(MyGetDriveType("N:\\"), platform::kDriveRemote);
    EXPECT_EQ(MyGetDriveType("F:\\"), platform::kDriveFixed);
    // Extraction never yields a path on them, so the test never judges one ...
    EXPECT_EQ(GetPathFromRegistryValue("\"M:\\Setup\\setup.exe\" /auto"), "");
    EXPECT_EQ(GetPathFromRegistryValue("N:\\Share\\tool.exe"), "");
    EXPECT_EQ(GetPathFromRegistryValue("F:\\Tools\\tool.exe"), "F:\\Tools\\tool.exe");
    Plant(kHkeyCurrentUser, "Run", "cd", platform::kRegSz, "M:\\Setup\\setup.exe");
    // The value "cd" exists, but M: yields no path, so the verdict is false. F: yields one whose
    // file is missing, so the verdict is true, and with the final true that problem enters the
    // collection.
    EXPECT_FALSE(TestBrokenRegistryPath("M:\\Setup\\setup.exe", "n", kHkeyCurrentUser,
                                        RegistryView::k64Bit, KeyOf("Run"), "cd", 6, false, true));
    EXPECT_TRUE(TestBrokenRegistryPath("F:\\Tools\\tool.exe", "n", kHkeyCurrentUser,
                                       RegistryView::k64Bit, KeyOf("Run"), "fixed", 6, false,
                                       true));
    // ... and the gate drops a report of another test that points there.
    const auto report = [](const char* missing) {
        // These are shortcut problems with no registry root or view, whose missing paths lie on
        // the CD-ROM and network drives.
        ReportProblem(kProblemShortcut, 1, missing, "", 0, RegistryView::kNone, "", "", 0, missing,
                      "", "d");
    };
    report("M:\\Setup\\setup.exe");
    report("N:\\Share\\tool.exe");
    EXPECT_EQ(ProblemCollection().Count(), 1) << "only the fixed drive's problem";
    const std::vector<std::string> log = ProblemLogTexts();
    // Three log lines: the F: problem first, then one skip for each shortcut report, each naming
    // its drive's type number.
    ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[1].rfind("Problem skipped (pointing to unsupported drive 5 ) : ", 0), 0u);
    EXPECT_EQ(log[2].rfind("Problem skipped (pointing to unsupported drive 4 ) : ", 0), 0u);
}

} // namespace
} // namespace lmx::testing
