// The rollback store on a real registry (the scratch prefix on the host, Wine's registry under
// Wine): snapshots of every type and size restored byte for byte in their own view, the file
// as it is written and as earlier versions wrote it, and damaged files.
#include "tests/gui/scan/scan_fixture.h"

#include "gui/core/folders.h"
#include "gui/repair/rollback.h"
#include "gui/repair/rollback_file.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

/// A value as the registry stores it.
struct Stored {
    // Registry type and raw data bytes, with no terminator added or removed.
    uint32_t type = 0;
    std::string bytes;
    bool operator==(const Stored&) const = default;
};

// Prints the type and byte count but not the bytes, so failure messages stay short even for large
// values.
std::ostream& operator<<(std::ostream& out, const Stored& value) {
    return out << "type " << value.type << ", " << value.bytes.size() << " bytes";
}

class RollbackTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        // ToolsFolder ends with a separator, which is cut off before the folder is made.
        ASSERT_EQ(platform::CreateFolder(ToolsFolder().substr(0, ToolsFolder().size() - 1)),
                  platform::kSuccess);
        ASSERT_EQ(platform::CreateFolder(PersistentFolder()), platform::kSuccess);
        file_ = PersistentFile("rollback.ini");
    }

    // Reads in two calls: the first passes no buffer to learn the size, and the second fills a
    // buffer of that size. The result is resized again to the size the second call reports.
    // nullopt stands for a missing key or value, so it can be told apart from an empty value.
    static std::optional<Stored> Read(uint32_t root, const std::string& path,
                                      const std::string& name,
                                      RegistryView view = RegistryView::k64Bit) {
        platform::RegKey key;
        if (platform::RegOpenKey(root, path, platform::kKeyRead | ViewFlag(view), key) !=
            platform::kSuccess)
            return std::nullopt;
        Stored value;
        uint32_t size = 0;
        if (platform::RegQueryValueRaw(key, name, &value.type, nullptr, &size) !=
            platform::kSuccess)
            return std::nullopt;
        value.bytes.resize(size);
        if (platform::RegQueryValueRaw(key, name, &value.type,
                                       reinterpret_cast<uint8_t*>(value.bytes.data()),
                                       &size) != platform::kSuccess)
            return std::nullopt;
        value.bytes.resize(size);
        return value;
    }

    // The ASSERTs return only from this helper. A caller keeps going after a failure here.
    static void Delete(uint32_t root, const std::string& path, const std::string& name,
                       RegistryView view = RegistryView::k64Bit) {
        platform::RegKey key;
        ASSERT_EQ(platform::RegOpenKey(root, path, platform::kKeyAllAccess | ViewFlag(view), key),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegDeleteValue(key, name), platform::kSuccess);
    }

    static bool KeyExists(uint32_t root, const std::string& path, RegistryView view) {
        platform::RegKey key;
        return platform::RegOpenKey(root, path, platform::kKeyRead | ViewFlag(view), key) ==
               platform::kSuccess;
    }

    /// Writes rollback.ini as given (CR LF added to every line).
    void WriteFile(const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        WriteBytes(file_, text);
    }

    /// The value lines of one section of rollback.ini, as written.
    std::vector<std::string> SectionLines(const std::string& name) const {
        const std::string text = ReadBytes(file_);
        const RollbackDocument document = RollbackDocument::Parse(
            std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        const RollbackSection* section = document.Find(name);
        return section ? section->lines : std::vector<std::string>{"<missing>"};
    }

    std::string file_;
};

// Bytes vary with position. Since 7 is odd, every 256 consecutive bytes take all 256 values.
// Example: Pattern(3) is 03 0A 11.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

