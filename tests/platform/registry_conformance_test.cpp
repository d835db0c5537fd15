// Conformance of the registry functions: the answers Windows (as Wine gives them) returns, on
// both builds. On Windows the tests work under scratch keys with a unique name, deleted
// afterwards; on the host each test gets a fresh prefix whose registry holds the keys these
// tests lean on, laid out as a wineboot prefix lays them out.
#include "platform/registry.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

// Shorthand for the 64-bit view flag. It is OR'ed into access masks wherever a test must name a
// key in the unredirected tree, with no Wow6432Node redirection.
constexpr uint32_t k64 = kKeyWow64_64Key;

// Encodes ASCII text as the comma-separated UTF-16LE bytes a registry file's hex(6) line holds.
// Each character becomes one unit with a zero high byte, so "Ab" becomes "41,00,62,00". No
// terminating NUL is added.
std::string HexOfUtf16(std::string_view ascii) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (char c : ascii) {
        // A comma goes before every byte pair except the first, so the list has no leading or
        // trailing comma.
        if (!hex.empty())
            hex += ',';
        hex += kDigits[(c >> 4) & 0xF];
        hex += kDigits[c & 0xF];
        hex += ",00";
    }
    return hex;
}

// Builds one registry-file key section flagged #link, with a SymbolicLinkValue of type hex(6)
// pointing at the target. The key path is written with doubled backslashes, as the file escapes
// them. The target, being value data, keeps single ones. The timestamps are fixed values.
std::string LinkKey(std::string_view path, std::string_view target) {
    return "\n[" + std::string(path) + "] 1700000000\n#time=1d9f6d5b8e3c000\n#link\n" +
           "\"SymbolicLinkValue\"=hex(6):" + HexOfUtf16(target) + "\n";
}

/// The registry of a wineboot prefix, cut down to what these tests use: its Wow6432Node
/// branches with the links that lead shared keys back to the 64-bit tree.
void WriteHostRegistry(const std::string& prefixDir) {
    namespace fs = std::filesystem;
    // The plain AppID, CLSID and App Paths keys are real keys, so the links have targets.
    // Software\Wow6432Node\Classes links to Classes\Wow6432Node. Wow6432Node\CLSID is a real key
    // rather than a link, so 32-bit class IDs stay apart from native ones. The Hardware
    // Profiles\Current key gives HKEY_CURRENT_CONFIG its Software\Fonts.
    const std::string machine =
        std::string("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
                    "#arch=win64\n") +
        "\n[Software\\\\Classes\\\\AppID] 1700000000\n" +
        "\n[Software\\\\Classes\\\\CLSID] 1700000000\n" +
        LinkKey("Software\\\\Classes\\\\Wow6432Node\\\\AppId",
                "\\Registry\\Machine\\Software\\Classes\\AppId") +
        "\n[Software\\\\Classes\\\\Wow6432Node\\\\CLSID] 1700000000\n" +
        "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths] 1700000000\n" +
        LinkKey("Software\\\\Wow6432Node\\\\Classes",
                "\\Registry\\Machine\\Software\\Classes\\Wow6432Node") +
        LinkKey("Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths",
                "\\Registry\\Machine\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths") +
        "\n[System\\\\CurrentControlSet\\\\Hardware Profiles\\\\Current\\\\Software\\\\Fonts] "
        "1700000000\n\"FONTS.FON\"=\"vgasys.fon\"\n";
    // One user's hive, holding a single key so that HKEY_USERS lists a user besides .Default.
    const std::string user = "WINE REGISTRY Version 2\n"
                             ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                             "#arch=win64\n\n[Software\\\\Wine] 1700000000\n";
    // The default user's hive, which gives HKEY_USERS its .Default subkey.
    const std::string userDefault = "WINE REGISTRY Version 2\n"
                                    ";; All keys relative to REGISTRY\\\\User\\\\.Default\n\n"
                                    "#arch=win64\n\n[Control Panel\\\\Desktop] 1700000000\n";
    // The texts are referenced by pointer, so the three hive strings are not copied into the
    // table.
    const std::pair<const char*, const std::string*> files[] = {
        {"system.reg", &machine}, {"user.reg", &user}, {"userdef.reg", &userDefault}};
    for (const auto& [name, text] : files) {
        // trunc replaces files a prefix already had. Binary mode writes each \n unchanged on every
        // platform.
        std::ofstream out(fs::path(prefixDir) / name, std::ios::binary | std::ios::trunc);
        out << *text;
    }
}

