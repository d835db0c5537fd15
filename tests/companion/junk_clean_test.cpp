// Junk cleaning on a scratch temporary folder: old files go to the Recycle Bin (on the host
// build the freedesktop Trash, with a ".trashinfo" that names them); new, open, read-only and
// system files stay, links are neither followed nor moved, and nothing outside the folder is
// touched.
#include "companion/junk_clean.h"
#include "tests/companion/companion_fixture.h"

#include "platform/clock.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/xattr.h>
#endif

namespace lmx::companion::testing {
namespace {

namespace fs = std::filesystem;

class JunkClean : public CompanionTest {
protected:
    void SetUp() override {
        CompanionTest::SetUp();
#ifndef _WIN32
        // The Trash of the test's own, inside the scratch machine.
        setenv("XDG_DATA_HOME", (machine_.NativeFolder() + "/data").c_str(), 1);
#endif
        // Each test gets its own random tag of up to eight digits, which goes into the names of
        // the two files meant for the bin. On Windows the bin is Wine's, a Trash shared by every
        // run, so the tag keeps each run's names apart and lets TearDown remove exactly its own.
        std::random_device random;
        tag_ = std::to_string(random() % 100000000);
        temp_ = machine_.Folder() + "\\Temp";
        outside_ = machine_.Folder() + "\\Outside";
        for (const std::string& folder : {temp_, temp_ + "\\sub", outside_})
            ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess);
    }

    void TearDown() override {
#ifndef _WIN32
        // Later tests in this process must not keep using a Trash inside this test's scratch
        // machine.
        unsetenv("XDG_DATA_HOME");
#else
        // Wine's bin is the Unix user's Trash: the test's files leave it again.
        if (const char* home = std::getenv("WINEHOMEDIR");
            home != nullptr && std::string(home).rfind("\\??\\", 0) == 0) {
            const std::string trash = std::string(home).substr(4) + "\\.local\\share\\Trash";
            // Only the two files the first test expects to be moved are looked for, each with its
            // ".trashinfo" and its moved copy.
            for (const std::string& name : {Name("old", ".tmp"), Name("old2", ".log")}) {
                (void)platform::DeleteOneFile(trash + "\\info\\" + name + ".trashinfo");
                (void)platform::DeleteOneFile(trash + "\\files\\" + name);
            }
        }
#endif
        CompanionTest::TearDown();
    }

    // For example, stem "old", tag "12345" and ".tmp" give "old12345.tmp".
    std::string Name(const std::string& stem, const std::string& extension) const {
        return stem + tag_ + extension;
    }

    /// A file of `size` bytes last written `days` days ago.
    void Plant(const std::string& path, size_t size, int days) {
        WriteBytes(path, std::string(size, 'j'));
        const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
        std::error_code error;
        fs::last_write_time(Native(path), when, error);
        ASSERT_FALSE(error) << error.message();
    }

    // Returns false where the attribute cannot be set, and the test then skips its check on system
    // files. On the host the attribute is the extended attribute user.DOSATTRIB, holding the three
    // bytes "0x4" with no terminating NUL.
    bool SetSystemAttribute(const std::string& path) {
#ifdef _WIN32
        const std::u16string wide = platform::Utf8ToUtf16(path);
        return SetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str()),
                                  FILE_ATTRIBUTE_SYSTEM);
#else
        return setxattr(Native(path).c_str(), "user.DOSATTRIB", "0x4", 3, 0) == 0;
#endif
    }

    // A path counts as existing when its attributes can be read.
    static bool Exists(const std::string& path) {
        uint32_t attributes = 0;
        return platform::GetAttributes(path, attributes) == platform::kSuccess;
    }

    std::string tag_;
    std::string temp_;
    std::string outside_;
};

