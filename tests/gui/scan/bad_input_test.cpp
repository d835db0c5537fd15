// Registry shapes that break naive code, given to the plan and the tests of the class and
// path-valued families: trees deeper than the registry's own limit, names of the longest legal
// length, keys that vanish and values that change their type between planning and testing,
// a key with 100,000 values and multi-strings without terminators. Nothing crashes, nothing
// that is not broken is reported, and the next item is tested as usual.
#include "scan_fixture.h"

#include "gui/core/text_util.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/scan_plan.h"
#include "platform/text.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;

class BadInputTest : public ScanTest {
protected:
    void TearDown() override {
        support_.ResetScanRange();
        ScanTest::TearDown();
    }

    /// Runs an item's test by its name in the program's table.
    static void Run(const structPathToScan& item) {
        for (const NamedScanTest& test : ScanTestTable()) {
            if (test.name == item.testFunction)
                (CleaningFunc().*test.test)(item);
        }
    }

    classCleaningSupport support_;
};

TEST_F(BadInputTest, TreesDeeperThanTheRegistryAllowsAndLongestNames) {
    // Windows keeps at most 512 levels; the plan is asked for more and must list every level
    // the registry took, without recursion.
    constexpr int kAsked = 600;
    const std::string longest(platform::kMaxKeyNameChars, 'n');
    int depth = 0;
    {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(kHkeyCurrentUser, keyPath_, platform::kKeyAllAccess, key),
                  platform::kSuccess);
        for (; depth < kAsked; ++depth) {
            platform::RegKey child;
            if (platform::RegCreateKey(key, depth == 0 ? longest : "d", platform::kKeyAllAccess,
                                       child) != platform::kSuccess)
                break;
            key = std::move(child);
        }
    }
    ASSERT_GE(depth, 500);
    support_.AddRegistrySub(26, kHkeyCurrentUser, keyPath_, true, true, "TestMenuOrder");
    ASSERT_EQ(support_.ScanRange(), depth);
    EXPECT_EQ(support_.Items().front().registryPath, keyPath_ + "\\" + longest);
    // The deepest key is judged like any other: nothing of its name is in the Start menu.
    Run(support_.Items().back());
    EXPECT_EQ(ProblemCollection().Count(), 1);
}

TEST_F(BadInputTest, KeysThatVanishAndValuesThatChangeTypeAfterPlanning) {
    const std::string gone = machine_.Folder() + "\\Gone\\app.exe";
    MakeFile(machine_.Folder() + "\\Here\\app.exe");
    const std::string here = machine_.Folder() + "\\Here\\app.exe";
    // Keys: one per key-judging test, each holding what would be reported, then deleted.
    const std::string guidName = "{6BF52A52-394A-11D3-B153-00C04F79FAA6}";
    Plant(kHkeyCurrentUser, "Keys\\App", "", platform::kRegSz, gone);
    Plant(kHkeyCurrentUser, "Keys\\Uninstall", "UninstallString", platform::kRegSz, gone);
    Plant(kHkeyCurrentUser, "Keys\\" + guidName, "", platform::kRegSz, "");
    Plant(kHkeyCurrentUser, "Keys\\Arp", "SlowInfoCache", platform::kRegBinary,
          std::string(28, '\1') + Utf16Bytes(u"C:\\gone.exe"));
    // Values: each planted with a broken path, then given another type or removed.
    struct ValueCase {
        const char* name;
        uint32_t type; ///< the type after planning; 0 removes the value
        std::string data;
    };
    const ValueCase values[] = {
        {"now a number", platform::kRegDword, Bytes("\x01\0\0\0")},
        {"now expandable", platform::kRegExpandSz, gone},
        {"now a multi-string", platform::kRegMultiSz, gone + std::string(1, '\0')},
        {"now binary noise", platform::kRegBinary, Bytes("\xff\xfe\0\x01")},
        {"now sound", platform::kRegSz, here},
        {"removed", 0, ""},
    };
    for (const ValueCase& c : values)
        Plant(kHkeyCurrentUser, "Values", c.name, platform::kRegSz, gone);
    for (const char* test :
         {"TestAppPath", "TestUninstallString", "TestEmptyKey", "TestArpCache", "TestMenuOrder",
          "ScanHKCR_CLSID", "TestCLSIDTypelib", "TestInterfaceTypelib", "TestHKCRTypelib"})
        support_.AddRegistrySub(4, kHkeyCurrentUser, KeyOf("Keys"), true, false, test);
    for (const char* test : {"TestValueAsPath", "TestSharedFolder"})
        support_.AddRegistrySub(5, kHkeyCurrentUser, KeyOf("Values"), false, false, test);
    ASSERT_EQ(support_.ScanRange(), 9 * 4 + 2 * 6);

    // Another process changes the registry between planning and testing.
    for (const std::string key : {"App", "Uninstall", guidName.c_str(), "Arp"})
        DeleteKeyTree(kHkeyCurrentUser, KeyOf("Keys\\" + key), platform::kKeyWow64_64Key);
    {
        platform::RegKey key;
        ASSERT_EQ(
            platform::RegOpenKey(kHkeyCurrentUser, KeyOf("Values"), platform::kKeyAllAccess, key),
            platform::kSuccess);
        for (const ValueCase& c : values) {
            if (c.type == 0)
                ASSERT_EQ(platform::RegDeleteValue(key, c.name), platform::kSuccess);
            else
                ASSERT_EQ(
                    platform::RegSetValueRaw(
                        key, c.name, c.type,
                        reinterpret_cast<const uint8_t*>(
                            (c.type == platform::kRegExpandSz || c.type == platform::kRegMultiSz ||
                                     c.type == platform::kRegSz
                                 ? Utf16Bytes(platform::Utf8ToUtf16(c.data))
                                 : c.data)
                                .data()),
                        static_cast<uint32_t>(c.type == platform::kRegDword ||
                                                      c.type == platform::kRegBinary
                                                  ? c.data.size()
                                                  : 2 * platform::Utf8ToUtf16(c.data).size())),
                    platform::kSuccess)
                    << c.name;
        }
    }
    // Every item is tested, in order, and none of them is reported.
    while (support_.NextScan()) {
    }
    EXPECT_EQ(support_.NextIndex(), support_.ScanRange() + 1);
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i)
        ADD_FAILURE() << "reported: " << ProblemCollection().Problem(i)->uid();
}

