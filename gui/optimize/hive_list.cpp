// The hive list of the optimizer: the loaded hives of the machine as drive paths with their
// companions, the list file "defrag.txt", and the question whether the drives that hold them
// are worth defragmenting.
#include "gui/optimize/defrag_support.h"

#include "gui/core/failure.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/logs.h"
#include "gui/scan/registry_access.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/registry.h"

#include <array>
#include <exception>
#include <new>
#include <set>

namespace lmx {
namespace {

/// The companions of a hive file, in the order they follow it in the list.
constexpr std::array<std::string_view, 5> kHiveSuffixes = {".alt", ".log", ".log1", ".log2",
                                                           ".sav"};
/// The hives of the system folder, listed when the hivelist gives none.
constexpr std::array<std::string_view, 6> kSystemHives = {
    "\\config\\system",   "\\config\\sam",     "\\config\\security",
    "\\config\\software", "\\config\\default", "\\config\\components"};

/// A device part that no drive answers: a text with fewer than three backslashes has none.
constexpr std::string_view kNoDevicePart = "\\\\\\\\\\\\";

// Lowers only the ASCII letters A to Z and leaves every other byte as it is, so device names
// compare the same way under any locale.
std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

/// Everything before the third backslash, or kNoDevicePart.
std::string DevicePartOf(const std::string& text) {
    // Finds the first, second and third backslash in turn. For
    // "\Device\HarddiskVolume2\Windows\System32\config\SYSTEM" they sit at 0, 7 and 23, so the
    // result is "\Device\HarddiskVolume2".
    size_t at = 0;
    for (int found = 0; found < 3; ++found) {
        at = text.find('\\', found == 0 ? 0 : at + 1);
        if (at == std::string::npos)
            return std::string(kNoDevicePart);
    }
    return text.substr(0, at);
}

// The next search starts after the inserted text, so a replacement that itself contains `what` is
// not replaced again. An empty `what` would match at every position, which is why it returns at
// once.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty())
        return;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

/// The devices of the drives C to Z in lower case, asked once per list: a machine's drives do
/// not change while its hive list is built.
struct DriveDevices {
    // Index 0 holds drive C and index 23 holds drive Z. A drive whose query failed holds an empty
    // string.
    std::array<std::string, 24> device;

    // Makes one device query for each of the 24 letters when the object is built, so each lookup
    // afterwards is only a string comparison.
    DriveDevices() {
        for (char letter = 'C'; letter <= 'Z'; ++letter)
            device[static_cast<size_t>(letter - 'C')] = AsciiLower(
                classDefragmentationSupport::QueryDriveDevice(std::string(1, letter) + ":"));
    }

