// Conformance of the file functions: the answers Windows gives, on both builds.
#include "platform/files.h"
#include "platform/test_machine.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace platform {
namespace {

// Gives each test a fresh scratch machine, plus helpers that join names onto its folder, write and
// read whole files, and gather search results.
class FilesTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return machine_.Folder() + "\\" + name; }

    // An ASSERT here ends only this helper on failure, not the calling test; CreateForWriting
    // empties an existing file, as a later test shows.
    void WriteText(const std::string& name, const std::string& text) const {
        File file;
        ASSERT_EQ(CreateForWriting(Path(name), file), kSuccess) << name;
        ASSERT_EQ(file.Write(text.data(), static_cast<uint32_t>(text.size())), kSuccess);
    }

    // Reads until Read fails or reports 0 bytes; "new\r\nmore\r\n" (11 bytes) arrives as 7, then
    // 4, then 0.
    std::string ReadText(const std::string& name) const {
        File file;
        if (OpenForReading(Path(name), file) != kSuccess)
            return "<cannot open>";
        std::string text;
        char buffer[7]; // small, so reads take several calls
        uint32_t got = 0;
        while (file.Read(buffer, sizeof buffer, got) == kSuccess && got > 0)
            text.append(buffer, got);
        return text;
    }

    /// The names a search answers, in a set: the order is the file system's.
    std::set<std::string> Find(const std::string& pattern, FindFilter filter = FindFilter::kAll,
                               FindDots dots = FindDots::kSkip) const {
        std::set<std::string> names;
        FileFinder finder;
        FindData entry;
        // First starts the search and Next continues it until some error such as no-more-files;
        // the error itself is dropped, so a failing First yields an empty set.
        for (Win32Error error = finder.First(Path(pattern), entry, filter, dots); error == kSuccess;
             error = finder.Next(entry))
            names.insert(entry.name);
        return names;
    }

    // gtest builds the fixture anew for every test, so no files carry over between tests.
    ScratchMachine machine_;
};

TEST_F(FilesTest, AttributesOfFileFolderAndMissingPaths) {
    WriteText("file.txt", "x");
    ASSERT_EQ(CreateFolder(Path("folder")), kSuccess);

    uint32_t attributes = 0;
    ASSERT_EQ(GetAttributes(Path("file.txt"), attributes), kSuccess);
    EXPECT_EQ(attributes & kFileAttributeDirectory, 0u);
    ASSERT_EQ(GetAttributes(Path("FILE.TXT"), attributes), kSuccess) << "names ignore case";
    ASSERT_EQ(GetAttributes(Path("folder"), attributes), kSuccess);
    EXPECT_NE(attributes & kFileAttributeDirectory, 0u);

    // A marker value that any write on failure would overwrite.
    attributes = 12345;
    EXPECT_EQ(GetAttributes(Path("missing.txt"), attributes), kErrorFileNotFound);
    // A missing parent folder gives path-not-found rather than file-not-found, and so does using a
    // file as a folder.
    EXPECT_EQ(GetAttributes(Path("missing\\file.txt"), attributes), kErrorPathNotFound);
    EXPECT_EQ(GetAttributes(Path("file.txt\\inside"), attributes), kErrorPathNotFound);
    // A wildcard in a name that is not a search makes the name invalid.
    EXPECT_EQ(GetAttributes(Path("*.txt"), attributes), kErrorInvalidName);
    EXPECT_EQ(GetAttributes("", attributes), kErrorPathNotFound);
    EXPECT_EQ(attributes, 12345u) << "out-parameter untouched on failure";
}

