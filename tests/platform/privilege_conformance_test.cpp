// Conformance of the program's own token and of process handles opened with an access mask:
// the answers an elevated administrator gets from Windows, on both builds.
#include "platform/process.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace platform {
namespace {

TEST(PrivilegeTest, PrivilegesHaveTheirWindowsIdentifiers) {
    const struct {
        const char* name;
        uint32_t luid;
    } cases[] = {
        {"SeDebugPrivilege", 20},   {"SeShutdownPrivilege", 19},     {"SeBackupPrivilege", 17},
        {"sedebugprivilege", 20},   {"SECHANGENOTIFYPRIVILEGE", 23}, {"SeTcbPrivilege", 7},
        {"SeRestorePrivilege", 18},
    };
    for (const auto& c : cases) {
        Luid luid{99, 99};
        ASSERT_EQ(LookupPrivilegeValue(c.name, luid), kSuccess) << c.name;
        EXPECT_EQ(luid, (Luid{c.luid, 0})) << c.name;
    }
    Luid untouched{99, 99};
    EXPECT_EQ(LookupPrivilegeValue("SeNoSuchPrivilege", untouched), kErrorNoSuchPrivilege);
    EXPECT_EQ(LookupPrivilegeValue("", untouched), kErrorNoSuchPrivilege);
    EXPECT_EQ(untouched, (Luid{99, 99}));
}

class TokenTest : public ::testing::Test {
protected:
    static Luid Lookup(const char* name) {
        Luid luid;
        EXPECT_EQ(LookupPrivilegeValue(name, luid), kSuccess) << name;
        return luid;
    }
    KernelHandle OpenToken(uint32_t access) {
        KernelHandle token;
        EXPECT_EQ(OpenCurrentProcessToken(access, token), kSuccess);
        EXPECT_TRUE(token.Valid());
        return token;
    }
};

TEST_F(TokenTest, AnAdministratorEnablesAndDisablesTheDebugPrivilege) {
    const KernelHandle token = OpenToken(kTokenAdjustPrivileges | kTokenQuery);
    const Luid debug = Lookup("SeDebugPrivilege");

    // Start from a known state, then every change reports the state before it. Windows
    // reports only privileges the call changed; Wine also reports one it left as it was, with
    // its state then, so a call that changes nothing may report either way.
    PrivilegeState previous;
    ASSERT_EQ(AdjustTokenPrivilege(token, debug, 0, &previous), kSuccess);
    ASSERT_EQ(AdjustTokenPrivilege(token, debug, 0, &previous), kSuccess);
    if (previous.changed) {
        EXPECT_EQ(previous.attributes & kSePrivilegeEnabled, 0u);
    }

    ASSERT_EQ(AdjustTokenPrivilege(token, debug, kSePrivilegeEnabled, &previous), kSuccess);
    EXPECT_TRUE(previous.changed);
    EXPECT_EQ(previous.attributes & kSePrivilegeEnabled, 0u);

    ASSERT_EQ(AdjustTokenPrivilege(token, debug, kSePrivilegeEnabled, &previous), kSuccess);
    if (previous.changed) {
        EXPECT_EQ(previous.attributes & kSePrivilegeEnabled, kSePrivilegeEnabled);
    }

    ASSERT_EQ(AdjustTokenPrivilege(token, debug, 0, &previous), kSuccess);
    EXPECT_TRUE(previous.changed);
    EXPECT_EQ(previous.attributes & kSePrivilegeEnabled, kSePrivilegeEnabled);

    // The shutdown and backup privileges are held too; without asking for the state before,
    // the query right is not needed.
    const KernelHandle adjustOnly = OpenToken(kTokenAdjustPrivileges);
    for (const char* name : {"SeShutdownPrivilege", "SeBackupPrivilege"}) {
        EXPECT_EQ(AdjustTokenPrivilege(adjustOnly, Lookup(name), kSePrivilegeEnabled, nullptr),
                  kSuccess)
            << name;
        EXPECT_EQ(AdjustTokenPrivilege(adjustOnly, Lookup(name), 0, nullptr), kSuccess) << name;
    }
}

TEST_F(TokenTest, APrivilegeTheTokenDoesNotHoldIsNotAssigned) {
    // Neither an elevated administrator on Windows nor Wine's administrator holds these.
    const KernelHandle token = OpenToken(kTokenAdjustPrivileges | kTokenQuery);
    for (const char* name : {"SeCreateTokenPrivilege", "SeLockMemoryPrivilege"}) {
        PrivilegeState previous{true, 77};
        EXPECT_EQ(AdjustTokenPrivilege(token, Lookup(name), kSePrivilegeEnabled, &previous),
                  kErrorNotAllAssigned)
            << name;
        EXPECT_TRUE(previous.changed && previous.attributes == 77) << "untouched: " << name;
    }
}

TEST_F(TokenTest, ChangesNeedTheAdjustRightAndTheStateBeforeTheQueryRight) {
    const Luid debug = Lookup("SeDebugPrivilege");
    PrivilegeState previous;
    const KernelHandle queryOnly = OpenToken(kTokenQuery);
    EXPECT_EQ(AdjustTokenPrivilege(queryOnly, debug, kSePrivilegeEnabled, &previous),
              kErrorAccessDenied);
    const KernelHandle adjustOnly = OpenToken(kTokenAdjustPrivileges);
    EXPECT_EQ(AdjustTokenPrivilege(adjustOnly, debug, kSePrivilegeEnabled, &previous),
              kErrorAccessDenied);
}

/// The helper program of the build as a Windows path: its Unix path seen on drive Z:.
std::string SleeperCommand(int milliseconds) {
    std::string path = LMX_SLEEPER_EXE;
    std::replace(path.begin(), path.end(), '/', '\\');
    return "\"Z:" + path + "\" " + std::to_string(milliseconds);
}

class ProcessAccessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(StartHidden(SleeperCommand(60000), processId_), kSuccess); }
    void TearDown() override { (void)TerminateProcessById(processId_, 0); }

    ScratchMachine machine_;
    uint32_t processId_ = 0;
};