// Every case becomes a value of one key. They are recorded in one set, the key is deleted, and a
// second store restores the set, which must give back each type and each byte.
TEST_F(RollbackTest, EveryTypeAndSizeIsRestoredByteForByte) {
    struct Case {
        std::string name;
        uint32_t type;
        std::string bytes;
    };
    // The cases cover each type, data sizes around 1024 and up to 65536, data that does not fit
    // its type, names with blanks at both ends and with quote or INI-special characters, and the
    // default value "".
    const Case cases[] = {
        {"none empty", platform::kRegNone, ""},
        {"none with data", platform::kRegNone, Bytes("\x01\x02")},
        {"sz", platform::kRegSz, Utf16Bytes(u"AB") + Bytes("\0\0")},
        // A string kept without its terminator, or with an odd byte, comes back as it was.
        {"sz without terminator", platform::kRegSz, Utf16Bytes(u"AB")},
        {"sz odd length", platform::kRegSz, Bytes("A\0B")},
        {"sz empty", platform::kRegSz, ""},
        {"expand", platform::kRegExpandSz, Utf16Bytes(u"%TEMP%\\x") + Bytes("\0\0")},
        {"binary 0", platform::kRegBinary, ""},
        {"binary 1", platform::kRegBinary, Pattern(1)},
        {"binary 1024", platform::kRegBinary, Pattern(1024)},
        {"binary 1025", platform::kRegBinary, Pattern(1025)},
        {"binary 65536", platform::kRegBinary, Pattern(65536)},
        {"dword", platform::kRegDword, Bytes("\x1A\0\0\0")},
        {"dword short", platform::kRegDword, Bytes("\x1A\0")},
        {"dword big endian", platform::kRegDwordBigEndian, Bytes("\0\0\0\x1A")},
        {"link", platform::kRegLink, Utf16Bytes(u"\\Registry\\Machine\\Software")},
        {"multi", platform::kRegMultiSz,
         Utf16Bytes(u"a") + Bytes("\0\0") + Utf16Bytes(u"b") + Bytes("\0\0\0\0")},
        {"resource list", platform::kRegResourceList, Pattern(40)},
        {"full resource descriptor", platform::kRegFullResourceDescriptor, Pattern(36)},
        {"requirements list", platform::kRegResourceRequirementsList, Pattern(72)},
        {"qword", platform::kRegQword, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08")},
        {"type 0x12345678", 0x12345678, Pattern(5)},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", platform::kRegSz,
         Utf16Bytes(u"x") + Bytes("\0\0")},
        {" blank at both ends ", platform::kRegSz, Utf16Bytes(u"y") + Bytes("\0\0")},
        {"\"quoted\"", platform::kRegBinary, Pattern(3)},
        {"100%=;[x]", platform::kRegBinary, Pattern(2)},
        {"", platform::kRegSz, Utf16Bytes(u"default") + Bytes("\0\0")},
    };
    const std::string key = KeyOf("Types \xC3\x84");
    for (const Case& c : cases)
        PlantRaw(kHkeyCurrentUser, "Types \xC3\x84", c.name, c.type, c.bytes);

    {
        // This store lives only inside the braces, so the restore below is done by a separate
        // object reading the same file.
        classRoollback store;
        ASSERT_TRUE(store.NewSet());
        for (const Case& c : cases)
            ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, key, c.name)) << c.name;
        store.FinishSet();
    }
    // Deleting the whole key leaves every value to be re-created by the restore.
    DeleteKeyTree(kHkeyCurrentUser, key, platform::kKeyWow64_64Key);

    classRoollback store; // a later start of the program
    ASSERT_TRUE(store.RestoreSet("1"));
    for (const Case& c : cases)
        EXPECT_EQ(Read(kHkeyCurrentUser, key, c.name), (Stored{c.type, c.bytes})) << c.name;
}

// Items for a value, a missing default value, an empty key, and a key that never existed. Only
// what existed must come back.
TEST_F(RollbackTest, DeepKeysAndEmptyKeysAreCreatedAgain) {
    PlantRaw(kHkeyLocalMachine, "a\\b\\c", "v", platform::kRegBinary, Pattern(4));
    PlantKey(kHkeyLocalMachine, "empty");
    {
        classRoollback store;
        ASSERT_TRUE(store.NewSet());
        // A key is deleted after its values and its default value were recorded; a missing
        // default value gives an item that re-creates the key alone.
        ASSERT_TRUE(store.AddItemRegistryValue(kHkeyLocalMachine, KeyOf("a\\b\\c"), "v"));
        ASSERT_TRUE(store.AddItemRegistryValue(kHkeyLocalMachine, KeyOf("a\\b\\c"), ""));
        ASSERT_TRUE(store.AddItemRegistryValue(kHkeyLocalMachine, KeyOf("empty"), ""));
        ASSERT_TRUE(store.AddItemRegistryValue(kHkeyLocalMachine, KeyOf("never there"), "x"));
    }
    // The whole test key is deleted in the 64-bit view before the restore.
    DeleteKeyTree(kHkeyLocalMachine, keyPath_, platform::kKeyWow64_64Key);

    classRoollback store;
    ASSERT_TRUE(store.RestoreSet("1"));
    EXPECT_EQ(Read(kHkeyLocalMachine, KeyOf("a\\b\\c"), "v"),
              (Stored{platform::kRegBinary, Pattern(4)}));
    // The default value was missing when it was recorded, so only its key is re-created, not the
    // value.
    EXPECT_FALSE(Read(kHkeyLocalMachine, KeyOf("a\\b\\c"), ""));
    EXPECT_TRUE(KeyExists(kHkeyLocalMachine, KeyOf("empty"), RegistryView::k64Bit));
    // A key that did not exist when its item was recorded is not made by the restore.
    EXPECT_FALSE(KeyExists(kHkeyLocalMachine, KeyOf("never there"), RegistryView::k64Bit));
}

