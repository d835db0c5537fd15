// Conformance of the device names of drive letters and of the seek-penalty question, on both
// builds: the machine's drives C: and Z: (Wine's, and the host prefix's) and a letter it lacks.
#include "platform/drives.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(DrivesConformance, DriveLettersNameTheirVolumeDevices) {
    ScratchMachine machine;
    struct Case {
        const char* name;
        Win32Error result;
        const char* target;
    } cases[] = {
        {"C:", kSuccess, "\\Device\\HarddiskVolume1"},
        {"c:", kSuccess, "\\Device\\HarddiskVolume1"},
        {"Z:", kSuccess, "\\Device\\HarddiskVolume2"},
        {"Q:", kErrorFileNotFound, "<untouched>"},
    };
    for (const Case& c : cases) {
        std::string target = "<untouched>";
        EXPECT_EQ(QueryDosDeviceTarget(c.name, target), c.result) << c.name;
        EXPECT_EQ(target, c.target) << c.name;
    }
}

TEST(DrivesConformance, FolderDrivesCannotTellTheirSeekPenalty) {
    ScratchMachine machine;
    bool penalty = false;
    EXPECT_EQ(QuerySeekPenalty('C', penalty), kErrorNotSupported);
    EXPECT_FALSE(penalty);
    EXPECT_EQ(QuerySeekPenalty('Q', penalty), kErrorFileNotFound);
}

} // namespace
} // namespace platform