// Each test works under HKEY_CURRENT_USER\Software\<scratch> through user_. TearDown removes every
// key the machine-wide tests may have made, in both views.
class RegistryTest : public ::testing::Test {
protected:
    // On the host, the hive files are written first, so the registry calls that follow find the
    // keys these tests lean on. Then a fresh scratch name is drawn and its user key is created and
    // kept open.
    void SetUp() override {
        // The registry files are written only when the machine has a prefix folder; otherwise the
        // real registry is used as it is.
        if (!machine_.PrefixDir().empty())
            WriteHostRegistry(machine_.PrefixDir());
        std::random_device random;
        // The random suffix (up to nine digits) keeps this run's keys apart from keys left by
        // earlier or concurrent runs.
        scratch_ = "LumavexTest-" + std::to_string(random() % 1000000000);
        ASSERT_EQ(RegCreateKey(kHkeyCurrentUser, UserPath(), kKeyAllAccess, user_), kSuccess);
    }

    // user_ is closed before its key is deleted. Each path is then removed in both its native and
    // Wow6432Node forms, because DeleteTree names keys in the 64-bit view, where nothing is
    // redirected. Paths that were never created are skipped silently.
    void TearDown() override {
        user_.Close();
        for (const std::string& path :
             {"Software\\" + scratch_, "Software\\Wow6432Node\\" + scratch_,
              "Software\\Classes\\" + scratch_, "Software\\Classes\\Wow6432Node\\" + scratch_,
              "Software\\Classes\\CLSID\\{" + scratch_ + "}",
              "Software\\Classes\\Wow6432Node\\CLSID\\{" + scratch_ + "}",
              "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + scratch_ + ".exe"})
            DeleteTree(kHkeyLocalMachine, path);
        // The user key goes last among the HKEY_CURRENT_USER paths. Classes\<scratch> under the
        // current user is removed too, in case a classes-root write landed there.
        DeleteTree(kHkeyCurrentUser, UserPath());
        DeleteTree(kHkeyCurrentUser, "Software\\Classes\\" + scratch_);
    }

    std::string UserPath() const { return "Software\\" + scratch_; }

    // Deletes depth-first, because RegDeleteKey refuses a key that still has subkeys. All child
    // names are gathered before any deletion, since deleting while enumerating would shift the
    // indices. A path that does not open is treated as already gone.
    static void DeleteTree(RootKeyHandle root, const std::string& path) {
        RegKey key;
        if (RegOpenKey(root, path, kKeyAllAccess | k64, key) != kSuccess)
            return;
        std::string name;
        std::vector<std::string> children;
        for (uint32_t i = 0; RegEnumKey(key, i, name) == kSuccess; ++i)
            children.push_back(name);
        // The handle is released before the key and its children are deleted beneath it.
        key.Close();
        for (const std::string& child : children)
            DeleteTree(root, path + "\\" + child);
        // The 64-bit view makes the deletion hit exactly the named path, not a redirected one.
        EXPECT_EQ(RegDeleteKey(root, path, k64), kSuccess) << path;
    }

    /// Whether the key opens; the check without a handle must agree.
    static bool Exists(RootKeyHandle root, const std::string& path, uint32_t view) {
        // The result comes from opening the key. If RegKeyExists disagrees, that is a test
        // failure, but it does not change the answer.
        RegKey key;
        // A view of 0 means the default view, where redirection applies.
        const bool opens = RegOpenKey(root, path, kKeyRead | view, key) == kSuccess;
        EXPECT_EQ(RegKeyExists(root, path, kKeyRead | view), opens) << path;
        return opens;
    }

    // Any error ends the enumeration, so a failure partway through yields a shorter list rather
    // than an error.
    static std::vector<std::string> SubkeyNames(const RegKey& key) {
        std::vector<std::string> names;
        std::string name;
        for (uint32_t i = 0; RegEnumKey(key, i, name) == kSuccess; ++i)
            names.push_back(name);
        return names;
    }

    // Like SubkeyNames, but over values. The default value appears with an empty name.
    static std::vector<std::string> ValueNames(const RegKey& key) {
        std::vector<std::string> names;
        std::string name;
        for (uint32_t i = 0; RegEnumValue(key, i, name) == kSuccess; ++i)
            names.push_back(name);
        return names;
    }

    // Passes the UTF-8 bytes without adding a NUL. Conversion to the stored form is left to
    // RegSetValue, as the size checks in the tests show.
    static Win32Error SetText(const RegKey& key, std::string_view name, std::string_view text,
                              uint32_t type = kRegSz) {
        return RegSetValue(key, name, type, reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size()));
    }

    /// The value as RegQueryValue answers it, or "<error n>".
    static std::string ReadText(const RegKey& key, std::string_view name) {
        // Values over 1024 bytes come back as an error string carrying the more-data code.
        uint8_t buffer[1024];
        uint32_t size = sizeof buffer;
        // Relies on kSuccess converting to false; any other code is reported.
        if (Win32Error error = RegQueryValue(key, name, nullptr, buffer, &size))
            return "<error " + std::to_string(error) + ">";
        // The result is exactly the number of bytes RegQueryValue reports, including any NUL that
        // was stored.
        return std::string(reinterpret_cast<const char*>(buffer), size);
    }

    // Constructed before SetUp runs and destroyed after TearDown, so the scratch machine outlives
    // every key handle.
    ScratchMachine machine_;
    std::string scratch_;
    RegKey user_;
};

// Each of the eight names is created both as a subkey and as a value. Compared in lower case, '_'
// (0x5F) sorts before 'a' (0x61) and '~' (0x7E) sorts last. In upper case, '_' would fall after
// 'Z' (0x5A).
TEST_F(RegistryTest, SubkeysAndValuesEnumerateByNameIgnoringCase) {
    // Wine orders subkeys and values by their lower-case names, so "_x" precedes "A".
    // (Windows orders subkeys by their upper-case names and keeps values in creation order.)
    const std::vector<std::string> created = {"b", "A", "_x", "C", "a1", "~", "Z", "1"};
    for (const std::string& name : created) {
        RegKey child;
        ASSERT_EQ(RegCreateKey(user_, name, kKeyAllAccess, child), kSuccess) << name;
        ASSERT_EQ(SetText(user_, name, "v"), kSuccess) << name;
    }
    ASSERT_EQ(SetText(user_, "", "default"), kSuccess);

    const std::vector<std::string> order = {"1", "_x", "A", "a1", "b", "C", "Z", "~"};
    EXPECT_EQ(SubkeyNames(user_), order);
    std::vector<std::string> values = order;
    // The default value has the empty name and sorts first, which makes nine values against eight
    // subkeys.
    values.insert(values.begin(), "");
    EXPECT_EQ(ValueNames(user_), values);

    uint32_t subkeys = 0, valueCount = 0;
    ASSERT_EQ(RegQueryInfoKey(user_, &subkeys, &valueCount), kSuccess);
    EXPECT_EQ(subkeys, 8u);
    EXPECT_EQ(valueCount, 9u);

    RegKey again;
    // "A1" opens the key created as "a1".
    ASSERT_EQ(RegOpenKey(user_, "A1", kKeyRead, again), kSuccess) << "names ignore case";
    uint32_t type = 0;
    std::string name;
    // Index 2 is the third value: "", then "1", then "_x".
    ASSERT_EQ(RegEnumValue(user_, 2, name, &type), kSuccess);
    EXPECT_EQ(name, "_x");
    EXPECT_EQ(type, kRegSz);
}

TEST_F(RegistryTest, DataFitsExactlyOrAnswersMoreDataWithTheSizeNeeded) {
    // The i*7 pattern wraps modulo 256, so a misplaced byte shows in the memcmp.
    std::vector<uint8_t> bytes(1025);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(RegSetValue(user_, "b1024", kRegBinary, bytes.data(), 1024), kSuccess);
    ASSERT_EQ(RegSetValue(user_, "b1025", kRegBinary, bytes.data(), 1025), kSuccess);

    // 0xEE is a sentinel, showing whether a failed query wrote into the buffer.
    std::vector<uint8_t> buffer(1024, 0xEE);
    uint32_t size = 1024, type = 99;
    ASSERT_EQ(RegQueryValue(user_, "b1024", &type, buffer.data(), &size), kSuccess);
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(type, kRegBinary);
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes.data(), 1024));

    std::fill(buffer.begin(), buffer.end(), 0xEE);
    size = 1024;
    type = 99;
    // The 1025-byte value misses the buffer by one byte. The needed size comes back while type and
    // buffer are left untouched.
    EXPECT_EQ(RegQueryValue(user_, "b1025", &type, buffer.data(), &size), kErrorMoreData);
    EXPECT_EQ(size, 1025u) << "the size needed";
    EXPECT_EQ(type, 99u) << "untouched on failure";
    EXPECT_EQ(buffer[0], 0xEE) << "untouched on failure";
    size = 1024;
    // Binary data is not converted, so the raw query reports the same 1025 bytes.
    EXPECT_EQ(RegQueryValueRaw(user_, "b1025", nullptr, buffer.data(), &size), kErrorMoreData);
    EXPECT_EQ(size, 1025u);

    // Asking for the size only.
    size = 0;
    // A null buffer with a size asks only for the size and succeeds.
    ASSERT_EQ(RegQueryValue(user_, "b1025", &type, nullptr, &size), kSuccess);
    EXPECT_EQ(size, 1025u);
    EXPECT_EQ(type, kRegBinary);

    // Strings are measured in UTF-8 bytes: "grüße" and its NUL are 8, stored as 12.
    const std::string text("gr\xC3\xBC\xC3\x9F"
                           "e",
                           8);
    // "gr", ü and ß (two bytes each) and "e" make 7 UTF-8 bytes; with the NUL, 8. As UTF-16 this
    // is 6 units, or 12 bytes.
    ASSERT_EQ(SetText(user_, "text", text), kSuccess);
    size = 0;
    ASSERT_EQ(RegQueryValue(user_, "text", nullptr, nullptr, &size), kSuccess);
    EXPECT_EQ(size, 8u);
    // One byte short of the 8 UTF-8 bytes gives more data and reports 8.
    size = 7;
    EXPECT_EQ(RegQueryValue(user_, "text", nullptr, buffer.data(), &size), kErrorMoreData);
    EXPECT_EQ(size, 8u);
    size = 0;
    // The raw query reports the stored UTF-16 size, 12.
    ASSERT_EQ(RegQueryValueRaw(user_, "text", nullptr, nullptr, &size), kSuccess);
    EXPECT_EQ(size, 12u);
}

