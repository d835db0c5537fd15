// Folders, the Windows version code and the shared file operations.
#include "core_fixture.h"

#include "gui/core/folders.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

namespace lmx::testing {
namespace {

using platform::kPlatformWin32Nt;
using platform::kPlatformWin32Windows;

// The table pins VersionCodeOf to the platform id as well as the version pair: 4.0 gives 1 under
// the Windows platform id and 3 under NT. Pairs outside the known list (5.2, 6.3, 10.0, 3.51) give
// 0 rather than the code of a nearby version.
TEST(VersionCode, MapsWhatWindowsReports) {
    struct Case {
        uint32_t major, minor, platformId;
        int code;
    };
    const Case cases[] = {
        {4, 0, kPlatformWin32Windows, 1}, {4, 10, kPlatformWin32Windows, 2},
        {4, 0, kPlatformWin32Nt, 3},      {5, 0, kPlatformWin32Nt, 4},
        {5, 1, kPlatformWin32Nt, 5},      {4, 90, kPlatformWin32Windows, 6},
        {6, 0, kPlatformWin32Nt, 7},      {6, 1, kPlatformWin32Nt, 8},
        {6, 2, kPlatformWin32Nt, 9},      {6, 3, kPlatformWin32Nt, 0},
        {5, 2, kPlatformWin32Nt, 0},      {10, 0, kPlatformWin32Nt, 0},
        {3, 51, kPlatformWin32Nt, 0},
    };
    // The streamed version and platform id name the failing row, because the loop would otherwise
    // report only the two numbers compared.
    for (const Case& c : cases)
        EXPECT_EQ(VersionCodeOf(c.major, c.minor, c.platformId), c.code)
            << c.major << "." << c.minor << " platform " << c.platformId;
}

using FoldersTest = CoreTest;

TEST_F(FoldersTest, RunningSystemReportsAKnownVersion) {
    // Neither build carries a compatibility declaration, so every modern system is 9 at most;
    // Wine's prefix here reports Windows 7.
    const int code = GetOsVersionCode();
    // Only a range is checked, so the test holds whichever of 7, 8 or 9 the host returns.
    EXPECT_GE(code, 7);
    EXPECT_LE(code, 9);
}

// GetOsVersionCode reads system_id from variables.ini on every call, and ToolsFolder and
// PersistentFile follow the code it returns. Under 5 both gain a "\\.." step, which in the
// fixture's "All Users\\Application Data" layout lands under All Users. Under 8 they come back to
// the plain ProgramData path.
TEST_F(FoldersTest, VersionOverrideMovesToolFoldersAndIsReadOnEveryCall) {
    // What InitFolders stores, with the test's ProgramData folder.
    Folders().variablesIni = ToolsFile("variables.ini");
    const std::string variablesIni = Folders().variablesIni;
    EXPECT_EQ(variablesIni, programData_ + "\\CorvantaTools\\variables.ini");
    EXPECT_EQ(ToolsFile("index.htm"), programData_ + "\\CorvantaTools\\index.htm");

    // The tools folder is made first so that the profile write has a folder to put variables.ini
    // in.
    ASSERT_EQ(platform::CreateFolder(programData_ + "\\CorvantaTools"), platform::kSuccess);
    // Section Main, key system_id "5" makes the next GetOsVersionCode return 5 although the host
    // reports 7 to 9.
    ASSERT_TRUE(platform::WritePrivateProfileString("Main", "system_id", "5", variablesIni));
    EXPECT_EQ(GetOsVersionCode(), 5);
    EXPECT_EQ(ToolsFolder(), programData_ + "\\..\\CorvantaTools\\");
    EXPECT_EQ(PersistentFile("data.ini"), programData_ + "\\..\\CorvantaToolsPersistent\\data.ini");
    // The override is read where InitFolders found variables.ini, not in the moved folder.
    EXPECT_EQ(Folders().variablesIni, variablesIni);

    // Changing the same key to 8 within the run shows that no earlier value is kept: the next call
    // reads the file again, and the tools folder loses its "\\.." step.
    ASSERT_TRUE(platform::WritePrivateProfileString("Main", "system_id", "8", variablesIni));
    EXPECT_EQ(GetOsVersionCode(), 8);
    EXPECT_EQ(ToolsFolder(), programData_ + "\\CorvantaTools\\");

    // A value that is not a number gives 0 and not the host's own code, so an unreadable override
    // still wins.
    ASSERT_TRUE(platform::WritePrivateProfileString("Main", "system_id", "seven", variablesIni));
    EXPECT_EQ(GetOsVersionCode(), 0);
}

// InitFolders reports its progress in run.log. Only the opening text of each line is checked,
// because the values after the colons depend on the machine.
TEST_F(FoldersTest, InitFoldersLogsEachFolderInOrderAndCreatesThePersistentFolder) {
    // The persistent folder is made one level deep: its ProgramData folder must exist.
    std::string programData;
    // The system's all-users application-data folder is looked up and made here. InitFolders swaps
    // the fixture's ProgramData for the system's own, and it creates the persistent folder only
    // one level inside it.
    ASSERT_EQ(platform::GetShellFolder(platform::kCsidlCommonAppData, programData),
              platform::kSuccess);
    (void)platform::CreateFolder(programData);
    InitFolders();
    const std::vector<std::string> texts = RunLogTexts();
    const std::vector<std::string> expectedStarts = {"InitFolders",
                                                     "LongPathName",
                                                     "InitFolders return 1: ",
                                                     "InitFolders return 2: ",
                                                     "InitFolders, system folder: ",
                                                     "Program Files folder: ",
                                                     "ProgramData folder: ",
                                                     "Python Ini file: ",
                                                     "Python Log file: ",
                                                     "GetSpecialFolder",
                                                     "GetSpecialFolderreturn: ",
                                                     "GetSpecialFolder",
                                                     "GetSpecialFolderreturn: ",
                                                     "GetSpecialFolderAllusers",
                                                     "GetSpecialFolderAllusers return: ",
                                                     "GetSpecialFolderAllusers",
                                                     "GetSpecialFolderAllusers return: ",
                                                     "GetSpecialFolder",
                                                     "GetSpecialFolderreturn: ",
                                                     "InitFolders.2"};
    // The count is compared first so that the loop below never indexes past the shorter vector.
    // PrintToString shows the whole log when the counts differ.
    ASSERT_EQ(texts.size(), expectedStarts.size()) << ::testing::PrintToString(texts);
    // rfind(prefix, 0) returns 0 only when the line begins with the prefix, so "InitFolders return
    // 1: C:\\..." matches "InitFolders return 1: ".
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].rfind(expectedStarts[i], 0), 0u) << i << ": " << texts[i];

