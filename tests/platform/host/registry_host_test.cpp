// The registry emulation on a Wine prefix: what only the host has (the merged HKEY_CLASSES_ROOT,
// the files on disk, other processes, Wine's server) and the redirections of a real wineboot
// prefix.
#include "platform/host/registry_hive.h"
#include "platform/host/wine_registry_format.h"
#include "platform/registry.h"
#include "platform/test_machine.h"
#include "tests/platform/host/registry_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using registry_test::k64;
using registry_test::Put;
using registry_test::ReadFile;
namespace fs = std::filesystem;

// Truncates and writes in binary, so the garbled user.reg below lands on disk byte for byte and
// can later be compared with what reading leaves there.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Writes the text without a terminating NUL, so values set this way read back as "u" or "2", not
// with the trailing NUL that the Put overload adds.
Win32Error SetText(const RegKey& key, std::string_view name, std::string_view text) {
    return RegSetValue(key, name, kRegSz, reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<uint32_t>(text.size()));
}

// Answers the raw bytes of the value, including any NUL it holds, and turns a failure into text
// such as "<error 2>", so an unexpected error shows up in the EXPECT_EQ message instead of a
// separate check.
std::string ReadText(RootKeyHandle root, const std::string& path, std::string_view name,
                     uint32_t view = k64) {
    RegKey key;
    if (Win32Error error = RegOpenKey(root, path, kKeyRead | view, key))
        return "<open error " + std::to_string(error) + ">";
    char buffer[512];
    // In and out: RegQueryValue gets the 512-byte capacity and leaves the number of bytes it
    // wrote, which the return below uses as the string's length.
    uint32_t size = sizeof buffer;
    if (Win32Error error =
            RegQueryValue(key, name, nullptr, reinterpret_cast<uint8_t*>(buffer), &size))
        return "<error " + std::to_string(error) + ">";
    return std::string(buffer, size);
}

// Lists the subkeys in the order RegEnumKey gives them; a key that cannot be opened yields the
// single entry "<missing>", so absence can be compared like any other list.
std::vector<std::string> SubkeyNames(RootKeyHandle root, const std::string& path,
                                     uint32_t view = k64) {
    std::vector<std::string> names;
    RegKey key;
    if (RegOpenKey(root, path, kKeyRead | view, key) != kSuccess)
        return {"<missing>"};
    std::string name;
    // Enumeration ends at the first index that does not succeed, so the list stops at the first
    // gap or error.
    for (uint32_t i = 0; RegEnumKey(key, i, name) == kSuccess; ++i)
        names.push_back(name);
    return names;
}

/// A REG_SZ value with its NUL, in the 64-bit view.
void Put(RootKeyHandle root, const std::string& path, std::string_view name,
         std::string_view text) {
    // Appends the NUL, so a value put as "user" reads back through ReadText as
    // std::string("user\0", 5).
    Put(root, path, k64, name, kRegSz, std::string(text) + '\0');
}

/// Runs this test program again with one child scenario (see RegistryChild below).
int RunChildren(const std::vector<std::string>& scenarios) {
    // /proc/self/exe names this test binary. Each scenario runs in the background with its output
    // discarded, so all children run at the same time; the trailing wait makes the command return
    // only after they have all ended.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string command;
    for (const std::string& scenario : scenarios) {
        // The scenario travels in LMX_REGISTRY_CHILD, and the filter runs only
        // RegistryChild.Scenario in the child.
        command += "LMX_REGISTRY_CHILD='" + scenario + "' '" + self +
                   "' --gtest_filter=RegistryChild.Scenario >/dev/null 2>&1 & ";
    }
    command += "wait";
    return std::system(command.c_str());
}

class RegistryHostTest : public ::testing::Test {
protected:
    // HaveTemplate tells whether the scratch prefix holds a system.reg, which the
    // wineboot-specific test needs.
    fs::path Prefix() const { return machine_.PrefixDir(); }
    bool HaveTemplate() const { return fs::exists(Prefix() / "system.reg"); }