// The same value holds different data in the 32-bit and 64-bit views. An item taken in one view
// must restore only in that view.
TEST_F(RollbackTest, EachItemActsInItsOwnViewOnly) {
    const std::string first = Utf16Bytes(u"32") + Bytes("\0\0");
    const std::string second = Utf16Bytes(u"64") + Bytes("\0\0");
    PlantRaw(kHkeyLocalMachine, "v", "n", platform::kRegSz, first, RegistryView::kDefault);
    PlantRaw(kHkeyLocalMachine, "v", "n", platform::kRegSz, second, RegistryView::k64Bit);
    ASSERT_NE(Read(kHkeyLocalMachine, KeyOf("v"), "n", RegistryView::kDefault),
              Read(kHkeyLocalMachine, KeyOf("v"), "n", RegistryView::k64Bit));
    {
        classRoollback store;
        ASSERT_TRUE(store.NewSet());
        ASSERT_TRUE(
            store.AddItemRegistryValue(kHkeyLocalMachine, KeyOf("v"), "n", RegistryView::kDefault));
    }
    // The view is the last line of a new-form item.
    EXPECT_EQ(SectionLines("item_1_1").back(), "pRegView=32");
    Delete(kHkeyLocalMachine, KeyOf("v"), "n", RegistryView::kDefault);
    Delete(kHkeyLocalMachine, KeyOf("v"), "n", RegistryView::k64Bit);

    classRoollback store;
    ASSERT_TRUE(store.RestoreSet("1"));
    EXPECT_EQ(Read(kHkeyLocalMachine, KeyOf("v"), "n", RegistryView::kDefault),
              (Stored{platform::kRegSz, first}));
    // The 64-bit value was deleted and not recorded, so it stays missing.
    EXPECT_FALSE(Read(kHkeyLocalMachine, KeyOf("v"), "n", RegistryView::k64Bit));

    // An item of an earlier version names no view: it was taken in the 64-bit view.
    WriteFile({"[sets]", "id_1=yes", "[item_1_1]", "type=1", "pRegRootKey=HKLM",
               "pRegKeyName=" + KeyOf("old"), "pRegValueName=n", "pRegValueType=3",
               "pRegValue=01"});
    // A new store reads the rewritten file.
    classRoollback later;
    ASSERT_TRUE(later.RestoreSet("1"));
    EXPECT_TRUE(Read(kHkeyLocalMachine, KeyOf("old"), "n", RegistryView::k64Bit));
    // The old item writes only into the 64-bit view, so no 32-bit key appears.
    EXPECT_FALSE(KeyExists(kHkeyLocalMachine, KeyOf("old"), RegistryView::kDefault));
}