    const ProgramFolders& folders = Folders();
    EXPECT_FALSE(folders.temporary.empty());
    EXPECT_FALSE(folders.windows.empty());
    EXPECT_FALSE(folders.system.empty());
    EXPECT_FALSE(folders.programFiles.empty());
    // The third line carries the temporary folder that InitFolders stored, which ties the log text
    // to Folders().temporary.
    EXPECT_EQ(texts[2], "InitFolders return 1: " + folders.temporary);
    // InitFolders resolves ProgramData itself: the test's folder is replaced by the system's.
    EXPECT_EQ(texts[6], "ProgramData folder: " + folders.programData);
    EXPECT_EQ(texts[7],
              "Python Ini file: " + folders.programData + "\\CorvantaTools\\variables.ini");
    // PersistentFolder ends in a backslash, as the rollback.ini path built from it below shows,
    // and FileExists accepts such a folder path.
    EXPECT_TRUE(FileExists(PersistentFolder()));
}

// The machine's shell folders are read from the native view first and the 32-bit view
// second: a 64-bit machine (and Wine) keeps the all-users values only in the native view.
TEST_F(FoldersTest, ShellFoldersFromEitherView) {
    constexpr std::string_view kShellFolders =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    // The random seed makes the value names differ from run to run, so values left behind by an
    // earlier run that stopped before cleanup do not decide this one.
    const std::string only64 =
        "Lumavex only 64 " + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    const std::string only32 = only64 + " 32";
    const std::string both = only64 + " both";
    // Each planted value records its root key, the registry view flag ORed into the access mask,
    // the value name and the folder text.
    struct Planted {
        uint32_t root;
        uint32_t view;
        std::string name;
        std::string folder;
    };
    std::vector<Planted> planted;
    for (uint32_t root : {platform::kHkeyLocalMachine, platform::kHkeyCurrentUser}) {
        planted.push_back({root, platform::kKeyWow64_64Key, only64, "C:\\Native"});
        planted.push_back({root, platform::kKeyWow64_32Key, only32, "C:\\Redirected"});
        // Both views hold a value named both with different folders, so the expected "C:\\First"
        // shows that the native view is read before the 32-bit one.
        planted.push_back({root, platform::kKeyWow64_32Key, both, "C:\\Second"});
        planted.push_back({root, platform::kKeyWow64_64Key, both, "C:\\First"});
    }
    for (const Planted& p : planted) {
        platform::RegKey key;
        ASSERT_EQ(
            platform::RegCreateKey(p.root, kShellFolders, platform::kKeyAllAccess | p.view, key),
            platform::kSuccess);
        // The size counts the terminating NUL, which REG_SZ data is stored with.
        ASSERT_EQ(platform::RegSetValue(key, p.name, platform::kRegSz,
                                        reinterpret_cast<const uint8_t*>(p.folder.c_str()),
                                        static_cast<uint32_t>(p.folder.size() + 1)),
                  platform::kSuccess);
    }
    EXPECT_EQ(GetSpecialFolderAllusers(only64), "C:\\Native");
    EXPECT_EQ(GetSpecialFolderAllusers(only32), "C:\\Redirected");
    EXPECT_EQ(GetSpecialFolderAllusers(both), "C:\\First");
    // GetSpecialFolder finds the same values. They were planted under both roots, so this does not
    // show which root it reads.
    EXPECT_EQ(GetSpecialFolder(only64), "C:\\Native");
    EXPECT_EQ(GetSpecialFolder(only32), "C:\\Redirected");
    // A name found in neither view gives an empty string, not a failure.
    EXPECT_EQ(GetSpecialFolderAllusers(only64 + " missing"), "");
    // Cleanup reopens each key and deletes only the planted names. It is reached only when every
    // ASSERT above has passed.
    for (const Planted& p : planted) {
        platform::RegKey key;
        if (platform::RegOpenKey(p.root, kShellFolders, platform::kKeyAllAccess | p.view, key) ==
            platform::kSuccess)
            (void)platform::RegDeleteValue(key, p.name);
    }
    // The machine's own all-users folders are found (Wine keeps them only in the native view).
    EXPECT_NE(GetSpecialFolderAllusers("Common Desktop"), "");
    EXPECT_NE(GetSpecialFolderAllusers("Common Programs"), "");
}