    // gtest builds the fixture anew for each test, so every test starts with a scratch machine of
    // its own.
    ScratchMachine machine_;
};

// .lmxboth exists in both hives with differing default values, .lmxmachine only for the machine
// and .lmxuser only for the user.
TEST_F(RegistryHostTest, ClassesRootMergesTheUsersClassesOverTheMachines) {
    Put(kHkeyLocalMachine, "Software\\Classes\\.lmxboth", "", "machine");
    Put(kHkeyLocalMachine, "Software\\Classes\\.lmxboth", "m", "1");
    Put(kHkeyLocalMachine, "Software\\Classes\\.lmxboth\\ShellNew", "", "x");
    Put(kHkeyCurrentUser, "Software\\Classes\\.lmxboth", "", "user");
    Put(kHkeyCurrentUser, "Software\\Classes\\.lmxboth\\OpenWithProgids", "", "x");
    Put(kHkeyLocalMachine, "Software\\Classes\\.lmxmachine", "", "machine");
    Put(kHkeyCurrentUser, "Software\\Classes\\.lmxuser", "", "user");

    // Only the .lmx names are compared, because the prefix holds classes of its own; the union is
    // expected sorted, with .lmxboth listed once.
    std::vector<std::string> ours;
    for (const std::string& name : SubkeyNames(kHkeyClassesRoot, ""))
        if (name.starts_with(".lmx"))
            ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{".lmxboth", ".lmxmachine", ".lmxuser"}));

    // The user's default value hides the machine's, while "m", which only the machine has, still
    // shows through.
    EXPECT_EQ(ReadText(kHkeyClassesRoot, ".lmxboth", ""), std::string("user\0", 5));
    EXPECT_EQ(ReadText(kHkeyClassesRoot, ".lmxboth", "m"), std::string("1\0", 2));
    EXPECT_EQ(SubkeyNames(kHkeyClassesRoot, ".lmxboth"),
              (std::vector<std::string>{"OpenWithProgids", "ShellNew"}));
    RegKey both;
    ASSERT_EQ(RegOpenKey(kHkeyClassesRoot, ".lmxboth", kKeyAllAccess | k64, both), kSuccess);
    // The counts are taken over the merged view: 2 subkeys (OpenWithProgids from the user,
    // ShellNew from the machine) and 2 values (the shared default value once, plus "m").
    uint32_t keys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKey(both, &keys, &values), kSuccess);
    EXPECT_EQ(keys, 2u);
    EXPECT_EQ(values, 2u);

    // Values go where the key exists for the user, else to the machine.
    ASSERT_EQ(SetText(both, "new", "u"), kSuccess);
    // .lmxboth exists under HKCU, so the write lands there; it reads back without a NUL because
    // SetText sends none.
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\Classes\\.lmxboth", "new"), "u");
    RegKey machineOnly;
    ASSERT_EQ(RegOpenKey(kHkeyClassesRoot, ".lmxmachine", kKeyAllAccess | k64, machineOnly),
              kSuccess);
    ASSERT_EQ(SetText(machineOnly, "new", "m"), kSuccess);
    EXPECT_EQ(ReadText(kHkeyLocalMachine, "Software\\Classes\\.lmxmachine", "new"), "m");

    // New keys go to the machine, unless their parent exists for the user only.
    RegKey created;
    // .lmxnew exists in neither hive, so both it and sub are created under HKLM\Software\Classes.
    ASSERT_EQ(RegCreateKey(kHkeyClassesRoot, ".lmxnew\\sub", kKeyAllAccess | k64, created),
              kSuccess);
    EXPECT_EQ(SubkeyNames(kHkeyLocalMachine, "Software\\Classes\\.lmxnew"),
              (std::vector<std::string>{"sub"}));
    // .lmxuser exists only for the user, so sub goes under HKCU and nothing appears under HKLM.
    ASSERT_EQ(RegCreateKey(kHkeyClassesRoot, ".lmxuser\\sub", kKeyAllAccess | k64, created),
              kSuccess);
    EXPECT_EQ(SubkeyNames(kHkeyCurrentUser, "Software\\Classes\\.lmxuser"),
              (std::vector<std::string>{"sub"}));
    EXPECT_EQ(SubkeyNames(kHkeyLocalMachine, "Software\\Classes\\.lmxuser"),
              (std::vector<std::string>{"<missing>"}));

    // Deleting takes the user's key first.
    EXPECT_EQ(RegDeleteKey(kHkeyClassesRoot, ".lmxboth\\OpenWithProgids", k64), kSuccess);
    EXPECT_EQ(SubkeyNames(kHkeyClassesRoot, ".lmxboth"), (std::vector<std::string>{"ShellNew"}));
    // Deleting the default value through the merged key removes the user's copy, so the machine's
    // "machine" (8 bytes with its NUL) becomes visible again.
    EXPECT_EQ(RegDeleteValue(both, ""), kSuccess);
    EXPECT_EQ(ReadText(kHkeyClassesRoot, ".lmxboth", ""), std::string("machine\0", 8));
}