TEST_F(FilesTest, FindMatchesWildcardsWithoutRegardToCaseAndFilters) {
    WriteText("a.txt", "1");
    WriteText("B.TXT", "22");
    WriteText("A long file name.txt", "333");
    WriteText("other.dat", "");
    ASSERT_EQ(CreateFolder(Path("Sub Folder")), kSuccess);
    ASSERT_EQ(CreateFolder(Path("sub2")), kSuccess);

    const std::set<std::string> texts = {"a.txt", "B.TXT", "A long file name.txt"};
    EXPECT_EQ(Find("*.txt"), texts);
    EXPECT_EQ(Find("*.TXT"), texts);
    // "?" matches exactly one character, so the long name does not match.
    EXPECT_EQ(Find("?.txt"), (std::set<std::string>{"a.txt", "B.TXT"}));
    EXPECT_EQ(Find("*", FindFilter::kDirectoriesOnly),
              (std::set<std::string>{"Sub Folder", "sub2"}));
    EXPECT_EQ(Find("*", FindFilter::kDirectoriesOnly, FindDots::kInclude),
              (std::set<std::string>{".", "..", "Sub Folder", "sub2"}));
    // "*.*" also matches other.dat; kFilesOnly drops the folders, whatever their names.
    EXPECT_EQ(Find("*.*", FindFilter::kFilesOnly),
              (std::set<std::string>{"a.txt", "B.TXT", "A long file name.txt", "other.dat"}));
    // A name without wildcards finds just itself.
    EXPECT_EQ(Find("sub2"), (std::set<std::string>{"sub2"}));

    FileFinder finder;
    FindData entry;
    entry.name = "untouched";
    // Each failing First below leaves entry as it was and the finder invalid.
    EXPECT_EQ(finder.First(Path("*.none"), entry), kErrorFileNotFound);
    EXPECT_EQ(finder.First(Path("sub2\\*"), entry), kErrorFileNotFound)
        << "only the dots are there, and they are skipped";
    EXPECT_EQ(finder.First(Path("missing\\*"), entry), kErrorPathNotFound);
    // other.dat exists, but the filter leaves nothing, which reads as file-not-found.
    EXPECT_EQ(finder.First(Path("*.dat"), entry, FindFilter::kDirectoriesOnly), kErrorFileNotFound);
    EXPECT_EQ(entry.name, "untouched");
    EXPECT_FALSE(finder.Valid());
}

TEST_F(FilesTest, FindFoldsLettersBeyondAscii) {
    // "\u0101" (a with macron) and its capital "\u0100" are one letter to a search.
    WriteText("\xc4\x81-lower.txt", "");
    // The plain-a file shows that the fold does not treat the accented letter as an unaccented a.
    WriteText("a-plain.txt", "");
    EXPECT_EQ(Find("\xc4\x80*"), (std::set<std::string>{"\xc4\x81-lower.txt"}));
}

TEST_F(FilesTest, FindReportsSizeAttributesTimesAndShortNames) {
    WriteText("A long file name.txt", "12345");
    WriteText("short.txt", "1");
    FileFinder finder;
    FindData entry;
    ASSERT_EQ(finder.First(Path("a long*"), entry), kSuccess);
    EXPECT_EQ(entry.name, "A long file name.txt");
    EXPECT_EQ(entry.size, 5u);
    EXPECT_EQ(entry.attributes & kFileAttributeDirectory, 0u);
    EXPECT_NE(entry.lastWriteTime, 0u);
    // A generated short name holds a tilde and fits 8.3, at most 12 characters with the dot.
    EXPECT_NE(entry.shortName.find('~'), std::string::npos) << entry.shortName;
    EXPECT_LE(entry.shortName.size(), 12u);
    // Once the search is done, further Next calls keep answering no-more-files.
    EXPECT_EQ(finder.Next(entry), kErrorNoMoreFiles);
    EXPECT_EQ(finder.Next(entry), kErrorNoMoreFiles);

    ASSERT_EQ(finder.First(Path("short.txt"), entry), kSuccess);
    EXPECT_EQ(entry.shortName, "") << "an 8.3 name has no other short name";

    // The short name finds the file too.
    ASSERT_EQ(finder.First(Path("a long*"), entry), kSuccess);
    const std::string shortName = entry.shortName;
    // Searching for the short name alone finds the file under its long name.
    ASSERT_EQ(finder.First(Path(shortName), entry), kSuccess);
    EXPECT_EQ(entry.name, "A long file name.txt");
}