TEST_F(RegistryTest, StringsKeepATerminatingNulExactlyWhenOneIsStored) {
    // storedBytes is the UTF-16 size. "42" is 2 units, or 4 bytes, with no NUL added. The 9-byte
    // path, which includes its NUL, is 9 units, or 18 bytes. The three-byte euro sign is 1 unit,
    // or 2 bytes.
    struct Case {
        const char* name;
        uint32_t type;
        std::string written; // UTF-8, as given to RegSetValue
        uint32_t storedBytes;
    };
    const Case cases[] = {
        {"digits", kRegSz, "42", 4}, // a progress figure without its NUL
        {"withNul", kRegSz, std::string("C:\\a.exe", 9), 18},
        {"empty", kRegSz, "", 0},
        {"onlyNul", kRegSz, std::string(1, '\0'), 2},
        {"expand", kRegExpandSz, std::string("%TEMP%\\x", 9), 18},
        {"multi", kRegMultiSz, std::string("one\0two\0\0", 9), 18},
        {"multiUnterminated", kRegMultiSz, std::string("one\0two", 7), 14},
        {"euro", kRegSz, "\xE2\x82\xAC", 2}, // one UTF-16 unit from three bytes
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetText(user_, c.name, c.written, c.type), kSuccess) << c.name;
    }
    for (const Case& c : cases) {
        // Names the failing case in assertion output, since both loops share one body.
        SCOPED_TRACE(c.name);
        uint32_t size = 0, type = 0;
        ASSERT_EQ(RegQueryValueRaw(user_, c.name, &type, nullptr, &size), kSuccess);
        EXPECT_EQ(size, c.storedBytes);
        EXPECT_EQ(type, c.type);
        // The text reads back byte for byte as written: a NUL comes back only where one was given.
        EXPECT_EQ(ReadText(user_, c.name), c.written);
    }

    // Raw bytes go in and out unchanged, also for odd-sized string data.
    const uint8_t raw[] = {'a', 0, 'b', 0, 'c'};
    // Five bytes hold two UTF-16 units plus a lone byte. The raw path keeps all five. The text
    // read drops the incomplete unit.
    ASSERT_EQ(RegSetValueRaw(user_, "odd", kRegSz, raw, sizeof raw), kSuccess);
    uint8_t back[8] = {};
    uint32_t size = sizeof back;
    ASSERT_EQ(RegQueryValueRaw(user_, "odd", nullptr, back, &size), kSuccess);
    ASSERT_EQ(size, sizeof raw);
    EXPECT_EQ(0, std::memcmp(back, raw, sizeof raw));
    EXPECT_EQ(ReadText(user_, "odd"), "ab") << "whole UTF-16 units only";

    // Other types are not converted.
    const uint8_t number[] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_EQ(RegSetValue(user_, "dword", kRegDword, number, sizeof number), kSuccess);
    // A DWORD is returned as its little-endian bytes, with no text conversion.
    EXPECT_EQ(ReadText(user_, "dword"), std::string("\x78\x56\x34\x12", 4));
}