// Follows one set from a fresh store through adding, finishing and restoring, checking the lines
// of rollback.ini after each step.
TEST_F(RollbackTest, FileOfAFreshStore) {
    PlantRaw(kHkeyCurrentUser, "", "d", platform::kRegDword, Bytes("\x1A\0\0\0"));
    classRoollback store;
    EXPECT_TRUE(store.Sets().empty());
    EXPECT_EQ(store.fileName(), file_);
    // Items go only to a set this process made.
    EXPECT_FALSE(store.AddItemRegistryValue(kHkeyCurrentUser, keyPath_, "d"));
    // The failed add writes no file at all.
    EXPECT_EQ(ReadBytes(file_), "<missing>");

    ASSERT_TRUE(store.NewSet());
    // NewSet writes the header at once, with id, count 0 and restored 0 at indexes 0, 2 and 3.
    EXPECT_EQ(SectionLines("sets")[0], "id_1=yes");
    EXPECT_EQ(SectionLines("sets")[2], "count_1=0");
    EXPECT_EQ(SectionLines("sets")[3], "restored_1=0");
    ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, keyPath_, "d"));
    // Each added item raises the count in the file immediately.
    EXPECT_EQ(SectionLines("sets")[2], "count_1=1");
    // The performance-data root is refused, and no item is written for it.
    EXPECT_FALSE(store.AddItemRegistryValue(platform::kHkeyPerformanceData, keyPath_, "d"));
    EXPECT_EQ(SectionLines("item_1_1"),
              (std::vector<std::string>{"type=1", "pRegValueEncoding=bytes", "pRegRootKey=HKCU",
                                        "pRegKeyName=" + keyPath_, "pRegValueName=d",
                                        "pRegValueType=4", "pRegValue=1A000000", "pRegView=64"}));
    // A missing value is still recorded, with encoding "none". A missing key is recorded with
    // "absent".
    ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, keyPath_, "missing"));
    EXPECT_EQ(SectionLines("item_1_2")[1], "pRegValueEncoding=none");
    ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, KeyOf("gone"), ""));
    EXPECT_EQ(SectionLines("item_1_3")[1], "pRegValueEncoding=absent");
    store.FinishSet();
    // FinishSet writes the final count, 3.
    EXPECT_EQ(SectionLines("sets")[2], "count_1=3");

    // The framework check reads a DWORD's two low bytes only, and nothing of other types.
    EXPECT_EQ(store.Sets()[0]->Items()[0].Value().value_dword(), 26u);
    PlantRaw(kHkeyCurrentUser, "", "wide", platform::kRegDword, Bytes("\x1A\x02\x01\0"));
    PlantRaw(kHkeyCurrentUser, "", "bin", platform::kRegBinary, Bytes("\x1A\x02"));
    classRegValue wide;
    ASSERT_TRUE(wide.Load(kHkeyCurrentUser, keyPath_, "wide"));
    // Bytes 1A 02 01 00 give 0x021A: the third byte 0x01 is dropped.
    EXPECT_EQ(wide.value_dword(), 0x021Au);
    classRegValue binary;
    ASSERT_TRUE(binary.Load(kHkeyCurrentUser, keyPath_, "bin"));
    EXPECT_EQ(binary.value_dword(), 0u);

    // The date is 16 characters, with '.' at 2 and 5, a blank at 10 and ':' at 13, the same shape
    // as the date_1 line written in FilesOfEarlierVersions.
    const std::string date = store.Sets()[0]->Date();
    ASSERT_EQ(date.size(), 16u);
    EXPECT_EQ(date[2], '.');
    EXPECT_EQ(date[5], '.');
    EXPECT_EQ(date[10], ' ');
    EXPECT_EQ(date[13], ':');

    ASSERT_TRUE(store.RestoreSet("1"));
    // Restoring marks the set restored in the file.
    EXPECT_EQ(SectionLines("sets")[3], "restored_1=1");
    // A new store reads the restored flag and the count of 3 from the file.
    classRoollback later;
    ASSERT_EQ(later.Sets().size(), 1u);
    EXPECT_TRUE(later.Sets()[0]->Restored());
    EXPECT_EQ(later.Sets()[0]->Count(), 3);
}

// Names outside ASCII get two lines each: a plain one with '?' in place of the non-ASCII
// characters, and a Utf8 one with percent escapes.
TEST_F(RollbackTest, NamesOutsideAsciiAreWrittenTwice) {
    const std::string name = "Caf\xC3\xA9 100%";
    PlantRaw(kHkeyCurrentUser, "\xE6\x97\xA5", name, platform::kRegBinary, "");
    classRoollback store;
    ASSERT_TRUE(store.NewSet());
    ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, KeyOf("\xE6\x97\xA5"), name));
    const std::vector<std::string> lines = SectionLines("item_1_1");
    // The three-byte sequence of the key name becomes one '?' in the plain line.
    EXPECT_EQ(lines[3], "pRegKeyName=" + keyPath_ + "\\?");
    EXPECT_EQ(lines[4], "pRegKeyNameUtf8=" + keyPath_ + "\\%E6%97%A5");
    EXPECT_EQ(lines[5], "pRegValueName=Caf? 100%");
    // In the Utf8 line, blank and '%' are escaped as well, as %20 and %25.
    EXPECT_EQ(lines[6], "pRegValueNameUtf8=Caf%C3%A9%20100%25");
}

