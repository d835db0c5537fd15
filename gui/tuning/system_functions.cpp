// System functions: version text and registry text values.
#include "gui/tuning/system_functions.h"

#include "gui/core/logs.h"

#include <cstdlib>
#include <string>

namespace lmx {
namespace {

/// A signed 16-bit part as a decimal text of at least `digits` digits after its sign.
std::string Padded(uint32_t word, size_t digits) {
    // The low 16 bits are read as signed, so 0xFFFF becomes -1 and prints as "-" followed by the
    // padded digits of 1, for example "-0001" with four digits.
    const int value = static_cast<int16_t>(static_cast<uint16_t>(word));
    std::string text = std::to_string(std::abs(value));
    // Zeros go in before the sign is added, so the padding counts digits only: 7 with two digits
    // gives "07", and -7 gives "-07".
    if (text.size() < digits)
        text.insert(0, digits - text.size(), '0');
    return value < 0 ? "-" + text : text;
}

// Only these three types end in a NUL that ReadRegString may strip; any other type always loses
// its last byte.
bool IsStringType(uint32_t type) {
    return type == platform::kRegSz || type == platform::kRegExpandSz ||
           type == platform::kRegMultiSz;
}

} // namespace

std::string FormatFileVersion(const platform::FixedFileInfo& info) {
    // Each 32-bit half holds two 16-bit parts: 6.1.7601.17514 is stored as MS 0x00060001 and LS
    // 0x1DB1446A, giving major 6, minor 1, build 7601 and revision 17514.
    const uint32_t major = info.fileVersionMS >> 16, minor = info.fileVersionMS & 0xFFFF;
    const uint32_t build = info.fileVersionLS >> 16, revision = info.fileVersionLS & 0xFFFF;
    std::string text = Padded(major, 1) + "." + Padded(minor, 2) + ".";
    if (static_cast<int16_t>(static_cast<uint16_t>(build)) <= 0)
        return text + Padded(revision, 4);
    return text + Padded(build, 4) + "." + Padded(revision, 2);
}

std::string FileVersionNo(const std::string& path) noexcept {
    try {
        platform::FixedFileInfo info;
        const platform::Win32Error error = platform::GetFileFixedVersion(path, info);
        if (error == platform::kSuccess)
            return FormatFileVersion(info);
        // A resource that was there but could not be read is a failure; a file without one
        // (or no file) simply has no version.
        if (error == platform::kErrorInvalidData || error == platform::kErrorNotEnoughMemory)
            LogError("FileVersionNo", Win32Failure(error));
        return {};
    } catch (...) {
        // An exception gives the same empty text as a file without a resource, but it is logged.
        LogError("FileVersionNo", OwnFailure(kFailureUnexpected));
        return {};
    }
}

std::string ReadRegString(platform::RootKeyHandle root, std::string_view keyPath,
                          std::string_view valueName) noexcept {
    try {
        platform::RegKey key;
        // A key that cannot be opened gives the same empty text as an empty value, so a caller
        // cannot tell the two apart.
        if (platform::RegOpenKey(root, keyPath, platform::kKeyAllAccess, key) != platform::kSuccess)
            return {};
        uint8_t buffer[1024];
        // size goes in as the buffer's capacity and comes back as the count of bytes stored.
        uint32_t size = sizeof buffer;
        uint32_t type = 0;
        // A size of 0 returns here, so text.back() below never runs on an empty string.
        if (platform::RegQueryValue(key, valueName, &type, buffer, &size) != platform::kSuccess ||
            size == 0)
            return {};
        // Built with an explicit length, so the NULs inside a REG_MULTI_SZ stay in the text and
        // only the final one can be removed.
        std::string text(reinterpret_cast<const char*>(buffer), size);
        // The last byte is the terminating NUL. A string stored without one keeps its last
        // character.
        if (!IsStringType(type) || text.back() == '\0')
            text.pop_back();
        return text;
    } catch (...) {
        // Unlike FileVersionNo, an exception here gives the empty text without a log entry.
        return {};
    }
}

void WriteRegString(platform::RootKeyHandle root, std::string_view keyPath,
                    std::string_view valueName, std::string_view text) noexcept {
    try {
        platform::RegKey key;
        if (platform::RegCreateKey(root, keyPath, platform::kKeyAllAccess, key) !=
            platform::kSuccess)
            return;
        std::string data(text);
        // The NUL is counted in the size passed, so REG_SZ data is stored with its terminator; an
        // empty text writes a single byte.
        data.push_back('\0');
        (void)platform::RegSetValue(key, valueName, platform::kRegSz,
                                    reinterpret_cast<const uint8_t*>(data.data()),
                                    static_cast<uint32_t>(data.size()));
    } catch (...) {
    }
}

platform::Win32Error registryDeleteValue(platform::RootKeyHandle root, std::string_view keyPath,
                                         std::string_view valueName,
                                         bool refuseDefaultValue) noexcept {
    // Declared outside the try so the catch returns the code of the last step reached, which is
    // kSuccess when the exception came before any registry call.
    platform::Win32Error result = platform::kSuccess;
    try {
        WriteRunLog("registryDeleteValue");
        // Only this combination is refused; with refuseDefaultValue false, an empty name goes on
        // to delete the key's default value.
        if (valueName.empty() && refuseDefaultValue) {
            WriteRunLog("Error: DeleteRegistryValue (" + std::string(keyPath) +
                        "): valuename is empty");
            // Refused, so not deleted: the caller must not take it for a success.
            return platform::kErrorInvalidParameter;
        }
        platform::RegKey key;
        result = platform::RegOpenKey(root, keyPath, platform::kKeyAllAccess, key);
        if (result != platform::kSuccess)
            return result;
        result = platform::RegDeleteValue(key, valueName);
        return result;
    } catch (...) {
        LogError("registryDeleteValue", OwnFailure(kFailureUnexpected));
        return result;
    }
}

} // namespace lmx
