// The scan engine's registry functions on a real registry (the scratch prefix on the host,
// Wine's registry under Wine): values of every kind and size, the views, empty keys.
#include "scan_fixture.h"

#include "gui/scan/registry_access.h"
#include "platform/text.h"

#include <algorithm>

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

// RootKeyName gives the short name of each predefined root handle tested here; the
// performance-data root and zero both answer an empty string, so an empty name is how a caller
// sees an unknown root.
TEST(RegistryNames, RootKeysAndValueTypes) {
    EXPECT_EQ(RootKeyName(0x80000000), "HKCR");
    EXPECT_EQ(RootKeyName(0x80000001), "HKCU");
    EXPECT_EQ(RootKeyName(0x80000002), "HKLM");
    EXPECT_EQ(RootKeyName(0x80000003), "HKU");
    EXPECT_EQ(RootKeyName(0x80000005), "HKCC");
    EXPECT_EQ(RootKeyName(platform::kHkeyPerformanceData), "");
    EXPECT_EQ(RootKeyName(0), "");
    // The names are listed in the order of their type codes, so names[type] is the expected answer
    // for each code from 0 to 10.
    const char* names[] = {"REG_NONE",
                           "REG_SZ",
                           "REG_EXPAND_SZ",
                           "REG_BINARY",
                           "REG_DWORD",
                           "REG_DWORD_BIG_ENDIAN",
                           "REG_LINK",
                           "REG_MULTI_SZ",
                           "REG_RESOURCE_LIST",
                           "REG_FULL_RESOURCE_DESCRIPTOR",
                           "REG_RESOURCE_REQUIREMENTS_LIST"};
    for (uint32_t type = 0; type < 11; ++type)
        EXPECT_EQ(ValueTypeName(type), names[type]);
    // 11 is the first code past the table and 0xFFFFFFFF the largest one; both fall outside the
    // named range and give an empty name.
    EXPECT_EQ(ValueTypeName(11), "");
    EXPECT_EQ(ValueTypeName(0xFFFFFFFF), "");
}

using RegistryAccessTest = ScanTest;