TEST_F(FilesTest, OpenersReadCreateTruncateAndAppend) {
    WriteText("log.txt", "first line that is long\r\n");
    WriteText("log.txt", "new\r\n");
    EXPECT_EQ(ReadText("log.txt"), "new\r\n") << "creating empties the old file";
    {
        File file;
        ASSERT_EQ(OpenForAppending(Path("log.txt"), file), kSuccess);
        ASSERT_EQ(file.Write("more\r\n", 6), kSuccess);
        uint64_t size = 0;
        ASSERT_EQ(file.Size(size), kSuccess);
        // 5 bytes of "new\r\n" plus 6 of "more\r\n" make 11.
        EXPECT_EQ(size, 11u);
    }
    {
        File file;
        ASSERT_EQ(OpenForAppending(Path("new.txt"), file), kSuccess) << "appending creates";
        ASSERT_EQ(file.Write("x", 1), kSuccess);
    }
    EXPECT_EQ(ReadText("log.txt"), "new\r\nmore\r\n");
    EXPECT_EQ(ReadText("new.txt"), "x");

    File file;
    ASSERT_EQ(OpenForReading(Path("log.txt"), file), kSuccess);
    EXPECT_NE(file.Write("x", 1), kSuccess) << "a file opened for reading refuses writes";
    // Moving hands the open file over and leaves the source without one.
    File other = std::move(file);
    EXPECT_FALSE(file.Valid());
    EXPECT_TRUE(other.Valid());

    File missing;
    EXPECT_EQ(OpenForReading(Path("missing.txt"), missing), kErrorFileNotFound);
    EXPECT_EQ(CreateForWriting(Path("missing\\new.txt"), missing), kErrorPathNotFound);
    EXPECT_FALSE(missing.Valid());
    ASSERT_EQ(CreateFolder(Path("folder")), kSuccess);
    EXPECT_EQ(OpenForReading(Path("folder"), missing), kErrorAccessDenied);
    // With or without a trailing backslash, a folder cannot be opened as a file.
    EXPECT_EQ(OpenForReading(Path("folder\\"), missing), kErrorAccessDenied);
    // A trailing backslash on an existing file's name makes the name invalid.
    EXPECT_EQ(OpenForReading(Path("log.txt\\"), missing), kErrorInvalidName);
    // For a name that does not exist, reading reports not-found, while creating or appending
    // rejects the trailing backslash as an invalid name.
    EXPECT_EQ(OpenForReading(Path("fresh\\"), missing), kErrorFileNotFound);
    EXPECT_EQ(CreateForWriting(Path("fresh\\"), missing), kErrorInvalidName);
    EXPECT_EQ(OpenForAppending(Path("fresh\\"), missing), kErrorInvalidName);
    EXPECT_EQ(OpenForReading(Path("*.txt"), missing), kErrorInvalidName);
    EXPECT_FALSE(missing.Valid());
}

