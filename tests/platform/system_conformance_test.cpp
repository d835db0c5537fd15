// Conformance of the program's own path and the reported Windows version, on both builds.
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/test_machine.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(SystemConformance, ProgramPathNamesThisTestProgram) {
    std::string path = "<untouched>";
    ASSERT_EQ(GetProgramPath(path), kSuccess);
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path[1], ':') << path;
    EXPECT_EQ(path[2], '\\') << path;
    const std::string name = path.substr(path.rfind('\\') + 1);
    EXPECT_EQ(name.rfind("platform_conformance_tests", 0), 0u) << path;
}

TEST(SystemConformance, VersionIsWhatThePrefixDescribesStoppingAtWindows8) {
    ScratchMachine machine;
    OsVersion version;
    ASSERT_EQ(GetOsVersion(version), kSuccess);
    EXPECT_EQ(version.platformId, kPlatformWin32Nt);
    // The build's prefix describes its Windows in its own registry; a program without a
    // compatibility declaration is told at most 6.2.
    RegKey key;
    ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion",
                         kKeyRead | kKeyWow64_64Key, key),
              kSuccess);
    char text[64] = {};
    uint32_t size = sizeof text - 1;
    ASSERT_EQ(
        RegQueryValue(key, "CurrentVersion", nullptr, reinterpret_cast<uint8_t*>(text), &size),
        kSuccess);
    const std::string described(text);
    const std::string reported =
        std::to_string(version.major) + "." + std::to_string(version.minor);
    if (described == "6.0" || described == "6.1" || described == "6.2")
        EXPECT_EQ(reported, described);
    else
        EXPECT_EQ(reported, "6.2") << "described as " << described;
}

} // namespace
} // namespace platform