// View 0 passes no WOW64 flag, so these calls use the default view, which is compared with the
// explicit 64-bit view.
TEST_F(RegistryHostTest, DefaultViewFollowsTheLinksOfAWinebootPrefix) {
    if (!HaveTemplate())
        GTEST_SKIP() << "no wineboot prefix";
    // As Wine 8 answers for a fresh 64-bit prefix.
    EXPECT_EQ(SubkeyNames(kHkeyLocalMachine, "Software", 0),
              (std::vector<std::string>{"Classes", "Microsoft", "Policies",
                                        "Registered Applications", "Wine"}));
    EXPECT_EQ(SubkeyNames(kHkeyLocalMachine, "Software\\Classes", 0),
              (std::vector<std::string>{"AppId", "CLSID", "DirectShow", "Interface", "Media Type",
                                        "MediaFoundation", "Protocols", "TypeLib"}));
    // Keys that the default view must show exactly as the 64-bit view does.
    EXPECT_EQ(SubkeyNames(kHkeyClassesRoot, "AppID", 0), SubkeyNames(kHkeyClassesRoot, "AppID"));
    EXPECT_EQ(SubkeyNames(kHkeyLocalMachine, "Software\\Wine\\Ports", 0),
              SubkeyNames(kHkeyLocalMachine, "Software\\Wine\\Ports"));
    EXPECT_EQ(SubkeyNames(kHkeyLocalMachine, "System", 0),
              SubkeyNames(kHkeyLocalMachine, "System"));
    // Wow6432Node under HKEY_CLASSES_ROOT does not open in the default view.
    EXPECT_EQ(SubkeyNames(kHkeyClassesRoot, "Wow6432Node", 0),
              (std::vector<std::string>{"<missing>"}));
    // HKEY_CURRENT_CONFIG is the current hardware profile. (Wine also shows a "System" key
    // there that it makes at every start and never writes to disk.)
    EXPECT_EQ(ReadText(kHkeyCurrentConfig, "Software\\Fonts", "FONTS.FON"),
              ReadText(kHkeyLocalMachine,
                       "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
                       "FONTS.FON"));
    // In a fresh wineboot prefix the value is "vgasys.fon" plus its NUL, 11 bytes.
    EXPECT_EQ(ReadText(kHkeyCurrentConfig, "Software\\Fonts", "FONTS.FON"),
              std::string("vgasys.fon\0", 11));
}