// Each row is written as the whole sets section. The test checks which set numbers are read and
// which number NewSet gives next.
TEST_F(RollbackTest, SetNumbers) {
    struct Case {
        const char* what;
        std::vector<std::string> sets; ///< lines of section "sets"
        std::vector<int32_t> known;
        int32_t next;
    };
    const Case cases[] = {
        {"no file section", {}, {}, 1},
        {"two sets", {"id_1=yes", "id_2=yes"}, {1, 2}, 3},
        // A lost header hides nothing behind it, and the next set never meets old items.
        {"gap", {"id_1=yes", "id_2=yes", "id_4=yes"}, {1, 2, 4}, 5},
        {"leading zero", {"id_01=yes", "id_1=yes"}, {1}, 2},
        {"empty id", {"id_1=", "id_2=yes"}, {2}, 3},
        {"not a number", {"id_x=yes", "id_-1=yes", "id_ 3=yes"}, {}, 1},
        {"count of a lost header", {"id_1=yes", "count_7=3"}, {1}, 8},
        {"too large", {"id_2147483648=yes", "id_1=yes"}, {1}, 2},
    };
    // WriteFile replaces the file on each pass, so the set made by the previous pass is gone.
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        if (!c.sets.empty())
            lines.push_back("[sets]");
        lines.insert(lines.end(), c.sets.begin(), c.sets.end());
        WriteFile(lines);
        classRoollback store;
        std::vector<int32_t> known;
        for (const auto& set : store.Sets())
            known.push_back(set->Index());
        // "gap": 1, 2 and 4 are read and 5 comes next. "leading zero": id_01 is skipped. "too
        // large": 2147483648 is past the int32 range and is skipped.
        EXPECT_EQ(known, c.known) << c.what;
        ASSERT_TRUE(store.NewSet()) << c.what;
        EXPECT_EQ(store.Sets().back()->Index(), c.next) << c.what;
    }

    // Items left behind by a set whose header is gone push the number past them.
    WriteFile({"[sets]", "id_1=yes", "[item_2_1]", "type=1"});
    classRoollback store;
    ASSERT_TRUE(store.NewSet());
    EXPECT_EQ(store.Sets().back()->Index(), 3);
}

// Only the exact text "1" restores the set. Every other spelling of the number, and every other
// number, returns false and writes nothing.
TEST_F(RollbackTest, RestoreMatchesTheNumberExactly) {
    PlantRaw(kHkeyCurrentUser, "", "v", platform::kRegBinary, Pattern(2));
    {
        classRoollback store;
        ASSERT_TRUE(store.NewSet());
        ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, keyPath_, "v"));
    }
    Delete(kHkeyCurrentUser, keyPath_, "v");
    classRoollback store;
    for (const char* text : {"", " 1", "1 ", "01", "+1", "2", "1.0", "x"}) {
        EXPECT_FALSE(store.RestoreSet(text)) << text;
        EXPECT_FALSE(Read(kHkeyCurrentUser, keyPath_, "v")) << text;
    }
    EXPECT_TRUE(store.RestoreSet("1"));
    EXPECT_TRUE(Read(kHkeyCurrentUser, keyPath_, "v"));
}

