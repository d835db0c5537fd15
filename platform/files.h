// Files and folders as the program sees them on Windows: attributes, searches, opens, copies,
// deletions, folder creation, long and short names, drive types and the system's folders.
//
// Error contract (once for every function here): the result is kSuccess or the Win32 error
// code Windows answers for the same call; out-parameters are left untouched when a call fails.
// No function throws.
//
// Paths are Windows paths in UTF-8 ("C:\Windows\win.ini", "Z:\tmp\x", relative paths against
// the current directory). Names are compared without regard to case, as Windows compares them.
// Time stamps are FILETIME values: 64-bit counts of 100 ns since 1601-01-01, UTC.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// File attributes, by their Windows values.
inline constexpr uint32_t kFileAttributeReadOnly = 0x0001;
inline constexpr uint32_t kFileAttributeHidden = 0x0002;
inline constexpr uint32_t kFileAttributeSystem = 0x0004;
inline constexpr uint32_t kFileAttributeDirectory = 0x0010;
inline constexpr uint32_t kFileAttributeArchive = 0x0020;
inline constexpr uint32_t kFileAttributeNormal = 0x0080;
inline constexpr uint32_t kFileAttributeTemporary = 0x0100;
inline constexpr uint32_t kFileAttributeReparsePoint = 0x0400;
inline constexpr uint32_t kFileAttributeCompressed = 0x0800;
/// What GetFileAttributesW answers for a path it cannot read.
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

/// The length limit of a classic Windows path buffer, in characters (NUL included).
inline constexpr uint32_t kMaxPath = 260;

/// The attributes of a file or folder (GetFileAttributesW).
/// kErrorFileNotFound for a missing last component, kErrorPathNotFound for a missing folder
/// on the way.
[[nodiscard]] Win32Error GetAttributes(const std::string& path, uint32_t& attributes) noexcept;

// ---------------------------------------------------------------------------------------------
// Searching a folder (FindFirstFileW / FindNextFileW / FindClose)

/// One entry of a folder search (WIN32_FIND_DATAW).
struct FindData {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;
    /// The name as the file system spells it.
    std::string name;
    /// The 8.3 alternate name (cAlternateFileName); empty when the name itself is a valid
    /// 8.3 name, as Windows leaves it.
    std::string shortName;
};

/// The attributes, times and size of a file or folder (GetFileAttributesExW), in the fields
/// of a search entry; the name fields stay empty. Errors as for GetAttributes.
[[nodiscard]] Win32Error GetAttributesEx(const std::string& path, FindData& data) noexcept;

/// Which entries a search answers. The filter is applied by this layer (Windows treats
/// FindExSearchLimitToDirectories only as a hint), so it holds on every file system.
enum class FindFilter {
    kAll,             ///< files and folders
    kDirectoriesOnly, ///< entries with kFileAttributeDirectory
    kFilesOnly,       ///< entries without kFileAttributeDirectory
};

/// Whether the entries "." and ".." are answered when the pattern matches them (Windows
/// answers them for patterns such as "dir\*" in a folder that is not a drive's root).
enum class FindDots { kSkip, kInclude };

/// A folder search. Owns its search handle (closed by the destructor), move-only.
/// The order of the entries is the file system's (NTFS sorts, others do not): callers must
/// not rely on it.
class FileFinder {
public:
    FileFinder() noexcept;
    ~FileFinder();
    FileFinder(FileFinder&& other) noexcept;
    FileFinder& operator=(FileFinder&& other) noexcept;
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    /// Starts a search for a pattern such as "C:\dir\*.txt" (wildcards "*" and "?" in the last
    /// component, matched as Windows matches them, also against the 8.3 name) and answers the
    /// first entry. kErrorFileNotFound when nothing matches, kErrorPathNotFound when the
    /// folder is missing. A search already open is closed first.
    [[nodiscard]] Win32Error First(const std::string& pattern, FindData& entry,
                                   FindFilter filter = FindFilter::kAll,
                                   FindDots dots = FindDots::kSkip) noexcept;
    /// The next entry; kErrorNoMoreFiles after the last one.
    [[nodiscard]] Win32Error Next(FindData& entry) noexcept;