TEST_F(RegistryTest, FailuresLeaveOutParametersUntouched) {
    RegKey result;
    // An empty subkey opens user_ itself, giving a valid handle whose value must survive the
    // failures below.
    ASSERT_EQ(RegOpenKey(user_, "", kKeyRead, result), kSuccess);
    const uintptr_t before = result.NativeHandle();
    EXPECT_EQ(RegOpenKey(user_, "missing", kKeyRead, result), kErrorFileNotFound);
    EXPECT_EQ(RegOpenKey(user_, "missing\\deeper", kKeyRead, result), kErrorFileNotFound);
    EXPECT_EQ(RegOpenKey(kHkeyCurrentUser, UserPath() + "\\missing", kKeyRead, result),
              kErrorFileNotFound);
    // A leading backslash is rejected as a bad path, not reported as a missing key.
    EXPECT_EQ(RegOpenKey(user_, "\\leading", kKeyRead, result), kErrorBadPathname);
    EXPECT_EQ(result.NativeHandle(), before);
    EXPECT_TRUE(result.Valid());

    uint8_t data[4] = {1, 2, 3, 4};
    uint32_t size = sizeof data, type = 77;
    EXPECT_EQ(RegQueryValue(user_, "missing", &type, data, &size), kErrorFileNotFound);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(data[0], 1);

    std::string name = "unchanged";
    // The scratch key has no subkeys or values yet, so index 0 already answers no more items.
    EXPECT_EQ(RegEnumKey(user_, 0, name), kErrorNoMoreItems);
    EXPECT_EQ(RegEnumValue(user_, 0, name, &type), kErrorNoMoreItems);
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(RegDeleteValue(user_, "missing"), kErrorFileNotFound);
    EXPECT_EQ(RegDeleteKey(user_, "missing"), kErrorFileNotFound);
    // An empty subkey names the key itself, which RegDeleteKey refuses.
    EXPECT_EQ(RegDeleteKey(user_, ""), kErrorInvalidParameter) << "never the key itself";

    // Paths may carry doubled and trailing separators.
    RegKey child;
    // In C++ this literal is p\\q\, which must resolve to the same key as p\q.
    ASSERT_EQ(RegCreateKey(user_, "p\\\\q\\", kKeyAllAccess, child), kSuccess);
    EXPECT_TRUE(Exists(kHkeyCurrentUser, UserPath() + "\\p\\q", 0));
}