TEST_F(FilesTest, ExclusiveOpenRefusesEveryOtherOpen) {
    WriteText("locked.txt", "data");
    {
        File reader;
        ASSERT_EQ(OpenForReading(Path("locked.txt"), reader), kSuccess);
        File exclusive;
        EXPECT_EQ(OpenExclusive(Path("locked.txt"), exclusive), kErrorSharingViolation)
            << "another open exists";
    }
    File exclusive;
    ASSERT_EQ(OpenExclusive(Path("locked.txt"), exclusive), kSuccess);
    File second;
    EXPECT_EQ(OpenForReading(Path("locked.txt"), second), kErrorSharingViolation);
    EXPECT_EQ(OpenExclusive(Path("locked.txt"), second), kErrorSharingViolation);
    EXPECT_EQ(OpenForAppending(Path("locked.txt"), second), kErrorSharingViolation);
    // Even deletion is refused while the exclusive open holds the file.
    EXPECT_EQ(DeleteOneFile(Path("locked.txt")), kErrorSharingViolation);
    uint32_t attributes = 0;
    EXPECT_EQ(GetAttributes(Path("locked.txt"), attributes), kSuccess) << "attributes still read";
    exclusive.Close();
    // With the exclusive open closed, a plain read succeeds; once that closes too, the file can be
    // deleted.
    EXPECT_EQ(OpenForReading(Path("locked.txt"), second), kSuccess);
    second.Close();
    EXPECT_EQ(DeleteOneFile(Path("locked.txt")), kSuccess);
    EXPECT_EQ(OpenExclusive(Path("locked.txt"), second), kErrorFileNotFound);
}

TEST_F(FilesTest, ExistsForReadingCountsFoldersReadableAndHeldFiles) {
    WriteText("file.txt", "x");
    WriteText("held.txt", "x");
    ASSERT_EQ(CreateFolder(Path("folder")), kSuccess);
    File holder;
    ASSERT_EQ(OpenExclusive(Path("held.txt"), holder), kSuccess);
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {Path("file.txt"), true},
        {Path("FILE.TXT"), true},
        {Path("held.txt"), true}, // refused with a sharing violation, so it exists
        {Path("folder"), true},
        {Path("folder\\"), true},
        {Path("file.txt\\"), false}, // the folder form of a file
        {Path("missing.txt"), false},
        {Path("missing\\file.txt"), false},
        {Path("file.txt\\below.txt"), false},
        {Path("*.txt"), false},
        {"Q:\\nowhere\\file.txt", false},
    };
    // The held file counts as present because it is refused only by sharing; the other failures
    // listed, including the drive letter Q: that the machine lacks, count as absent.
    for (const auto& c : cases)
        EXPECT_EQ(ExistsForReading(c.path), c.exists) << c.path;
}

TEST_F(FilesTest, DeleteWithWildcardDeletesEveryMatchingFile) {
    WriteText("one.tmp", "1");
    WriteText("TWO.TMP", "2");
    WriteText("keep.txt", "3");
    ASSERT_EQ(CreateFolder(Path("dir.tmp")), kSuccess);

    // The pattern takes both one.tmp and TWO.TMP, ignoring case, but not the folder dir.tmp.
    EXPECT_EQ(DeleteFiles(Path("*.tmp")), kSuccess);
    EXPECT_EQ(Find("*"), (std::set<std::string>{"dir.tmp", "keep.txt"})) << "folders stay";
    // Nothing is left to match, which is reported as file-not-found.
    EXPECT_EQ(DeleteFiles(Path("*.tmp")), kErrorFileNotFound);
    EXPECT_EQ(DeleteFiles(Path("missing\\*.tmp")), kErrorPathNotFound);
    EXPECT_EQ(DeleteFiles(Path("keep.txt")), kSuccess) << "a plain name deletes that file";
    EXPECT_EQ(DeleteFiles(Path("keep.txt")), kErrorFileNotFound);

    // A folder cannot be deleted as a file.
    EXPECT_EQ(DeleteOneFile(Path("dir.tmp")), kErrorAccessDenied);
    EXPECT_EQ(DeleteOneFile(Path("missing.txt")), kErrorFileNotFound);
    EXPECT_EQ(DeleteOneFile(Path("missing\\x.txt")), kErrorPathNotFound);
    EXPECT_EQ(DeleteOneFile(Path("*.txt")), kErrorInvalidName);
}