// Each case is one old-form item under the same key. A single restore of set 1 must write exactly
// the values marked restored and nothing for the rest.
TEST_F(RollbackTest, FilesOfEarlierVersions) {
    // Items as the earlier version wrote them: ANSI string data with its terminator, a DWORD
    // with its most significant byte first, no view (the 64-bit view).
    const std::string key = keyPath_;
    struct Case {
        const char* name;
        const char* type;
        const char* data;               ///< nullptr: no pRegValue key
        std::optional<Stored> restored; ///< nullopt: the value is not written
    };
    // Of the DWORD cases, only exactly four bytes are accepted. "0000001A" is stored as 1A 00 00
    // 00.
    const Case cases[] = {
        {"sz", "1", "414200", Stored{1, Utf16Bytes(u"AB") + Bytes("\0\0")}},
        {"sz no terminator", "1", "4142", Stored{1, Utf16Bytes(u"AB")}},
        {"sz empty", "1", "", Stored{1, ""}},
        {"sz ansi", "1", "43E900", Stored{1, Utf16Bytes(u"C\u00e9") + Bytes("\0\0")}},
        {"expand", "2", "254125", Stored{2, Utf16Bytes(u"%A%")}},
        {"multi", "7", "6100620000",
         Stored{7, Utf16Bytes(u"a") + Bytes("\0\0") + Utf16Bytes(u"b") + Bytes("\0\0\0\0")}},
        {"binary", "3", "00FFab", Stored{3, Bytes("\0\xFF\xAB")}},
        {"binary empty", "3", "", Stored{3, ""}},
        {"dword", "4", "0000001A", Stored{4, Bytes("\x1A\0\0\0")}},
        {"dword short", "4", "001A", std::nullopt},
        {"dword long", "4", "000000001A", std::nullopt},
        {"odd hex", "3", "ABC", std::nullopt},
        {"not hex", "3", "GG", std::nullopt},
        {"no data key", "3", nullptr, std::nullopt},
        {"unsupported type", "11", "", std::nullopt},
        {"unsupported with data", "11", "0102", std::nullopt},
        {"type 0", "0", "", std::nullopt},
        {"type not a number", "x", "0102", std::nullopt},
        {"after all", "3", "01", Stored{3, Bytes("\x01")}},
    };
    // The count line says 99, more than the items actually written. The store reports it as read.
    std::vector<std::string> lines = {"[sets]", "id_1=yes", "date_1=07.03.2016 14:05", "count_1=99",
                                      "restored_1=0"};
    int k = 0;
    for (const Case& c : cases) {
        lines.push_back("[item_1_" + std::to_string(++k) + "]");
        lines.push_back("type=1");
        lines.push_back("pRegRootKey=HKCU");
        lines.push_back("pRegKeyName=" + key);
        lines.push_back(std::string("pRegValueName=") + c.name);
        lines.push_back(std::string("pRegValueType=") + c.type);
        if (c.data)
            lines.push_back(std::string("pRegValue=") + c.data);
    }
    WriteFile(lines);

    classRoollback store;
    ASSERT_EQ(store.Sets().size(), 1u);
    EXPECT_EQ(store.Sets()[0]->Date(), "07.03.2016 14:05");
    EXPECT_EQ(store.Sets()[0]->Count(), 99);
    ASSERT_TRUE(store.RestoreSet("1"));
    // "after all" is the last item and is restored, so the items that failed before it did not end
    // the restore.
    for (const Case& c : cases)
        EXPECT_EQ(Read(kHkeyCurrentUser, key, c.name), c.restored) << c.name;
    // Names in the ANSI code page come back as the characters they stand for.
    WriteBytes(file_, "[sets]\r\nid_1=yes\r\n[item_1_1]\r\ntype=1\r\npRegRootKey=HKCU\r\n"
                      "pRegKeyName=" +
                          key +
                          "\\Caf\xE9\r\npRegValueName=\xE9t\xE9\r\npRegValueType=3\r\n"
                          "pRegValue=02\r\n");
    classRoollback ansi;
    ASSERT_TRUE(ansi.RestoreSet("1"));
    EXPECT_EQ(Read(kHkeyCurrentUser, key + "\\Caf\xC3\xA9", "\xC3\xA9t\xC3\xA9"),
              (Stored{platform::kRegBinary, "\x02"}));
    // An item whose data was never kept (type 0, a type that version could not keep) still
    // re-creates its key; here the key is the test's own, so nothing more is seen.
    EXPECT_TRUE(KeyExists(kHkeyCurrentUser, key, RegistryView::k64Bit));
}

// Each case is one new-form item whose value name is the case's own name. A restore must write
// only the two complete ones.
TEST_F(RollbackTest, DamagedItemsAreLeftOutAndTheOthersRestored) {
    // New-form items: every key but the last present, keys in the wrong view, a bad encoding.
    const std::string hexName = "pRegValue=0102";
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        bool restored;
    };
    // Items with a missing, cut or unknown view, an unknown encoding, data given with "none", a
    // type with a leading zero, and a cut escape are all left out.
    const Case cases[] = {
        {"complete", {"pRegValueEncoding=bytes", "pRegValueType=3", hexName, "pRegView=64"}, true},
        {"cut before the view", {"pRegValueEncoding=bytes", "pRegValueType=3", hexName}, false},
        {"cut in the view",
         {"pRegValueEncoding=bytes", "pRegValueType=3", hexName, "pRegView=6"},
         false},
        {"unknown view",
         {"pRegValueEncoding=bytes", "pRegValueType=3", hexName, "pRegView=16"},
         false},
        {"unknown encoding",
         {"pRegValueEncoding=base64", "pRegValueType=3", hexName, "pRegView=64"},
         false},
        {"none with data",
         {"pRegValueEncoding=none", "pRegValueType=0", hexName, "pRegView=64"},
         false},
        {"type with leading zero",
         {"pRegValueEncoding=bytes", "pRegValueType=03", hexName, "pRegView=64"},
         false},
        {"bad escape",
         {"pRegValueEncoding=bytes", "pRegValueNameUtf8=%4", "pRegValueType=3", hexName,
          "pRegView=64"},
         false},
        {"complete again",
         {"pRegValueEncoding=bytes", "pRegValueType=3", hexName, "pRegView=64"},
         true},
    };
    std::vector<std::string> lines = {"[sets]", "id_1=yes"};
    int k = 0;
    for (const Case& c : cases) {
        lines.push_back("[item_1_" + std::to_string(++k) + "]");
        lines.push_back("type=1");
        lines.push_back("pRegRootKey=HKCU");
        lines.push_back("pRegKeyName=" + keyPath_);
        lines.push_back(std::string("pRegValueName=") + c.what);
        lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    }
    WriteFile(lines);
    classRoollback store;
    ASSERT_TRUE(store.RestoreSet("1"));
    for (const Case& c : cases)
        EXPECT_EQ(Read(kHkeyCurrentUser, keyPath_, c.what).has_value(), c.restored) << c.what;
    // Count reports the two items that loaded, not the nine written in the file.
    EXPECT_EQ(store.Sets()[0]->Count(), 2);
}