TEST_F(RegistryTest, KeysWithSubkeysAreNotDeletedAndDeletedKeysAnswerSo) {
    RegKey child;
    ASSERT_EQ(RegCreateKey(user_, "parent\\child", kKeyAllAccess, child), kSuccess);
    RegKey parent;
    ASSERT_EQ(RegOpenKey(user_, "parent", kKeyAllAccess, parent), kSuccess);

    // A parent with a child is refused with access denied and is left in place.
    EXPECT_EQ(RegDeleteKey(user_, "parent"), kErrorAccessDenied);
    EXPECT_TRUE(Exists(kHkeyCurrentUser, UserPath() + "\\parent\\child", 0));
    // Path components match without regard to case.
    EXPECT_EQ(RegDeleteKey(user_, "PARENT\\Child"), kSuccess);
    EXPECT_EQ(RegDeleteKey(user_, "parent"), kSuccess);
    EXPECT_FALSE(Exists(kHkeyCurrentUser, UserPath() + "\\parent", 0));

    // A key still open after its deletion answers "key deleted".
    uint32_t size = 0;
    // parent was opened before its deletion, and child was created with it. Both now answer "key
    // deleted".
    EXPECT_EQ(RegQueryValue(parent, "", nullptr, nullptr, &size), kErrorKeyDeleted);
    EXPECT_EQ(SetText(parent, "v", "x"), kErrorKeyDeleted);
    std::string name;
    EXPECT_EQ(RegEnumKey(child, 0, name), kErrorKeyDeleted);
}