// A folder counts as existing with or without its trailing backslash. A missing file, a file under
// a missing folder and the empty path all count as absent.
TEST_F(FoldersTest, FileExists) {
    const std::string file = InProgram("present.txt");
    WriteBytes(file, "x");
    EXPECT_TRUE(FileExists(program_)) << "a folder exists";
    EXPECT_TRUE(FileExists(program_ + "\\")) << "a folder with its backslash";
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(InProgram("missing.txt")));
    EXPECT_FALSE(FileExists(InProgram("no folder\\missing.txt")));
    EXPECT_FALSE(FileExists(""));

    platform::File locked;
    // The exclusive handle stays open until the end of the test, so any existence check that
    // depended on opening the file would fail here.
    ASSERT_EQ(platform::OpenExclusive(file, locked), platform::kSuccess);
    EXPECT_TRUE(FileExists(file)) << "a file held open exclusively exists";
}

TEST_F(FoldersTest, MoveFileByCopy) {
    const std::string source = InProgram("bandprobe.log");
    const std::string target = InProgram("moved.log");
    MoveFileByCopy(source, target);
    EXPECT_EQ(ReadBytes(target), "<missing>") << "a missing source does nothing";

    // The target is written first so that the move has to overwrite an existing file; "new"
    // replacing "old" shows that it does.
    WriteBytes(target, "old");
    WriteBytes(source, "new");
    MoveFileByCopy(source, target);
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_FALSE(FileExists(source));

    WriteBytes(source, "kept");
    // The target's folder does not exist, so the copy fails. The source keeps its bytes, which
    // shows it is deleted only after a successful copy.
    MoveFileByCopy(source, InProgram("no folder\\x.log"));
    EXPECT_EQ(ReadBytes(source), "kept") << "a failed copy leaves the source";
}

TEST_F(FoldersTest, LineInFile) {
    const std::string path = InProgram("list.ini");
    EXPECT_FALSE(LineInFile("HKLM\\x", path)) << "missing file";
    // The file mixes CR LF, bare LF and bare CR ends, padded text, an empty line and a last line
    // with no end, so each form is a separate case below.
    WriteBytes(path, "first\r\n   HKLM\\Software\\x  \r\n\r\nlast line\nmac\rtail");
    struct Case {
        const char* text;
        bool found;
    };
    // Spaces around the text are ignored on both sides, but letter case is not. A whole line must
    // match, so "last" misses "last line". The empty text never matches, even though the file
    // holds an empty line.
    const Case cases[] = {
        {"first", true},
        {"HKLM\\Software\\x", true},
        {"  HKLM\\Software\\x ", true},
        {"hklm\\software\\x", false},
        {"last line", true},
        {"mac", true},
        {"tail", true},
        {"", false},
        {"last", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineInFile(c.text, path), c.found) << "'" << c.text << "'";
}

TEST_F(FoldersTest, LongPathNameKeepsWhatHasNoLongForm) {
    // LongPathName returns its input unchanged when the path has no long form, including a missing
    // file and the empty path.
    EXPECT_EQ(LongPathName(InProgram("missing.txt")), InProgram("missing.txt"));
    EXPECT_EQ(LongPathName(""), "");
    std::string shortForm;
    // The system's short name for the program folder is expanded again. The comparison ignores
    // case, so only the letters of the path have to agree.
    ASSERT_EQ(platform::GetShortName(program_, shortForm), platform::kSuccess);
    EXPECT_TRUE(platform::EqualsIgnoreCase(LongPathName(shortForm), program_)) << shortForm;
}

// After InitFolders each file id resolves into its own folder. The updater is checked only as a
// prefix of the temporary folder.
TEST_F(FoldersTest, EveryFileIsInItsFolder) {
    InitFolders();
    EXPECT_EQ(PathOf(files::kSetupIni), program_ + "\\setup.ini");
    EXPECT_EQ(PathOf(files::kRollbackIni), PersistentFolder() + "rollback.ini");
    EXPECT_EQ(PathOf(files::kCommandFile), ToolsFolder() + "command");
    EXPECT_EQ(PathOf(files::kUpdaterExe).rfind(Folders().temporary, 0), 0u);
}

} // namespace
} // namespace lmx::testing