TEST_F(FilesTest, CopyHonoursFailIfExists) {
    WriteText("source.txt", "source");
    WriteText("target.txt", "target");

    // With fail-if-exists set, the copy is refused and the target keeps its text.
    EXPECT_EQ(CopyOneFile(Path("source.txt"), Path("target.txt"), true), kErrorFileExists);
    EXPECT_EQ(ReadText("target.txt"), "target");
    EXPECT_EQ(CopyOneFile(Path("source.txt"), Path("target.txt"), false), kSuccess);
    EXPECT_EQ(ReadText("target.txt"), "source");
    // The source name matches in any case, and the source is left as it was.
    EXPECT_EQ(CopyOneFile(Path("SOURCE.TXT"), Path("fresh.txt"), true), kSuccess);
    EXPECT_EQ(ReadText("fresh.txt"), "source");
    EXPECT_EQ(ReadText("source.txt"), "source");

    EXPECT_EQ(CopyOneFile(Path("missing.txt"), Path("x.txt"), false), kErrorFileNotFound);
    EXPECT_EQ(CopyOneFile(Path("source.txt"), Path("missing\\x.txt"), false), kErrorPathNotFound);
}

TEST_F(FilesTest, MoveRenamesFilesAndFoldersButNeverOverwrites) {
    WriteText("old.txt", "content");
    WriteText("taken.txt", "other");
    ASSERT_EQ(CreateFolder(Path("folder")), kSuccess);

    EXPECT_EQ(MoveOneFile(Path("old.txt"), Path("new.txt")), kSuccess);
    EXPECT_EQ(ReadText("new.txt"), "content");
    uint32_t attributes = 0;
    EXPECT_EQ(GetAttributes(Path("old.txt"), attributes), kErrorFileNotFound);
    // Moving onto an existing name is refused as already-exists, whereas a refused copy reports
    // file-exists.
    EXPECT_EQ(MoveOneFile(Path("new.txt"), Path("taken.txt")), kErrorAlreadyExists);
    EXPECT_EQ(ReadText("taken.txt"), "other");
    EXPECT_EQ(MoveOneFile(Path("missing.txt"), Path("x.txt")), kErrorFileNotFound);
    // A move can change the folder as well as the name.
    EXPECT_EQ(MoveOneFile(Path("new.txt"), Path("folder\\moved.txt")), kSuccess);
    EXPECT_EQ(ReadText("folder\\moved.txt"), "content");
    // Renaming a folder carries its contents along.
    EXPECT_EQ(MoveOneFile(Path("folder"), Path("renamed")), kSuccess);
    EXPECT_EQ(ReadText("renamed\\moved.txt"), "content");
    EXPECT_EQ(MoveOneFile(Path("taken.txt"), Path("Taken.TXT")), kSuccess)
        << "a change of case only is a rename";
    // Windows then spells the file "Taken.TXT"; Wine 8 keeps the old spelling.
    const std::set<std::string> renamed = Find("t*");
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_TRUE(EqualsIgnoreCase(*renamed.begin(), "taken.txt"));
}

TEST_F(FilesTest, FoldersAreCreatedOneLevelAndRemovedWhenEmpty) {
    EXPECT_EQ(CreateFolder(Path("level")), kSuccess);
    EXPECT_EQ(CreateFolder(Path("level")), kErrorAlreadyExists);
    EXPECT_EQ(CreateFolder(Path("LEVEL")), kErrorAlreadyExists);
    // Only the last level is created; a missing parent gives path-not-found.
    EXPECT_EQ(CreateFolder(Path("a\\b")), kErrorPathNotFound) << "one level only";
    WriteText("file.txt", "x");
    // A file of that name blocks the folder too.
    EXPECT_EQ(CreateFolder(Path("file.txt")), kErrorAlreadyExists);

    WriteText("level\\inside.txt", "x");
    EXPECT_EQ(RemoveFolder(Path("level")), kErrorDirNotEmpty);
    // Removing a file as a folder is refused with the directory error.
    EXPECT_EQ(RemoveFolder(Path("file.txt")), kErrorDirectory);
    EXPECT_EQ(RemoveFolder(Path("missing")), kErrorFileNotFound);
    ASSERT_EQ(DeleteOneFile(Path("level\\inside.txt")), kSuccess);
    EXPECT_EQ(RemoveFolder(Path("level")), kSuccess);
    uint32_t attributes = 0;
    EXPECT_EQ(GetAttributes(Path("level"), attributes), kErrorFileNotFound);
}