// A 255-character name is the longest key name. A name buffer's length counts the NUL, so 255 is
// one short and 256 fits.
TEST_F(RegistryTest, LongNamesNeedRoomForTheirNul) {
    const std::string longName(255, 'k');
    RegKey child;
    ASSERT_EQ(RegCreateKey(user_, longName, kKeyAllAccess, child), kSuccess);
    ASSERT_EQ(SetText(user_, longName, "v"), kSuccess);

    std::string name = "unchanged";
    EXPECT_EQ(RegEnumKey(user_, 0, name, 255), kErrorMoreData);
    EXPECT_EQ(RegEnumValue(user_, 0, name, nullptr, 255), kErrorMoreData);
    EXPECT_EQ(name, "unchanged");
    ASSERT_EQ(RegEnumKey(user_, 0, name, 256), kSuccess);
    EXPECT_EQ(name, longName);
    name.clear();
    ASSERT_EQ(RegEnumValue(user_, 0, name, nullptr, 256), kSuccess);
    EXPECT_EQ(name, longName);

    EXPECT_EQ(RegEnumKey(user_, 1, name), kErrorNoMoreItems);
    EXPECT_EQ(RegEnumValue(user_, 1, name), kErrorNoMoreItems);
    // An index far past the end answers the same as the first index past it.
    EXPECT_EQ(RegEnumKey(user_, 1000, name), kErrorNoMoreItems);

    // Value names may be far longer than key names.
    const std::string longValue(300, 'v');
    ASSERT_EQ(SetText(user_, longValue, "v"), kSuccess);
    // 300 'v's sort after 255 'k's, so this value is index 1. It needs 301 to fit with its NUL.
    EXPECT_EQ(RegEnumValue(user_, 1, name, nullptr, 300), kErrorMoreData);
    ASSERT_EQ(RegEnumValue(user_, 1, name, nullptr, 301), kSuccess);
    EXPECT_EQ(name, longValue);
}

