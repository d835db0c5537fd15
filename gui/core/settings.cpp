// The settings store over the profile functions and the registry.
#include "gui/core/settings.h"

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/text_util.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/registry.h"

#include <new>
#include <random>

namespace lmx {
namespace {

// Passed to the profile read as its buffer size, which bounds the length of a value.
constexpr uint32_t kIniBufferChars = 2048;
// Left in setup.ini in place of a migrated value; MigrateToPersistent reads it to skip a second
// migration.
constexpr std::string_view kMigratedMarker = "--migrated to persistent file--";
// A default that shows a key is missing from data.ini, so that a stored empty value is told apart
// from a missing one.
constexpr std::string_view kNoValueMarker = "--no-value-entered--";
constexpr std::string_view kUniqidKey = "software\\setup";
constexpr std::string_view kUniqidValue = "ProductUniqId";
// Every new identifier is padded and then cut to this length.
constexpr size_t kUniqidLength = 28;

// Returns path itself, or the setup file placed in storage. The result may refer to storage, so
// storage must outlive its use, as the callers' locals do.
const std::string& OrSetupFile(const std::string& path, std::string& storage) {
    if (!path.empty())
        return path;
    storage = SetupFile();
    return storage;
}

// Example: section "Window" gives kProgramSettingsKey + "\Window".
std::string ProgramSettingsSection(std::string_view section) {
    return std::string(kProgramSettingsKey) + "\\" + std::string(section);
}

} // namespace

std::string SetupFile() noexcept {
    return PathOf(files::kSetupIni);
}

std::string PersistentDataFile() noexcept {
    return PathOf(files::kDataIni);
}

std::string ReadIni(std::string_view section, std::string_view key, std::string_view defaultText,
                    const std::string& path) noexcept {
    try {
        std::string result;
        // The profile call fills result with the stored text, or with defaultText when the key or
        // the file is missing.
        platform::GetPrivateProfileString(section, key, defaultText, result, kIniBufferChars, path);
        return result;
    } catch (const std::bad_alloc&) {
        // Running out of memory gives the default, as a missing key would.
        return std::string(defaultText);
    }
}

int32_t ReadIniInt(std::string_view section, std::string_view key, int32_t defaultNumber,
                   const std::string& path) noexcept {
    try {
        int32_t number = defaultNumber;
        // The default goes in as text, so a missing key parses back to the same number.
        const std::string text = ReadIni(section, key, std::to_string(defaultNumber), path);
        // Examples: "12.5" gives 12, "13.5" gives 14, and "abc" gives the default (see
        // ParseWholeNumber).
        return ParseWholeNumber(text, number) ? number : defaultNumber;
    } catch (const std::bad_alloc&) {
        return defaultNumber;
    }
}

std::string ReadSetup(std::string_view key, std::string_view defaultText,
                      const std::string& path) noexcept {
    try {
        std::string storage;
        // An empty path selects setup.ini through OrSetupFile.
        return ReadIni(kMainSection, key, defaultText, OrSetupFile(path, storage));
    } catch (const std::bad_alloc&) {
        return std::string(defaultText);
    }
}

bool ReadSetupBool(std::string_view key, bool defaultValue, const std::string& path) noexcept {
    // The text must equal "1" exactly, so "01" reads as false. A missing key reads as the
    // default's "1" or "0".
    return ReadSetup(key, defaultValue ? "1" : "0", path) == "1";
}

int32_t ReadSetupInt(std::string_view key, int32_t defaultNumber,
                     const std::string& path) noexcept {
    try {
        std::string storage;
        return ReadIniInt(kMainSection, key, defaultNumber, OrSetupFile(path, storage));
    } catch (const std::bad_alloc&) {
        return defaultNumber;
    }
}

void WriteSetup(std::string_view key, std::string_view text, const std::string& path) noexcept {
    try {
        std::string storage;
        (void)platform::WritePrivateProfileString(kMainSection, key, text,
                                                  OrSetupFile(path, storage));
    } catch (const std::bad_alloc&) {
    }
}

void WriteSetupBool(std::string_view key, bool value, const std::string& path) noexcept {
    WriteSetup(key, value ? "1" : "0", path);
}

void WriteSetupInt(std::string_view key, int32_t value, const std::string& path) noexcept {
    try {
        // std::to_string can throw bad_alloc before WriteSetup is entered, so it is caught here.
        WriteSetup(key, std::to_string(value), path);
    } catch (const std::bad_alloc&) {
    }
}

std::string GetProgramSetting(std::string_view section, std::string_view key,
                              std::string_view defaultText) noexcept {
    try {
        platform::RegKey settings;
        // A section key that is missing or cannot be opened gives the default.
        if (platform::RegOpenKey(platform::kHkeyCurrentUser, ProgramSettingsSection(section),
                                 platform::kKeyQueryValue, settings) != platform::kSuccess)
            return std::string(defaultText);
        uint32_t type = 0;
        uint32_t size = 0;
        // The first query has no buffer and asks only for the type and the byte size. Any type
        // other than REG_SZ or REG_EXPAND_SZ gives the default, and expandable text is returned
        // unexpanded.
        if (platform::RegQueryValue(settings, key, &type, nullptr, &size) != platform::kSuccess ||
            (type != platform::kRegSz && type != platform::kRegExpandSz))
            return std::string(defaultText);
        // A size of 0 skips the second query and returns the empty text, not the default.
        std::string text(size, '\0');
        if (size > 0 &&
            platform::RegQueryValue(settings, key, &type, reinterpret_cast<uint8_t*>(text.data()),
                                    &size) != platform::kSuccess)
            return std::string(defaultText);
        // The second query may report fewer bytes, so the size it returns is applied.
        text.resize(size);
        // The byte size counts the terminating NUL: "abc" comes back as 4 bytes and is cut to 3
        // here.
        if (const size_t nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
        return text;
    } catch (const std::bad_alloc&) {
        return std::string(defaultText);
    }
}

void SaveProgramSetting(std::string_view section, std::string_view key,
                        std::string_view text) noexcept {
    try {
        platform::RegKey settings;
        // RegCreateKey opens the section key, or creates it when it is missing.
        if (platform::RegCreateKey(platform::kHkeyCurrentUser, ProgramSettingsSection(section),
                                   platform::kKeyWrite, settings) != platform::kSuccess)
            return;
        // Stored with its terminating NUL, as string values are.
        std::string data(text);
        data += '\0';
        (void)platform::RegSetValue(settings, key, platform::kRegSz,
                                    reinterpret_cast<const uint8_t*>(data.data()),
                                    static_cast<uint32_t>(data.size()));
    } catch (const std::bad_alloc&) {
    }
}

void IncrementRepairCount() noexcept {
    // The count in Globals is the running total. It is never read back from data.ini here, only
    // written after each step.
    ProgramGlobals& globals = Globals();
    ++globals.RepairCount;
    WriteSetupInt("totalrepair_count", globals.RepairCount, PersistentDataFile());
}

void MigrateToPersistent(std::string_view key) noexcept {
    try {
        const std::string persistentFile = PersistentDataFile();
        // The old value is read first; a missing key gives the empty text, and that empty text is
        // what gets copied.
        const std::string oldValue = ReadSetup(key, "");
        // Any stored value in data.ini, even an empty one, means the key already lives there.
        if (ReadSetup(key, kNoValueMarker, persistentFile) != kNoValueMarker)
            return;
        // If data.ini lacks the key but setup.ini holds the marker, nothing is copied, so the
        // marker itself never lands in data.ini.
        if (oldValue == kMigratedMarker)
            return;
        WriteSetup(key, oldValue, persistentFile);
        WriteSetup(key, kMigratedMarker);
    } catch (const std::bad_alloc&) {
    }
}

std::string GetUniqid() noexcept {
    try {
        {
            platform::RegKey key;
            // The identifier is machine-wide, under HKEY_LOCAL_MACHINE; a stored value that is not
            // empty is returned unchanged.
            if (platform::RegOpenKey(platform::kHkeyLocalMachine, kUniqidKey,
                                     platform::kKeyQueryValue, key) == platform::kSuccess) {
                char buffer[256];
                // size goes in as the buffer's byte count and comes back as the number of bytes
                // read, NUL included.
                uint32_t size = sizeof buffer;
                uint32_t type = 0;
                if (platform::RegQueryValue(key, kUniqidValue, &type,
                                            reinterpret_cast<uint8_t*>(buffer),
                                            &size) == platform::kSuccess) {
                    std::string stored(buffer, size);
                    if (const size_t nul = stored.find('\0'); nul != std::string::npos)
                        stored.resize(nul);
                    // An empty stored value counts as missing, and a new identifier is made.
                    if (!stored.empty())
                        return stored;
                }
            }
        }
        // The generator is seeded from the file time cut to 32 bits. Each number is 1 to 20000, so
        // it adds 1 to 5 digits.
        std::mt19937 random(static_cast<uint32_t>(platform::CurrentFileTime()));
        std::uniform_int_distribution<int> number(1, 20000);
        const std::string ticks = std::to_string(platform::TickCount());
        // The tick count loses its first digit. Example: ticks "987654" give "87654", and the
        // numbers 17, 20000, 3 and 4512 bring it to 17 digits. Tick counts are appended until
        // there are at least 28 digits, then the text is cut to 28.
        std::string id = ticks.substr(1);
        for (int i = 0; i < 4; ++i)
            id += std::to_string(number(random));
        while (id.size() < kUniqidLength)
            id += std::to_string(platform::TickCount());
        id.resize(kUniqidLength);

        platform::RegKey key;
        // A failed store still returns the new id, but the next call finds nothing stored and
        // makes another.
        if (platform::RegCreateKey(platform::kHkeyLocalMachine, kUniqidKey, platform::kKeyWrite,
                                   key) == platform::kSuccess) {
            std::string data = id;
            data += '\0';
            (void)platform::RegSetValue(key, kUniqidValue, platform::kRegSz,
                                        reinterpret_cast<const uint8_t*>(data.data()),
                                        static_cast<uint32_t>(data.size()));
        }
        return id;
    } catch (const std::bad_alloc&) {
        // Running out of memory gives the empty text.
        return {};
    }
}

} // namespace lmx
