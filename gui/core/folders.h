// The program's folders (program, tools, persistent) and the Windows folders the scan and the
// repair need, resolved once at start; the Windows version code; and the few file operations
// the rest of the program shares.
//
// Paths are Windows paths in UTF-8. Folders are held without a trailing backslash, except the
// two tool folders, which end with one so that a file name follows them directly. A folder
// that could not be resolved is empty, and every user treats an empty folder as absent. No
// function throws.
#pragma once

#include "gui/core/file_names.h"

#include <string>
#include <string_view>

namespace lmx {

/// The folders resolved by InitFolders, held for the life of the process.
struct ProgramFolders {
    std::string program; ///< folder of the running executable, the current folder
    std::string temporary;
    std::string windows;
    std::string system;
    std::string programFiles; ///< the 32-bit Program Files folder
    std::string programData;  ///< common application data
    std::string programFiles64;
    std::string userDesktop;
    std::string userPrograms;
    std::string allUsersDesktop;
    std::string allUsersPrograms;
    std::string cache;
    /// ToolsFile("variables.ini") as it was when InitFolders ran: where the version override
    /// is read from, even after the override has moved the tool folders.
    std::string variablesIni;
    std::string companionLog;
};

/// The one set of folders of the process.
ProgramFolders& Folders() noexcept;

/// Sets the program folder from the running executable's path and makes it the current
/// folder. The first step of the start.
void InitProgramFolder() noexcept;

/// Resolves every folder of ProgramFolders (but the program folder) in its order with its
/// run-log lines, then creates PersistentFolder.
void InitFolders() noexcept;

/// The Windows version code: 0 unknown, 1 Windows 95 ... 9 Windows 8 and later. A "system_id"
/// in the companion tool's variables.ini overrides it; read on every call.
int GetOsVersionCode() noexcept;
/// The code for what GetVersionEx reports (major, minor, platform id).
int VersionCodeOf(uint32_t major, uint32_t minor, uint32_t platformId) noexcept;

/// ProgramData + "\CorvantaTools\" ("\..\CorvantaTools\" when the version code is 5).
std::string ToolsFolder() noexcept;
/// ProgramData + "\CorvantaToolsPersistent\" (one level up when the version code is 5).
std::string PersistentFolder() noexcept;
std::string ToolsFile(std::string_view name) noexcept;
std::string PersistentFile(std::string_view name) noexcept;
/// The full path of one of the program's files, in its folder as it is now.
std::string PathOf(const ProgramFile& file) noexcept;
/// The program folder followed by a backslash and the relative path.
std::string ProgramFolderFile(std::string_view relativePath) noexcept;

/// A folder, a file that can be opened for reading, or a file that is locked (opening is
/// refused by access or sharing) exists. Anything else, an empty path included, does not.
bool FileExists(const std::string& path) noexcept;
/// When the source exists, copies it over the target and then deletes it; a failed copy
/// leaves the source in place. Failures are not reported.
void MoveFileByCopy(const std::string& source, const std::string& target) noexcept;
/// Whether a line of the file, blanks around it removed and not empty, equals the text with
/// its blanks removed (case-sensitive). False when the file does not exist.
bool LineInFile(std::string_view text, const std::string& path) noexcept;
/// The long form of a path; the path unchanged when it has none.
std::string LongPathName(const std::string& path) noexcept;
/// A per-user shell folder by its value name ("Desktop", "Programs", "Cache"); empty when
/// missing.
std::string GetSpecialFolder(std::string_view valueName) noexcept;
/// An all-users shell folder by its value name ("Common Desktop", "Common Programs").
std::string GetSpecialFolderAllusers(std::string_view valueName) noexcept;

/// Creates one folder level; failures are ignored.
void CreateFolderIgnoringFailure(const std::string& path) noexcept;
/// Deletes the files matching a path or wildcard pattern; failures are ignored.
void DeleteFilesIgnoringFailure(const std::string& pattern) noexcept;

} // namespace lmx
