// Only Win32 calls and their translation live in platform/win32: here the profile functions,
// called in their wide forms so that names and values outside the ANSI code page pass intact.
#include "platform/profile.h"

#include "platform/text.h"

#include <algorithm>
#include <string>
#include <vector>
#include <windows.h>

// <windows.h> maps these names to their A or W forms; here they are this layer's own.
#undef GetPrivateProfileString
#undef GetPrivateProfileSectionNames
#undef GetPrivateProfileSection
#undef WritePrivateProfileString

namespace platform {
namespace {

/// The longest list read (in characters); a list that does not fit is returned cut.
constexpr DWORD kMaxListChars = 64u << 20;

/// Text for the wide functions: UTF-16, ending at the first NUL as theirs do.
std::wstring Wide(std::string_view text) {
    const std::u16string wide = Utf8ToUtf16(text);
    std::wstring result(wide.begin(), wide.end());
    if (const size_t nul = result.find(L'\0'); nul != std::wstring::npos)
        result.resize(nul);
    return result;
}

std::string Narrow(const wchar_t* text, size_t length) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

/// A list of names as the profile functions return it (each name ended by a NUL), read with a
/// buffer that grows until the list fits: a list that does not fit comes back with the
/// length of the buffer less two.
template <typename ReadList> std::vector<std::string> ReadNameList(ReadList readList) {
    std::vector<wchar_t> buffer(4096);
    DWORD length = 0;
    while (true) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        length = readList(buffer.data(), size);
        if (length + 2 < size || size >= kMaxListChars)
            break;
        buffer.resize(size * 2);
    }
    std::vector<std::string> names;
    const DWORD end = std::min<DWORD>(length, static_cast<DWORD>(buffer.size()));
    DWORD start = 0;
    while (start < end) {
        DWORD stop = start;
        while (stop < end && buffer[stop] != L'\0')
            ++stop;
        names.push_back(Narrow(buffer.data() + start, stop - start));
        start = stop + 1;
    }
    return names;
}

} // namespace

uint32_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue, std::string& result,
                                 uint32_t bufferChars, const std::string& path) noexcept {
    try {
        const std::wstring wideSection = Wide(section);
        const std::wstring wideKey = Wide(key);
        const std::wstring wideDefault = Wide(defaultValue);
        const std::wstring widePath = Wide(path);
        std::vector<wchar_t> buffer(static_cast<size_t>(bufferChars) + 1, L'\0');
        const DWORD length =
            ::GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), wideDefault.c_str(),
                                       buffer.data(), bufferChars, widePath.c_str());
        const DWORD kept = bufferChars == 0 ? 0 : std::min<DWORD>(length, bufferChars - 1);
        result = Narrow(buffer.data(), kept);
        return length;
    } catch (...) {
        result.clear();
        return 0;
    }
}

std::vector<std::string> GetPrivateProfileKeyNames(std::string_view section,
                                                   const std::string& path) noexcept {
    try {
        const std::wstring wideSection = Wide(section);
        const std::wstring widePath = Wide(path);
        return ReadNameList([&](wchar_t* buffer, DWORD size) {
            return ::GetPrivateProfileStringW(wideSection.c_str(), nullptr, L"", buffer, size,
                                              widePath.c_str());
        });
    } catch (...) {
        return {};
    }
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path) noexcept {
    try {
        const std::wstring widePath = Wide(path);
        return ReadNameList([&](wchar_t* buffer, DWORD size) {
            return ::GetPrivateProfileSectionNamesW(buffer, size, widePath.c_str());
        });
    } catch (...) {
        return {};
    }
}

std::vector<ProfileEntry> GetPrivateProfileSectionEntries(std::string_view section,
                                                          const std::string& path) noexcept {
    try {
        const std::wstring wideSection = Wide(section);
        const std::wstring widePath = Wide(path);
        const std::vector<std::string> lines = ReadNameList([&](wchar_t* buffer, DWORD size) {
            return ::GetPrivateProfileSectionW(wideSection.c_str(), buffer, size, widePath.c_str());
        });
        std::vector<ProfileEntry> entries;
        for (const std::string& line : lines) {
            // Lines without "=" are no keys; the section lists values as the file holds them,
            // quotes included, which a single read removes.
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            std::string value = line.substr(equals + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            entries.push_back({line.substr(0, equals), std::move(value)});
        }
        return entries;
    } catch (...) {
        return {};
    }
}

bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value,
                               const std::string& path) noexcept {
    try {
        const std::wstring wideSection = Wide(section);
        const std::wstring wideKey = key ? Wide(*key) : std::wstring();
        const std::wstring wideValue = value ? Wide(*value) : std::wstring();
        const std::wstring widePath = Wide(path);
        return ::WritePrivateProfileStringW(wideSection.c_str(), key ? wideKey.c_str() : nullptr,
                                            value ? wideValue.c_str() : nullptr,
                                            widePath.c_str()) != FALSE;
    } catch (...) {
        return false;
    }
}

} // namespace platform