// Every case is written below the test's own key with PlantRaw, whose default view is the 64-bit
// one, and is then read back with the three plain read functions.
TEST_F(RegistryAccessTest, ValuesOfEveryKindAndSize) {
    // Each value is planted as stored bytes; the table says what the reads answer.
    struct Case {
        const char* name;
        uint32_t type;
        std::string stored;
        std::string text; ///< ReadRegistryString
        // The type GetRegistryValueType reports; 0 is its answer for a value that reads as absent.
        uint32_t typeRead;
        bool exists;
    };
    // Narrow, 1023 ASCII characters plus the terminator make 1024 bytes, the largest size that
    // still reads; one more character tips the value over.
    const std::string ascii1023(1023, 'a');
    // String types come back decoded from UTF-16 to UTF-8, while other types come back as their
    // stored bytes minus the last one: the four dword bytes give "ABC", the two binary bytes give
    // one, and the 19-character link's 38 bytes give the first 37. Past 1024 bytes (narrow size
    // for strings, stored size otherwise) a value reads as absent to all three functions: empty
    // text, type 0 and not existing.
    const Case cases[] = {
        {"sz", platform::kRegSz, Utf16Bytes(u"C:\\a.exe") + Bytes("\0\0"), "C:\\a.exe", 1, true},
        // Stored without its NUL the whole text is kept: cutting a character would make an
        // existing path a missing one.
        {"sz without nul", platform::kRegSz, Utf16Bytes(u"C:\\a.exe"), "C:\\a.exe", 1, true},
        {"expand", platform::kRegExpandSz, Utf16Bytes(u"%SystemRoot%\\x.exe") + Bytes("\0\0"),
         "%SystemRoot%\\x.exe", 2, true},
        {"embedded nul", platform::kRegSz, Utf16Bytes(u"C:\\a.exe") + Bytes("\0\0x\0\0\0"),
         Bytes("C:\\a.exe\0x"), 1, true},
        // An odd last byte of UTF-16 data is no character.
        {"odd length", platform::kRegSz, Utf16Bytes(u"C:\\ab") + Bytes("\0\0c"), "C:\\ab", 1, true},
        {"dword", platform::kRegDword, Bytes("\x41\x42\x43\x44"), "ABC", 4, true},
        {"binary", platform::kRegBinary, Bytes("\x01\x02"), Bytes("\x01"), 3, true},
        {"empty sz", platform::kRegSz, "", "", 1, true},
        {"empty binary", platform::kRegBinary, "", "", 3, true},
        // 1023 characters and the NUL are exactly 1024 bytes as the program reads them.
        {"1024 bytes", platform::kRegSz,
         Utf16Bytes(platform::Utf8ToUtf16(ascii1023)) + Bytes("\0\0"), ascii1023, 1, true},
        {"1025 bytes", platform::kRegSz,
         Utf16Bytes(platform::Utf8ToUtf16(ascii1023 + "b")) + Bytes("\0\0"), "", 0, false},
        {"binary 1024", platform::kRegBinary, std::string(1024, 'x'), std::string(1023, 'x'), 3,
         true},
        {"binary 1025", platform::kRegBinary, std::string(1025, 'x'), "", 0, false},
        {"link", platform::kRegLink, Utf16Bytes(u"\\Registry\\Machine\\X"),
         Utf16Bytes(u"\\Registry\\Machine\\X").substr(0, 37), 6, true},
        {"greek ΑΒΓ", platform::kRegSz, Utf16Bytes(u"C:\\Πρόγραμμα\\δοκιμή.exe") + Bytes("\0\0"),
         "C:\\Πρόγραμμα\\δοκιμή.exe", 1, true},
        {"cjk 程序", platform::kRegSz, Utf16Bytes(u"C:\\程序\\测试.exe") + Bytes("\0\0"),
         "C:\\程序\\测试.exe", 1, true},
        {"emoji 🚀", platform::kRegSz, Utf16Bytes(u"C:\\🚀\\a.exe") + Bytes("\0\0"), "C:\\🚀\\a.exe",
         1, true},
    };
    // All values go straight into the test's key (empty sub path) before any read, so the reads
    // below look at one key that holds every case at once.
    for (const Case& c : cases)
        PlantRaw(kHkeyCurrentUser, "", c.name, c.type, c.stored);
    for (const Case& c : cases) {
        // SCOPED_TRACE tags each failure with the case's name, since one loop checks all seventeen
        // cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, keyPath_, c.name), c.text);
        EXPECT_EQ(GetRegistryValueType(kHkeyCurrentUser, keyPath_, c.name), c.typeRead);
        EXPECT_EQ(RegistryValueExists(kHkeyCurrentUser, keyPath_, c.name), c.exists);
    }
    // A missing value gives the same three answers as an oversized one, so a caller cannot tell
    // the two apart from these functions alone.
    EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, keyPath_, "missing"), "");
    EXPECT_EQ(GetRegistryValueType(kHkeyCurrentUser, keyPath_, "missing"), 0u);
    EXPECT_FALSE(RegistryValueExists(kHkeyCurrentUser, keyPath_, "missing"));
    // A read through a key that does not exist also yields an empty string rather than failing.
    EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, keyPath_ + "\\none", "sz"), "");
    EXPECT_TRUE(RegistryKeyExists(kHkeyCurrentUser, keyPath_));
    EXPECT_FALSE(RegistryKeyExists(kHkeyCurrentUser, keyPath_ + "\\none"));
}

