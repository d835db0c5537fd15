// Version texts and registry text values, on both builds: the registry is the scratch
// machine's (a fresh prefix on the host; Wine's own registry on Windows, under a key of the
// test that is deleted afterwards).
#include "gui/tuning/system_functions.h"
#include "tests/gui/core/core_fixture.h"

#include <algorithm>
#include <random>

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

// The expected texts show the layout. Major and minor come from the high word, with minor padded
// to two digits; then build is padded to four digits and revision to two. A zero build leaves only
// the revision, padded to four digits. Each 16-bit half reads as signed, so 0xFFFF prints as -1
// and "1.-01.0001.02" comes from minor 0xFFFF, build 1 and revision 2.
TEST(FileVersionTest, TheVersionText) {
    const struct {
        uint32_t ms, ls;
        const char* text;
    } cases[] = {
        {0x00060001, 0x1DB1446A, "6.01.7601.17514"}, // 6.1.7601.17514
        {0x00050052, 0x00000000, "5.82.0000"},       // 5.82.0.0
        {0x000A0000, 0x4A610001, "10.00.19041.01"},  // 10.0.19041.1
        {0x00010002, 0x00000005, "1.02.0005"},       // build 0: the revision alone
        {0x00010002, 0x80000007, "1.02.0007"},       // build 32768 reads as negative
        {0x0001FFFF, 0x00010002, "1.-01.0001.02"},   // minor 65535 reads as -1
        {0xFFFF0000, 0x0000FFFF, "-1.00.-0001"},     {0x00000000, 0x00000000, "0.00.0000"},
    };
    for (const auto& c : cases) {
        platform::FixedFileInfo info;
        info.fileVersionMS = c.ms;
        info.fileVersionLS = c.ls;
        // Printing both words in hex names the failing case, since the loop would otherwise report
        // only the texts.
        EXPECT_EQ(FormatFileVersion(info), c.text) << std::hex << c.ms << " " << c.ls;
    }
}

class SystemFunctionsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        std::random_device random;
        // A random suffix keeps separate or leftover runs from sharing one key; the key name also
        // appears in the error text the run log is checked for.
        key_ = "Software\\LumavexTuningTest" + std::to_string(random() % 1000000);
        // The run log starts here with one entry; the tests count that entry, and
        // RegistryDeleteValue compares the log from its second entry.
        StartRunLog();
    }
    void TearDown() override {
        // Both roots and both views are swept because the tests also write HKLM through the 32-bit
        // view. Results are ignored because most of these keys never exist. The subkey goes first
        // so that its parent holds no subkey when it is deleted.
        for (const platform::RootKeyHandle root : {kHkeyCurrentUser, kHkeyLocalMachine}) {
            for (const uint32_t view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
                (void)platform::RegDeleteKey(root, key_ + "\\Sub", view);
                (void)platform::RegDeleteKey(root, key_, view);
            }
        }
        CoreTest::TearDown();
    }

    // Stores raw bytes under any value type, so the reader can be fed data that WriteRegString
    // would not write. A failed ASSERT here ends only this helper, not the test that called it.
    void SetRaw(const std::string& name, uint32_t type, const std::string& bytes) {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(kHkeyCurrentUser, key_, platform::kKeyAllAccess, key),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegSetValueRaw(key, name, type,
                                           reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<uint32_t>(bytes.size())),
                  platform::kSuccess);
    }

    std::string key_;
};

TEST_F(SystemFunctionsTest, FileVersionNoOfProgramsWithAndWithoutAVersion) {
    std::string versioned = LMX_VERSIONED_EXE;
    std::replace(versioned.begin(), versioned.end(), '/', '\\');
    // Z: followed by the build path with backslashes reaches the Unix file through the drive Wine
    // maps to the Unix root.
    EXPECT_EQ(FileVersionNo("Z:" + versioned), "6.01.7601.17514");
    std::string sleeper = LMX_SLEEPER_EXE;
    std::replace(sleeper.begin(), sleeper.end(), '/', '\\');
    EXPECT_EQ(FileVersionNo("Z:" + sleeper), "") << "a program without a version resource";
    EXPECT_EQ(FileVersionNo(machine_.Folder() + "\\missing.dll"), "");
    EXPECT_EQ(FileVersionNo(""), "");
    // Only the log's starting entry is there: the unversioned program, the missing file and the
    // empty path add none.
    EXPECT_EQ(RunLogTexts().size(), 1u) << "no version is no failure";
}

