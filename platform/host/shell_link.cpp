// The shell-link reader: header, target ID list, link info, string data, extra data.
#include "platform/host/shell_link.h"

#include "platform/host/ini_ansi.h"
#include "platform/text.h"

#include <algorithm>
#include <string>

namespace platform::host {
namespace {

constexpr size_t kHeaderBytes = 0x4C;
/// CLSID_ShellLink {00021401-0000-0000-C000-000000000046} as the file stores it.
constexpr uint8_t kShellLinkClass[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags.
constexpr uint32_t kHasTargetIdList = 0x0001;
constexpr uint32_t kHasLinkInfo = 0x0002;
constexpr uint32_t kHasName = 0x0004;
constexpr uint32_t kHasRelativePath = 0x0008;
constexpr uint32_t kHasWorkingDir = 0x0010;
constexpr uint32_t kHasArguments = 0x0020;
constexpr uint32_t kHasIconLocation = 0x0040;
constexpr uint32_t kIsUnicode = 0x0080;
constexpr uint32_t kHasDarwinId = 0x1000;

// LinkInfoFlags.
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;
constexpr uint32_t kLinkInfoHeaderBytes = 0x1C;
/// From this header size on, the link info holds the Unicode offsets too.
constexpr uint32_t kLinkInfoUnicodeHeaderBytes = 0x24;
constexpr uint32_t kNetworkLinkHeaderBytes = 0x14;

constexpr uint32_t kShowNormal = 1;
constexpr uint32_t kShowMaximized = 3;
constexpr uint32_t kShowMinNoActive = 7;

/// The shell's buffers hold 260 characters with the terminating NUL.
constexpr size_t kLongestText = 259;

/// Reads over the bytes of a link; every read answers false instead of reading past the end.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool Has(size_t at, size_t count) const {
        return at <= bytes_.size() && bytes_.size() - at >= count;
    }
    bool U16(size_t at, uint32_t& value) const {
        if (!Has(at, 2))
            return false;
        value = static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8;
        return true;
    }
    bool U32(size_t at, uint32_t& value) const {
        if (!Has(at, 4))
            return false;
        value = static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
                static_cast<uint32_t>(bytes_[at + 2]) << 16 |
                static_cast<uint32_t>(bytes_[at + 3]) << 24;
        return true;
    }
    /// A NUL-terminated ANSI string at `at` that ends before `end`.
    bool AnsiZ(size_t at, size_t end, std::u16string& text) const {
        end = std::min(end, bytes_.size());
        if (at >= end)
            return false;
        const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = bytes_.begin() + static_cast<std::ptrdiff_t>(end);
        const auto nul = std::find(first, last, uint8_t{0});
        if (nul == last)
            return false;
        text = ini::Utf16FromAnsi(
            std::string_view(reinterpret_cast<const char*>(&*first), std::distance(first, nul)));
        return true;
    }
    /// A NUL-terminated UTF-16 string at `at` that ends before `end`.
    bool UnicodeZ(size_t at, size_t end, std::u16string& text) const {
        end = std::min(end, bytes_.size());
        text.clear();
        for (uint32_t unit = 0; at + 2 <= end; at += 2) {
            U16(at, unit);
            if (unit == 0)
                return true;
            text.push_back(static_cast<char16_t>(unit));
        }
        return false;
    }
    /// `count` characters at `at`: UTF-16 units or ANSI bytes.
    bool Counted(size_t at, size_t count, bool unicode, std::u16string& text) const {
        const size_t bytes = unicode ? count * 2 : count;
        if (!Has(at, bytes))
            return false;
        text.clear();
        if (!unicode) {
            text = ini::Utf16FromAnsi(
                std::string_view(reinterpret_cast<const char*>(bytes_.data() + at), count));
            return true;
        }
        text.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            uint32_t unit = 0;
            U16(at + 2 * i, unit);
            text.push_back(static_cast<char16_t>(unit));
        }
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

/// A text as the shell hands it out: cut at its first NUL and to what a 260-character buffer
/// holds, then UTF-8.
std::string ShellText(std::u16string text) {
    text.resize(std::min({text.find(u'\0'), text.size(), kLongestText}));
    return Utf16ToUtf8(text);
}

/// Steps over the target ID list at `at`: its size and that many bytes. The items inside are
/// not walked, as the shell link object does not walk them when it loads a link, so no list
/// can loop or point backwards.
bool SkipIdList(const Reader& reader, size_t& at) {
    uint32_t listBytes = 0;
    if (!reader.U16(at, listBytes) || !reader.Has(at + 2, listBytes))
        return false;
    at += 2 + listBytes;
    return true;
}

/// A string of the link info at the offset stored at `field`; offsets count from the link
/// info's start and must point inside it.
bool LinkInfoString(const Reader& reader, size_t start, size_t size, size_t field, bool unicode,
                    std::u16string& text) {
    uint32_t offset = 0;
    if (!reader.U32(start + field, offset) || offset >= size)
        return false;
    return unicode ? reader.UnicodeZ(start + offset, start + size, text)
                   : reader.AnsiZ(start + offset, start + size, text);
}

/// Whether the link info holds a Unicode offset at `field` that is set.
bool HasUnicodeField(const Reader& reader, size_t start, uint32_t headerBytes, size_t field) {
    uint32_t offset = 0;
    return headerBytes >= kLinkInfoUnicodeHeaderBytes && reader.U32(start + field, offset) &&
           offset != 0;
}

/// The share's name of the common network relative link at `link`, inside the link info that
/// ends at `end`.
bool NetworkName(const Reader& reader, size_t link, size_t end, std::u16string& name) {
    uint32_t size = 0, nameOffset = 0;
    if (!reader.U32(link, size) || size < kNetworkLinkHeaderBytes || size > end - link ||
        !reader.U32(link + 8, nameOffset) || nameOffset >= size)
        return false;
    const size_t linkEnd = link + size;
    uint32_t unicodeOffset = 0;
    if (nameOffset > kNetworkLinkHeaderBytes && reader.U32(link + 20, unicodeOffset) &&
        unicodeOffset != 0) {
        return unicodeOffset < size && reader.UnicodeZ(link + unicodeOffset, linkEnd, name);
    }
    return reader.AnsiZ(link + nameOffset, linkEnd, name);
}

/// The target the link info at `start` names: the local base path and the common path
/// suffix, or for a network link the share's name, "\" and the suffix (the UNC form comes
/// first, as SLGP_UNCPRIORITY asks). Empty when the link info names none or its strings lie
/// outside it.
std::u16string LinkInfoTarget(const Reader& reader, size_t start, uint32_t size) {
    uint32_t headerBytes = 0, flags = 0;
    reader.U32(start + 4, headerBytes);
    reader.U32(start + 8, flags);
    // The Unicode offsets exist only in a header that is large enough for them.
    if (headerBytes > size)
        headerBytes = kLinkInfoHeaderBytes;
    std::u16string suffix, target;
    if ((flags & (kVolumeIdAndLocalBasePath | kCommonNetworkRelativeLinkAndPathSuffix)) != 0) {
        const bool unicodeSuffix = HasUnicodeField(reader, start, headerBytes, 32);
        if (!LinkInfoString(reader, start, size, unicodeSuffix ? 32 : 24, unicodeSuffix, suffix))
            suffix.clear();
    }
    if ((flags & kCommonNetworkRelativeLinkAndPathSuffix) != 0) {
        uint32_t linkOffset = 0;
        if (reader.U32(start + 20, linkOffset) && linkOffset < size &&
            NetworkName(reader, start + linkOffset, start + size, target)) {
            if (!suffix.empty())
                target += u'\\' + suffix;
            return target;
        }
        target.clear();
    }
    if ((flags & kVolumeIdAndLocalBasePath) != 0) {
        const bool unicodeBase = HasUnicodeField(reader, start, headerBytes, 28);
        if (LinkInfoString(reader, start, size, unicodeBase ? 28 : 16, unicodeBase, target))
            return target + suffix;
    }
    return {};
}

/// Reads the link info at `at`: it must be whole and hold its fixed fields; what lies inside
/// only decides the target.
bool ReadLinkInfo(const Reader& reader, size_t& at, std::u16string& target) {
    uint32_t size = 0;
    if (!reader.U32(at, size) || size < kLinkInfoHeaderBytes || !reader.Has(at, size))
        return false;
    target = LinkInfoTarget(reader, at, size);
    at += size;
    return true;
}

} // namespace

Win32Error ParseShellLink(std::span<const uint8_t> bytes, ShortcutInfo& info) {
    const Reader reader(bytes);
    uint32_t headerBytes = 0, flags = 0, iconIndex = 0, showCommand = 0, hotKey = 0;
    if (!reader.U32(0, headerBytes) || headerBytes != kHeaderBytes ||
        !reader.Has(0, kHeaderBytes) ||
        !std::equal(std::begin(kShellLinkClass), std::end(kShellLinkClass), bytes.begin() + 4))
        return kErrorInvalidData;
    reader.U32(20, flags);
    reader.U32(56, iconIndex);
    reader.U32(60, showCommand);
    reader.U16(64, hotKey);

    size_t at = kHeaderBytes;
    if ((flags & kHasTargetIdList) != 0 && !SkipIdList(reader, at))
        return kErrorInvalidData;
    std::u16string target;
    if ((flags & kHasLinkInfo) != 0 && !ReadLinkInfo(reader, at, target))
        return kErrorInvalidData;

    // The strings follow in this order, each present when its flag is set.
    const bool unicode = (flags & kIsUnicode) != 0;
    std::u16string strings[5];
    const uint32_t stringFlags[5] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments,
                                     kHasIconLocation};
    for (size_t i = 0; i < 5; ++i) {
        if ((flags & stringFlags[i]) == 0)
            continue;
        uint32_t count = 0;
        if (!reader.U16(at, count) || !reader.Counted(at + 2, count, unicode, strings[i]))
            return kErrorInvalidData;
        at += 2 + (unicode ? 2 * size_t{count} : count);
    }
    // Extra data blocks follow until one smaller than four bytes; none of them changes the
    // fields read here, and a cut or damaged block is tolerated as the shell tolerates it.

    // An advertised (Windows Installer) link names a product, not a file.
    if ((flags & kHasDarwinId) != 0)
        target.clear();

    ShortcutInfo read;
    read.target = ShellText(std::move(target));
    read.description = ShellText(std::move(strings[0]));
    read.workingFolder = ShellText(std::move(strings[2]));
    read.arguments = ShellText(std::move(strings[3]));
    read.iconPath = ShellText(std::move(strings[4]));
    read.iconIndex = static_cast<int32_t>(iconIndex);
    read.hotKey = static_cast<uint16_t>(hotKey);
    // The three show commands a link can hold; any other value shows the window normally.
    read.showCommand = showCommand == kShowMaximized || showCommand == kShowMinNoActive
                           ? static_cast<int32_t>(showCommand)
                           : static_cast<int32_t>(kShowNormal);
    info = std::move(read);
    return kSuccess;
}

} // namespace platform::host