TEST_F(BadInputTest, MultiStringsWithoutTerminatorsNameNoShareFolder) {
    const std::string gone = machine_.Folder() + "\\Gone\\Share";
    struct Case {
        const char* share;
        std::string stored; ///< the UTF-16LE bytes as stored
        bool reported;
    };
    const Case cases[] = {
        {"terminated", Utf16Bytes(platform::Utf8ToUtf16("Path=" + gone)) + Bytes("\0\0\0\0"), true},
        // The last string has no NUL after it once the last byte is dropped: no entry.
        {"one terminator", Utf16Bytes(platform::Utf8ToUtf16("Path=" + gone)) + Bytes("\0\0"),
         false},
        {"none", Utf16Bytes(platform::Utf8ToUtf16("Path=" + gone)), false},
        {"odd length", Utf16Bytes(platform::Utf8ToUtf16("Path=" + gone)) + Bytes("\0"), false},
        {"single byte", Bytes("P"), false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        PlantRaw(kHkeyCurrentUser, "Shares", c.share, platform::kRegMultiSz, c.stored,
                 RegistryView::kDefault);
    support_.AddRegistrySub(24, kHkeyCurrentUser, KeyOf("Shares"), false, false,
                            "TestSharedFolder");
    ASSERT_EQ(support_.ScanRange(), static_cast<int32_t>(std::size(cases)));
    while (support_.NextScan()) {
    }
    std::vector<std::string> reported;
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i)
        reported.push_back(ProblemCollection().Problem(i)->pCureKeyValueName);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (c.reported)
            expected.push_back(c.share);
    }
    EXPECT_EQ(reported, expected);
}

/// "v000000" ... : generated value names in the order they sort.
std::string ValueName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "v%06d", i);
    return name;
}

TEST_F(BadInputTest, AHundredThousandValuesInOneKey) {
    constexpr int kValues = 100000;
    const std::string key = KeyOf("Many");
#ifdef _WIN32
    {
        platform::RegKey many;
        ASSERT_EQ(platform::RegCreateKey(kHkeyCurrentUser, key, platform::kKeyAllAccess, many),
                  platform::kSuccess);
        for (int i = 0; i < kValues; ++i) {
            const std::string data = "font" + std::to_string(i) + ".ttf";
            ASSERT_EQ(platform::RegSetValue(many, ValueName(i), platform::kRegSz,
                                            reinterpret_cast<const uint8_t*>(data.data()),
                                            static_cast<uint32_t>(data.size())),
                      platform::kSuccess);
        }
    }
#else
    // The host build writes its hive file after every change; the key is written into the
    // user's hive file at once instead, as Wine itself would save it.
    {
        std::string text = "\n[" + ReplaceAll(key, "\\", "\\\\") + "] 1797119387\n";
        for (int i = 0; i < kValues; ++i)
            text += "\"" + ValueName(i) + "\"=\"font" + std::to_string(i) + ".ttf\"\n";
        std::ofstream(machine_.PrefixDir() + "/user.reg", std::ios::app) << text;
    }
    for (int wait = 0; wait < 200 && !RegistryKeyExists(kHkeyCurrentUser, key); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
#endif
    support_.AddRegistrySub(7, kHkeyCurrentUser, key, false, false, "TestValueAsPath");
    ASSERT_EQ(support_.ScanRange(), kValues);
    EXPECT_EQ(support_.Items().back().registryValueName, ValueName(kValues - 1));
    // Bare font file names are no paths: the first, a middle and the last value are judged.
    for (size_t index : {size_t{0}, size_t{kValues / 2}, size_t{kValues - 1}})
        Run(support_.Items()[index]);
    EXPECT_EQ(ProblemCollection().Count(), 0);
}

} // namespace
} // namespace lmx::testing
