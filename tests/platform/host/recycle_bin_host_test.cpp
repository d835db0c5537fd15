// The host build's Recycle Bin is the freedesktop Trash as Wine keeps it: a file manager can
// put every object back, because its ".trashinfo" names the original path.
#include "platform/files.h"
#include "platform/recycle_bin.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so the .trashinfo text is compared exactly, newlines
// included.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TrashTest : public ::testing::Test {
protected:
    // XDG_DATA_HOME is pointed into the scratch folder, so the Trash these tests inspect is
    // data_/Trash. TearDown clears the variable again.
    void SetUp() override {
        data_ = fs::path(machine_.NativeFolder()) / "data";
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    /// Makes a file in the scratch folder; answers its Windows path.
    std::string Make(const std::string& name, const std::string& bytes) {
        // The file is written through its host path, but the Windows path is returned, because
        // that is what MoveToRecycleBin takes.
        std::ofstream(fs::path(machine_.NativeFolder()) / name, std::ios::binary) << bytes;
        return machine_.Folder() + "\\" + name;
    }

    ScratchMachine machine_;
    fs::path data_;
};

TEST_F(TrashTest, TrashInfoNamesTheOriginalPathSoTheObjectCanBePutBack) {
    // Each case gives the name on disk, the name under Trash/files and the form expected after
    // Path=. In the second case the space becomes %20, the % becomes %25 and each byte of the
    // two-byte character becomes %XX.
    const struct {
        std::string name;
        std::string trashName;
        std::string escapedName;
    } cases[] = {
        {"report.txt", "report.txt", "report.txt"},
        {"a b%\xC3\xA9.txt", "a b%\xC3\xA9.txt", "a%20b%25%C3%A9.txt"},
    };
    for (const auto& c : cases) {
        const std::string original = (fs::path(machine_.NativeFolder()) / c.name).string();
        ASSERT_EQ(MoveToRecycleBin(Make(c.name, "data of " + c.name)), kSuccess) << c.name;
        EXPECT_FALSE(fs::exists(original));
        const fs::path trashed = data_ / "Trash" / "files" / c.trashName;
        EXPECT_EQ(Read(trashed), "data of " + c.name);
        const std::string info = Read(data_ / "Trash" / "info" / (c.trashName + ".trashinfo"));
        // The info file must be exactly three lines. Path is captured, and DeletionDate must be a
        // local date and time with no zone.
        const std::regex form("\\[Trash Info\\]\nPath=(.*)\nDeletionDate="
                              "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(info, match, form)) << info;
        // Path is absolute: the host folder, a slash and the escaped name.
        EXPECT_EQ(match[1].str(), machine_.NativeFolder() + "/" + c.escapedName);
        // Putting it back, as a file manager does.
        fs::rename(trashed, original);
        EXPECT_EQ(Read(original), "data of " + c.name);
    }
}

// A second object with the same name gets a number before its extension, same.2.txt, while the
// first stays where it is. The second info file still names the original same.txt.
TEST_F(TrashTest, ANamesakeInTheTrashKeepsItsPlace) {
    ASSERT_EQ(MoveToRecycleBin(Make("same.txt", "first")), kSuccess);
    ASSERT_EQ(MoveToRecycleBin(Make("same.txt", "second")), kSuccess);
    EXPECT_EQ(Read(data_ / "Trash" / "files" / "same.txt"), "first");
    EXPECT_EQ(Read(data_ / "Trash" / "files" / "same.2.txt"), "second");
    EXPECT_NE(Read(data_ / "Trash" / "info" / "same.2.txt.trashinfo").find("/same.txt\n"),
              std::string::npos);
}

TEST_F(TrashTest, AnObjectTheTrashCannotTakeStaysWhereItIs) {
    // The Trash folder cannot be made: a file stands where it belongs.
    fs::create_directories(data_);
    // A plain file named Trash stops the Trash folder from being made. The move must fail and
    // leave the source file with its bytes.
    std::ofstream(data_ / "Trash") << "not a folder";
    const std::string path = Make("kept.txt", "kept");
    EXPECT_NE(MoveToRecycleBin(path), kSuccess);
    EXPECT_EQ(Read(fs::path(machine_.NativeFolder()) / "kept.txt"), "kept");
}

TEST_F(TrashTest, TheHostHasNoSystemRestore) {
    // Asking for a restore point on the host answers kErrorServiceDisabled.
    EXPECT_EQ(CreateSystemRestorePoint("lmx4 - standard"), kErrorServiceDisabled);
}

} // namespace
} // namespace platform