// Every prefix of a real file, from the first item to the end, is parsed. Each item that loads
// must be one of the three recorded, complete and correct.
TEST_F(RollbackTest, AFileCutAnywhereLoadsNothingWrong) {
    const std::vector<std::string> names = {"a", "b", "c"};
    for (size_t i = 0; i < names.size(); ++i)
        PlantRaw(kHkeyCurrentUser, "", names[i], platform::kRegBinary, Pattern(3 + i));
    {
        classRoollback store;
        ASSERT_TRUE(store.NewSet());
        for (const std::string& name : names)
            ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, keyPath_, name));
        store.FinishSet();
    }
    const std::string whole = ReadBytes(file_);
    // Every cut inside the items (the header comes first and is replaced as a whole): the
    // items that load are exactly the snapshots taken, a restore writes nothing else.
    const size_t firstItem = whole.find("[item_");
    ASSERT_NE(firstItem, std::string::npos);
    // cut runs from the start of the first item up to and including the full length of the file.
    for (size_t cut = firstItem; cut <= whole.size(); ++cut) {
        const RollbackDocument document =
            RollbackDocument::Parse(std::span(reinterpret_cast<const uint8_t*>(whole.data()), cut));
        classSetOfRollbacks set;
        // Load succeeds on every cut; damaged items are simply not loaded.
        ASSERT_TRUE(set.Load(document, 1, true)) << cut;
        for (const classOneRollback& item : set.Items()) {
            // Item numbers start at 1, so Index() - 1 picks the matching entry in names and in
            // Pattern.
            const size_t i = static_cast<size_t>(item.Index()) - 1;
            ASSERT_LT(i, names.size()) << cut;
            EXPECT_EQ(item.Value().pRegValueName(), names[i]) << cut;
            EXPECT_EQ(item.Value().pRegKeyName(), keyPath_) << cut;
            const std::vector<uint8_t>& data = item.Value().Data();
            EXPECT_EQ(std::string(data.begin(), data.end()), Pattern(3 + i)) << cut;
        }
        // Only the final line's CR LF (two bytes or less) is missing here, and all three items
        // must still load.
        if (cut + 2 >= whole.size()) {
            EXPECT_EQ(set.Items().size(), names.size()) << cut;
        }
    }
}

