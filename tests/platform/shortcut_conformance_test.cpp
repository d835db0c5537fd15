// Conformance of the shortcut reader: the links of tests/fixtures/shortcuts, made by the shell
// link object of Wine (make-shortcuts there), read back with the fields it stored, and bad
// input of every kind failing with the contract's codes, on both builds.
#include "platform/shortcut.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string SourceDir() {
    const char* source = std::getenv("LMX_SOURCE_DIR");
    return source != nullptr ? source : ".";
}

/// A Unix path of the build as the Windows path the machine sees it by (drive Z:).
std::string OnDriveZ(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

std::string Fixture(const std::string& name) {
    return OnDriveZ(SourceDir() + "/tests/fixtures/shortcuts/" + name);
}

std::vector<uint8_t> FixtureBytes(const std::string& name) {
    std::ifstream in(SourceDir() + "/tests/fixtures/shortcuts/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

class ShortcutTest : public ::testing::Test {
protected:
    /// Writes bytes as a file of the scratch folder and answers its Windows path.
    std::string Plant(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(fs::path(machine_.NativeFolder()) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return machine_.Folder() + "\\" + name;
    }

    ScratchMachine machine_;
};

TEST_F(ShortcutTest, LinksMadeByTheShellLinkObjectReadBack) {
    const std::string d259(259, 'd'), a259(259, 'a');
    const struct {
        const char* file;
        ShortcutInfo expected;
        int32_t storedShow; ///< the show command the file holds
    } cases[] = {
        {"notepad.lnk",
         {"C:\\windows\\notepad.exe", "Notepad", "-x a.txt", 0x0641,
          "C:\\windows\\system32\\shell32.dll", 3, "C:\\windows", 1},
         3},
        {"missing.lnk", {"C:\\Missing\\app.exe", "Gone", "-x", 0, "", 0, "", 1}, 1},
        {"network.lnk",
         {"\\\\server\\share\\x.exe", "On a share", "", 0, "", 0, "\\\\server\\share", 1},
         7},
        {"folder.lnk",
         {"C:\\windows", "Windows folder", "", 0, "C:\\windows\\explorer.exe", 0, "", 1},
         1},
        {"accents.lnk",
         {"C:\\Missing\\caf\xc3\xa9.exe", "Caf\xc3\xa9", "-\xc3\xa9", 0, "", 0, "C:\\Missing", 1},
         1},
        // Wine's shell link object stores the target in the ANSI code page only ("αβč" in
        // best fit), the other texts in Unicode.
        {"greek.lnk",
         {"C:\\Missing\\a\xc3\x9f"
          "c.exe",
          "\xe4\xb8\xad\xe6\x96\x87", "\xc4\x8d \xe4\xb8\xad", 0,
          "C:\\Missing\\\xce\xb1\xce\xb2.ico", 1, "C:\\Missing\\\xce\xb1\xce\xb2", 1},
         1},
        {"long.lnk", {"C:\\Missing\\long.exe", d259, a259, 0, "", 0, "", 1}, 1},
        {"nothing.lnk", {"", "Nothing", "", 0, "", 0, "", 1}, 1},
        {"relative.lnk", {"C:\\windows\\system32\\notepad.exe", "", "", 0, "", 0, "", 1}, 1},
    };
    for (const auto& c : cases) {
        ShortcutInfo info;
        ASSERT_EQ(ReadShortcut(Fixture(c.file), info), kSuccess) << c.file;
        const ShortcutInfo& e = c.expected;
        EXPECT_EQ(info.target, e.target) << c.file;
        EXPECT_EQ(info.description, e.description) << c.file;
        EXPECT_EQ(info.arguments, e.arguments) << c.file;
        EXPECT_EQ(info.hotKey, e.hotKey) << c.file;
        EXPECT_EQ(info.iconPath, e.iconPath) << c.file;
        EXPECT_EQ(info.iconIndex, e.iconIndex) << c.file;
        EXPECT_EQ(info.workingFolder, e.workingFolder) << c.file;
        // Wine's shell link object answers SW_SHOWNORMAL whatever the file holds; Windows and
        // the host reader answer what it holds.
        EXPECT_TRUE(info.showCommand == c.storedShow || info.showCommand == 1)
            << c.file << ": " << info.showCommand;
    }
}

TEST_F(ShortcutTest, BadInputFailsAndLeavesTheFieldsUntouched) {
    const std::vector<uint8_t> link = FixtureBytes("notepad.lnk");
    ASSERT_EQ(link.size(), 458u);
    // Where the parts of that link lie: header, ID list (179 bytes), link info (69), strings.
    const size_t idList = 76, linkInfo = 78 + 179, strings = linkInfo + 69;
    const auto changed = [&](size_t at, uint32_t value, int width) {
        std::vector<uint8_t> bytes = link;
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    std::vector<uint8_t> huge(10 << 20, 0x5A);
    std::vector<uint8_t> hugeLink(link.begin(), link.begin() + 76);
    hugeLink.resize(10 << 20, 0);
    fs::create_directory(fs::path(machine_.NativeFolder()) / "folder.lnk");

    const struct {
        std::string path;
        Win32Error error;
    } cases[] = {
        {Plant("empty.lnk", {}), kErrorInvalidData},
        {Plant("header.lnk", {link.begin(), link.begin() + 40}), kErrorInvalidData},
        {Plant("strings.lnk", {link.begin(), link.end() - 60}), kErrorInvalidData},
        {Plant("length.lnk", changed(strings, 0xFFFF, 2)), kErrorInvalidData},
        {Plant("idlist.lnk", changed(idList, 0xFFFF, 2)), kErrorInvalidData},
        {Plant("linkinfo.lnk", changed(linkInfo, 0x7FFFFFFF, 4)), kErrorInvalidData},
        {Plant("class.lnk", changed(4, 0x00021402, 4)), kErrorInvalidData},
        {Plant("size.lnk", changed(0, 0x4D, 4)), kErrorInvalidData},
        {Plant("noise.lnk", huge), kErrorInvalidData},
        {Plant("huge.lnk", hugeLink), kErrorInvalidData},
        {machine_.Folder() + "\\missing.lnk", kErrorFileNotFound},
        {machine_.Folder() + "\\no folder\\missing.lnk", kErrorPathNotFound},
        {machine_.Folder() + "\\folder.lnk", kErrorAccessDenied},
    };
    for (const auto& c : cases) {
        ShortcutInfo info;
        info.target = "untouched";
        info.hotKey = 77;
        EXPECT_EQ(ReadShortcut(c.path, info), c.error) << c.path;
        EXPECT_EQ(info.target, "untouched") << c.path;
        EXPECT_EQ(info.hotKey, 77) << c.path;
    }
}

TEST_F(ShortcutTest, DamageInsideTheIdListOrLinkInfoLosesNoMoreThanTheTarget) {
    // The ID list's items are not walked when a link is loaded, so one that loops or points
    // backwards costs nothing; a base path outside the link info leaves the target empty.
    const std::vector<uint8_t> link = FixtureBytes("notepad.lnk");
    ASSERT_EQ(link.size(), 458u);
    const size_t linkInfo = 78 + 179;
    const auto changed = [&](size_t at, uint32_t value, int width) {
        std::vector<uint8_t> bytes = link;
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    const struct {
        std::string path;
        std::string target;
    } cases[] = {
        {Plant("item0.lnk", changed(78, 1, 2)), "C:\\windows\\notepad.exe"},
        {Plant("item1.lnk", changed(78, 0x200, 2)), "C:\\windows\\notepad.exe"},
        {Plant("last.lnk", changed(78 + 179 - 2, 0x20, 2)), "C:\\windows\\notepad.exe"},
        {Plant("header.lnk", changed(linkInfo + 4, 4, 4)), "C:\\windows\\notepad.exe"},
        {Plant("base.lnk", changed(linkInfo + 16, 0xFFFFFF00, 4)), ""},
        {Plant("terminal.lnk", {link.begin(), link.end() - 4}), "C:\\windows\\notepad.exe"},
    };
    for (const auto& c : cases) {
        ShortcutInfo info;
        ASSERT_EQ(ReadShortcut(c.path, info), kSuccess) << c.path;
        EXPECT_EQ(info.target, c.target) << c.path;
        EXPECT_EQ(info.arguments, "-x a.txt") << c.path;
        EXPECT_EQ(info.description, "Notepad") << c.path;
    }
}

} // namespace
} // namespace platform
