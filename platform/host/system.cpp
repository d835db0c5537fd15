// Only the emulation of Windows calls on a Wine prefix lives in platform/host: here the
// program's own path and the version the prefix's Windows reports.
#include "platform/system.h"

#include "platform/host/host_paths.h"
#include "platform/host/wine_prefix.h"
#include "platform/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string_view>

namespace platform {
namespace {

// Pairs a name that winecfg can store with the version numbers that name reports.
struct NamedVersion {
    std::string_view name;
    OsVersion version;
};

// The Windows versions a Wine prefix can be set to (HKCU\Software\Wine "Version", the value
// winecfg writes), with what each reports.
constexpr NamedVersion kWineVersions[] = {
    {"win11", {10, 0, 22000, kPlatformWin32Nt}},
    {"win10", {10, 0, 19045, kPlatformWin32Nt}},
    {"win81", {6, 3, 9600, kPlatformWin32Nt}},
    {"win8", {6, 2, 9200, kPlatformWin32Nt}},
    {"win2008r2", {6, 1, 7601, kPlatformWin32Nt}},
    {"win7", {6, 1, 7601, kPlatformWin32Nt}},
    {"win2008", {6, 0, 6002, kPlatformWin32Nt}},
    {"vista", {6, 0, 6002, kPlatformWin32Nt}},
    {"win2003", {5, 2, 3790, kPlatformWin32Nt}},
    {"winxp64", {5, 2, 3790, kPlatformWin32Nt}},
    {"winxp", {5, 1, 2600, kPlatformWin32Nt}},
    {"win2k", {5, 0, 2195, kPlatformWin32Nt}},
    {"nt40", {4, 0, 1381, kPlatformWin32Nt}},
    {"nt351", {3, 51, 1057, kPlatformWin32Nt}},
    {"winme", {4, 90, 3000, kPlatformWin32Windows}},
    {"win98", {4, 10, 2222, kPlatformWin32Windows}},
    {"win95", {4, 0, 950, kPlatformWin32Windows}},
};

// Reads a string value through the 64-bit view into a 256-byte buffer and accepts only REG_SZ or
// REG_EXPAND_SZ. The stored length can include terminating NULs, so they are trimmed; otherwise a
// stored "win10" would never equal the name in the table.
bool ReadText(RootKeyHandle root, std::string_view keyPath, std::string_view name,
              std::string& text) {
    RegKey key;
    if (RegOpenKey(root, keyPath, kKeyRead | kKeyWow64_64Key, key) != kSuccess)
        return false;
    char buffer[256];
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    if (RegQueryValue(key, name, &type, reinterpret_cast<uint8_t*>(buffer), &size) != kSuccess ||
        (type != kRegSz && type != kRegExpandSz))
        return false;
    text.assign(buffer, size);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return true;
}

// Accepts only a REG_DWORD that is exactly four bytes long; any other type or size answers false
// and leaves value untouched.
bool ReadDword(RootKeyHandle root, std::string_view keyPath, std::string_view name,
               uint32_t& value) {
    RegKey key;
    if (RegOpenKey(root, keyPath, kKeyRead | kKeyWow64_64Key, key) != kSuccess)
        return false;
    uint32_t data = 0;
    uint32_t size = sizeof data;
    uint32_t type = 0;
    if (RegQueryValue(key, name, &type, reinterpret_cast<uint8_t*>(&data), &size) != kSuccess ||
        type != kRegDword || size != sizeof data)
        return false;
    value = data;
    return true;
}

/// The version the prefix is set to: winecfg's choice, else what the prefix's own
/// "CurrentVersion" key says (a prefix made by wineboot describes its Windows there).
OsVersion PrefixVersion() {
    std::string chosen;
    // A missing Wine "Version" value, or a name not in the table, falls through to the
    // CurrentVersion key.
    if (ReadText(kHkeyCurrentUser, "Software\\Wine", "Version", chosen)) {
        for (const NamedVersion& known : kWineVersions) {
            if (known.name == chosen)
                return known.version;
        }
    }
    constexpr std::string_view ntKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    // This is the answer when no value below can be read. The build number can still replace its
    // 19045 on its own.
    OsVersion version{10, 0, 19045, kPlatformWin32Nt};
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string text;
    // Both DWORDs must read. If either is missing, the dotted CurrentVersion string is used, as
    // older prefixes store it.
    if (ReadDword(kHkeyLocalMachine, ntKey, "CurrentMajorVersionNumber", major) &&
        ReadDword(kHkeyLocalMachine, ntKey, "CurrentMinorVersionNumber", minor)) {
        version.major = major;
        version.minor = minor;
    } else if (ReadText(kHkeyLocalMachine, ntKey, "CurrentVersion", text)) {
        char* end = nullptr;
        // For "6.1", major is 6 and end stops at '.', so minor is 1. For "10", end stops at the
        // NUL, so minor is 0. An empty text gives 0.0.
        version.major = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 10));
        version.minor =
            (*end == '.') ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10)) : 0;
    }
    // This read is independent of the major and minor reads above. Text with no leading digits
    // sets the build to 0.
    if (ReadText(kHkeyLocalMachine, ntKey, "CurrentBuildNumber", text))
        version.build = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return version;
}

} // namespace

// An empty problem text means the prefix is usable. Any exception becomes a fixed message and
// false.
bool MachineIsThere(std::string& problem) noexcept {
    try {
        problem = host::MachineProblem();
        return problem.empty();
    } catch (...) {
        problem = "the Wine prefix cannot be checked";
        return false;
    }
}

Win32Error GetProgramPath(std::string& path) noexcept {
    try {
        char self[4096];
        // readlink writes no NUL, so the returned length bounds the string built below. A failure
        // or an empty result reads as a missing file.
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return kErrorFileNotFound;
        path = host::HostPathToWindows(std::string(self, static_cast<size_t>(length)));
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetOsVersion(OsVersion& version) noexcept {
    try {
        OsVersion reported = PrefixVersion();
        // Without a compatibility declaration, anything after Windows 8 reports Windows 8.
        const bool afterWindows8 =
            reported.platformId == kPlatformWin32Nt &&
            (reported.major > 6 || (reported.major == 6 && reported.minor > 2));
        // For example, win10 (10.0.19045) and win81 (6.3.9600) both report 6.2.9200. win8 and win7
        // keep their own numbers, and winme is unchanged because its platform is not NT.
        if (afterWindows8)
            reported = {6, 2, 9200, kPlatformWin32Nt};
        version = reported;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
