// The ".reg" backup: each value as regedit writes it, the file's form, and the oracle: Wine's
// "reg import" of a backup gives back exactly the deleted key.
#include "gui/repair/reg_backup.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "tests/gui/repair/reg_tool.h"
#include "tests/gui/scan/scan_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

/// UTF-16LE bytes of a UTF-8 text, without a terminator.
std::string U16(const std::string& text) {
    // Each UTF-16 unit is written low byte first, then high byte, so "A" gives 41,00 and "é" gives
    // e9,00; no terminator is added.
    std::string bytes;
    for (const char16_t unit : platform::Utf8ToUtf16(text)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}
// One UTF-16 NUL, two zero bytes, appended after U16 text to give string data the terminator the
// registry stores.
const std::string kNul16(2, '\0');

/// The bytes 0, 1, 2, ... of this length.
std::string Pattern(size_t length) {
    // Byte i is i*7+1 cut to eight bits, so the bytes run 01,08,0f,... and byte 37 wraps to 04;
    // most neighbouring bytes differ, so a shifted or dropped byte shows in a comparison.
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

// One raw value to plant (name, registry type and data bytes) and the whole line the export must
// hold for it.
struct LineCase {
    std::string name;
    uint32_t type;
    std::string bytes;
    std::string line;
};

class RegBackupTest : public ScanTest {
protected:
    /// The key as Wine's reg exports it, or "<missing>".
    static std::string Export(const std::string& key, const std::string& file,
                              const std::vector<std::string>& view = {}) {
        // "/y" lets reg overwrite an earlier export file; the view switch, such as "/reg:32", is
        // appended. Any non-zero exit counts as a missing key, and the import test relies on that
        // after deleting.
        std::vector<std::string> arguments = {"export", key, file, "/y"};
        arguments.insert(arguments.end(), view.begin(), view.end());
        if (RunRegTool(arguments) != 0)
            return "<missing>";
        return ReadBytes(file);
    }
};

TEST_F(RegBackupTest, ValuesAreWrittenAsRegeditWritesThem) {
    // Each case pairs stored bytes with regedit's form: quoted strings only where the data ends in
    // exactly one NUL and has no line break, otherwise hex(1); dwords only at four bytes; every
    // other type as a typed hex list.
    const std::vector<LineCase> cases = {
        {"Plain", platform::kRegSz, U16("C:\\a \"b\"") + kNul16, R"("Plain"="C:\\a \"b\"")"},
        {"a\"b\\c", platform::kRegSz, U16("x") + kNul16, R"("a\"b\\c"="x")"},
        {"", platform::kRegSz, U16("d") + kNul16, R"(@="d")"},
        {"Caf\xC3\xA9", platform::kRegSz, U16("\xC3\xA9") + kNul16, "\"Caf\xC3\xA9\"=\"\xC3\xA9\""},
        // Strings regedit cannot write in quotes keep their bytes.
        {"Empty", platform::kRegSz, "", R"("Empty"=hex(1):)"},
        {"NoNul", platform::kRegSz, U16("A"), R"("NoNul"=hex(1):41,00)"},
        {"Break", platform::kRegSz, U16("a\nb") + kNul16,
         R"("Break"=hex(1):61,00,0a,00,62,00,00,00)"},
        {"TwoNuls", platform::kRegSz, U16("a") + kNul16 + kNul16,
         R"("TwoNuls"=hex(1):61,00,00,00,00,00)"},
        {"Dw", platform::kRegDword, Bytes("\x1A\0\0\0"), R"("Dw"=dword:0000001a)"},
        {"DwHigh", platform::kRegDword, Bytes("\x01\x02\x03\xF4"), R"("DwHigh"=dword:f4030201)"},
        {"DwShort", platform::kRegDword, Bytes("\x01\x02\x03"), R"("DwShort"=hex(4):01,02,03)"},
        {"Bin0", platform::kRegBinary, "", R"("Bin0"=hex:)"},
        {"Bin", platform::kRegBinary, Bytes("\x00\xFF"), R"("Bin"=hex:00,ff)"},
        {"Exp", platform::kRegExpandSz, U16("%x%") + kNul16,
         R"("Exp"=hex(2):25,00,78,00,25,00,00,00)"},
        {"Multi", platform::kRegMultiSz, U16("a") + kNul16 + U16("b") + kNul16 + kNul16,
         R"("Multi"=hex(7):61,00,00,00,62,00,00,00,00,00)"},
        {"Q", platform::kRegQword, Bytes("\x01\0\0\0\0\0\0\x80"),
         R"("Q"=hex(b):01,00,00,00,00,00,00,80)"},
        {"None", platform::kRegNone, "", R"("None"=hex(0):)"},
        {"Link", platform::kRegLink, U16("\\R"), R"("Link"=hex(6):5c,00,52,00)"},
    };
    // All values share the key "Lines", so one export must hold every line.
    for (const LineCase& value : cases)
        PlantRaw(kHkeyCurrentUser, "Lines", value.name, value.type, value.bytes);

    std::string text;
    ASSERT_EQ(RegExportText(kHkeyCurrentUser, KeyOf("Lines"), RegistryView::k64Bit, text),
              platform::kSuccess);
    // rfind at position 0 is a prefix test: the text must begin with the header, a blank line and
    // the key's section line.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" +
                             KeyOf("Lines") + "]\r\n",
                         0),
              0u)
        << text;
    // The CRLF on both sides makes each expected line match a whole line, not the start of a
    // longer one.
    for (const LineCase& value : cases)
        EXPECT_NE(text.find("\r\n" + value.line + "\r\n"), std::string::npos) << value.line << "\n"
                                                                              << text;
}

