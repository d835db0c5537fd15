// Conformance of the version resource reader: what GetFileVersionInfoW and VerQueryValueW
// answer for a program with a version resource, programs and files without one, a missing
// file and Wine's own system libraries, on both builds.
#include "platform/files.h"
#include "platform/test_machine.h"
#include "platform/version_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

/// A Unix path of the build as the Windows path the machine sees it by (drive Z:).
std::string OnDriveZ(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

class VersionInfoTest : public ::testing::Test {
protected:
    ScratchMachine machine_;
};

TEST_F(VersionInfoTest, AProgramWithAVersionResource) {
    FixedFileInfo info;
    ASSERT_EQ(GetFileFixedVersion(OnDriveZ(LMX_VERSIONED_EXE), info), kSuccess);
    EXPECT_EQ(info.signature, 0xFEEF04BDu);
    EXPECT_EQ(info.structVersion, 0x00010000u);
    EXPECT_EQ(info.fileVersionMS, 0x00060001u) << "6.1";
    EXPECT_EQ(info.fileVersionLS, 0x1DB1446Au) << "7601.17514";
    EXPECT_EQ(info.productVersionMS, 0x00050052u) << "5.82, the English resource";
    EXPECT_EQ(info.productVersionLS, 0u);
    EXPECT_EQ(info.fileFlagsMask, 0x3Fu);
    EXPECT_EQ(info.fileOS, 0x00040004u);
    EXPECT_EQ(info.fileType, 1u);
}

TEST_F(VersionInfoTest, FilesWithoutAVersionResource) {
    const std::string text = machine_.Folder() + "\\readme.txt";
    {
        File file;
        ASSERT_EQ(CreateForWriting(text, file), kSuccess);
        ASSERT_EQ(file.Write("MZ is not enough to be a program\r\n", 34), kSuccess);
    }
    const struct {
        std::string path;
        Win32Error error;
    } cases[] = {
        {OnDriveZ(LMX_VERSION_PROBE_EXE), kErrorResourceDataNotFound}, // a program without one
        {text, kErrorResourceDataNotFound},
        {machine_.Folder() + "\\missing.dll", kErrorFileNotFound},
    };
    for (const auto& c : cases) {
        FixedFileInfo info;
        info.fileVersionMS = 12345;
        EXPECT_EQ(GetFileFixedVersion(c.path, info), c.error) << c.path;
        EXPECT_EQ(info.fileVersionMS, 12345u) << "untouched: " << c.path;
    }
}

TEST_F(VersionInfoTest, WineSystemLibrariesHaveVersions) {
    const char* prefix = std::getenv("LMX_TEMPLATE_PREFIX");
    ASSERT_NE(prefix, nullptr);
    for (const char* name : {"kernel32.dll", "version.dll", "regedit.exe"}) {
        std::string path = OnDriveZ(prefix) + "\\drive_c\\windows\\";
        path += std::string(name) == "regedit.exe" ? name : std::string("system32\\") + name;
        FixedFileInfo info;
        ASSERT_EQ(GetFileFixedVersion(path, info), kSuccess) << path;
        EXPECT_EQ(info.signature, 0xFEEF04BDu) << path;
        EXPECT_NE(info.fileVersionMS, 0u) << path;
    }
}

} // namespace
} // namespace platform
