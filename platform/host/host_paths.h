// Windows paths of the host build, resolved through the Wine prefix's drive links.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace platform::host {

/// What resolving a Windows path found, for the callers that go on to use the file: the
/// facts they would otherwise ask the file system for again.
struct HostResolution {
    /// The Unix path, as ResolveHostPath answers it; empty when the path names no drive.
    std::string unixPath;
    /// The path exists; linkStat then holds its lstat.
    bool found = false;
    struct stat linkStat {};
    /// The folder the path's last name lies in exists and is a folder (a drive's root always
    /// counts): a missing path is then a missing file, not a missing path.
    bool parentFolder = false;
    /// The drive has a disk-image link ("x::"): its items may come from the image.
    bool imageDrive = false;
};

/// The Unix path a Windows path stands for. Drive letters resolve through
/// $WINEPREFIX/dosdevices ("c:" -> ../drive_c, "z:" -> /), a relative path through the current
/// directory; each component is matched exactly first, then without regard to case, as Wine
/// does. A component that does not exist keeps the spelling given, and so does everything
/// after it. "." and ".." are folded as Windows folds them, never above the drive's root.
/// Both separators are accepted. An empty result means the path names no drive the prefix has.
std::string ResolveHostPath(const std::string& windowsPath);
/// The same; when the resolved path exists, linkStat receives its lstat (so that a caller
/// need not ask again) and found is set, else found is cleared.
std::string ResolveHostPath(const std::string& windowsPath, struct stat& linkStat, bool& found);
/// The same, with everything the resolution learnt. The drive links are read again only when
/// the dosdevices folder changed, and a path that is not found as spelled is matched from the
/// longest beginning that is.
void ResolveHostPath(const std::string& windowsPath, HostResolution& resolution);

/// The Windows path a Unix path is seen as: below the root of the prefix drive that holds it
/// (the longest matching drive root, C: for $WINEPREFIX/drive_c/...), else "Z:" followed by
/// the path with backslashes. A relative Unix path is taken against the process's directory.
std::string HostPathToWindows(const std::string& unixPath);

/// A Windows path made absolute and normalised without touching the file system: the drive
/// letter upper case, separators backslashes, "." and ".." folded, no trailing backslash but
/// after the root ("C:\"). Relative paths are taken against the current directory
/// (HostPathToWindows of the process's directory). Empty when the path has no drive form
/// (UNC paths, device names).
std::string FullWindowsPath(const std::string& windowsPath);

/// The 8.3 name Wine gives a file whose Unix name is not a valid 8.3 name: the first four
/// valid characters, "~", three characters of a hash of the whole name and the first three
/// characters of the extension, upper case ("A long file name.txt" -> "A_LO~PHD.TXT").
/// Empty when the name is already a valid 8.3 name (lower case allowed), which is then its
/// own short name.
std::string ShortNameOf(const std::string& longName);

/// Whether a name matches a search mask with "*" and "?" as Windows file searches match them:
/// without regard to case; "?" stands for one character; "." and "*" at the end of the mask
/// also match nothing ("a.*" matches "a").
bool MaskMatches(const std::string& mask, const std::string& name);

/// The Win32 error code for an errno of a file operation on a Windows path: ENOENT becomes
/// kErrorFileNotFound when the folder of the path exists, else kErrorPathNotFound.
uint32_t Win32ErrorFromErrno(int error, const std::string& windowsPath);

/// A string value of the prefix's registry (REG_SZ or REG_EXPAND_SZ, not expanded), read
/// through the registry layer in the 64-bit view. False when it cannot be read.
bool ReadPrefixRegistryText(uint32_t root, const std::string& key, const std::string& name,
                            std::string& text);

/// What tells one state of the prefix's registry from another, after a look for changes on
/// disk: equal stamps mean that every hive is as it was, so a value read under one stamp may
/// be kept until the stamp changes. Every change and every re-read gives a new stamp.
using RegistryReadStamp = std::array<uint64_t, 3>;
RegistryReadStamp CurrentRegistryReadStamp() noexcept;

} // namespace platform::host