TEST_F(RegBackupTest, LongHexListsAreBrokenIntoLinesOfRegeditsWidth) {
    // 100 bytes make a hex list of about 300 characters, far over one line.
    PlantRaw(kHkeyCurrentUser, "Long", "Long", platform::kRegBinary, Pattern(100));
    std::string text;
    ASSERT_EQ(RegExportText(kHkeyCurrentUser, KeyOf("Long"), RegistryView::k64Bit, text),
              platform::kSuccess);
    const size_t start = text.find("\"Long\"=hex:");
    ASSERT_NE(start, std::string::npos);
    std::string joined;
    size_t lines = 0;
    // Lines ending in a backslash continue; the backslash and the next line's two-blank indent are
    // dropped, so joined ends as the list on a single line.
    for (size_t at = start;;) {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        // Each piece, the first included, is at most 80 characters.
        EXPECT_LE(line.size(), 80u) << line;
        ++lines;
        if (line.back() != '\\') {
            joined += line;
            break;
        }
        joined += line.substr(0, line.size() - 1);
        at = end + 2;
        // A continuation line must start with exactly two blanks, which are skipped before
        // joining.
        EXPECT_EQ(text.substr(at, 2), "  ");
        at += 2;
    }
    // More than one line proves the list was wrapped at all.
    EXPECT_GT(lines, 1u);
    std::string expected = "\"Long\"=hex:";
    const std::string bytes = Pattern(100);
    // The first byte has no leading comma and each later byte gets one: 01,08,0f,... The buffer
    // holds a comma, two digits and the NUL.
    for (size_t i = 0; i < bytes.size(); ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : ",%02x",
                      static_cast<uint8_t>(bytes[i]));
        expected += digits;
    }
    EXPECT_EQ(joined, expected);
}

TEST_F(RegBackupTest, FileIsUtf16WithByteOrderMarkAndHoldsSubkeysBelowTheirParent) {
    Plant(kHkeyCurrentUser, "Tree", "v", platform::kRegSz, Bytes("1\0"));
    // "A" gets no value of its own; it must still appear, as a section with only its header.
    Plant(kHkeyCurrentUser, "Tree\\A\\B", "w", platform::kRegSz, Bytes("2\0"));
    const std::string file = machine_.Folder() + "\\tree.reg";
    ASSERT_EQ(WriteRegBackup(kHkeyCurrentUser, KeyOf("Tree"), RegistryView::k64Bit, file),
              platform::kSuccess);
    const std::string bytes = ReadBytes(file);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the UTF-16 little-endian byte order mark.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string units;
    // Units are rebuilt from byte pairs after the mark; an odd last byte is ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                              static_cast<uint8_t>(bytes[i + 1]) << 8));
    const std::string root = "[HKEY_CURRENT_USER\\" + KeyOf("Tree");
    // Sections follow parent before child, each ends in a blank line, and every section line names
    // the full path from the root.
    EXPECT_EQ(platform::Utf16ToUtf8(units), "Windows Registry Editor Version 5.00\r\n\r\n" + root +
                                                "]\r\n\"v\"=\"1\"\r\n\r\n" + root + "\\A]\r\n\r\n" +
                                                root + "\\A\\B]\r\n\"w\"=\"2\"\r\n\r\n");
}

TEST_F(RegBackupTest, NoFileIsLeftWhenTheBackupCannotBeCompleted) {
    // "There" exists, so the second case can fail only on the missing folder.
    PlantKey(kHkeyCurrentUser, "There");
    const struct {
        std::string key;
        std::string file;
        platform::Win32Error expected;
    } cases[] = {
        {KeyOf("Missing"), machine_.Folder() + "\\missing.reg", platform::kErrorFileNotFound},
        {KeyOf("There"), machine_.Folder() + "\\no folder\\there.reg",
         platform::kErrorPathNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteRegBackup(kHkeyCurrentUser, c.key, RegistryView::k64Bit, c.file), c.expected)
            << c.key;
        // ReadBytes answering "<missing>" shows that neither failure left a partial file.
        EXPECT_EQ(ReadBytes(c.file), "<missing>") << c.file;
    }
}