TEST_F(FilesTest, LongAndShortPathNames) {
    WriteText("short.txt", "x");
    ASSERT_EQ(CreateFolder(Path("Long Folder Name")), kSuccess);
    WriteText("Long Folder Name\\A long file name.txt", "x");

    std::string result;
    ASSERT_EQ(GetShortName(Path("short.txt"), result), kSuccess);
    std::string folderShort;
    ASSERT_EQ(GetShortName(machine_.Folder(), folderShort), kSuccess);
    EXPECT_EQ(result, folderShort + "\\short.txt") << "an 8.3 name is its own short name";

    std::string shortPath;
    ASSERT_EQ(GetShortName(Path("long folder name\\a long file name.txt"), shortPath), kSuccess);
    // Splits the short path at its last two backslashes: for "...\\LONGFO~1\\ALONGF~1.TXT" the
    // file is "ALONGF~1.TXT" and the folder "LONGFO~1".
    const size_t slash = shortPath.rfind('\\');
    const std::string shortFile = shortPath.substr(slash + 1);
    const std::string shortFolder = shortPath.substr(shortPath.rfind('\\', slash - 1) + 1,
                                                     slash - shortPath.rfind('\\', slash - 1) - 1);
    EXPECT_NE(shortFile.find('~'), std::string::npos) << shortPath;
    EXPECT_LE(shortFile.size(), 12u);
    // The extension survives in the short name, in whichever case the file system gives it.
    EXPECT_TRUE(EqualsIgnoreCase(shortFile.substr(shortFile.size() - 4), ".TXT")) << shortPath;
    EXPECT_NE(shortFolder.find('~'), std::string::npos) << shortPath;
    // A folder name without an extension shortens to at most 8 characters.
    EXPECT_LE(shortFolder.size(), 8u);

    std::string longPath;
    ASSERT_EQ(GetLongName(shortPath, longPath), kSuccess);
    std::string folderLong;
    ASSERT_EQ(GetLongName(machine_.Folder(), folderLong), kSuccess);
    EXPECT_EQ(longPath, folderLong + "\\Long Folder Name\\A long file name.txt")
        << "the long form spells every name as the file system does";

    // result is checked only after all three failures, so none of them may write to it.
    result = "untouched";
    EXPECT_EQ(GetLongName(Path("missing.txt"), result), kErrorFileNotFound);
    EXPECT_EQ(GetShortName(Path("Long Folder Name\\missing long name.txt"), result),
              kErrorFileNotFound);
    // A buffer of 4 characters cannot hold the path, so the call fails rather than cut it short.
    EXPECT_EQ(GetShortName(Path("short.txt"), result, 4), kErrorInsufficientBuffer);
    EXPECT_EQ(result, "untouched");
}

TEST_F(FilesTest, DrivesAndSystemFolders) {
    EXPECT_EQ(GetDriveKind("C:\\"), kDriveFixed);
    EXPECT_EQ(GetDriveKind("c:\\"), kDriveFixed);

    std::string temp;
    ASSERT_EQ(GetTempFolder(temp), kSuccess);
    ASSERT_GE(temp.size(), 4u);
    EXPECT_EQ(temp.back(), '\\');
    // The temporary folder is a drive path ending in a backslash.
    EXPECT_EQ(temp.substr(1, 2), ":\\");

    std::string windows;
    std::string system;
    ASSERT_EQ(GetWindowsFolder(windows), kSuccess);
    ASSERT_EQ(GetSystemFolder(system), kSuccess);
    EXPECT_TRUE(EqualsIgnoreCase(windows, "C:\\windows")) << windows;
    // system32 sits directly in the Windows folder.
    EXPECT_TRUE(EqualsIgnoreCase(system, windows + "\\system32")) << system;
}