// In the default view, HKEY_LOCAL_MACHINE\Software resolves to its Wow6432Node branch, and the
// created key reports the 32-bit view.
TEST_F(RegistryTest, DefaultViewOfMachineSoftwareIsItsWow6432NodeBranch) {
    const std::string key = "Software\\" + scratch_;
    RegKey created;
    ASSERT_EQ(RegCreateKey(kHkeyLocalMachine, key + "\\Sub", kKeyAllAccess, created), kSuccess);
    EXPECT_EQ(created.View(), kKeyWow64_32Key);
    ASSERT_EQ(SetText(created, "v", "32"), kSuccess);

    EXPECT_TRUE(Exists(kHkeyLocalMachine, "Software\\Wow6432Node\\" + scratch_ + "\\Sub", k64));
    EXPECT_FALSE(Exists(kHkeyLocalMachine, key, k64));
    // The default view finds the key by a differently cased path, through redirection.
    EXPECT_TRUE(Exists(kHkeyLocalMachine, "SOFTWARE\\" + scratch_ + "\\Sub", 0));
    // Naming Wow6432Node in the default view reaches the same key.
    RegKey named;
    ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, "Software\\Wow6432Node\\" + scratch_ + "\\Sub",
                         kKeyRead, named),
              kSuccess);
    EXPECT_EQ(ReadText(named, "v"), "32");

    // A key opened in a view opens its children in that view.
    RegKey software;
    ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, "Software", kKeyRead, software), kSuccess);
    RegKey child;
    // A Software key opened in the default view carries that view to its children, so scratch\Sub
    // is found.
    EXPECT_EQ(RegOpenKey(software, scratch_ + "\\Sub", kKeyRead, child), kSuccess);
    ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, "Software", kKeyRead | k64, software), kSuccess);
    EXPECT_EQ(software.View(), k64);
    // Reopened in the 64-bit view, Software has no scratch key yet, because only the Wow6432Node
    // copy was made.
    EXPECT_EQ(RegOpenKey(software, scratch_, kKeyRead, child), kErrorFileNotFound);

    // A key made in the native view is not seen in the default one.
    RegKey native;
    ASSERT_EQ(RegCreateKey(kHkeyLocalMachine, key + "\\Native", kKeyAllAccess | k64, native),
              kSuccess);
    // The native key is invisible from the default view, which looks only under Wow6432Node.
    EXPECT_FALSE(Exists(kHkeyLocalMachine, key + "\\Native", 0));

    // Keys Wine shares between the views lead back to the native key.
    const std::string appPath =
        "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + scratch_ + ".exe";
    RegKey shared;
    // Created in the default view, App Paths goes through the Wow6432Node link to the native key,
    // so the 64-bit view reads the same value.
    ASSERT_EQ(RegCreateKey(kHkeyLocalMachine, appPath, kKeyAllAccess, shared), kSuccess);
    ASSERT_EQ(SetText(shared, "", "C:\\x.exe"), kSuccess);
    RegKey seen;
    ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, appPath, kKeyRead | k64, seen), kSuccess);
    EXPECT_EQ(ReadText(seen, ""), "C:\\x.exe");

    // Deleting in the default view deletes the redirected key.
    EXPECT_EQ(RegDeleteKey(kHkeyLocalMachine, key + "\\Sub"), kSuccess);
    // Deleting through the default view removed the Wow6432Node key itself.
    EXPECT_FALSE(Exists(kHkeyLocalMachine, "Software\\Wow6432Node\\" + scratch_ + "\\Sub", k64));
}

