// The shell-link reader over links built here byte by byte: the header fields, the target in
// each form the link info stores it, Unicode and ANSI strings, and damaged links of every kind
// (cut, sizes and offsets past the end, ID lists that never end).
#include "platform/host/shell_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::host {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
Bytes Ansi(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
Bytes Wide(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s)
        Put16(b, c);
    Put16(b, 0);
    return b;
}
void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

constexpr uint32_t kUnicode = 0x80;

/// The 76-byte header with its size and class, flags, icon index 3, show command 3 and hot key
/// Ctrl+Shift+A.
Bytes Header(uint32_t flags) {
    Bytes b;
    Put32(b, 0x4C);
    for (uint8_t x : {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x46})
        b.push_back(x);
    Put32(b, flags);
    b.resize(56, 0);
    Put32(b, 3);
    Put32(b, 3);
    Put16(b, 0x0341);
    b.resize(0x4C, 0);
    return b;
}

/// A link info with a volume and a local base path (and its suffix); with Unicode forms when
/// `unicode` holds them.
Bytes LocalLinkInfo(const std::string& base, const std::string& suffix,
                    const std::u16string* unicodeBase = nullptr,
                    const std::u16string* unicodeSuffix = nullptr) {
    const uint32_t header = unicodeBase != nullptr ? 0x24 : 0x1C;
    Bytes volume;
    Put32(volume, 0x11);
    Put32(volume, 3);
    Put32(volume, 0);
    Put32(volume, 0x10);
    volume.push_back(0);
    Bytes body = volume;
    const uint32_t baseAt = header + static_cast<uint32_t>(body.size());
    Append(body, Ansi(base));
    const uint32_t suffixAt = header + static_cast<uint32_t>(body.size());
    Append(body, Ansi(suffix));
    uint32_t unicodeBaseAt = 0, unicodeSuffixAt = 0;
    if (unicodeBase != nullptr) {
        unicodeBaseAt = header + static_cast<uint32_t>(body.size());
        Append(body, Wide(*unicodeBase));
        unicodeSuffixAt = header + static_cast<uint32_t>(body.size());
        Append(body, Wide(unicodeSuffix != nullptr ? *unicodeSuffix : u""));
    }
    Bytes b;
    Put32(b, header + static_cast<uint32_t>(body.size()));
    Put32(b, header);
    Put32(b, 1);
    Put32(b, header);
    Put32(b, baseAt);
    Put32(b, 0);
    Put32(b, suffixAt);
    if (unicodeBase != nullptr) {
        Put32(b, unicodeBaseAt);
        Put32(b, unicodeSuffixAt);
    }
    Append(b, body);
    return b;
}

/// A link info of a network link: the share's name and the suffix below it.
Bytes NetworkLinkInfo(const std::string& share, const std::string& suffix) {
    Bytes network;
    Put32(network, 0x14 + static_cast<uint32_t>(share.size()) + 1);
    Put32(network, 2);
    Put32(network, 0x14);
    Put32(network, 0);
    Put32(network, 0x20000);
    Append(network, Ansi(share));
    Bytes b;
    Put32(b, 0x1C + static_cast<uint32_t>(network.size() + suffix.size() + 1));
    Put32(b, 0x1C);
    Put32(b, 2);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0x1C);
    Put32(b, 0x1C + static_cast<uint32_t>(network.size()));
    Append(b, network);
    Append(b, Ansi(suffix));
    return b;
}

Bytes CountedWide(const std::u16string& s) {
    Bytes b;
    Put16(b, static_cast<uint32_t>(s.size()));
    for (char16_t c : s)
        Put16(b, c);
    return b;
}

/// An ID list with one root item and one file item.
Bytes IdList() {
    Bytes items = {0x14, 0x00, 0x1F, 0x50};
    items.resize(0x14, 0xAA);
    Bytes file = {0x08, 0x00, 0x32, 0x00, 'a', 'b', 'c', 0};
    Append(items, file);
    Put16(items, 0);
    Bytes b;
    Put16(b, static_cast<uint32_t>(items.size()));
    Append(b, items);
    return b;
}

/// A complete link as the shell writes it: ID list, link info, description, working folder,
/// arguments, icon location and the terminal extra data block.
Bytes FullLink() {
    Bytes b = Header(0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x40 | kUnicode);
    Append(b, IdList());
    Append(b, LocalLinkInfo("C:\\Missing\\app.exe", ""));
    Append(b, CountedWide(u"Gone"));
    Append(b, CountedWide(u"C:\\windows"));
    Append(b, CountedWide(u"-x"));
    Append(b, CountedWide(u"C:\\windows\\system32\\shell32.dll"));
    Put32(b, 0);
    return b;
}

