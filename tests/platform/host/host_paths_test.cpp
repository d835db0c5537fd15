// Windows paths on the host: drive links, names without regard to case, Wine's 8.3 names and
// search masks.
#include "platform/host/host_paths.h"

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::host {
namespace {

namespace fs = std::filesystem;

// The case of the long name does not change the result, as the two UPPERCASELONG pairs show.
// Spaces, inner dots and characters such as + [ ; = , and accented letters come out as _ in these
// pairs.
TEST(ShortNameTest, MatchesWhatWineAnswers) {
    // Pairs as Wine 8 lists them (FindFirstFileW's cAlternateFileName) for files on a Unix disk.
    const std::pair<const char*, const char*> cases[] = {
        {"A long file name.txt", "A_LO~PHD.TXT"},
        {"AbCdEfGhIj.TXT", "ABCD~AUF.TXT"},
        {"Long Folder Name", "LONG~ZAT"},
        {"verylongname.text", "VERY~2OV.TEX"},
        {"verylongname2.text", "VERY~0IS.TEX"},
        {"..dots", "_~~~~HJ0.DOT"},
        {".dockerenv", "_DOC~RAE"},
        {"12345678901234567890", "1234~WDL"},
        {"a.b.cde", "A_B~~4GI.CDE"},
        {"ab cd", "AB_C~HKE"},
        {"ab..c", "AB_~~2EZ.C"},
        {"ab.c.d.e.f", "AB_C~CLT.F"},
        {"abc.defg", "ABC~~AWO.DEF"},
        {"abcdefghi", "ABCD~GDH"},
        {"café au lait.doc", "CAF_~H1F.DOC"},
        {"Common Files", "COMM~CP1"},
        {"has+plus.txt", "HAS_~NID.TXT"},
        {"lost+found", "LOST~YZJ"},
        {"name.", "NAME~GGC"},
        {"Program Files", "PROG~FBU"},
        {"Program Files (x86)", "PROG~5P2"},
        {"ProgramData", "PROG~BDQ"},
        {"trailing.dot.", "TRAI~RQC.DOT"},
        {"UPPERCASELONG.TXT", "UPPE~ZEX.TXT"},
        {"uppercaselong.txt", "UPPE~ZEX.TXT"},
        {"x.tar.gz", "X_TA~OZ3.GZ"},
        {"x[1];=,y.txt", "X_1_~JZV.TXT"},
        {"Zendrel Folder", "ZEND~0NL"},
        {"é.txt", "_~~~~XHP.TXT"},
        {"über.txt", "_BER~QNL.TXT"},
        {"container_info.json", "CONT~KRA.JSO"},
        {"pyenv-installer", "PYEN~KFZ"},
    };
    // Each short name must match Wine's answer exactly.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ShortNameOf(name), expected) << name;

    // Valid 8.3 names, in any case, are their own short names.
    for (const char* name : {"a", "abcdefgh.ijk", "a~b.txt", "dfgtest0.txt", "MiXeD.TxT",
                             "zendrel.exe", "SubDir", "x.y"})
        EXPECT_EQ(ShortNameOf(name), "") << name;
}

// These cases fix the mask rules: * matches any text and ? exactly one character, and *.* also
// matches names without a dot. A mask ending in a dot (file.) matches the name without it, and
// case is ignored.
TEST(MaskTest, MatchesAsWindowsSearchesDo) {
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*", "anything.txt", true},
        {"*.*", "noextension", true},
        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"*.c", "ab..c", true},
        {"*.c", "ab.c.d", false},
        {"a.*", "a", true},
        {"a.*", "ab", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"?.txt", "ab.txt", false},
        {"ab?cd", "ab cd", true},
        {"*e*", "name", true},
        {"*e*", "abcd", false},
        {"*.d??", "x.doc", true},
        {"*.d??", "x.do", false},
        {"sub*", "SubDir", true},
        {"*ab*ab", "xabyab", true},
        {"*ab*ab", "xabyabz", false},
        {"file.", "file", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskMatches(c.mask, c.name), c.matches) << c.mask << " ~ " << c.name;
}

// Native gives the Unix path of an entry in the machine's folder, and Folder gives that folder in
// Windows form, which the tests build their paths from.
class HostPathsTest : public ::testing::Test {
protected:
    fs::path Native(const std::string& relative) const {
        return fs::path(machine_.NativeFolder()) / relative;
    }
    // The file is created together with any missing parent folders.
    void Touch(const std::string& relative) const {
        fs::create_directories(Native(relative).parent_path());
        std::ofstream(Native(relative)) << "x";
    }

    ScratchMachine machine_;
};

TEST_F(HostPathsTest, ResolvesThroughDriveLinksWithoutRegardToCase) {
    Touch("Mixed Case/File.TXT");
    const std::string folder = machine_.Folder();
    const std::string expected = Native("Mixed Case/File.TXT").string();

    // Each spelling resolves to the one real path, whether it mixes separators, uses . and ..
    // steps, or names the folder by its short name.
    EXPECT_EQ(ResolveHostPath(folder + "\\Mixed Case\\File.TXT"), expected);
    EXPECT_EQ(ResolveHostPath(folder + "\\MIXED CASE\\file.txt"), expected);
    EXPECT_EQ(ResolveHostPath(folder + "/mixed case/./sub/../FILE.txt"), expected);
    EXPECT_EQ(ResolveHostPath(folder + "\\" + ShortNameOf("Mixed Case") + "\\file.txt"), expected);

    // A missing component and everything after it keep the spelling given.
    EXPECT_EQ(ResolveHostPath(folder + "\\MIXED CASE\\New Dir\\New.Txt"),
              Native("Mixed Case/New Dir/New.Txt").string());

    // C: is the prefix's drive_c, whose root ".." cannot leave.
    EXPECT_EQ(ResolveHostPath("c:\\..\\WINDOWS"),
              (fs::path(machine_.PrefixDir()) / "drive_c" / "windows").string());
    // An unknown drive, a UNC path and empty input each resolve to an empty string.
    EXPECT_EQ(ResolveHostPath("Q:\\nothing"), "") << "no such drive";
    EXPECT_EQ(ResolveHostPath("\\\\server\\share\\x"), "") << "no UNC paths";
    EXPECT_EQ(ResolveHostPath(""), "");
}

TEST_F(HostPathsTest, FilesAndDriveLinksChangedAfterTheyWereReadAreSeen) {
    // Folder listings and drive links are remembered once their last change has aged; a
    // change after that must still be seen at once.
    Touch("Listed/Old.txt");
    const fs::path devices = fs::path(machine_.PrefixDir()) / "dosdevices";
    fs::create_directories(Native("first"));
    fs::create_directories(Native("second"));
    fs::create_directory_symlink(Native("first"), devices / "q:");
    // The wait lets the setup's changes age, so the listing and the drive link get remembered by
    // the first reads below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string folder = machine_.Folder();
    uint32_t attributes = 0;

    // These first reads fill the remembered listing of Listed and the remembered link for q:.
    EXPECT_EQ(ResolveHostPath(folder + "\\listed\\old.txt"), Native("Listed/Old.txt").string());
    EXPECT_EQ(ResolveHostPath("Q:\\x"), Native("first/x").string());
    // There are two rounds: the first runs on remembered state, and the second runs after the
    // round's own changes have aged. Each round adds and removes files that must show at once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Touch("Listed/New.txt");
        EXPECT_EQ(ResolveHostPath(folder + "\\LISTED\\NEW.TXT"), Native("Listed/New.txt").string());
        fs::remove(Native("Listed/Old.txt"));
        // GetAttributes must not find a file that was just deleted.
        EXPECT_EQ(GetAttributes(folder + "\\listed\\OLD.txt", attributes), kErrorFileNotFound);
        Touch("Listed/Old.txt");
        fs::remove(Native("Listed/New.txt"));
        EXPECT_EQ(GetAttributes(folder + "\\listed\\new.TXT", attributes), kErrorFileNotFound);
        EXPECT_EQ(GetAttributes(folder + "\\listed\\old.TXT", attributes), kSuccess);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // Pointing q: at another folder must be seen at once, without waiting.
    fs::remove(devices / "q:");
    fs::create_directory_symlink(Native("second"), devices / "q:");
    EXPECT_EQ(ResolveHostPath("Q:\\x"), Native("second/x").string());
}

TEST_F(HostPathsTest, ExistenceOfPipesAndLinksWithoutWaiting) {
    // A pipe without a writer exists; asking must not wait for a writer to come.
    ASSERT_EQ(mkfifo(Native("pipe").c_str(), 0600), 0);
    Touch("target.txt");
    fs::create_symlink(Native("target.txt"), Native("link.txt"));
    fs::create_symlink(Native("gone.txt"), Native("dangling.txt"));
    const std::string folder = machine_.Folder();
    // A pipe and a link to a live file count as existing; a link to a missing file does not.
    EXPECT_TRUE(ExistsForReading(folder + "\\pipe"));
    EXPECT_TRUE(ExistsForReading(folder + "\\LINK.TXT"));
    EXPECT_FALSE(ExistsForReading(folder + "\\dangling.txt"));
}

TEST_F(HostPathsTest, RelativePathsUseTheCurrentDirectory) {
    Touch("sub/file.txt");
    const std::string original = fs::current_path().string();
    // Relative paths resolve from the process's current directory, so the test moves into sub and
    // moves back at the end.
    ASSERT_EQ(chdir(Native("sub").c_str()), 0);
    EXPECT_EQ(ResolveHostPath("FILE.TXT"), Native("sub/file.txt").string());
    EXPECT_EQ(ResolveHostPath("..\\SUB\\file.txt"), Native("sub/file.txt").string());
    EXPECT_EQ(FullWindowsPath("x\\y"), machine_.Folder() + "\\sub\\x\\y");
    // A rooted path without a drive takes the current drive, Z:, and z:rel is relative to the
    // current folder there. c:rel has no current folder on C:, so it starts at C:\.
    EXPECT_EQ(FullWindowsPath("\\top"), "Z:\\top");
    EXPECT_EQ(FullWindowsPath("z:rel"), machine_.Folder() + "\\sub\\rel");
    EXPECT_EQ(FullWindowsPath("c:rel"), "C:\\rel");
    ASSERT_EQ(chdir(original.c_str()), 0);
}

TEST_F(HostPathsTest, UnixPathsAreSeenOnTheDriveThatHoldsThem) {
    const fs::path prefix = machine_.PrefixDir();
    fs::create_directories(prefix / "drive_c" / "Program Files");
    // Paths under drive_c map to C:, drive_c itself maps to C:\, and parts not yet on disk keep
    // their spelling.
    EXPECT_EQ(HostPathToWindows((prefix / "drive_c" / "Program Files").string()),
              "C:\\Program Files");
    EXPECT_EQ(HostPathToWindows((prefix / "drive_c").string()), "C:\\");
    EXPECT_EQ(HostPathToWindows((prefix / "drive_c" / "not yet" / "there").string()),
              "C:\\not yet\\there");
    // The Unix root is Z:\, and the machine's native folder maps to its Windows folder.
    EXPECT_EQ(HostPathToWindows("/"), "Z:\\");
    EXPECT_EQ(HostPathToWindows(machine_.NativeFolder()), machine_.Folder());
}

TEST_F(HostPathsTest, DriveTypesFollowTheDriveLinks) {
    const fs::path devices = fs::path(machine_.PrefixDir()) / "dosdevices";
    // C: and Z: are fixed drives; a drive with no link, or an empty path, gives kDriveNoRootDir.
    EXPECT_EQ(GetDriveKind("C:\\"), kDriveFixed);
    EXPECT_EQ(GetDriveKind("z:"), kDriveFixed);
    EXPECT_EQ(GetDriveKind("Q:\\"), kDriveNoRootDir);
    EXPECT_EQ(GetDriveKind(""), kDriveNoRootDir);
    // A new link for q: makes it a fixed drive.
    fs::create_directory_symlink("/tmp", devices / "q:");
    EXPECT_EQ(GetDriveKind("Q:\\"), kDriveFixed);

    // Wine's drive settings (in the native view, where Wine's own tools write) name the
    // other kinds.
    RegKey drives;
    // kKeyWow64_64Key opens the native view that the comment above names.
    ASSERT_EQ(RegCreateKey(kHkeyLocalMachine, "Software\\Wine\\Drives",
                           kKeyAllAccess | kKeyWow64_64Key, drives),
              kSuccess);
    // Each type string maps to a drive kind; hd comes last and gives a fixed drive again.
    const std::pair<const char*, uint32_t> kinds[] = {{"cdrom", kDriveCdrom},
                                                      {"network", kDriveRemote},
                                                      {"floppy", kDriveRemovable},
                                                      {"ramdisk", kDriveRamdisk},
                                                      {"hd", kDriveFixed}};
    for (const auto& [type, kind] : kinds) {
        // The length counts the terminating NUL of the type string.
        ASSERT_EQ(RegSetValue(drives, "q:", kRegSz, reinterpret_cast<const uint8_t*>(type),
                              static_cast<uint32_t>(std::char_traits<char>::length(type) + 1)),
                  kSuccess);
        EXPECT_EQ(GetDriveKind("q:\\"), kind) << type;
    }
}

} // namespace
} // namespace platform::host
