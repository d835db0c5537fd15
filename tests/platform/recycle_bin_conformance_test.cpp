// The Recycle Bin and restore points, the same on both builds: an object sent to the bin is
// gone from its place, a missing one is answered as Windows answers it; a restore point
// request answers a status.
#include "platform/files.h"
#include "platform/recycle_bin.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

/// Keeps the test's objects out of the user's own bin: the host build's Trash goes into the
/// scratch folder; under Wine, whose Trash is the Unix user's, the test's objects are removed
/// from it afterwards.
class BinScope {
public:
    explicit BinScope(const ScratchMachine& machine) {
#ifndef _WIN32
        setenv("XDG_DATA_HOME", (machine.NativeFolder() + "/data").c_str(), 1);
#else
        (void)machine;
#endif
    }
    ~BinScope() {
#ifndef _WIN32
        unsetenv("XDG_DATA_HOME");
#else
        // Wine names the Unix home as \??\Z:\home\user.
        const char* home = std::getenv("WINEHOMEDIR");
        if (home == nullptr || std::string(home).rfind("\\??\\", 0) != 0)
            return;
        const std::string trash = std::string(home).substr(4) + "\\.local\\share\\Trash";
        for (const std::string& name : names_) {
            (void)DeleteOneFile(trash + "\\info\\" + name + ".trashinfo");
            (void)DeleteOneFile(trash + "\\files\\" + name + "\\inside.txt");
            (void)RemoveFolder(trash + "\\files\\" + name);
            (void)DeleteOneFile(trash + "\\files\\" + name);
        }
#endif
    }
    /// A name no earlier run has left in the bin.
    std::string Name(const std::string& stem) {
        std::random_device random;
        names_.push_back(stem + std::to_string(random() % 100000000));
        return names_.back();
    }

private:
    std::vector<std::string> names_;
};

void MakeFile(const std::string& path) {
    File file;
    ASSERT_EQ(CreateForWriting(path, file), kSuccess) << path;
    ASSERT_EQ(file.Write("MZ", 2), kSuccess);
}

TEST(RecycleBinConformance, ObjectsGoIntoTheBinAndMissingOnesAreAnswered) {
    ScratchMachine machine;
    BinScope bin(machine);
    const std::string file = machine.Folder() + "\\" + bin.Name("lmx-bin-file-");
    MakeFile(file);
    const std::string folder = machine.Folder() + "\\" + bin.Name("lmx-bin-folder-");
    ASSERT_EQ(CreateFolder(folder), kSuccess);
    MakeFile(folder + "\\inside.txt");

    uint32_t attributes = 0;
    for (const std::string& object : {file, folder}) {
        EXPECT_EQ(MoveToRecycleBin(object), kSuccess) << object;
        EXPECT_EQ(GetAttributes(object, attributes), kErrorFileNotFound) << object;
    }
    EXPECT_EQ(MoveToRecycleBin(machine.Folder() + "\\not there.txt"), kErrorFileNotFound);
    EXPECT_EQ(MoveToRecycleBin(machine.Folder() + "\\no folder\\x.txt"), kErrorPathNotFound);
}

TEST(RecycleBinConformance, ARestorePointRequestAnswersAStatus) {
    // Wine and the host build have no system restore; a Windows with it answers success.
    const Win32Error status = CreateSystemRestorePoint("lmx4 - conformance");
    EXPECT_TRUE(status == kSuccess || status == kErrorServiceDisabled) << status;
}

} // namespace
} // namespace platform