TEST_F(JunkClean, OldFilesGoToTheBinAndEverythingElseStays) {
    const std::string old = temp_ + "\\" + Name("old", ".tmp");
    const std::string nested = temp_ + "\\sub\\" + Name("old2", ".log");
    const std::string fresh = temp_ + "\\new.tmp";
    const std::string open = temp_ + "\\open.tmp";
    const std::string readOnly = temp_ + "\\readonly.tmp";
    const std::string system = temp_ + "\\system.tmp";
    const std::string precious = outside_ + "\\precious.txt";
    // The ages put the line between 6 and 8 days: old (8) and nested (30) are meant to go, and
    // fresh (6) is meant to stay. open, readOnly and system (9) are old enough, so only their
    // other state keeps them.
    Plant(old, 1000, 8);
    Plant(nested, 234, 30);
    Plant(fresh, 10, 6);
    Plant(open, 10, 9);
    Plant(readOnly, 10, 9);
    Plant(system, 10, 9);
    Plant(precious, 10, 100);
    // Clearing the write bit for owner, group and others makes the file read-only.
    fs::permissions(Native(readOnly),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const bool systemKept = SetSystemAttribute(system);
    // Links out of the folder, to a file and to a folder: neither followed nor moved.
    std::error_code linkError;
    // Making links may fail where the system does not allow it; linksMade comes from the file
    // link, and the folder link is only tried after it.
    fs::create_symlink(Native(precious), Native(temp_ + "\\link.tmp"), linkError);
    const bool linksMade = !linkError;
    if (linksMade)
        fs::create_directory_symlink(Native(outside_), Native(temp_ + "\\outside-link"), linkError);

    // The file stays open for reading through the whole clean, so it is in use while the cleaner
    // looks at it.
    platform::File held;
    ASSERT_EQ(platform::OpenForReading(open, held), platform::kSuccess);
    const JunkCleanResult result = CleanJunkFiles({temp_}, platform::CurrentFileTime());
    held.Close();

    // Two files, old and nested, and 1000 + 234 = 1234 bytes.
    EXPECT_EQ(result.files, 2u);
    EXPECT_EQ(result.bytes, 1234u);
    EXPECT_FALSE(Exists(old));
    EXPECT_FALSE(Exists(nested));
    for (const std::string& stays : {fresh, open, readOnly, precious})
        EXPECT_TRUE(Exists(stays)) << stays;
    if (systemKept) {
        EXPECT_TRUE(Exists(system));
    }
    if (linksMade) {
        EXPECT_TRUE(Exists(temp_ + "\\link.tmp"));
        EXPECT_TRUE(Exists(temp_ + "\\outside-link"));
    }
    // The content is unchanged, so the link to it was not followed.
    EXPECT_EQ(ReadBytes(precious), std::string(10, 'j'));

    const std::string log = ReadBytes(ToolsFile("bandprobe.log"));
    EXPECT_NE(log.find("junk: moved to the Recycle Bin: " + old + " (1000 bytes)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("junk: stays, open in another program: " + open), std::string::npos);
    EXPECT_NE(log.find("junk: stays, read-only: " + readOnly), std::string::npos);
    EXPECT_NE(log.find("junk: cleaned 2 files, 1234 bytes"), std::string::npos) << log;

#ifndef _WIN32
    // The Trash names where each file came from.
    const fs::path trash = fs::path(machine_.NativeFolder()) / "data" / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / Name("old", ".tmp")));
    const std::string info =
        ReadBytes(machine_.Folder() + "\\data\\Trash\\info\\" + Name("old", ".tmp") + ".trashinfo");
    // The ".trashinfo" records the file's former place as its native path after "Path=".
    EXPECT_NE(info.find("Path=" + Native(old).string()), std::string::npos) << info;
#endif
}

TEST_F(JunkClean, AMissingOrLinkedFolderIsNotWalked) {
    Plant(outside_ + "\\precious.txt", 10, 100);
    std::error_code error;
    // If the folder link cannot be made, a path that does not exist takes its place, so both
    // entries are still folders that must not be walked. precious.txt, 100 days old, would
    // otherwise qualify.
    fs::create_directory_symlink(Native(outside_), Native(machine_.Folder() + "\\TempLink"), error);
    const JunkCleanResult result =
        CleanJunkFiles({machine_.Folder() + "\\Missing",
                        error ? outside_ + "\\none" : machine_.Folder() + "\\TempLink"},
                       platform::CurrentFileTime());
    EXPECT_EQ(result.files, 0u);
    EXPECT_TRUE(Exists(outside_ + "\\precious.txt"));
}

} // namespace
} // namespace lmx::companion::testing