TEST_F(RegistryHostTest, UnreadablePartsAreReportedOnceAndTheFileIsRewrittenOnlyOnAChange) {
    // From top to bottom: a good key, a line of control and 0xFF bytes, a hex value whose
    // continuation backslash runs into a blank line, a key after the damage, and a string cut at
    // the end of the file; the report must count 3 bad lines.
    const std::string garbled = "WINE REGISTRY Version 2\n"
                                ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
                                "\n#arch=win64\n"
                                "\n[Software\\\\Good] 1700000000\n\"a\"=\"1\"\n"
                                "\x01\x02 garbage \xff\n"
                                "\n[Software\\\\Cut] 1700000000\n\"x\"=hex:01,02,\\\n"
                                "\n[Software\\\\After] 1700000000\n\"b\"=\"2\"\n"
                                "\"c\"=\"unfinish";
    WriteFile(Prefix() / "user.reg", garbled);
    // Kept so the test can show later that a write to the user hive leaves system.reg
    // byte-identical.
    const std::string machineBefore = ReadFile(Prefix() / "system.reg");

    // Captures stderr for the whole reading phase, including a read after two poll intervals, so a
    // second look at the unchanged file must not report it again.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\Good", "a"), std::string("1\0", 2));
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\After", "b"), std::string("2\0", 2));
    // The cut hex value is dropped (error 2), but its key survives, as the subkey list below
    // shows.
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\Cut", "x"), "<error 2>");
    EXPECT_EQ(SubkeyNames(kHkeyCurrentUser, "Software"),
              (std::vector<std::string>{"After", "Cut", "Good"}));
    std::this_thread::sleep_for(host::kRegistryPollInterval * 2);
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\Good", "a"), std::string("1\0", 2));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("user.reg"), std::string::npos) << report;
    EXPECT_NE(report.find("3 line(s)"), std::string::npos) << report;
    EXPECT_EQ(report.find("user.reg"), report.rfind("user.reg")) << "reported once: " << report;
    EXPECT_EQ(ReadFile(Prefix() / "user.reg"), garbled) << "reading never writes";

    RegKey good;
    ASSERT_EQ(RegOpenKey(kHkeyCurrentUser, "Software\\Good", kKeyAllAccess, good), kSuccess);
    // The first write rewrites user.reg: it must parse without problems, hold the three keys
    // sorted, with After keeping only "b" (the unfinished "c" is gone) and Good holding "a" and
    // "new", and keep the header line that names the user.
    ASSERT_EQ(SetText(good, "new", "3"), kSuccess);
    const std::string rewritten = ReadFile(Prefix() / "user.reg");
    std::vector<host::WineRegProblem> problems;
    const host::WineRegFile file = host::ParseWineRegistry(rewritten, &problems);
    EXPECT_TRUE(problems.empty()) << rewritten;
    ASSERT_EQ(file.keys.size(), 3u) << rewritten;
    EXPECT_EQ(file.keys[0].path, u"Software\\After");
    EXPECT_EQ(file.keys[0].values.size(), 1u);
    EXPECT_EQ(file.keys[1].path, u"Software\\Cut");
    EXPECT_EQ(file.keys[2].path, u"Software\\Good");
    EXPECT_EQ(file.keys[2].values.size(), 2u);
    EXPECT_NE(rewritten.find(";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000"),
              std::string::npos);
    EXPECT_EQ(ReadFile(Prefix() / "system.reg"), machineBefore) << "other files untouched";
}

// The parent creates the shared key before the children start, because RegistryChild.Scenario only
// opens it.
TEST_F(RegistryHostTest, OtherProcessesChangesAreSeenSoonAndNeverLost) {
    RegKey key;
    ASSERT_EQ(RegCreateKey(kHkeyCurrentUser, "Software\\LumavexShared", kKeyAllAccess, key),
              kSuccess);
    ASSERT_EQ(SetText(key, "seen", "1"), kSuccess);
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\LumavexShared", "seen"), "1");

    // Two processes write at the same time, a third changes a value this one has read.
    ASSERT_EQ(RunChildren({"write:A", "write:B", "seen:2"}), 0);

    // Without writing, this process sees the change within the poll interval.
    std::this_thread::sleep_for(host::kRegistryPollInterval * 2);
    // This process wrote nothing since the children changed "seen", so "2" can only come from
    // rereading the file.
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\LumavexShared", "seen"), "2");

    // Nobody's writes get lost, also this process's own after its view of the file aged.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(SetText(key, "C" + std::to_string(i), "c"), kSuccess);
    uint32_t values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, &values), kSuccess);
    // 1 for "seen", 25 each for writers A and B, and 20 of this process's own: 71 values in all.
    EXPECT_EQ(values, 1u + 2 * 25 + 20);
}