TEST_F(ProcessAccessTest, EveryAccessMaskOpensAProcessOfTheUser) {
    const struct {
        uint32_t access;
        bool inherit;
    } masks[] = {
        {kProcessAllAccessLegacy, false},
        {kProcessQueryInformation | kProcessVmRead, false},
        {kProcessQueryInformation | kProcessVmRead, true},
        {kProcessVmRead, false},
        {kProcessQueryInformation, false},
        {kStandardRightsRequired, false},
        {0, false},
        {kProcessDupHandle, false},
    };
    for (const auto& mask : masks) {
        KernelHandle process;
        EXPECT_EQ(OpenProcessHandle(processId_, mask.access, mask.inherit, process), kSuccess)
            << std::hex << mask.access;
        EXPECT_TRUE(process.Valid());
    }
}

TEST_F(ProcessAccessTest, OnlyAHandleWithTheTerminateRightTerminates) {
    for (const uint32_t access : {kProcessQueryInformation | kProcessVmRead, kSynchronize, 0u}) {
        KernelHandle process;
        ASSERT_EQ(OpenProcessHandle(processId_, access, false, process), kSuccess);
        EXPECT_EQ(TerminateProcessHandle(process, 1), kErrorAccessDenied) << std::hex << access;
    }
    WaitOutcome outcome;
    ASSERT_EQ(WaitForProcessId(processId_, 50, outcome), kSuccess);
    EXPECT_FALSE(outcome.ended) << "the process still runs";

    KernelHandle process;
    ASSERT_EQ(OpenProcessHandle(processId_, kProcessAllAccessLegacy, false, process), kSuccess);
    EXPECT_EQ(TerminateProcessHandle(process, 9), kSuccess);
    ASSERT_EQ(WaitForProcessId(processId_, 30000, outcome), kSuccess);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 9u);
    // Terminating it again: Windows answers kErrorAccessDenied, Wine success; not pinned.
}

TEST(ProcessAccessFailureTest, AnIdOfNoProcessIsAnInvalidParameter) {
    for (const uint32_t processId : {0u, 0x7FFFFFF0u}) {
        KernelHandle process;
        EXPECT_EQ(OpenProcessHandle(processId, kProcessAllAccessLegacy, false, process),
                  kErrorInvalidParameter)
            << processId;
        EXPECT_FALSE(process.Valid());
    }
}

} // namespace
} // namespace platform