TEST(ShellLinkTest, TheFieldsOfACompleteLink) {
    ShortcutInfo info;
    ASSERT_EQ(ParseShellLink(FullLink(), info), kSuccess);
    EXPECT_EQ(info.target, "C:\\Missing\\app.exe");
    EXPECT_EQ(info.description, "Gone");
    EXPECT_EQ(info.workingFolder, "C:\\windows");
    EXPECT_EQ(info.arguments, "-x");
    EXPECT_EQ(info.iconPath, "C:\\windows\\system32\\shell32.dll");
    EXPECT_EQ(info.iconIndex, 3);
    EXPECT_EQ(info.showCommand, 3);
    EXPECT_EQ(info.hotKey, 0x0341);
}

TEST(ShellLinkTest, TheTargetInEachStoredForm) {
    const std::u16string greek = u"C:\\\u03b1\u03b2\u010d";
    const std::u16string exe = u"\\x.exe";
    const struct {
        const char* name;
        uint32_t flags;
        Bytes parts;
        std::string target;
    } cases[] = {
        {"ANSI base path in Windows-1252", 0x02, LocalLinkInfo("C:\\caf\xe9.exe", ""),
         "C:\\caf\xc3\xa9.exe"},
        {"base path and suffix", 0x02, LocalLinkInfo("C:\\x\\", "y.exe"), "C:\\x\\y.exe"},
        {"Unicode forms win over ANSI", 0x02, LocalLinkInfo("C:\\a?c", "?", &greek, &exe),
         "C:\\\xce\xb1\xce\xb2\xc4\x8d\\x.exe"},
        {"network share and suffix", 0x02, NetworkLinkInfo("\\\\server\\share", "dir\\x.exe"),
         "\\\\server\\share\\dir\\x.exe"},
        {"network share alone", 0x02, NetworkLinkInfo("\\\\server\\share", ""),
         "\\\\server\\share"},
        {"ID list without link info", 0x01, IdList(), ""},
        {"advertised link", 0x02 | 0x1000, LocalLinkInfo("C:\\Windows\\Installer\\a.ico", ""), ""},
    };
    for (const auto& c : cases) {
        Bytes link = Header(c.flags);
        Append(link, c.parts);
        ShortcutInfo info;
        info.target = "before";
        ASSERT_EQ(ParseShellLink(link, info), kSuccess) << c.name;
        EXPECT_EQ(info.target, c.target) << c.name;
    }
}

TEST(ShellLinkTest, StringsInAnsiAndUnicodeCutAsTheShellCutsThem) {
    // ANSI strings are Windows-1252; every text stops at its first NUL and at 259 characters.
    Bytes ansi = Header(0x04 | 0x20);
    Put16(ansi, 5);
    Append(ansi, {'d', 0xE9, 's', 'c', '.'});
    Put16(ansi, 4);
    Append(ansi, {'-', 'a', 0, 'b'});
    ShortcutInfo info;
    ASSERT_EQ(ParseShellLink(ansi, info), kSuccess);
    EXPECT_EQ(info.description, "d\xc3\xa9sc.");
    EXPECT_EQ(info.arguments, "-a");

    Bytes wide = Header(0x20 | 0x40 | kUnicode);
    Append(wide, CountedWide(std::u16string(300, u'\u4e2d')));
    Append(wide, CountedWide(u"C:\\icons.dll"));
    ASSERT_EQ(ParseShellLink(wide, info), kSuccess);
    std::string expected;
    for (int i = 0; i < 259; ++i)
        expected += "\xe4\xb8\xad";
    EXPECT_EQ(info.arguments, expected);
    EXPECT_EQ(info.iconPath, "C:\\icons.dll");
}

TEST(ShellLinkTest, ExtraDataNeverFailsALink) {
    const Bytes full = FullLink();
    Bytes withBlock(full.begin(), full.end() - 4);
    Put32(withBlock, 0x314);
    Put32(withBlock, 0xA0000001); // environment variables block, cut after its signature
    for (const Bytes& link : {Bytes(full.begin(), full.end() - 4), withBlock}) {
        ShortcutInfo info;
        EXPECT_EQ(ParseShellLink(link, info), kSuccess);
        EXPECT_EQ(info.target, "C:\\Missing\\app.exe");
    }
}