TEST_F(FilesTest, ShellFoldersByCsidl) {
    struct Case {
        int csidl;
        const char* ending;
    };
    const Case cases[] = {
        {kCsidlCommonAppData, "\\ProgramData"},
        {kCsidlProgramFiles, "\\Program Files (x86)"},
        {kCsidlProgramFilesX86, "\\Program Files (x86)"},
        {kCsidlAppData, "\\AppData\\Roaming"},
        {kCsidlDesktopDirectory, "\\Desktop"},
        {kCsidlPrograms, "\\Start Menu\\Programs"},
        {kCsidlCommonDesktopDirectory, "\\Desktop"},
        {kCsidlCommonPrograms, "\\Start Menu\\Programs"},
        {kCsidlInternetCache, "\\INetCache"},
        {kCsidlWindows, "\\windows"},
    };
    for (const Case& c : cases) {
        std::string path;
        ASSERT_EQ(GetShellFolder(c.csidl, path), kSuccess) << c.csidl;
        const std::string ending = c.ending;
        // The length check keeps the substr below in range.
        ASSERT_GT(path.size(), ending.size()) << c.csidl;
        EXPECT_TRUE(EqualsIgnoreCase(path.substr(path.size() - ending.size()), ending))
            << c.csidl << ": " << path;
        EXPECT_EQ(path.substr(1, 2), ":\\") << c.csidl;
    }
    std::string path = "untouched";
    // An id outside the table is refused, and the path is left alone.
    EXPECT_NE(GetShellFolder(0x7F, path), kSuccess);
    EXPECT_EQ(path, "untouched");
}

/// Puts the current folder back when a test ends, however it ends.
class CurrentFolderRestorer {
public:
    // Errors are ignored here; an empty Original shows that the read failed, which the test
    // asserts against.
    CurrentFolderRestorer() { (void)GetCurrentFolder(original_); }
    // Runs on every exit from the test, including an ASSERT's early return, so later tests start
    // in the original folder.
    ~CurrentFolderRestorer() { (void)SetCurrentFolder(original_); }
    const std::string& Original() const { return original_; }

private:
    std::string original_;
};

TEST_F(FilesTest, CurrentFolderResolvesRelativePaths) {
    const CurrentFolderRestorer restorer;
    ASSERT_FALSE(restorer.Original().empty());
    WriteText("relative.txt", "here");

    ASSERT_EQ(SetCurrentFolder(machine_.Folder()), kSuccess);
    std::string current;
    ASSERT_EQ(GetCurrentFolder(current), kSuccess);
    std::string expected;
    ASSERT_EQ(GetLongName(machine_.Folder(), expected), kSuccess);
    // The current folder is compared with the long form of the scratch folder, ignoring case,
    // because the two may spell it differently.
    EXPECT_TRUE(EqualsIgnoreCase(current, expected)) << current << " vs " << expected;
    uint32_t attributes = 0;
    // Relative names now resolve against the scratch folder, in any case.
    EXPECT_EQ(GetAttributes("relative.txt", attributes), kSuccess);
    File file;
    EXPECT_EQ(OpenForReading("RELATIVE.TXT", file), kSuccess);
    file.Close();

    // A 3-character buffer cannot hold the folder, so the call fails.
    EXPECT_EQ(GetCurrentFolder(current, 3), kErrorInsufficientBuffer);
    // Making a file the current folder gives the directory error.
    EXPECT_EQ(SetCurrentFolder(Path("relative.txt")), kErrorDirectory);
    EXPECT_EQ(SetCurrentFolder(Path("missing")), kErrorFileNotFound);
    // Restores the folder here on the normal path; the restorer's destructor covers the early
    // exits.
    ASSERT_EQ(SetCurrentFolder(restorer.Original()), kSuccess);
}

} // namespace
} // namespace platform
