// The program's folders, the Windows folders and the Windows version code, and the shared
// file operations.
#include "gui/core/folders.h"

#include "gui/core/failure.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"

#include <new>
#include <vector>

namespace lmx {
namespace {

// The key where Explorer lists shell folders by value name; it is read under both the current-user
// and the local-machine root.
constexpr std::string_view kShellFoldersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// Both tool folder names end with a backslash, so the tool folders ToolFolderPath builds can be
// followed directly by a file name.
constexpr std::string_view kToolsFolderName = "CorvantaTools\\";
constexpr std::string_view kPersistentFolderName = "CorvantaToolsPersistent\\";
/// The version code whose tool folders lie one level above the ProgramData folder (there it
/// is the application-data folder inside the all-users profile).
constexpr int kWindowsXpCode = 5;

/// A string value of a registry key read into `bufferBytes`, without its terminating NUL;
/// empty when it cannot be read.
std::string ReadRegistryText(platform::RootKeyHandle root, std::string_view keyPath,
                             std::string_view name, uint32_t access, uint32_t bufferBytes) {
    platform::RegKey key;
    // A key that cannot be opened, whether it is missing or access is denied, gives an empty text,
    // which callers treat as an absent folder.
    if (platform::RegOpenKey(root, keyPath, access, key) != platform::kSuccess)
        return {};
    std::vector<uint8_t> buffer(bufferBytes);
    // The size goes in as the buffer's capacity; the text is then built from the size the query
    // leaves in it.
    uint32_t size = bufferBytes;
    uint32_t type = 0;
    if (platform::RegQueryValue(key, name, &type, buffer.data(), &size) != platform::kSuccess)
        return {};
    std::string text(reinterpret_cast<const char*>(buffer.data()), size);
    // Cutting at the first NUL drops a terminator counted in the size and anything after it, so
    // the 8 bytes "C:\Temp" plus NUL become the 7-character "C:\Temp".
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

/// A shell-folder value, from the native view first and the 32-bit view second. The folder
/// is the same in both; a 64-bit machine keeps the machine's values in its native view (Wine
/// has them only there), and a value missing in one view must not hide the folder.
std::string ReadShellFolder(platform::RootKeyHandle root, std::string_view valueName) {
    // The 64-bit view is tried first; the 32-bit view is asked only when the first gives an empty
    // text, and when both are empty the result is empty.
    for (uint32_t view : {platform::kKeyWow64_64Key, platform::kKeyWow64_32Key}) {
        std::string path =
            ReadRegistryText(root, kShellFoldersKey, valueName, platform::kKeyRead | view, 1024);
        if (!path.empty())
            return path;
    }
    return {};
}

std::string ShellFolder(int csidl) {
    std::string path;
    if (platform::GetShellFolder(csidl, path) != platform::kSuccess)
        return {};
    return path;
}

/// The folder of a tool folder name under ProgramData, as the version code places it.
std::string ToolFolderPath(std::string_view name) {
    // An empty ProgramData means the folder is not resolved yet or could not be; the tool folders
    // are then empty, and FileInFolder gives empty file paths.
    const std::string& programData = Folders().programData;
    if (programData.empty())
        return {};
    // GetOsVersionCode is asked on each call, so a system_id override can move the tool folders
    // between calls. With "C:\ProgramData" this gives "C:\ProgramData\CorvantaTools\", or
    // "C:\ProgramData\..\CorvantaTools\" at code 5.
    const bool oneLevelUp = GetOsVersionCode() == kWindowsXpCode;
    return programData + (oneLevelUp ? "\\..\\" : "\\") + std::string(name);
}

/// A folder that ends with a backslash, followed by a name; empty when the folder is unknown.
std::string FileInFolder(const std::string& folder, std::string_view name) noexcept {
    try {
        // A plain join with no separator added, which relies on the folder ending in a backslash
        // as the tool folders do; running out of memory gives empty, the same as an unknown
        // folder.
        return folder.empty() ? std::string{} : folder + std::string(name);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace

ProgramFolders& Folders() noexcept {
    // A function-local static built on the first call, so every caller shares the same
    // ProgramFolders whatever order they run in.
    static ProgramFolders folders;
    return folders;
}

void InitProgramFolder() noexcept {
    try {
        std::string exePath;
        if (platform::GetProgramPath(exePath) != platform::kSuccess)
            return;
        // The folder is everything before the last backslash. A path with no backslash leaves the
        // program folder unset and the current folder unchanged.
        const size_t slash = exePath.rfind('\\');
        if (slash == std::string::npos)
            return;
        // For example, "C:\Tools\lmx4.exe" gives "C:\Tools", and "C:\lmx4.exe" gives "C:", which
        // the next step turns into "C:\".
        std::string folder = exePath.substr(0, slash);
        // A program in a drive's root keeps the backslash that makes the root a folder.
        if (folder.size() == 2 && folder[1] == ':')
            folder += '\\';
        // The folder is stored before the current folder changes, and a failed change is not
        // reported; ProgramFolderFile builds its paths from this stored value.
        Folders().program = folder;
        (void)platform::SetCurrentFolder(folder);
    } catch (const std::bad_alloc&) {
        LogError("InitProgramFolder", OwnFailure(kFailureOutOfMemory));
    }
}

void InitFolders() noexcept {
    try {
        ProgramFolders& folders = Folders();
        WriteRunLog("InitFolders");

        std::string temporary;
        // Only the temporary folder is converted to its long name. A failed query leaves it empty,
        // and PathOf then gives empty paths for temporary files.
        if (platform::GetTempFolder(temporary) == platform::kSuccess)
            folders.temporary = LongPathName(temporary);
        WriteRunLog("InitFolders return 1: " + folders.temporary);

        if (std::string windows; platform::GetWindowsFolder(windows) == platform::kSuccess)
            folders.windows = windows;
        WriteRunLog("InitFolders return 2: " + folders.windows);

        if (std::string system; platform::GetSystemFolder(system) == platform::kSuccess)
            folders.system = system;
        WriteRunLog("InitFolders, system folder: " + folders.system);

        folders.programFiles = ShellFolder(platform::kCsidlProgramFiles);
        WriteRunLog("Program Files folder: " + folders.programFiles);
        // ProgramData has to be set before the two ToolsFile calls below, or both of their paths
        // come out empty.
        folders.programData = ShellFolder(platform::kCsidlCommonAppData);
        WriteRunLog("ProgramData folder: " + folders.programData);

        // variablesIni is still empty at this point, so the GetOsVersionCode call inside ToolsFile
        // ignores any override, and this path follows the platform's own version.
        folders.variablesIni = ToolsFile(files::kVariablesIni.name);
        WriteRunLog("Python Ini file: " + folders.variablesIni);
        folders.companionLog = ToolsFile(files::kCompanionLog.name);
        WriteRunLog("Python Log file: " + folders.companionLog);

        folders.userDesktop = GetSpecialFolder("Desktop");
        folders.userPrograms = GetSpecialFolder("Programs");
        folders.allUsersDesktop = GetSpecialFolderAllusers("Common Desktop");
        folders.allUsersPrograms = GetSpecialFolderAllusers("Common Programs");
        folders.cache = GetSpecialFolder("Cache");
        WriteRunLog("InitFolders.2");

        // ProgramFilesDir is read from the 64-bit view only; if it cannot be read, the value is
        // empty.
        folders.programFiles64 =
            ReadRegistryText(platform::kHkeyLocalMachine, kCurrentVersionKey, "ProgramFilesDir",
                             platform::kKeyRead | platform::kKeyWow64_64Key, 1024);

        // Only one folder level is created, and a failure is ignored, so a missing ProgramData
        // parent leaves the persistent folder absent.
        if (const std::string persistent = PersistentFolder(); !persistent.empty())
            CreateFolderIgnoringFailure(persistent);
    } catch (const std::bad_alloc&) {
        LogError("InitFolders", OwnFailure(kFailureOutOfMemory));
    }
}

int VersionCodeOf(uint32_t major, uint32_t minor, uint32_t platformId) noexcept {
    // Tracing the pairs: 4.0 gives 3 for the NT platform id, 1 for the Windows one and 0 for any
    // other; 5.1 gives 5.
    const bool nt = platformId == platform::kPlatformWin32Nt;
    if (major == 4 && minor == 0)
        return nt ? 3 : (platformId == platform::kPlatformWin32Windows ? 1 : 0);
    if (major == 4 && minor == 10)
        return 2;
    if (major == 4 && minor == 90)
        return 6;
    if (major == 5 && minor == 0)
        return 4;
    if (major == 5 && minor == 1)
        return 5;
    // Minors 0, 1 and 2 give 7, 8 and 9, so 6.1 gives 8. Major 6 with a higher minor, and any pair
    // not listed above, gives 0.
    if (major == 6 && minor <= 2)
        return static_cast<int>(7 + minor);
    return 0;
}

int GetOsVersionCode() noexcept {
    // Until InitFolders has stored where variables.ini is, there is nothing to read.
    const std::string& variablesIni = Folders().variablesIni;
    if (!variablesIni.empty()) {
        const std::string overrideText = ReadIni("Main", "system_id", "", variablesIni);
        // An empty or missing system_id falls through to the platform's version.
        if (!overrideText.empty()) {
            int32_t code = 0;
            // A non-empty value that ParseWholeNumber rejects gives 0 without asking the platform.
            // An accepted value is returned as it is, without a range check.
            return ParseWholeNumber(overrideText, code) ? code : 0;
        }
    }
    platform::OsVersion version;
    // A failed version query gives 0, the unknown code.
    if (platform::GetOsVersion(version) != platform::kSuccess)
        return 0;
    return VersionCodeOf(version.major, version.minor, version.platformId);
}

std::string ToolsFolder() noexcept {
    try {
        return ToolFolderPath(kToolsFolderName);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string PersistentFolder() noexcept {
    try {
        return ToolFolderPath(kPersistentFolderName);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string ToolsFile(std::string_view name) noexcept {
    return FileInFolder(ToolsFolder(), name);
}

std::string PersistentFile(std::string_view name) noexcept {
    return FileInFolder(PersistentFolder(), name);
}

std::string ProgramFolderFile(std::string_view relativePath) noexcept {
    try {
        const std::string& program = Folders().program;
        // Before the program folder is known the current folder is the program folder.
        if (program.empty())
            return std::string(relativePath);
        // A separator is added only when the folder lacks one, so "C:\" with "setup.ini" gives
        // "C:\setup.ini", and "C:\Tools" gives "C:\Tools\setup.ini".
        const bool endsWithBackslash = program.back() == '\\';
        return program + (endsWithBackslash ? "" : "\\") + std::string(relativePath);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The switch runs on each call, so the path follows the folders as they are now, including tool
// folders moved by an override.
std::string PathOf(const ProgramFile& file) noexcept {
    try {
        switch (file.folder) {
        case FileFolder::Program:
            return ProgramFolderFile(file.name);
        case FileFolder::Tools:
            return ToolsFile(file.name);
        case FileFolder::Persistent:
            return PersistentFile(file.name);
        case FileFolder::Temporary: {
            const std::string& temporary = Folders().temporary;
            // The same separator rule as ProgramFolderFile, except that an unknown temporary
            // folder gives empty instead of a relative name.
            if (temporary.empty())
                return {};
            const bool endsWithBackslash = temporary.back() == '\\';
            return temporary + (endsWithBackslash ? "" : "\\") + std::string(file.name);
        }
        }
    } catch (const std::bad_alloc&) {
    }
    // Reached after running out of memory, or for a folder value outside the enum.
    return {};
}

bool FileExists(const std::string& path) noexcept {
    // An empty path is rejected before the platform is asked, so a file in an unresolved folder
    // reads as absent.
    return !path.empty() && platform::ExistsForReading(path);
}

void MoveFileByCopy(const std::string& source, const std::string& target) noexcept {
    if (!FileExists(source))
        return;
    // The source is deleted only after a successful copy; a failed delete leaves both files in
    // place.
    if (platform::CopyOneFile(source, target, false) != platform::kSuccess)
        return;
    (void)platform::DeleteOneFile(source);
}

bool LineInFile(std::string_view text, const std::string& path) noexcept {
    try {
        if (!FileExists(path))
            return false;
        platform::File file;
        if (const platform::Win32Error error = platform::OpenForReading(path, file);
            error != platform::kSuccess) {
            LogError("LineInFile", Win32Failure(error));
            return false;
        }
        const std::string_view wanted = TrimBlanks(text);
        std::string line;
        // This compares the line collected so far. An all-blank line never matches, even when the
        // searched text is all blanks.
        const auto lineMatches = [&] {
            const std::string_view trimmed = TrimBlanks(line);
            return !trimmed.empty() && trimmed == wanted;
        };
        // The file is read in 8 KiB blocks; a line can span two blocks because `line` keeps its
        // contents across reads.
        char buffer[8192];
        for (;;) {
            uint32_t got = 0;
            if (const platform::Win32Error error = file.Read(buffer, sizeof buffer, got);
                error != platform::kSuccess) {
                LogError("LineInFile", Win32Failure(error));
                return false;
            }
            if (got == 0)
                break;
            for (uint32_t i = 0; i < got; ++i) {
                const char c = buffer[i];
                // Lines end at CR, LF or CR LF; an empty line between CR and LF never matches.
                if (c == '\r' || c == '\n') {
                    if (lineMatches())
                        return true;
                    line.clear();
                } else {
                    line += c;
                }
            }
        }
        // A last line with no line end is checked here. A file that ends with a line end checks an
        // empty line, which never matches.
        return lineMatches();
    } catch (const std::bad_alloc&) {
        LogError("LineInFile", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

std::string LongPathName(const std::string& path) noexcept {
    WriteRunLog("LongPathName");
    try {
        std::string longPath;
        // A failed lookup or an empty result returns the input path unchanged; kMaxPath bounds the
        // length of the long name.
        if (platform::GetLongName(path, longPath, platform::kMaxPath) != platform::kSuccess ||
            longPath.empty())
            return path;
        return longPath;
    } catch (const std::bad_alloc&) {
        return path;
    }
}

std::string GetSpecialFolder(std::string_view valueName) noexcept {
    try {
        WriteRunLog("GetSpecialFolder");
        // Per-user values are read under the current-user root; GetSpecialFolderAllusers below
        // reads the local-machine root. Both go through ReadShellFolder's two views.
        const std::string path = ReadShellFolder(platform::kHkeyCurrentUser, valueName);
        WriteRunLog("GetSpecialFolderreturn: " + path);
        return path;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
std::string GetSpecialFolderAllusers(std::string_view valueName) noexcept {
    try {
        WriteRunLog("GetSpecialFolderAllusers");
        const std::string path = ReadShellFolder(platform::kHkeyLocalMachine, valueName);
        WriteRunLog("GetSpecialFolderAllusers return: " + path);
        return path;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void CreateFolderIgnoringFailure(const std::string& path) noexcept {
    (void)platform::CreateFolder(path);
}

void DeleteFilesIgnoringFailure(const std::string& pattern) noexcept {
    (void)platform::DeleteFiles(pattern);
}

} // namespace lmx