TEST_F(SystemFunctionsTest, WrittenTextsReadBack) {
    // The 1023-character text is 1024 bytes with its NUL, the longest that reads back;
    // ReadRegStringOfOtherValues shows 1024 characters reading as empty.
    const std::string texts[] = {"plain", "", "Ελληνικά 文件 😀", std::string(1023, 'x')};
    for (const std::string& text : texts) {
        WriteRegString(kHkeyCurrentUser, key_ + "\\Sub", "value", text);
        EXPECT_EQ(ReadRegString(kHkeyCurrentUser, key_ + "\\Sub", "value"), text);
    }
    // An empty value name addresses the key's default value.
    WriteRegString(kHkeyCurrentUser, key_, "", "the default value");
    EXPECT_EQ(ReadRegString(kHkeyCurrentUser, key_, ""), "the default value");
}

TEST_F(SystemFunctionsTest, ReadRegStringOfOtherValues) {
    // Each raw value here loses its final byte when read, whatever its type or content: four DWORD
    // bytes give three characters, and three binary bytes give two.
    SetRaw("dword", platform::kRegDword, std::string("abc\0", 4));
    SetRaw("dword full", platform::kRegDword, "abcd");
    SetRaw("empty", platform::kRegSz, "");
    // Six bytes, every second one zero, stored as a string without a terminator; the case below
    // expects "abc" from them.
    SetRaw("no NUL", platform::kRegSz, std::string("a\0b\0c\0", 6));
    SetRaw("binary", platform::kRegBinary, std::string("\x01\x02\x03", 3));
    // 1024 characters need 1025 bytes with the NUL, one more than the reader accepts, so it
    // returns empty rather than a cut text.
    WriteRegString(kHkeyCurrentUser, key_, "too long", std::string(1024, 'y'));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"dword", "abc"},      // its first three bytes as characters
        {"dword full", "abc"}, // the last byte goes, whatever it is
        {"empty", ""},
        {"no NUL", "abc"}, // a string stored without its NUL keeps its last character
        {"binary", std::string("\x01\x02", 2)},
        {"too long", ""}, // 1025 bytes do not fit
        {"missing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadRegString(kHkeyCurrentUser, key_, c.name), c.text) << c.name;
    // A key that does not exist reads as empty too.
    EXPECT_EQ(ReadRegString(kHkeyCurrentUser, key_ + "\\Missing", "dword"), "");
}

TEST_F(SystemFunctionsTest, TheDefaultViewIsThe32BitView) {
    WriteRegString(kHkeyLocalMachine, key_, "where", "32-bit view");
    EXPECT_EQ(ReadRegString(kHkeyLocalMachine, key_, "where"), "32-bit view");
    platform::RegKey native;
    // Opening the same path with the 64-bit flag finds no key, which shows that the default write
    // went to the 32-bit view.
    EXPECT_EQ(platform::RegOpenKey(kHkeyLocalMachine, key_,
                                   platform::kKeyRead | platform::kKeyWow64_64Key, native),
              platform::kErrorFileNotFound)
        << "HKLM\\Software is redirected for a 32-bit program";
}

TEST_F(SystemFunctionsTest, RegistryDeleteValue) {
    WriteRegString(kHkeyCurrentUser, key_, "gone", "x");
    WriteRegString(kHkeyCurrentUser, key_, "", "default");
    EXPECT_EQ(registryDeleteValue(kHkeyCurrentUser, key_, "gone", true), platform::kSuccess);
    EXPECT_EQ(ReadRegString(kHkeyCurrentUser, key_, "gone"), "");
    EXPECT_EQ(registryDeleteValue(kHkeyCurrentUser, key_, "gone", true),
              platform::kErrorFileNotFound);
    EXPECT_EQ(registryDeleteValue(kHkeyCurrentUser, key_ + "\\Missing", "gone", true),
              platform::kErrorFileNotFound);
    // With the fourth argument true, an empty name is refused and logged and the default value
    // stays; with false, the default value is deleted.
    EXPECT_EQ(registryDeleteValue(kHkeyCurrentUser, key_, "", true),
              platform::kErrorInvalidParameter);
    EXPECT_EQ(ReadRegString(kHkeyCurrentUser, key_, ""), "default") << "refused";
    EXPECT_EQ(registryDeleteValue(kHkeyCurrentUser, key_, "", false), platform::kSuccess);
    EXPECT_EQ(ReadRegString(kHkeyCurrentUser, key_, ""), "");

    const std::vector<std::string> texts = RunLogTexts();
    // The three deletions and the refused call appear as one name with a repeat count. The
    // refusal's error follows, then the last deletion.
    const std::vector<std::string> expected = {
        "registryDeleteValue", // four calls in a row
        " ( 4 x )",
        "Error: DeleteRegistryValue (" + key_ + "): valuename is empty",
        "registryDeleteValue",
    };
    // One more than expected, for the entry the log starts with, which the comparison below skips.
    ASSERT_EQ(texts.size(), expected.size() + 1) << ::testing::PrintToString(texts);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), texts.begin() + 1))
        << ::testing::PrintToString(texts);
}

} // namespace
} // namespace lmx::testing