    // Compares without regard to case. Empty entries are skipped, so a drive that failed its query
    // never matches. When two letters map to the same device, the lowest letter wins. Returns an
    // empty string when no drive matches.
    std::string LetterOf(const std::string& devicePart) const {
        const std::string wanted = AsciiLower(devicePart);
        for (size_t i = 0; i < device.size(); ++i) {
            if (!device[i].empty() && device[i] == wanted)
                return std::string(1, static_cast<char>('C' + i)) + ":";
        }
        return {};
    }
};

/// Whether the path begins with a drive: a letter's place, ":" and "\\".
bool IsDrivePath(const std::string& path) {
    // Only the ":" and "\" are checked; the first character is not checked to be a letter.
    return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

// Every occurrence of the device part is replaced by the drive letter, for example
// "\Device\HarddiskVolume2\Windows\..." becomes "C:\Windows\...". When no drive maps the device,
// the device part is removed instead, so the result starts with "\". Callers test for that leading
// backslash.
std::string TurnToDrivePath(std::string text, const DriveDevices& drives) {
    // Windows reads a string up to its first NUL; whatever follows is not part of the path.
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    const std::string devicePart = DevicePartOf(text);
    ReplaceAll(text, devicePart, drives.LetterOf(devicePart));
    return text;
}

} // namespace

// Returns an empty string when the query fails or memory runs out. DriveDevices relies on this to
// mark a drive as unmapped.
std::string classDefragmentationSupport::QueryDriveDevice(const std::string& drive) noexcept {
    try {
        std::string target;
        if (platform::QueryDosDeviceTarget(drive, target) != platform::kSuccess)
            return {};
        return target;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Each call builds a new DriveDevices, so it makes all 24 drive queries every time.
std::string
classDefragmentationSupport::DriveLetterOfDevice(const std::string& devicePart) noexcept {
    try {
        return DriveDevices().LetterOf(devicePart);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Builds its own drive table for this one path. BuildHivelist builds the table once and shares it
// across all values.
std::string classDefragmentationSupport::DrivePathOfHive(std::string text) noexcept {
    try {
        return TurnToDrivePath(std::move(text), DriveDevices());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Anything that is not of the form "x:\..." is rejected before the file system is asked, including
// device paths that no drive letter maps.
bool classDefragmentationSupport::DriveFileExists(const std::string& path) noexcept {
    return IsDrivePath(path) && FileExists(path);
}

// The companion files are checked even when the hive itself is missing or skipped. The three log
// branches only record the reason a hive was skipped. If memory runs out, the entries already
// appended stay in the list.
void classDefragmentationSupport::optAddHivelistFilesBySuffix(std::vector<std::string>& hivelist,
                                                              const std::string& path) noexcept {
    try {
        WriteRunLog("optAddHivelistFilesBySuffix: Begin with value: " + path);
        if (DriveFileExists(path))
            hivelist.push_back(path);
        else if (!path.empty() && path.front() == '\\')
            WriteRunLog("optAddHivelistFilesBySuffix: skipped, no drive letter maps the device "
                        "of: " +
                        path);
        else if (!IsDrivePath(path))
            WriteRunLog("optAddHivelistFilesBySuffix: skipped, not a drive path: " + path);
        else
            WriteRunLog("optAddHivelistFilesBySuffix: skipped, the file does not exist: " + path);
        // The companions are appended in the order of kHiveSuffixes, directly after their hive,
        // and only those that exist on a drive.
        for (std::string_view suffix : kHiveSuffixes) {
            std::string companion = path + std::string(suffix);
            if (DriveFileExists(companion))
                hivelist.push_back(std::move(companion));
        }
        WriteRunLog("optAddHivelistFilesBySuffix: End");
    } catch (const std::bad_alloc&) {
        LogError("optAddHivelistFilesBySuffix", OwnFailure(kFailureOutOfMemory));
    }
}

// Reads each value of the hivelist key, turns its data into a drive path and adds the hive with
// its companions. If that yields nothing, it falls back to the fixed system hives. On an exception
// it returns whatever was gathered up to that point.
std::vector<std::string> classDefragmentationSupport::BuildHivelist() noexcept {
    std::vector<std::string> hivelist;
    try {
        platform::RegKey key;
        if (platform::RegOpenKey(platform::kHkeyLocalMachine, kHivelistKey,
                                 platform::kKeyAllAccess | platform::kKeyWow64_64Key,
                                 key) == platform::kSuccess) {
            WriteRunLog("optRunDefrag: Phase2: hivelist key opened");
            const DriveDevices drives;
            // Enumeration ends at the first index that does not return success, whether the values
            // have run out or the read failed.
            for (uint32_t index = 0;; ++index) {
                const RegEnumResult value = MyRegEnumValue(key, index);
                if (value.code != platform::kSuccess)
                    break;
                WriteRunLog("optRunDefrag: Phase2: hivelist reading key: " + value.name);
                // A value without a name cannot be read back by name, so it is skipped.
                if (value.name.empty()) {
                    WriteRunLog("optRunDefrag: Phase2: hivelist value without a name skipped");
                    continue;
                }
                const std::string text =
                    ReadRegistryString(platform::kHkeyLocalMachine, kHivelistKey, value.name);
                if (text.empty()) {
                    WriteRunLog("optRunDefrag: Phase2: hivelist value skipped, its data is "
                                "empty or no readable text: " +
                                value.name);
                    continue;
                }
                WriteRunLog("optRunDefrag: Phase2: hivelist found value: " + text);
                // A path that still starts with "\" was not mapped to a drive. It is logged here
                // and then logged again and dropped by optAddHivelistFilesBySuffix.
                const std::string path = TurnToDrivePath(text, drives);
                if (!path.empty() && path.front() == '\\')
                    WriteRunLog("optRunDefrag: replace error on string " + path);
                optAddHivelistFilesBySuffix(hivelist, path);
            }
        }
        // Close is called even when the key failed to open.
        key.Close();
        // The fallback also runs when the key opened but none of its paths led to an existing
        // file.
        if (hivelist.empty()) {
            WriteRunLog("optRunDefrag: Warning - empty Hivelist, trying to create alternative "
                        "hivelist");
            for (std::string_view hive : kSystemHives)
                optAddHivelistFilesBySuffix(hivelist, Folders().system + std::string(hive));
        }
    } catch (const std::bad_alloc&) {
        LogError("optRunDefrag", OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError("optRunDefrag", OwnFailure(kFailureUnexpected));
    }
    return hivelist;
}

// Any old list file is deleted first and the result of the delete is ignored, so a missing file is
// not an error. Each entry, including the last, ends in CRLF. The function reports success only if
// the file exists after it is closed.
bool classDefragmentationSupport::SaveHivelist(const std::vector<std::string>& hivelist) noexcept {
    try {
        const std::string path = PathOf(files::kDefragList);
        WriteRunLog("SaveHivelist: 1");
        (void)platform::DeleteOneFile(path);
        WriteRunLog("SaveHivelist: 2");
        std::string text;
        for (const std::string& entry : hivelist)
            text += entry + "\r\n";
        WriteRunLog("SaveHivelist: 3");
        platform::File file;
        if (const platform::Win32Error error = platform::CreateForWriting(path, file);
            error != platform::kSuccess) {
            LogError("SaveHivelist", Win32Failure(error));
            return false;
        }
        WriteRunLog("SaveHivelist: 4");
        // UTF-8, so paths with letters outside the code page reach zendrel as they are.
        if (const platform::Win32Error error =
                file.Write(text.data(), static_cast<uint32_t>(text.size()));
            error != platform::kSuccess) {
            LogError("SaveHivelist", Win32Failure(error));
            return false;
        }
        WriteRunLog("SaveHivelist: 5");
        file.Close();
        WriteRunLog("SaveHivelist: 6");
        return FileExists(path);
    } catch (const std::bad_alloc&) {
        LogError("SaveHivelist", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

// Asks once for each distinct first character of the listed paths; an empty path is asked as '\0'.
// A test hook in querySeekPenalty replaces the platform query when it is set. An empty list gives
// false.
bool classDefragmentationSupport::AnyListedVolumeHasSeekPenalty(
    const std::vector<std::string>& hivelist) const noexcept {
    try {
        std::set<char> asked;
        for (const std::string& path : hivelist) {
            const char letter = path.empty() ? '\0' : path.front();
            if (!asked.insert(letter).second)
                continue;
            // Starts as true, so a query that succeeds without setting the flag still counts as a
            // spinning disk.
            bool incursSeekPenalty = true;
            const platform::Win32Error error =
                querySeekPenalty ? querySeekPenalty(letter, incursSeekPenalty)
                                 : platform::QuerySeekPenalty(letter, incursSeekPenalty);
            // A volume that cannot tell is treated as a spinning disk.
            if (error != platform::kSuccess || incursSeekPenalty)
                return true;
        }
        return false;
    } catch (const std::bad_alloc&) {
        // When memory runs out, the answer leans toward defragmenting.
        return true;
    }
}

} // namespace lmx
