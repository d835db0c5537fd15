// The host's version emulation: the version a prefix is set to with winecfg.
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Writes the name as a REG_SZ under HKCU\Software\Wine\Version, where GetOsVersion looks for the
// prefix's version. A failing ASSERT here returns only from this helper, so the calling loop
// carries on to its next checks.
void SetWineVersion(const std::string& name) {
    RegKey key;
    ASSERT_EQ(RegCreateKey(kHkeyCurrentUser, "Software\\Wine", kKeyAllAccess, key), kSuccess);
    // Appends '\0' so the size passed counts the terminator: "win7" is stored as 5 bytes.
    const std::string data = name + '\0';
    ASSERT_EQ(RegSetValue(key, "Version", kRegSz, reinterpret_cast<const uint8_t*>(data.data()),
                          static_cast<uint32_t>(data.size())),
              kSuccess);
}

TEST(SystemHost, VersionChosenForThePrefix) {
    ScratchMachine machine;
    struct Case {
        const char* name;
        uint32_t major, minor, platformId;
    };
    // The table expects 6.2 for win8, win81, win10 and win11 alike, so GetOsVersion must report
    // 6.2 for each of those names.
    const Case cases[] = {
        {"win95", 4, 0, kPlatformWin32Windows},  {"win98", 4, 10, kPlatformWin32Windows},
        {"winme", 4, 90, kPlatformWin32Windows}, {"nt40", 4, 0, kPlatformWin32Nt},
        {"win2k", 5, 0, kPlatformWin32Nt},       {"winxp", 5, 1, kPlatformWin32Nt},
        {"vista", 6, 0, kPlatformWin32Nt},       {"win7", 6, 1, kPlatformWin32Nt},
        {"win8", 6, 2, kPlatformWin32Nt},        {"win81", 6, 2, kPlatformWin32Nt},
        {"win10", 6, 2, kPlatformWin32Nt},       {"win11", 6, 2, kPlatformWin32Nt},
    };
    // Every row rewrites the same value in one machine, so each read sees only that row's name.
    // The name streamed after each EXPECT tells which row failed.
    for (const Case& c : cases) {
        SetWineVersion(c.name);
        OsVersion version;
        ASSERT_EQ(GetOsVersion(version), kSuccess);
        EXPECT_EQ(version.major, c.major) << c.name;
        EXPECT_EQ(version.minor, c.minor) << c.name;
        EXPECT_EQ(version.platformId, c.platformId) << c.name;
    }
}

} // namespace
} // namespace platform