TEST_F(RegistryTest, DefaultViewOfClassIdsIsTheWow6432NodeBranchOfTheMachineClasses) {
    const std::string clsid = "CLSID\\{" + scratch_ + "}";
    RegKey key32, key64;
    // HKEY_CLASSES_ROOT in the default view puts a CLSID under Classes\Wow6432Node\CLSID.
    ASSERT_EQ(RegCreateKey(kHkeyClassesRoot, clsid + "\\InprocServer32", kKeyAllAccess, key32),
              kSuccess);
    EXPECT_TRUE(Exists(kHkeyLocalMachine,
                       "Software\\Classes\\Wow6432Node\\" + clsid + "\\InprocServer32", k64));
    EXPECT_FALSE(Exists(kHkeyLocalMachine, "Software\\Classes\\" + clsid, k64));
    EXPECT_FALSE(Exists(kHkeyClassesRoot, clsid, k64));
    // In the default view, Software\Classes becomes Software\Wow6432Node\Classes. Its link leads
    // to Classes\Wow6432Node, where the key was made.
    EXPECT_TRUE(Exists(kHkeyLocalMachine, "Software\\Classes\\" + clsid, 0));

    // The native copy is separate, so it lacks the InprocServer32 child made in the 32-bit view.
    ASSERT_EQ(RegCreateKey(kHkeyClassesRoot, clsid, kKeyAllAccess | k64, key64), kSuccess);
    EXPECT_TRUE(Exists(kHkeyLocalMachine, "Software\\Classes\\" + clsid, k64));
    EXPECT_FALSE(Exists(kHkeyClassesRoot, clsid + "\\InprocServer32", k64));
}

TEST_F(RegistryTest, NewKeyWrittenThroughClassesRootLandsInTheMachineClasses) {
    RegKey key;
    bool created = false;
    // A new key made through the classes root in the native view lands under the machine's
    // classes, not the user's. created reports true only the first time.
    ASSERT_EQ(RegCreateKey(kHkeyClassesRoot, scratch_, kKeyAllAccess | k64, key, &created),
              kSuccess);
    EXPECT_TRUE(created);
    ASSERT_EQ(SetText(key, "", "handler"), kSuccess);

    RegKey machine;
    ASSERT_EQ(
        RegOpenKey(kHkeyLocalMachine, "Software\\Classes\\" + scratch_, kKeyRead | k64, machine),
        kSuccess);
    EXPECT_EQ(ReadText(machine, ""), "handler");
    EXPECT_FALSE(Exists(kHkeyCurrentUser, "Software\\Classes\\" + scratch_, k64));

    RegKey again;
    ASSERT_EQ(RegCreateKey(kHkeyClassesRoot, scratch_, kKeyAllAccess | k64, again, &created),
              kSuccess);
    EXPECT_FALSE(created);
}

TEST_F(RegistryTest, UsersHoldTheDefaultUserAndTheCurrentUser) {
    // HKEY_USERS is enumerated directly. .Default must be its first subkey.
    RegKey users = RegKey::Root(kHkeyUsers);
    const std::vector<std::string> names = SubkeyNames(users);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), ".Default");

    // The current user's key under HKEY_USERS is HKEY_CURRENT_USER.
    ASSERT_EQ(SetText(user_, "marker", "here"), kSuccess);
    bool found = false;
    for (const std::string& sid : names) {
        RegKey key;
        // The current user is found by its marker value, since the tests do not know the user's
        // SID.
        if (RegOpenKey(users, sid + "\\" + UserPath(), kKeyRead, key) == kSuccess)
            found = found || ReadText(key, "marker") == "here";
    }
    EXPECT_TRUE(found);

    RegKey config;
    // HKEY_CURRENT_CONFIG must expose Software\Fonts.
    EXPECT_EQ(RegOpenKey(kHkeyCurrentConfig, "Software\\Fonts", kKeyRead, config), kSuccess);

    EXPECT_TRUE(Exists(kHkeyUsers, ".DEFAULT", 0));
    // An empty path names the root itself, which always exists.
    EXPECT_TRUE(Exists(kHkeyUsers, "", 0));
    EXPECT_FALSE(Exists(kHkeyUsers, "\\.Default", 0)) << "a leading backslash is refused";
    // A SID with no loaded hive is absent.
    EXPECT_FALSE(Exists(kHkeyUsers, "S-1-5-21-9-9-9-9999", 0));
    EXPECT_TRUE(Exists(kHkeyCurrentConfig, "Software\\Fonts", 0));
}

} // namespace
} // namespace platform