// In a normal run the variable is unset and the test is skipped. "write:X" writes the values X0 to
// X24, and "seen:V" sets "seen" to V.
TEST(RegistryChild, Scenario) {
    const char* scenario = std::getenv("LMX_REGISTRY_CHILD");
    if (!scenario)
        GTEST_SKIP() << "run by OtherProcessesChangesAreSeenSoonAndNeverLost";
    const std::string what = scenario;
    RegKey key;
    ASSERT_EQ(RegOpenKey(kHkeyCurrentUser, "Software\\LumavexShared", kKeyAllAccess, key),
              kSuccess);
    if (what.starts_with("write:")) {
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(SetText(key, what.substr(6) + std::to_string(i), "x"), kSuccess);
    } else if (what.starts_with("seen:")) {
        ASSERT_EQ(SetText(key, "seen", what.substr(5)), kSuccess);
    }
}

TEST_F(RegistryHostTest, WritesAreRefusedWhileWinesServerRuns) {
    // Skipped when no wineserver is on the PATH.
    if (std::system("command -v wineserver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no wineserver";
    const std::string prefix = Prefix().string();
    Put(kHkeyCurrentUser, "Software\\LumavexServer", "v", "1");
    // Started with a TMPDIR of its own, as a user's shell may have it: the server's folder is
    // then not where this process would look first.
    const std::string tmp = "TMPDIR='" + (Prefix() / "tmp").string() + "' ";
    // TMPDIR is set only on the wineserver commands; the directory must exist before the server
    // starts.
    fs::create_directory(Prefix() / "tmp");
    ASSERT_EQ(std::system((tmp + "WINEDEBUG=-all wineserver -p >/dev/null 2>&1").c_str()), 0);
    // Polls up to 100 times at 100 ms, giving the server about 10 seconds to appear.
    bool running = false;
    for (int i = 0; i < 100 && !running; ++i) {
        running = host::WineServerRunning(prefix);
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(running);

    RegKey key;
    ASSERT_EQ(RegOpenKey(kHkeyCurrentUser, "Software\\LumavexServer", kKeyAllAccess, key),
              kSuccess);
    // While the server runs, every kind of write fails with kErrorSharingViolation and leaves the
    // file alone, as the read of "1" below confirms.
    EXPECT_EQ(SetText(key, "v", "2"), kErrorSharingViolation);
    EXPECT_EQ(RegDeleteValue(key, "v"), kErrorSharingViolation);
    RegKey created;
    EXPECT_EQ(RegCreateKey(key, "new", kKeyAllAccess, created), kErrorSharingViolation);
    EXPECT_EQ(RegDeleteKey(kHkeyCurrentUser, "Software\\LumavexServer"), kErrorSharingViolation);
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\LumavexServer", "v"), std::string("1\0", 2))
        << "reading goes on";

    // -k stops the server and -w waits until it has gone, each with the same TMPDIR so that they
    // reach the same server.
    ASSERT_EQ(std::system(
                  (tmp + "wineserver -k >/dev/null 2>&1; " + tmp + "wineserver -w >/dev/null 2>&1")
                      .c_str()),
              0);
    EXPECT_FALSE(host::WineServerRunning(prefix));
    // With the server gone, the same key handle can write again.
    EXPECT_EQ(SetText(key, "v", "2"), kSuccess);
    EXPECT_EQ(ReadText(kHkeyCurrentUser, "Software\\LumavexServer", "v"), "2");
}

} // namespace
} // namespace platform