// ReadRegistryMultiString returns no value only for a missing or oversized value; a planted value
// of any shape gives a list, which may be empty.
TEST_F(RegistryAccessTest, MultiStrings) {
    struct Case {
        const char* name;
        std::string stored;
        std::vector<std::string> strings;
    };
    // Each entry is UTF-16 text ending in a two-byte NUL and the list ends with one more; an empty
    // string between two entries stays in the result instead of ending the list, and non-Latin
    // text comes back as UTF-8.
    const Case cases[] = {
        {"well formed",
         Utf16Bytes(u"C:\\a") + Bytes("\0\0") + Utf16Bytes(u"C:\\b") + Bytes("\0\0\0\0"),
         {"C:\\a", "C:\\b"}},
        {"empty piece kept",
         Utf16Bytes(u"a") + Bytes("\0\0\0\0") + Utf16Bytes(u"b") + Bytes("\0\0\0\0"),
         {"a", "", "b"}},
        // Without its final NUL the last string has no NUL after it and is no entry.
        {"no final nul",
         Utf16Bytes(u"a") + Bytes("\0\0") + Utf16Bytes(u"b") + Bytes("\0\0"),
         {"a"}},
        {"not terminated at all", Utf16Bytes(u"abc"), {}},
        {"empty", "", {}},
        {"outside the code page",
         Utf16Bytes(u"Ωμέγα") + Bytes("\0\0") + Utf16Bytes(u"日本") + Bytes("\0\0\0\0"),
         {"Ωμέγα", "日本"}},
    };
    // These values are written in the default view, not PlantRaw's 64-bit default.
    for (const Case& c : cases)
        PlantRaw(kHkeyCurrentUser, "", c.name, platform::kRegMultiSz, c.stored,
                 RegistryView::kDefault);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto strings = ReadRegistryMultiString(kHkeyCurrentUser, keyPath_, c.name);
        // ASSERT ends the test at the first case that yields no list, because the dereference on
        // the next line would otherwise be invalid.
        ASSERT_TRUE(strings.has_value());
        EXPECT_EQ(*strings, c.strings);
    }
    EXPECT_FALSE(ReadRegistryMultiString(kHkeyCurrentUser, keyPath_, "missing").has_value());
    // 4098 bytes of data is refused whole: the result is empty, not a shortened list.
    PlantRaw(kHkeyCurrentUser, "", "too long", platform::kRegMultiSz, std::string(4098, 'a'));
    EXPECT_FALSE(ReadRegistryMultiString(kHkeyCurrentUser, keyPath_, "too long").has_value());
}