TEST_F(RegBackupTest, BackupFilesAreNumberedAndNeverReused) {
    const std::string first = NextBackupFile();
    const std::string second = NextBackupFile();
    // The name must sit in a "backup" folder and be two six-digit groups, a dash, then a counter,
    // which is captured.
    const std::regex form(R"(.*\\backup\\\d{6}-\d{6}-(\d+)\.reg)");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(first, a, form)) << first;
    ASSERT_TRUE(std::regex_match(second, b, form)) << second;
    // The second call's counter is one more than the first's, so the two names differ.
    EXPECT_EQ(std::stoi(b[1]), std::stoi(a[1]) + 1);
    EXPECT_EQ(first.rfind(program_ + "\\backup\\", 0), 0u) << first;
    uint32_t attributes = 0;
    // NextBackupFile must have made the backup folder, as GetAttributes succeeds only on an
    // existing path.
    ASSERT_EQ(platform::GetAttributes(program_ + "\\backup", attributes), platform::kSuccess);
}

TEST_F(RegBackupTest, WineImportOfTheBackupGivesBackExactlyTheDeletedKey) {
    if (!PrepareRegTool(machine_))
        GTEST_SKIP() << "no Wine or wineboot prefix to run reg on";
    // A key of every type and size below a key three levels deep, in both views of HKLM's
    // software branch, names outside ASCII and with quotes, blanks and backslashes.
    struct Place {
        uint32_t root;
        RegistryView view;
        std::vector<std::string> viewSwitch;
    };
    // Each place pairs the view this code uses with the switch given to reg, so both address the
    // same keys.
    const Place places[] = {
        {kHkeyCurrentUser, RegistryView::k64Bit, {}},
        {kHkeyLocalMachine, RegistryView::kDefault, {"/reg:32"}},
    };
    for (const Place& place : places) {
        const std::string top = "Key \"quoted\" \xC3\xA4";
        // Binary sizes of 0, 1, 1024, 1025 and 65536 bytes put empty, one-byte and long wrapped
        // hex lists into one key.
        for (const size_t size : {0, 1, 1024, 1025, 65536})
            PlantRaw(place.root, top, "bin" + std::to_string(size), platform::kRegBinary,
                     Pattern(size), place.view);
        PlantRaw(place.root, top, "", platform::kRegSz, U16("default") + kNul16, place.view);
        PlantRaw(place.root, top, "q\"\\ \xE2\x82\xAC", platform::kRegSz,
                 U16("C:\\x \"y\"") + kNul16, place.view);
        PlantRaw(place.root, top + "\\one\\two\\three", "dw", platform::kRegDword,
                 Bytes("\x1A\0\0\0"), place.view);
        PlantRaw(place.root, top + "\\one\\two\\three", "q", platform::kRegQword,
                 Bytes("\1\2\3\4\5\6\7\x08"), place.view);
        PlantRaw(place.root, top + "\\one", "multi", platform::kRegMultiSz,
                 U16("a") + kNul16 + U16("b") + kNul16 + kNul16, place.view);
        PlantRaw(place.root, top + "\\one", "exp", platform::kRegExpandSz,
                 U16("%SystemRoot%\\x") + kNul16, place.view);
        PlantRaw(place.root, top + "\\one", "none", platform::kRegNone, "", place.view);
        // (A string without its terminator is left out here: Wine's reg import stores its
        // hex(1) line one character short.)
        PlantRaw(place.root, top + "\\one", "big", 0x12345, Pattern(5), place.view);
        // A key with no values and no subkeys must come back as well.
        PlantKey(place.root, top + "\\empty", place.view);

        const std::string key = std::string(RootKeyName(place.root)) + "\\" + KeyOf(top);
        // reg's own export before the backup is the reference the export after import is compared
        // with.
        const std::string before =
            Export(key, machine_.Folder() + "\\before.reg", place.viewSwitch);
        ASSERT_NE(before, "<missing>") << key;
        const std::string backup = machine_.Folder() + "\\backup.reg";
        ASSERT_EQ(WriteRegBackup(place.root, KeyOf(top), place.view, backup), platform::kSuccess);
        DeleteKeyTree(place.root, KeyOf(top), ViewFlag(place.view));
        // The deletion must really have removed the key, or the later equality would prove
        // nothing.
        ASSERT_EQ(Export(key, machine_.Folder() + "\\gone.reg", place.viewSwitch), "<missing>");
        std::vector<std::string> import = {"import", backup};
        import.insert(import.end(), place.viewSwitch.begin(), place.viewSwitch.end());
        ASSERT_EQ(RunRegTool(import), 0) << key;
        // A byte-for-byte equal export means the import restored every value, type, name and
        // subkey.
        EXPECT_EQ(Export(key, machine_.Folder() + "\\after.reg", place.viewSwitch), before) << key;
    }
}

} // namespace
} // namespace lmx::testing
