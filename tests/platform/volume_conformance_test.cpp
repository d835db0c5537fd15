// Conformance of the volume functions where Wine can answer: volume names, free space, items
// and their information, and the error answers of the device controls. Wine serves its drives
// from folders, so it answers the bitmap and NTFS controls "not supported" and its run lists
// are a stub; the host tests over disk images check those calls.
#include "platform/files.h"
#include "platform/test_machine.h"
#include "platform/volume.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

class VolumeTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return machine_.Folder() + "\\" + name; }

    void WriteBytes(const std::string& name, size_t size) const {
        File file;
        ASSERT_EQ(CreateForWriting(Path(name), file), kSuccess) << name;
        const std::string bytes(size, 'x');
        ASSERT_EQ(file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), kSuccess);
    }

    /// The drive root of the scratch folder ("C:\" under Wine, "Z:\" on the host build).
    std::string Root() const { return machine_.Folder().substr(0, 2) + "\\"; }

    ScratchMachine machine_;
};

TEST_F(VolumeTest, MountPointsAndGuidNamesOfDrives) {
    EXPECT_EQ(EnableBackupPrivilege(), kSuccess);
    for (const std::string& path :
         {Path("none\\file.dll"), machine_.Folder(), Root(), Root().substr(0, 2)}) {
        std::string mountPoint;
        ASSERT_EQ(GetVolumeMountPoint(path, mountPoint), kSuccess) << path;
        EXPECT_EQ(mountPoint, Root()) << path;
    }
    std::string guid;
    ASSERT_EQ(GetVolumeGuidName(Root(), guid), kSuccess);
    EXPECT_EQ(guid.rfind("\\\\?\\Volume{", 0), 0u) << guid;
    EXPECT_EQ(guid.substr(guid.size() - 2), "}\\") << guid;
    EXPECT_LT(guid.size(), 50u);
    EXPECT_EQ(GetVolumeGuidName(Root().substr(0, 2), guid), kErrorInvalidName)
        << "a mount point needs its trailing backslash";
}

TEST_F(VolumeTest, FreeSpaceOfFoldersButNotOfFiles) {
    DiskSpace space;
    ASSERT_EQ(GetDiskSpace(Root(), space), kSuccess);
    EXPECT_GT(space.totalBytes, 0u);
    EXPECT_LE(space.freeBytes, space.totalBytes);
    EXPECT_LE(space.freeToCaller, space.freeBytes);
    WriteBytes("file.bin", 10);
    EXPECT_EQ(GetDiskSpace(Path("file.bin"), space), kErrorDirectory);
}

TEST_F(VolumeTest, ItemsOpenAsTheirKindAndAnswerTheirInformation) {
    WriteBytes("file.bin", 5000);
    ASSERT_EQ(CreateFolder(Path("folder")), kSuccess);
    ItemHandle item;
    ASSERT_EQ(item.OpenFile("\\\\?\\" + Path("file.bin")), kSuccess);
    FileInformation information;
    ASSERT_EQ(item.GetInformation(information), kSuccess);
    EXPECT_EQ(information.size, 5000u);
    EXPECT_EQ(information.attributes & kFileAttributeDirectory, 0u);
    EXPECT_NE(information.lastWriteTime, 0u);
    RetrievalPointers answer;
    EXPECT_EQ(item.GetRetrievalPointers(0, 16, answer), kErrorInsufficientBuffer);

    ASSERT_EQ(item.OpenDirectory("\\\\?\\" + Path("folder")), kSuccess);
    ASSERT_EQ(item.GetInformation(information), kSuccess);
    EXPECT_NE(information.attributes & kFileAttributeDirectory, 0u);
    EXPECT_EQ(item.OpenFile("\\\\?\\" + Path("folder")), kErrorAccessDenied)
        << "a folder opens only with backup semantics";
    EXPECT_EQ(item.OpenDirectory("\\\\?\\" + Path("missing")), kErrorFileNotFound);
    EXPECT_EQ(item.OpenFile("\\\\?\\" + Path("missing\\x")), kErrorPathNotFound);
    EXPECT_FALSE(item.Valid()) << "a failed open leaves no handle";
}

TEST_F(VolumeTest, DeviceOfAFolderDriveOpensButAnswersNoBitmap) {
    Volume volume;
    ASSERT_EQ(volume.Open("\\\\.\\" + Root().substr(0, 2)), kSuccess);
    VolumeBitmap bitmap;
    const Win32Error answered = volume.GetBitmap(0, 24, bitmap);
    // Windows answers the bitmap of a real volume; a folder drive has none.
    EXPECT_TRUE(answered == kErrorNotSupported || answered == kErrorMoreData) << answered;
    NtfsVolumeData data;
    const Win32Error ntfs = volume.GetNtfsVolumeData(data);
    EXPECT_TRUE(ntfs == kErrorNotSupported || ntfs == kSuccess) << ntfs;
    EXPECT_EQ(volume.Open("\\\\.\\" + std::string("Q:")), kErrorFileNotFound)
        << "a drive the machine lacks";
    EXPECT_FALSE(volume.Valid());
}

} // namespace
} // namespace platform