    bool Valid() const noexcept;
    void Close() noexcept;

    struct State; ///< the implementation's search state
private:
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------------------------
// Reading and writing files (CreateFileW / ReadFile / WriteFile / CloseHandle)

/// An open file. Owns its handle (closed by the destructor), move-only. Made by the openers
/// below.
class File {
public:
    File() noexcept = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Valid() const noexcept { return handle_ != kNoHandle; }
    void Close() noexcept;

    /// Reads up to size bytes at the file position; bytesRead 0 with kSuccess at the end.
    [[nodiscard]] Win32Error Read(void* buffer, uint32_t size, uint32_t& bytesRead) noexcept;
    /// Writes all size bytes at the file position (at the end for a file opened for appending).
    [[nodiscard]] Win32Error Write(const void* data, uint32_t size) noexcept;
    /// The size of the file in bytes.
    [[nodiscard]] Win32Error Size(uint64_t& size) const noexcept;

    /// The implementation's handle; only the platform implementation interprets it.
    intptr_t NativeHandle() const noexcept { return handle_; }
    /// Takes ownership of an implementation handle (platform implementation only).
    void Reset(intptr_t handle) noexcept;

    static constexpr intptr_t kNoHandle = -1;

private:
    intptr_t handle_ = kNoHandle;
};

// The openers share the file with other readers and writers as the C run time's fopen does,
// except OpenExclusive, which shares it with nobody: while it is open every other open of the
// file answers kErrorSharingViolation, and it fails the same way while any other open exists.

/// Opens an existing file for reading, positioned at its start ("rb").
[[nodiscard]] Win32Error OpenForReading(const std::string& path, File& file) noexcept;
/// Whether a path names a folder, or a file that exists for an open for reading: one that
/// opens, or that is refused only because it may not be read or another process holds it.
/// Asks the file system as little as the build allows.
[[nodiscard]] bool ExistsForReading(const std::string& path) noexcept;
/// Creates a file for writing, or empties an existing one ("wb"). A folder on the way must exist.
[[nodiscard]] Win32Error CreateForWriting(const std::string& path, File& file) noexcept;
/// Opens a file for writing at its end, creating it when missing ("ab").
[[nodiscard]] Win32Error OpenForAppending(const std::string& path, File& file) noexcept;
/// Opens an existing file for reading and writing, shared with nobody.
[[nodiscard]] Win32Error OpenExclusive(const std::string& path, File& file) noexcept;

// ---------------------------------------------------------------------------------------------
// Deleting, copying, moving; folders

/// Deletes one file (DeleteFileW). A folder answers kErrorAccessDenied.
[[nodiscard]] Win32Error DeleteOneFile(const std::string& path) noexcept;
/// Deletes every file (not folder) matching a pattern with wildcards in its last component
/// ("C:\dir\*.tmp"); a path without wildcards deletes that one file. kErrorFileNotFound when
/// nothing matches; otherwise the first failure met while the other matches are still
/// deleted, or kSuccess.
[[nodiscard]] Win32Error DeleteFiles(const std::string& pattern) noexcept;
/// Copies a file with its attributes (CopyFileW). With failIfExists an existing target
/// answers kErrorFileExists; otherwise it is replaced.
[[nodiscard]] Win32Error CopyOneFile(const std::string& source, const std::string& target,
                                     bool failIfExists) noexcept;
/// Renames or moves a file or folder (MoveFileW); an existing target answers
/// kErrorAlreadyExists.
[[nodiscard]] Win32Error MoveOneFile(const std::string& source, const std::string& target) noexcept;
/// Renames a file over another in one step (MoveFileExW with MOVEFILE_REPLACE_EXISTING), so
/// a reader sees the old file or the new one, never a mix. A missing target is simply created.
/// A target that is a folder, read-only or held open by another program answers
/// kErrorAccessDenied and stays as it was; the source then stays too.
[[nodiscard]] Win32Error ReplaceFileByRename(const std::string& source,
                                             const std::string& target) noexcept;
/// Creates one folder (CreateDirectoryW): kErrorAlreadyExists when it exists,
/// kErrorPathNotFound when its parent is missing.
[[nodiscard]] Win32Error CreateFolder(const std::string& path) noexcept;
/// Removes an empty folder (RemoveDirectoryW): kErrorDirNotEmpty when it has entries,
/// kErrorDirectory when the path names a file.
[[nodiscard]] Win32Error RemoveFolder(const std::string& path) noexcept;

// ---------------------------------------------------------------------------------------------
// Names

/// GetLongPathNameW: every component in its long form as the file system spells it.
/// A missing component answers kErrorFileNotFound (kErrorPathNotFound on the way). A result
/// that does not fit bufferChars characters (NUL included) answers kErrorInsufficientBuffer.
[[nodiscard]] Win32Error GetLongName(const std::string& path, std::string& result,
                                     uint32_t bufferChars = kMaxPath) noexcept;
/// GetShortPathNameW: every component in its 8.3 form (a name that is already 8.3 stays as
/// it is). Missing paths and buffer limits as for GetLongName.
[[nodiscard]] Win32Error GetShortName(const std::string& path, std::string& result,
                                      uint32_t bufferChars = kMaxPath) noexcept;

// ---------------------------------------------------------------------------------------------
// Drives and folders of the system

// Drive types, as GetDriveTypeW answers them.
inline constexpr uint32_t kDriveUnknown = 0;
inline constexpr uint32_t kDriveNoRootDir = 1;
inline constexpr uint32_t kDriveRemovable = 2;
inline constexpr uint32_t kDriveFixed = 3;
inline constexpr uint32_t kDriveRemote = 4;
inline constexpr uint32_t kDriveCdrom = 5;
inline constexpr uint32_t kDriveRamdisk = 6;

/// GetDriveTypeW of a root path such as "C:\" (a missing trailing backslash is tolerated).
uint32_t GetDriveKind(const std::string& rootPath) noexcept;

/// The temporary folder (GetTempPathW), ending with a backslash.
[[nodiscard]] Win32Error GetTempFolder(std::string& path) noexcept;
/// The Windows folder (GetWindowsDirectoryW), without a trailing backslash ("C:\windows").
[[nodiscard]] Win32Error GetWindowsFolder(std::string& path) noexcept;
/// The system folder (GetSystemDirectoryW), without a trailing backslash.
[[nodiscard]] Win32Error GetSystemFolder(std::string& path) noexcept;

// Special folders, by their CSIDL numbers.
inline constexpr int kCsidlPrograms = 0x02;
inline constexpr int kCsidlDesktopDirectory = 0x10;
inline constexpr int kCsidlCommonPrograms = 0x17;
inline constexpr int kCsidlCommonDesktopDirectory = 0x19;
inline constexpr int kCsidlAppData = 0x1A;
inline constexpr int kCsidlLocalAppData = 0x1C;
inline constexpr int kCsidlInternetCache = 0x20;
inline constexpr int kCsidlCommonAppData = 0x23;
inline constexpr int kCsidlWindows = 0x24;
inline constexpr int kCsidlSystem = 0x25;
inline constexpr int kCsidlProgramFiles = 0x26;
inline constexpr int kCsidlProgramFilesX86 = 0x2A;

/// SHGetSpecialFolderPathW without creating the folder: the folder's path without a trailing
/// backslash. The program is described as a 32-bit program, so kCsidlProgramFiles answers the
/// 32-bit Program Files folder ("C:\Program Files (x86)") on 64-bit Windows, on both builds.
/// An unknown number answers kErrorFileNotFound.
[[nodiscard]] Win32Error GetShellFolder(int csidl, std::string& path) noexcept;

/// The current directory (GetCurrentDirectoryW into bufferChars characters, NUL included);
/// without a trailing backslash unless it is a drive's root ("C:\").
[[nodiscard]] Win32Error GetCurrentFolder(std::string& path, uint32_t bufferChars = 1024) noexcept;
/// Makes a folder the current directory (SetCurrentDirectoryW); a file answers kErrorDirectory.
[[nodiscard]] Win32Error SetCurrentFolder(const std::string& path) noexcept;

} // namespace platform