// 5001 headers with no items, then one real set. The same file also serves a hand-built 10 MB
// item.
TEST_F(RollbackTest, ManySetsAndLargeValues) {
    std::vector<std::string> lines = {"[sets]"};
    for (int n = 1; n <= 5001; ++n)
        lines.push_back("id_" + std::to_string(n) + "=yes");
    WriteFile(lines);
    const std::string large = Pattern(64 * 1024);
    PlantRaw(kHkeyCurrentUser, "", "large", platform::kRegBinary, large);
    {
        classRoollback store;
        EXPECT_EQ(store.Sets().size(), 5001u);
        ASSERT_TRUE(store.NewSet());
        // The new set takes the next number after the highest one, 5002.
        EXPECT_EQ(store.Sets().back()->Index(), 5002);
        ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, keyPath_, "large"));
    }
    Delete(kHkeyCurrentUser, keyPath_, "large");
    classRoollback store;
    // A header with no items restores successfully and writes nothing.
    EXPECT_TRUE(store.RestoreSet("5001")); // a header without items: nothing to write
    ASSERT_TRUE(store.RestoreSet("5002"));
    EXPECT_EQ(Read(kHkeyCurrentUser, keyPath_, "large"), (Stored{platform::kRegBinary, large}));

    // A 10 MB value in the file is read whole, however long its line.
    const std::string huge = Pattern(10 * 1024 * 1024);
    classRegValue value;
    ASSERT_TRUE(value.Load(kHkeyCurrentUser, keyPath_, "large"));
    // Starts from the item lines of a real value, so only the pRegValue data differs from a normal
    // item.
    std::string text = "[item_1_1]\r\ntype=1\r\n" + value.SectionLines();
    const std::string hex = "pRegValue=";
    const size_t at = text.find(hex) + hex.size();
    // Each byte becomes two uppercase hex digits, high nibble first. For example, 0x1A becomes
    // "1A".
    std::string hugeHex(huge.size() * 2, '0');
    for (size_t i = 0; i < huge.size(); ++i) {
        hugeHex[2 * i] = "0123456789ABCDEF"[static_cast<uint8_t>(huge[i]) >> 4];
        hugeHex[2 * i + 1] = "0123456789ABCDEF"[static_cast<uint8_t>(huge[i]) & 15];
    }
    // Replaces everything from after "pRegValue=" up to the next CR, which ends the data line.
    text.replace(at, text.find('\r', at) - at, hugeHex);
    const RollbackDocument document = RollbackDocument::Parse(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    classOneRollback item;
    ASSERT_TRUE(item.LoadFromFile(document, 1, 1));
    const std::vector<uint8_t>& data = item.Value().Data();
    // Size and bytes are compared in one expectation, so a failure does not print 10 MB of data.
    EXPECT_TRUE(data.size() == huge.size() &&
                std::memcmp(data.data(), huge.data(), huge.size()) == 0);
}

// A UTF-16 file must be read and extended in UTF-16. An interrupted rewrite, with the new file
// beside the old one, is then resolved one way or the other.
TEST_F(RollbackTest, UnicodeFilesAndInterruptedRewrites) {
    // A file saved as UTF-16 is read and extended in UTF-16.
    PlantRaw(kHkeyCurrentUser, "", "v", platform::kRegBinary, Pattern(2));
    const std::string text = "[sets]\r\nid_1=yes\r\n[item_1_1]\r\ntype=1\r\npRegRootKey=HKCU\r\n"
                             "pRegKeyName=" +
                             keyPath_ +
                             "\r\npRegValueName=v\r\npRegValueType=3\r\npRegValue=0A\r\n";
    // FF FE is the UTF-16LE byte order mark.
    WriteBytes(file_, "\xFF\xFE" + Utf16Bytes(platform::Utf8ToUtf16(text)));
    {
        classRoollback store;
        ASSERT_EQ(store.Sets().size(), 1u);
        // Set 2 records v as it is now, Pattern(2), before set 1 writes 0A over it.
        ASSERT_TRUE(store.NewSet());
        ASSERT_TRUE(store.AddItemRegistryValue(kHkeyCurrentUser, keyPath_, "v"));
        ASSERT_TRUE(store.RestoreSet("1"));
    }
    EXPECT_EQ(Read(kHkeyCurrentUser, keyPath_, "v"), (Stored{platform::kRegBinary, "\x0A"}));
    // The rewritten file still begins with its byte order mark.
    EXPECT_EQ(ReadBytes(file_).substr(0, 2), "\xFF\xFE");
    {
        classRoollback store;
        // Restoring set 2 brings back the value that set 1 had overwritten.
        ASSERT_TRUE(store.RestoreSet("2"));
    }
    EXPECT_EQ(Read(kHkeyCurrentUser, keyPath_, "v"), (Stored{platform::kRegBinary, Pattern(2)}));

    // A rewrite stopped after the old file was removed: the new one is complete and counts.
    const std::string saved = ReadBytes(file_);
    // Only file_.new is left, standing for a rewrite stopped after the old file was removed.
    ASSERT_EQ(platform::MoveOneFile(file_, file_ + ".new"), platform::kSuccess);
    {
        classRoollback store;
        EXPECT_EQ(store.Sets().size(), 2u);
    }
    // The store moves the complete new file into place under the normal name.
    EXPECT_EQ(ReadBytes(file_), saved);
    // Stopped before: the old file counts and the half-written one goes.
    WriteBytes(file_ + ".new", "[sets]\r\nid_");
    {
        classRoollback store;
        EXPECT_EQ(store.Sets().size(), 2u);
    }
    // The half-written file is deleted; the old file is kept and read.
    EXPECT_EQ(ReadBytes(file_ + ".new"), "<missing>");
}

} // namespace
} // namespace lmx::testing