// Each name is used twice, as a subkey of the test's key and as a value name in the test's key
// itself, so key and value enumeration should both return the same four names.
TEST_F(RegistryAccessTest, EnumerationNamesOutsideTheCodePage) {
    const std::vector<std::string> names = {"Ελληνικά", "中文", "😀 smile", "plain"};
    for (const std::string& name : names) {
        PlantKey(kHkeyCurrentUser, name);
        Plant(kHkeyCurrentUser, "", name, platform::kRegSz, "x");
    }
    platform::RegKey key;
    ASSERT_EQ(platform::RegOpenKey(kHkeyCurrentUser, keyPath_, platform::kKeyRead, key),
              platform::kSuccess);
    std::vector<std::string> keys;
    std::vector<std::string> values;
    RegEnumResult step;
    // The index goes up until a step fails; the assignment inside the condition keeps that last
    // failing step for the checks below.
    for (uint32_t i = 0; (step = MyRegEnumKey(key, i)).code == platform::kSuccess; ++i)
        keys.push_back(step.name);
    // Running out of entries ends with the no-more-items code, and the failing step carries an
    // empty name.
    EXPECT_EQ(step.code, platform::kErrorNoMoreItems);
    EXPECT_EQ(step.name, "");
    for (uint32_t i = 0; (step = MyRegEnumValue(key, i)).code == platform::kSuccess; ++i)
        values.push_back(step.name);
    // Enumeration order is up to the registry, so both lists and the expected names are sorted
    // before they are compared.
    std::sort(keys.begin(), keys.end());
    std::sort(values.begin(), values.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(values, expected);
    // The test's key has four subkeys; "plain" exists as a key but holds nothing below it, and a
    // missing key also answers false rather than failing.
    EXPECT_TRUE(RegistryKeyHasSubkeys(kHkeyCurrentUser, keyPath_));
    EXPECT_FALSE(RegistryKeyHasSubkeys(kHkeyCurrentUser, keyPath_ + "\\plain"));
    EXPECT_FALSE(RegistryKeyHasSubkeys(kHkeyCurrentUser, keyPath_ + "\\missing"));
}

TEST_F(RegistryAccessTest, LongNamesInEnumeration) {
    // Every legal key name fits; a value name longer than the buffer ends the enumeration.
    const std::string longKey(255, 'k');
    // The value name is 300 characters, longer than the buffer the value enumeration reads names
    // into, while the 255-character key name above is the longest the registry allows.
    const std::string longValue(300, 'v');
    PlantKey(kHkeyCurrentUser, longKey);
    Plant(kHkeyCurrentUser, "", longValue, platform::kRegSz, "x");
    platform::RegKey key;
    ASSERT_EQ(platform::RegOpenKey(kHkeyCurrentUser, keyPath_, platform::kKeyRead, key),
              platform::kSuccess);
    // The long key is the only subkey, so it sits at index 0 and must come back whole.
    EXPECT_EQ(MyRegEnumKey(key, 0).code, platform::kSuccess);
    EXPECT_EQ(MyRegEnumKey(key, 0).name, longKey);
    const RegEnumResult value = MyRegEnumValue(key, 0);
    // Instead of a shortened name the step reports more-data with an empty name, which stops a
    // loop like the value loop in the test above at this value.
    EXPECT_EQ(value.code, platform::kErrorMoreData);
    EXPECT_EQ(value.name, "");
    // ... and still counts as content of the key.
    EXPECT_FALSE(RegistryKeyEmpty(kHkeyCurrentUser, keyPath_, false));
}

// RegistryKeyEmpty's third argument decides whether a key whose only content is an empty subkey
// named command counts as empty.
TEST_F(RegistryAccessTest, EmptyKeys) {
    struct Case {
        const char* key;
        bool commandFlag;
        bool empty;
    };
    // Content of the planted keys (below the test's key, default view):
    PlantKey(kHkeyCurrentUser, "bare", RegistryView::kDefault);
    Plant(kHkeyCurrentUser, "named empty", "n", platform::kRegSz, "", RegistryView::kDefault);
    Plant(kHkeyCurrentUser, "default empty", "", platform::kRegSz, "", RegistryView::kDefault);
    Plant(kHkeyCurrentUser, "default text", "", platform::kRegSz, "x", RegistryView::kDefault);
    // A default value too large to read holds data all the same.
    Plant(kHkeyCurrentUser, "default large", "", platform::kRegSz, std::string(2000, 'd'),
          RegistryView::kDefault);
    PlantKey(kHkeyCurrentUser, "with command\\command", RegistryView::kDefault);
    Plant(kHkeyCurrentUser, "full command\\command", "", platform::kRegSz, "x.exe",
          RegistryView::kDefault);
    PlantKey(kHkeyCurrentUser, "capital Command\\Command", RegistryView::kDefault);
    PlantKey(kHkeyCurrentUser, "other sub\\sub", RegistryView::kDefault);
    // A key is empty only with no subkey and no named value, and a default value without data does
    // not count; a named value counts even with empty data, and an unreadably large default counts
    // too. With the flag set, a lone empty "command" subkey is ignored, but not one that holds
    // data, one spelled "Command" or one of another name. A missing key answers false.
    const Case cases[] = {
        {"bare", false, true},
        {"named empty", false, false},
        {"default empty", false, true},
        {"default text", false, false},
        {"default large", false, false},
        {"with command", false, false},
        {"with command", true, true},
        {"full command", true, false},
        {"capital Command", true, false},
        {"other sub", true, false},
        {"missing", false, false},
    };
    for (const Case& c : cases) {
        // KeyOf puts each case's key below the test's key; the streamed text names the case and
        // flag on failure.
        EXPECT_EQ(RegistryKeyEmpty(kHkeyCurrentUser, KeyOf(c.key), c.commandFlag), c.empty)
            << c.key << " flag " << c.commandFlag;
    }
}

TEST_F(RegistryAccessTest, EachFunctionReadsItsOwnView) {
    // HKLM\Software keeps a 32-bit view apart from the native one: plant different data in
    // each and see which one every function reads.
    Plant(kHkeyLocalMachine, "only64", "v", platform::kRegSz, "native", RegistryView::k64Bit);
    // only64 exists only in the 64-bit view and only32 only in the default view, which the comment
    // above takes to be the separate 32-bit one.
    Plant(kHkeyLocalMachine, "only32", "v", platform::kRegExpandSz, "redirected",
          RegistryView::kDefault);
    PlantKey(kHkeyLocalMachine, "only32\\sub", RegistryView::kDefault);
    PlantKey(kHkeyLocalMachine, "empty64", RegistryView::k64Bit);
    Plant(kHkeyLocalMachine, "empty64", "", platform::kRegSz, "data in the native view",
          RegistryView::k64Bit);
    PlantKey(kHkeyLocalMachine, "empty64", RegistryView::kDefault);

    // ReadRegistryString and GetRegistryValueType read the 64-bit view: they find only64 and miss
    // only32, while GetRegistryValueTypeInView can be pointed at the default view instead.
    EXPECT_EQ(ReadRegistryString(kHkeyLocalMachine, KeyOf("only64"), "v"), "native");
    EXPECT_EQ(ReadRegistryString(kHkeyLocalMachine, KeyOf("only32"), "v"), "");
    EXPECT_EQ(GetRegistryValueType(kHkeyLocalMachine, KeyOf("only32"), "v"), 0u);
    EXPECT_EQ(
        GetRegistryValueTypeInView(kHkeyLocalMachine, KeyOf("only32"), "v", RegistryView::kDefault),
        platform::kRegExpandSz);
    // RegistryKeyExists also reads the 64-bit view, whereas RegistryValueExists and
    // RegistryKeyHasSubkeys read the default one.
    EXPECT_TRUE(RegistryKeyExists(kHkeyLocalMachine, KeyOf("only64")));
    EXPECT_FALSE(RegistryKeyExists(kHkeyLocalMachine, KeyOf("only32")));
    EXPECT_TRUE(RegistryValueExists(kHkeyLocalMachine, KeyOf("only32"), "v"));
    EXPECT_FALSE(RegistryValueExists(kHkeyLocalMachine, KeyOf("only64"), "v"));
    EXPECT_TRUE(RegistryKeyHasSubkeys(kHkeyLocalMachine, KeyOf("only32")));
    // The 32-bit key is judged empty, though the native key of the same name holds data:
    // the problem must therefore carry the default view (see the admission tests).
    EXPECT_TRUE(RegistryKeyEmpty(kHkeyLocalMachine, KeyOf("empty64"), false));
    // kRegistryKeyEmptyView names the view RegistryKeyEmpty reads, so code that records an empty
    // key can carry that view with it.
    EXPECT_EQ(kRegistryKeyEmptyView, RegistryView::kDefault);

    platform::RegKey key;
    // ViewOfKey reports the view a key was opened in: the 64-bit flag gives k64Bit, and opening
    // with no view flag gives kDefault.
    ASSERT_EQ(platform::RegOpenKey(kHkeyLocalMachine, KeyOf("only64"),
                                   platform::kKeyRead | platform::kKeyWow64_64Key, key),
              platform::kSuccess);
    EXPECT_EQ(ViewOfKey(key), RegistryView::k64Bit);
    ASSERT_EQ(platform::RegOpenKey(kHkeyLocalMachine, KeyOf("only32"), platform::kKeyRead, key),
              platform::kSuccess);
    EXPECT_EQ(ViewOfKey(key), RegistryView::kDefault);
}

} // namespace
} // namespace lmx::testing