TEST(ShellLinkTest, EveryCutBeforeTheExtraDataFails) {
    const Bytes full = FullLink();
    for (size_t length = 0; length < full.size() - 4; ++length) {
        ShortcutInfo info;
        info.description = "untouched";
        EXPECT_EQ(ParseShellLink(std::span<const uint8_t>(full.data(), length), info),
                  kErrorInvalidData)
            << length;
        EXPECT_EQ(info.description, "untouched") << length;
    }
}

/// A link with one field changed.
Bytes Changed(size_t at, uint32_t value, int width) {
    Bytes link = FullLink();
    if (width == 2) {
        link[at] = static_cast<uint8_t>(value);
        link[at + 1] = static_cast<uint8_t>(value >> 8);
    } else {
        Set32(link, at, value);
    }
    return link;
}

constexpr size_t kIdList = 0x4C;
const size_t kLinkInfo = kIdList + IdList().size();
const size_t kStrings = kLinkInfo + LocalLinkInfo("C:\\Missing\\app.exe", "").size();

TEST(ShellLinkTest, DamageInsideTheIdListAndTheLinkInfoOnlyLosesTheTarget) {
    // The shell link object loads these links: it does not walk the ID list's items and takes
    // the target from the link info only where its strings lie inside it.
    const struct {
        const char* name;
        size_t at;
        uint32_t value;
        int width;
        std::string target;
    } cases[] = {
        {"ID list item of one byte", kIdList + 2, 1, 2, "C:\\Missing\\app.exe"},
        {"ID list item past the list", kIdList + 2, 0x40, 2, "C:\\Missing\\app.exe"},
        {"link info header too small", kLinkInfo + 4, 0x10, 4, "C:\\Missing\\app.exe"},
        {"link info header past its size", kLinkInfo + 4, 0x1000, 4, "C:\\Missing\\app.exe"},
        {"suffix offset past the link info", kLinkInfo + 24, 0xFFFFFFFF, 4, "C:\\Missing\\app.exe"},
        {"base path offset past the link info", kLinkInfo + 16, 0xFFFFFF00, 4, ""},
        {"base path offset in the header", kLinkInfo + 16, 2, 4, ""},
    };
    for (const auto& c : cases) {
        ShortcutInfo info;
        ASSERT_EQ(ParseShellLink(Changed(c.at, c.value, c.width), info), kSuccess) << c.name;
        EXPECT_EQ(info.target, c.target) << c.name;
        EXPECT_EQ(info.arguments, "-x") << c.name;
    }
}

TEST(ShellLinkTest, DamagedLinksFail) {
    const struct {
        const char* name;
        size_t at;
        uint32_t value;
        int width;
    } cases[] = {
        {"header size", 0, 0x4D, 4},
        {"class", 4, 0x00021402, 4},
        {"ID list size past the end", kIdList, 0xFFFF, 2},
        {"link info size past the end", kLinkInfo, 0x7FFFFFFF, 4},
        {"link info smaller than its fixed fields", kLinkInfo, 4, 4},
        {"string length past the end", kStrings, 0xFFFF, 2},
    };
    for (const auto& c : cases) {
        ShortcutInfo info;
        info.target = "untouched";
        EXPECT_EQ(ParseShellLink(Changed(c.at, c.value, c.width), info), kErrorInvalidData)
            << c.name;
        EXPECT_EQ(info.target, "untouched") << c.name;
    }
}

TEST(ShellLinkTest, ShowCommandsOtherThanTheThreeShowNormally) {
    for (const auto& [stored, answered] :
         {std::pair{1u, 1}, {3u, 3}, {7u, 7}, {0u, 1}, {2u, 1}, {0xFFFFFFFFu, 1}}) {
        Bytes link = Header(0);
        Set32(link, 60, stored);
        ShortcutInfo info;
        ASSERT_EQ(ParseShellLink(link, info), kSuccess);
        EXPECT_EQ(info.showCommand, answered) << stored;
    }
}

TEST(ShellLinkTest, ABasePathWithoutItsNulNamesNoTarget) {
    // A base path whose NUL would lie past the link info.
    Bytes link = Header(0x02);
    Bytes info = LocalLinkInfo("C:\\x", "");
    info.pop_back(); // the suffix's NUL
    info.pop_back(); // and the base path's
    Set32(info, 0, static_cast<uint32_t>(info.size()));
    Append(link, info);
    Append(link, Bytes{0, 0, 0, 0});
    ShortcutInfo read;
    EXPECT_EQ(ParseShellLink(link, read), kSuccess);
    EXPECT_EQ(read.target, "");
}

} // namespace
} // namespace platform::host
