// Only the emulation of Windows on a Wine prefix lives in platform/host: here files and
// folders, seen through the prefix's drives as Wine shows them.
//
// Sharing: Windows refuses to open a file that another handle holds without sharing. Opens
// of this emulation take a shared flock (an exclusive one for OpenExclusive), and deletions
// and moves test for any lock, so the Windows refusals (kErrorSharingViolation) happen
// between the host programs too. Wine's own processes do not take these locks.
#include "platform/files.h"
#include "platform/files_backend.h"

#include "platform/host/file_time.h"
#include "platform/host/host_paths.h"
#include "platform/host/volume_image.h"
#include "platform/host/wine_prefix.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {

// Holds the result of one search: every matching entry is gathered and filtered when First runs,
// so later changes to the folder do not show up in the entries that Next hands out.
struct FileFinder::State {
    std::vector<FindData> entries;
    // The index of the entry the next call to Next returns. First sets it to 1 because it has
    // already handed out entry 0.
    size_t next = 0;
};

namespace {

using host::FullWindowsPath;
using host::ResolveHostPath;

// Converts a Unix time to FILETIME ticks. Seconds are scaled to 100-ns units and the nanoseconds
// are cut down to whole ticks. For example, tv_sec 1 and tv_nsec 550 give 10000000 + 5 = 10000005
// ticks, and the 1601-to-1970 offset is then added. The sum stays signed until the end, so times
// before 1970 but after 1601 still come out positive.
uint64_t FileTimeOf(const timespec& time) {
    const int64_t ticks = static_cast<int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100;
    return static_cast<uint64_t>(ticks + static_cast<int64_t>(host::kUnixEpochAsFileTime));
}

// Callers test only the last component, so a '*' or '?' in a folder part is passed on to path
// resolution unchanged.
bool HasWildcards(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

// Both separators are accepted, so callers treat "C:/a" and "C:\a" the same.
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

/// The position of the last separator of a Windows path, npos when there is none.
size_t LastSeparator(const std::string& path) {
    return path.find_last_of("\\/");
}

/// The last component of a Windows path as given (after the last separator or drive colon).
std::string LastComponent(const std::string& path) {
    // Examples: "C:\a\b" gives "b", "C:foo" gives "foo" (the colon counts as the separator), "foo"
    // gives itself, and "C:" gives an empty string.
    size_t start = LastSeparator(path);
    if (start == std::string::npos)
        start = (path.size() >= 2 && path[1] == ':') ? 1 : std::string::npos;
    return start == std::string::npos ? path : path.substr(start + 1);
}

bool IsDirectory(const std::string& unixPath) {
    struct stat st {};
    return stat(unixPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The hidden and system attributes Wine keeps for a file in its extended attribute
/// "user.DOSATTRIB" (SetFileAttributesW writes them there as "0x" and hexadecimal digits).
uint32_t WineDosAttributes(const std::string& unixPath) {
    // getxattr is allowed at most 31 bytes, which leaves room in the 32-byte buffer for the
    // terminator written below.
    char text[32] = {};
    const ssize_t length = getxattr(unixPath.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    // A length of 2 or less covers both failure (-1, for example when the attribute is absent) and
    // a value too short to hold any digit after "0x". Each of these yields no extra attributes.
    if (length <= 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return 0;
    text[length] = '\0';
    // Only the hidden and system bits are taken from Wine's value. Bits such as archive or
    // read-only are dropped, because the mode bits and the file type decide those here.
    return static_cast<uint32_t>(std::strtoul(text + 2, nullptr, 16)) &
           (kFileAttributeHidden | kFileAttributeSystem);
}

/// Windows attributes of a Unix file, as Wine shows them.
uint32_t AttributesOf(const struct stat& st, const std::string& unixPath, const std::string& name,
                      bool isLink) {
    // Every non-folder starts as archive, so a plain file reports at least that bit.
    uint32_t attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
    // A file counts as read-only only when nobody has write permission: clearing just the owner's
    // write bit is not enough.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= kFileAttributeReadOnly;
    // A Unix dot-file such as ".profile" counts as hidden. "." is excluded by the length test and
    // ".." by name.
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= kFileAttributeHidden;
    attributes |= WineDosAttributes(unixPath);
    // A symbolic link to a folder reports as a reparse point. A link to a file shows only its
    // target's attributes.
    if (isLink && S_ISDIR(st.st_mode))
        attributes |= kFileAttributeReparsePoint;
    return attributes;
}

/// The Win32 error for a failed file call on a resolved path: a missing name is told from a
/// missing folder by what the resolution found, without resolving the folder again.
Win32Error ErrorOf(int error, const host::HostResolution& resolution, const std::string& path) {
    // An empty Unix path means resolution never reached the file system, so ENOENT is left to the
    // general mapping. Otherwise parentFolder tells whether only the last name is missing
    // (kErrorFileNotFound) or a folder on the way is missing (kErrorPathNotFound).
    if (error == ENOENT && !resolution.unixPath.empty())
        return resolution.parentFolder ? kErrorFileNotFound : kErrorPathNotFound;
    return host::Win32ErrorFromErrno(error, path);
}

/// Checks that a resolved Windows path names an existing file or folder (resolution: what its
/// resolution found, st: the stat of the file, links followed). A path with a trailing
/// separator must name a folder. On failure answers the code Windows gives for a missing path.
Win32Error CheckExisting(const std::string& path, const host::HostResolution& resolution,
                         struct stat& st) {
    // An empty path must be rejected here, before path.back() is read below.
    if (path.empty())
        return kErrorPathNotFound;
    if (resolution.unixPath.empty())
        return host::Win32ErrorFromErrno(ENOENT, path); // a drive the prefix does not have
    // The lstat of the resolution serves unless the entry is a link, which is followed.
    if (resolution.found && !S_ISLNK(resolution.linkStat.st_mode))
        st = resolution.linkStat;
    else if (stat(resolution.unixPath.c_str(), &st) != 0)
        return ErrorOf(errno, resolution, path);
    // A trailing separator on a file is refused. Paths of up to three characters, such as "C:\",
    // are exempt, because a drive root ends in its separator.
    if (IsSeparator(path.back()) && !S_ISDIR(st.st_mode) && path.size() > 3)
        return kErrorPathNotFound;
    return kSuccess;
}

/// Resolves a Windows path of an existing file or folder: CheckExisting of its resolution.
Win32Error ResolveExisting(const std::string& path, std::string& unixPath, struct stat& st) {
    // An empty path skips resolution. The default resolution then has an empty Unix path, and
    // CheckExisting answers kErrorPathNotFound.
    host::HostResolution resolution;
    if (!path.empty())
        ResolveHostPath(path, resolution);
    const Win32Error error = CheckExisting(path, resolution, st);
    // unixPath is moved out only on success, so on failure the caller's string is left as it was.
    if (error == kSuccess)
        unixPath = std::move(resolution.unixPath);
    return error;
}

/// Resolves a Windows path that must name an existing folder: kErrorDirectory for a file.
/// The common start of the calls that take a file to a new name: neither name holds
/// wildcards, the source exists (its Unix path and status in from and st), and the target's
/// Unix path (to) is known.
Win32Error ResolveSourceAndTarget(const std::string& source, const std::string& target,
                                  std::string& from, struct stat& st, std::string& to) {
    // Both names are checked for wildcards before anything touches the disk, so "C:\a*" fails with
    // kErrorInvalidName even when no such file exists.
    if (HasWildcards(LastComponent(source)) || HasWildcards(LastComponent(target)))
        return kErrorInvalidName;
    if (const Win32Error error = ResolveExisting(source, from, st); error != kSuccess)
        return error;
    // The target is only resolved, not tested for existence. Each caller decides what an existing
    // target means.
    to = ResolveHostPath(target);
    // An empty target is tested only after resolution, but it still yields kErrorPathNotFound
    // rather than the errno mapping.
    if (target.empty())
        return kErrorPathNotFound;
    if (to.empty())
        return host::Win32ErrorFromErrno(ENOENT, target);
    return kSuccess;
}

Win32Error ResolveExistingFolder(const std::string& path, std::string& unixPath) {
    struct stat st {};
    if (const Win32Error error = ResolveExisting(path, unixPath, st); error != kSuccess)
        return error;
    // Existence errors come before the type check, so a missing path reports not-found rather than
    // kErrorDirectory.
    return S_ISDIR(st.st_mode) ? kSuccess : kErrorDirectory;
}

/// Whether any handle of the host programs holds the file (see the file comment).
bool IsHeldOpen(const std::string& unixPath) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. A file that cannot be opened
    // is reported as not held.
    const int fd = open(unixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The probe takes an exclusive lock without waiting. Any shared or exclusive flock held by
    // another open description makes it fail with EWOULDBLOCK, which means "held". If the probe
    // succeeds, the close that follows releases its lock at once.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// Negative values are skipped, so closing a handle that is not open is harmless.
void CloseFd(intptr_t fd) {
    if (fd >= 0)
        close(static_cast<int>(fd));
}

// Decides the open flags and the flock mode: kRead opens read-only; kCreate opens write-only and
// empties the file; kAppend opens write-only at the end; kExclusive opens read-write under an
// exclusive lock. All kinds except kExclusive take a shared lock.
enum class OpenKind { kRead, kCreate, kAppend, kExclusive };

// The order matters: resolve, refuse folders, refuse writes to read-only files, open, lock, and
// only then truncate. A refused open therefore never changes a file.
Win32Error OpenFile(const std::string& givenPath, OpenKind kind, File& file) {
    if (givenPath.empty())
        return kErrorPathNotFound;
    // A trailing separator names a folder: a folder refuses the open, a file is no folder.
    std::string path = givenPath;
    // The trailing separator is noted before it is stripped, because stripping it lets "C:\a.txt\"
    // resolve to the file "a.txt".
    const bool folderForm = IsSeparator(path.back());
    // Stripping stops at three characters, so a root such as "C:\" keeps its separator.
    while (path.size() > 3 && IsSeparator(path.back()))
        path.pop_back();
    if (HasWildcards(LastComponent(path)))
        return kErrorInvalidName;
    host::HostResolution resolution;
    ResolveHostPath(path, resolution);
    const std::string& unixPath = resolution.unixPath;
    // An empty Unix path means either a drive the prefix lacks or a disk-image drive. The image
    // lookup tells these two cases apart.
    if (unixPath.empty()) {
        // Items of a disk-image drive are found, but their contents are served only to the
        // volume calls: an open is refused as Windows refuses a file the system holds.
        std::shared_ptr<host::ImageFileSystem> fileSystem;
        host::ImageEntry entry;
        // kSuccess from the lookup means the item exists, and the open is then refused with
        // kErrorAccessDenied. Any other code from the lookup is passed on, and no answer at all
        // means the drive is missing.
        if (const std::optional<Win32Error> found = host::LookupImageItem(path, fileSystem, entry))
            return *found == kSuccess ? kErrorAccessDenied : *found;
        return host::Win32ErrorFromErrno(ENOENT, path);
    }
    // The lstat of the resolution serves unless the entry is a link, which is followed.
    struct stat st {};
    // The comma expression copies the cached lstat into st and yields true. Otherwise the file is
    // stat'ed, following links, and a failure there counts as "does not exist".
    const bool exists = resolution.found && !S_ISLNK(resolution.linkStat.st_mode)
                            ? (st = resolution.linkStat, true)
                            : stat(unixPath.c_str(), &st) == 0;
    // Folders are refused before the folder-form test, so "C:\dir\" and "C:\dir" both give
    // kErrorAccessDenied.
    if (exists && S_ISDIR(st.st_mode))
        return kErrorAccessDenied;
    if (folderForm) {
        const bool creates = kind == OpenKind::kCreate || kind == OpenKind::kAppend;
        // A folder-form name that exists as a file, or that would be created, is an invalid name.
        // A read of a missing one reports file-not-found or path-not-found, as ErrorOf decides.
        return exists || creates ? kErrorInvalidName : ErrorOf(ENOENT, resolution, path);
    }
    // A file that does not yet exist cannot be read-only, so kCreate and kAppend may create it.
    const bool readOnly = exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;

    int flags = O_CLOEXEC;
    switch (kind) {
    case OpenKind::kRead:
        flags |= O_RDONLY;
        break;
    case OpenKind::kCreate:
        // Emptied only once the sharing test has passed.
        flags |= O_WRONLY | O_CREAT;
        break;
    case OpenKind::kAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    case OpenKind::kExclusive:
        flags |= O_RDWR;
        break;
    }
    // This test runs before open, so a read-only file is never created, truncated or locked for a
    // write.
    if (kind != OpenKind::kRead && readOnly)
        return kErrorAccessDenied;
    // Mode 0666 applies only when O_CREAT makes a new file, and the process umask is applied to
    // it.
    const int fd = open(unixPath.c_str(), flags, 0666);
    if (fd < 0)
        return ErrorOf(errno, resolution, path);
    // A shared lock lets other shared openers in, but makes deletions and moves see the file as
    // held. The exclusive lock of kExclusive also shuts out every other opener of this emulation.
    const int lock = kind == OpenKind::kExclusive ? LOCK_EX : LOCK_SH;
    if (flock(fd, lock | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        // EWOULDBLOCK means another handle's lock conflicts with this one. Any other flock failure
        // goes through the general errno mapping.
        return error == EWOULDBLOCK ? kErrorSharingViolation
                                    : host::Win32ErrorFromErrno(error, path);
    }
    // Truncation comes after the lock on purpose. Truncating with O_TRUNC at open would empty a
    // file even when the sharing test then fails.
    if (kind == OpenKind::kCreate && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        return host::Win32ErrorFromErrno(error, path);
    }
    // File takes over the descriptor only on success. Every earlier failure path closes the
    // descriptor itself.
    file.Reset(fd);
    return kSuccess;
}

/// OpenFile for the openers of platform/files.h, which answer a failed allocation.
Win32Error OpenNoThrow(const std::string& path, OpenKind kind, File& file) noexcept {
    // Nothing below OpenFile returns an error for a lack of memory; only thrown std::bad_alloc
    // reaches here and becomes kErrorNotEnoughMemory.
    try {
        return OpenFile(path, kind, file);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

FindData MakeFindData(const struct stat& st, const std::string& unixPath, const std::string& name,
                      bool isLink) {
    FindData data;
    data.attributes = AttributesOf(st, unixPath, name, isLink);
    data.creationTime = FileTimeOf(st.st_ctim);
    data.lastAccessTime = FileTimeOf(st.st_atim);
    data.lastWriteTime = FileTimeOf(st.st_mtim);
    // A folder always reports size 0, whatever st_size holds for it.
    data.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data.name = name;
    // "." and ".." get no short name, so they match a mask only by their long name.
    if (name != "." && name != "..")
        data.shortName = host::ShortNameOf(name);
    return data;
}

/// The entries of a folder that match a mask, as Windows lists them ("." and ".." included
/// in folders other than a drive's root), ordered by name without regard to case.
Win32Error ListMatches(const std::string& pattern, std::vector<FindData>& matches) {
    // An empty pattern has no folder to list and fails before the image check.
    if (pattern.empty())
        return kErrorPathNotFound;
    // A drive that is a disk image is listed from the image's own folders.
    if (const std::optional<Win32Error> image = host::ListImageFolder(pattern, matches))
        return *image;
    // The pattern is split into folder and mask. "C:\dir\*.txt" gives "C:\dir\" and "*.txt";
    // "C:*.txt" gives "C:" and "*.txt"; "*.txt" gives "." and "*.txt".
    const size_t separator = LastSeparator(pattern);
    std::string folder;
    std::string mask;
    if (separator != std::string::npos) {
        folder = pattern.substr(0, separator + 1);
        mask = pattern.substr(separator + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        folder = pattern.substr(0, 2);
        mask = pattern.substr(2);
    } else {
        folder = ".";
        mask = pattern;
    }
    // A pattern that ends in a separator, such as "C:\dir\", leaves an empty mask and matches
    // nothing.
    if (mask.empty())
        return kErrorFileNotFound;
    const std::string fullFolder = FullWindowsPath(folder);
    const std::string unixFolder = ResolveHostPath(folder);
    if (fullFolder.empty() || unixFolder.empty() || !IsDirectory(unixFolder))
        return kErrorPathNotFound;
    // A full folder of three characters is a drive root such as "C:\". Roots get no "." or ".."
    // entries.
    const bool driveRoot = fullFolder.size() == 3;

    DIR* handle = opendir(unixFolder.c_str());
    if (handle == nullptr)
        return host::Win32ErrorFromErrno(errno, folder);
    std::vector<std::string> names;
    // The dot entries are added by hand, and the real ones from readdir are skipped below, so they
    // appear only where Windows shows them.
    if (!driveRoot) {
        names.emplace_back(".");
        names.emplace_back("..");
    }
    while (const dirent* entry = readdir(handle)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(handle);

    for (const std::string& name : names) {
        const std::string shortName =
            (name == "." || name == "..") ? std::string() : host::ShortNameOf(name);
        // An entry matches if the mask fits either its long name or its 8.3 short name. For
        // example, "*.htm" can match "index.html" through a short name ending in ".HTM".
        if (!host::MaskMatches(mask, name) &&
            (shortName.empty() || !host::MaskMatches(mask, shortName)))
            continue;
        const std::string unixPath = unixFolder + "/" + name;
        struct stat st {};
        struct stat linkStat {};
        // An entry that disappears between readdir and lstat is skipped rather than failing the
        // listing.
        if (lstat(unixPath.c_str(), &linkStat) != 0)
            continue;
        const bool isLink = S_ISLNK(linkStat.st_mode);
        // A link that can be followed reports its target's status but keeps isLink, so a link to a
        // folder shows as a reparse point.
        if (isLink && stat(unixPath.c_str(), &st) != 0)
            st = linkStat; // a dangling link shows as a file
        else if (!isLink)
            st = linkStat;
        matches.push_back(MakeFindData(st, unixPath, name, isLink));
    }
    // Sorting happens after filtering, so the order does not depend on readdir's order, which
    // varies between file systems.
    std::sort(matches.begin(), matches.end(), [](const FindData& a, const FindData& b) {
        return CompareIgnoreCase(a.name, b.name) < 0;
    });
    // A listing with no matches is an error, not an empty success. FileFinder::First relies on
    // this.
    return matches.empty() ? kErrorFileNotFound : kSuccess;
}

// Copies until read returns 0 (end of file). Reads and writes interrupted by a signal are retried.
// The inner loop finishes partial writes, so every byte read is written before the next read.
Win32Error CopyContent(int from, int to) {
    // The 64 KiB buffer lives on the stack, so a copy needs no heap allocation.
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return host::Win32ErrorFromErrno(errno, {});
        if (got == 0)
            return kSuccess;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = write(to, buffer + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return host::Win32ErrorFromErrno(errno, {});
            done += written;
        }
    }
}

/// The Unix user name Wine names the profile folder after.
std::string UserName() {
    // The lookup order is the password entry of the real user id, then $USER, and "wine" when both
    // are missing or empty.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name)
        return entry->pw_name;
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return "wine";
}

std::string UserProfile() {
    // The profile is always on C:, whatever drive letters the prefix defines.
    return "C:\\users\\" + UserName();
}

/// Expands the variables Wine's profile values use.
std::string ExpandProfileVariables(std::string text) {
    // %USERPROFILE% is listed first and its value holds no '%', so later keys are never found
    // inside text produced by an earlier replacement.
    const std::pair<const char*, std::string> variables[] = {
        {"%USERPROFILE%", UserProfile()},
        {"%SystemRoot%", "C:\\windows"},
        {"%windir%", "C:\\windows"},
        {"%ProgramData%", "C:\\ProgramData"},
        {"%ALLUSERSPROFILE%", "C:\\ProgramData"},
        {"%PUBLIC%", "C:\\users\\Public"},
        {"%SystemDrive%", "C:"},
    };
    for (const auto& [name, value] : variables) {
        const std::string_view key = name;
        for (size_t at = 0; at + key.size() <= text.size();) {
            if (EqualsIgnoreCase(std::string_view(text).substr(at, key.size()), key)) {
                text.replace(at, key.size(), value);
                at += value.size();
            } else {
                ++at;
            }
        }
    }
    return text;
}

// Copying into the caller's string can throw, so this puts the copy inside the same bad_alloc
// handling that the callers use.
Win32Error Answer(const std::string& text, std::string& path) {
    try {
        path = text;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error DeleteResolved(const std::string& path) {
    if (HasWildcards(LastComponent(path)))
        return kErrorInvalidName;
    // Resolving may give the Unix spelling of the name. The checks and unlink below all use that
    // spelling.
    const std::string unixPath = ResolveHostPath(path);
    if (unixPath.empty())
        return host::Win32ErrorFromErrno(ENOENT, path);
    struct stat st {};
    if (lstat(unixPath.c_str(), &st) != 0)
        return host::Win32ErrorFromErrno(errno, path);
    // lstat describes the link itself, which is what gets deleted. The link is followed only to
    // refuse a link to a folder. If following fails (a dangling link), target keeps the link's own
    // status, so the dangling link can be deleted.
    struct stat target = st;
    if (S_ISLNK(st.st_mode))
        (void)stat(unixPath.c_str(), &target);
    // Folders are left to RemoveFolder. A file nobody may write to is refused with
    // kErrorAccessDenied.
    if (S_ISDIR(target.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return kErrorAccessDenied;
    // Deletion is refused while any host program has the file open, in the same way Windows
    // refuses a file opened without delete sharing.
    if (IsHeldOpen(unixPath))
        return kErrorSharingViolation;
    if (unlink(unixPath.c_str()) != 0)
        return host::Win32ErrorFromErrno(errno, path);
    return kSuccess;
}

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {

/// The stat of an existing file or folder named by a Windows path without wildcards, and its
/// Unix name; whether that name is a symbolic link (shown as a reparse point).
Win32Error StatExisting(const std::string& path, const host::HostResolution& resolution,
                        struct stat& st, std::string& name, bool& isLink) {
    // Wildcards are refused before the existence check, so a pattern never reports file-not-found
    // from here.
    if (HasWildcards(LastComponent(path)))
        return kErrorInvalidName;
    if (const Win32Error error = CheckExisting(path, resolution, st); error != kSuccess)
        return error;
    const std::string& unixPath = resolution.unixPath;
    struct stat linkStat {};
    // When the resolution already did an lstat it is reused. Otherwise a fresh lstat decides, and
    // an lstat failure counts as not a link.
    isLink = resolution.found
                 ? S_ISLNK(resolution.linkStat.st_mode)
                 : lstat(unixPath.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode);
    // The name comes from the Unix path, i.e. the spelling on disk. AttributesOf uses it to judge
    // dot-file hiding.
    name = unixPath.substr(unixPath.rfind('/') + 1);
    return kSuccess;
}

} // namespace

Win32Error GetAttributes(const std::string& path, uint32_t& attributes) noexcept {
    try {
        // Only a drive with an image link can be a disk image, and the resolution tells.
        host::HostResolution resolution;
        if (!path.empty())
            ResolveHostPath(path, resolution);
        // Only the resolution's imageDrive flag sends the lookup to the image. A lookup that gives
        // no answer falls through to the host checks below.
        if (resolution.imageDrive && !HasWildcards(LastComponent(path))) {
            std::shared_ptr<host::ImageFileSystem> fileSystem;
            host::ImageEntry entry;
            if (const std::optional<Win32Error> found =
                    host::LookupImageItem(path, fileSystem, entry)) {
                if (*found == kSuccess)
                    attributes = entry.attributes;
                return *found;
            }
        }
        struct stat st {};
        std::string name;
        bool isLink = false;
        // The same resolution serves both the image test and the stat, so the path is resolved
        // only once.
        if (const Win32Error error = StatExisting(path, resolution, st, name, isLink);
            error != kSuccess)
            return error;
        attributes = AttributesOf(st, resolution.unixPath, name, isLink);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetAttributesEx(const std::string& path, FindData& data) noexcept {
    try {
        struct stat st {};
        host::HostResolution resolution;
        if (!path.empty())
            ResolveHostPath(path, resolution);
        std::string name;
        bool isLink = false;
        if (const Win32Error error = StatExisting(path, resolution, st, name, isLink);
            error != kSuccess)
            return error;
        // GetAttributesEx reports only attributes, times and size. The names MakeFindData fills in
        // are cleared.
        FindData result = MakeFindData(st, resolution.unixPath, name, isLink);
        result.name.clear();
        result.shortName.clear();
        // The result is built in a local and moved in last, so a bad_alloc part-way through leaves
        // the caller's data unchanged.
        data = std::move(result);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

FileFinder::FileFinder() noexcept = default;
FileFinder::~FileFinder() = default;
FileFinder::FileFinder(FileFinder&& other) noexcept = default;
FileFinder& FileFinder::operator=(FileFinder&& other) noexcept = default;

// A finder is valid only after a successful First, and it stays valid until Close or destruction,
// even after Next has run out of entries.
bool FileFinder::Valid() const noexcept {
    return state_ != nullptr;
}

void FileFinder::Close() noexcept {
    state_.reset();
}

Win32Error FileFinder::First(const std::string& pattern, FindData& entry, FindFilter filter,
                             FindDots dots) noexcept {
    // The old search is dropped first, so a First that fails leaves the finder invalid rather than
    // holding the previous results.
    Close();
    try {
        std::vector<FindData> matches;
        if (const Win32Error error = ListMatches(pattern, matches); error != kSuccess)
            return error;
        auto state = std::make_unique<State>();
        for (FindData& match : matches) {
            // The filter runs on the sorted matches, so the order survives. When the filter
            // rejects every match, the result is kErrorFileNotFound rather than an empty search.
            if (detail::PassesFindFilter(match, filter, dots))
                state->entries.push_back(std::move(match));
        }
        if (state->entries.empty())
            return kErrorFileNotFound;
        entry = state->entries[0];
        state->next = 1;
        // state_ is set only after everything else has succeeded.
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error FileFinder::Next(FindData& entry) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    // Running out of entries returns kErrorNoMoreFiles and keeps the state. Further calls give the
    // same answer until Close.
    if (state_->next >= state_->entries.size())
        return kErrorNoMoreFiles;
    try {
        // The index advances only if the copy into entry does not throw.
        entry = state_->entries[state_->next++];
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------

// File (the rest is in platform/files.cpp)

void File::Close() noexcept {
    // handle_ is reset, so a second Close or a later Read sees an invalid handle instead of a
    // reused descriptor.
    CloseFd(handle_);
    handle_ = kNoHandle;
}

// Reads until size bytes have arrived or end of file is reached. A short count with kSuccess
// therefore means end of file. On error bytesRead is not written.
Win32Error File::Read(void* buffer, uint32_t size, uint32_t& bytesRead) noexcept {
    if (!Valid())
        return kErrorInvalidHandle;
    uint32_t total = 0;
    while (total < size) {
        const ssize_t got =
            read(static_cast<int>(handle_), static_cast<char*>(buffer) + total, size - total);
        if (got < 0 && errno == EINTR)
            continue;
        // Reading a descriptor not opened for reading (a file from CreateForWriting, for example)
        // fails with EBADF, which is reported as access denied.
        if (got < 0)
            return errno == EBADF ? kErrorAccessDenied : host::Win32ErrorFromErrno(errno, {});
        if (got == 0)
            break;
        total += static_cast<uint32_t>(got);
    }
    bytesRead = total;
    return kSuccess;
}

// Loops until all size bytes have been written. Writes interrupted by a signal are retried, and
// short writes continue from where they stopped.
Win32Error File::Write(const void* data, uint32_t size) noexcept {
    if (!Valid())
        return kErrorInvalidHandle;
    uint32_t total = 0;
    while (total < size) {
        const ssize_t written =
            write(static_cast<int>(handle_), static_cast<const char*>(data) + total, size - total);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno == EBADF ? kErrorAccessDenied : host::Win32ErrorFromErrno(errno, {});
        total += static_cast<uint32_t>(written);
    }
    return kSuccess;
}

// Reports the current size of the open file through fstat, so data written through this handle is
// already counted.
Win32Error File::Size(uint64_t& size) const noexcept {
    if (!Valid())
        return kErrorInvalidHandle;
    struct stat st {};
    if (fstat(static_cast<int>(handle_), &st) != 0)
        return host::Win32ErrorFromErrno(errno, {});
    size = static_cast<uint64_t>(st.st_size);
    return kSuccess;
}

Win32Error OpenForReading(const std::string& path, File& file) noexcept {
    return OpenNoThrow(path, OpenKind::kRead, file);
}

// Answers whether an open for reading would find the file without opening it, if that can be
// decided. Cases that the host path cannot decide are handed to detail::ExistsByOpening.
bool ExistsForReading(const std::string& path) noexcept {
    try {
        // Roots, the folder form and wildcards answer as the two calls answer them.
        if (path.size() <= 3 || IsSeparator(path.back()) || HasWildcards(LastComponent(path)))
            return detail::ExistsByOpening(path);
        host::HostResolution resolution;
        ResolveHostPath(path, resolution);
        if (resolution.unixPath.empty())
            return detail::ExistsByOpening(path); // no such drive, or a disk-image drive
        struct stat st {};
        const Win32Error error = CheckExisting(path, resolution, st);
        // Only the two not-found codes mean "absent". Any other failure of CheckExisting is
        // settled by a real open.
        if (error == kErrorFileNotFound || error == kErrorPathNotFound)
            return false;
        if (error != kSuccess)
            return detail::ExistsByOpening(path);
        // A folder exists; so does a regular file, which an open for reading either opens or
        // refuses with access denied, both counted as existing.
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            return true;
        // A pipe, socket or device answers as its open does, without waiting for a writer.
        const int fd = open(resolution.unixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // Opening and closing at once only probes the file. No lock is taken, so the probe does
        // not disturb other holders.
        if (fd >= 0) {
            close(fd);
            return true;
        }
        // A refusal (access denied or a sharing violation) still counts as existing, because only
        // a missing name makes the file absent.
        const Win32Error openError = ErrorOf(errno, resolution, path);
        return openError == kErrorAccessDenied || openError == kErrorSharingViolation;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Win32Error CreateForWriting(const std::string& path, File& file) noexcept {
    return OpenNoThrow(path, OpenKind::kCreate, file);
}

Win32Error OpenForAppending(const std::string& path, File& file) noexcept {
    return OpenNoThrow(path, OpenKind::kAppend, file);
}

// The file is opened read-write under an exclusive flock, so any other open through this file's
// openers fails with kErrorSharingViolation while it is held.
Win32Error OpenExclusive(const std::string& path, File& file) noexcept {
    return OpenNoThrow(path, OpenKind::kExclusive, file);
}

// ---------------------------------------------------------------------------------------------

Win32Error DeleteOneFile(const std::string& path) noexcept {
    try {
        // The empty path is caught here, because DeleteResolved would read an empty component.
        if (path.empty())
            return kErrorPathNotFound;
        return DeleteResolved(path);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error DeleteFiles(const std::string& pattern) noexcept {
    try {
        // A pattern without wildcards is treated as one name and deleted directly, so a missing
        // file reports file-not-found.
        if (!HasWildcards(LastComponent(pattern)))
            return DeleteOneFile(pattern);
        // The folder prefix is kept exactly as given, so each found name can be appended to it.
        // "C:\tmp\*.log" gives "C:\tmp\" and deletes "C:\tmp\a.log"; "C:*.log" gives "C:"; "*.log"
        // gives an empty prefix and relative names.
        const size_t separator = LastSeparator(pattern);
        const std::string folder =
            separator == std::string::npos
                ? (pattern.size() >= 2 && pattern[1] == ':' ? pattern.substr(0, 2) : "")
                : pattern.substr(0, separator + 1);
        FileFinder finder;
        FindData entry;
        // kFilesOnly keeps folders out, so only files are deleted. A pattern that matches no files
        // returns the finder's error.
        Win32Error error = finder.First(pattern, entry, FindFilter::kFilesOnly);
        if (error != kSuccess)
            return error;
        Win32Error first = kSuccess;
        // Deletion goes on after a failure, so every deletable match is removed. Only the first
        // error is reported; later errors are dropped.
        do {
            const Win32Error deleted = DeleteOneFile(folder + entry.name);
            if (first == kSuccess)
                first = deleted;
        } while (finder.Next(entry) == kSuccess);
        return first;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error CopyOneFile(const std::string& source, const std::string& target,
                       bool failIfExists) noexcept {
    try {
        std::string from;
        std::string to;
        struct stat st {};
        if (const Win32Error error = ResolveSourceAndTarget(source, target, from, st, to);
            error != kSuccess)
            return error;
        // A folder cannot be a copy source and is refused before the target is looked at.
        if (S_ISDIR(st.st_mode))
            return kErrorAccessDenied;
        struct stat targetStat {};
        // stat follows links, so the target's type and permissions are those of what a link points
        // to.
        const bool targetExists = stat(to.c_str(), &targetStat) == 0;
        // With failIfExists, an existing target reports kErrorFileExists before any other test,
        // even if the target is a folder or read-only.
        if (targetExists && failIfExists)
            return kErrorFileExists;
        if (targetExists && (S_ISDIR(targetStat.st_mode) ||
                             (targetStat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0))
            return kErrorAccessDenied;
        // When source and target are the same file (the same device and inode, reached by another
        // name or link), the copy is refused. Truncating the target would otherwise empty the
        // source.
        if (targetExists && targetStat.st_dev == st.st_dev && targetStat.st_ino == st.st_ino)
            return kErrorSharingViolation;

        File in;
        // The source is opened through OpenFile, which takes a shared lock, so a source held by
        // OpenExclusive fails with kErrorSharingViolation.
        if (const Win32Error error = OpenFile(source, OpenKind::kRead, in); error != kSuccess)
            return error;
        // O_EXCL makes open itself refuse a target that appears after the earlier test. That
        // failure reports as kErrorFileExists.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
        // A new target gets the source's permission bits, subject to the umask. An existing target
        // keeps its mode until the fchmod below.
        const int out = open(to.c_str(), flags, st.st_mode & 07777);
        if (out < 0)
            return errno == EEXIST ? kErrorFileExists : host::Win32ErrorFromErrno(errno, target);
        // The target is truncated only after its shared lock succeeds, so a target held
        // exclusively is never emptied.
        if (flock(out, LOCK_SH | LOCK_NB) != 0) {
            close(out);
            return kErrorSharingViolation;
        }
        Win32Error error =
            ftruncate(out, 0) == 0 ? kSuccess : host::Win32ErrorFromErrno(errno, target);
        if (error == kSuccess)
            error = CopyContent(static_cast<int>(in.NativeHandle()), out);
        if (error == kSuccess) {
            // CopyFile keeps the last write time and the attributes of the source.
            const timespec times[2] = {st.st_atim, st.st_mtim};
            (void)futimens(out, times);
            (void)fchmod(out, st.st_mode & 07777);
        }
        // The target is closed on every path after open, whether or not the copy succeeded. A copy
        // that fails part-way leaves the partly written target in place.
        close(out);
        return error;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error MoveOneFile(const std::string& source, const std::string& target) noexcept {
    try {
        std::string from;
        std::string to;
        struct stat st {};
        if (const Win32Error error = ResolveSourceAndTarget(source, target, from, st, to);
            error != kSuccess)
            return error;
        struct stat targetStat {};
        // lstat is used so that a dangling link at the target still counts as an existing name.
        if (lstat(to.c_str(), &targetStat) == 0) {
            // A new spelling of the same name (a change of case) is a rename, not a clash.
            struct stat sourceLink {};
            // If the target names the same inode as the source, only the spelling differs (for
            // example on a case-insensitive lookup), and the move goes ahead as a rename. Any
            // other existing target reports kErrorAlreadyExists.
            if (lstat(from.c_str(), &sourceLink) != 0 || sourceLink.st_dev != targetStat.st_dev ||
                sourceLink.st_ino != targetStat.st_ino)
                return kErrorAlreadyExists;
        }
        std::string destination = to;
        // Keep the spelling given for the new last component.
        const size_t slash = destination.rfind('/');
        // The resolved folder is combined with the given last component. For example,
        // "C:\dir\README.TXT", resolved to ".../dir/readme.txt", is renamed to
        // ".../dir/README.TXT".
        destination = destination.substr(0, slash + 1) + LastComponent(target);
        // Folders skip the held-open test, because flock probes apply to files.
        if (!S_ISDIR(st.st_mode) && IsHeldOpen(from))
            return kErrorSharingViolation;
        if (rename(from.c_str(), destination.c_str()) == 0)
            return kSuccess;
        // Only a move across file systems (EXDEV) gets the fallback below. Every other rename
        // failure is passed on through the errno mapping.
        if (errno != EXDEV)
            return host::Win32ErrorFromErrno(errno, target);
        if (S_ISDIR(st.st_mode))
            return 17; // ERROR_NOT_SAME_DEVICE
        // Across devices a file is copied with failIfExists and then deleted. If the deletion
        // fails, the copy remains and the error from DeleteOneFile is returned.
        if (const Win32Error error = CopyOneFile(source, target, true); error != kSuccess)
            return error;
        return DeleteOneFile(source);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error ReplaceFileByRename(const std::string& source, const std::string& target) noexcept {
    try {
        std::string from;
        std::string to;
        struct stat st {};
        if (const Win32Error error = ResolveSourceAndTarget(source, target, from, st, to);
            error != kSuccess)
            return error;
        if (S_ISDIR(st.st_mode))
            return kErrorAccessDenied;
        struct stat targetStat {};
        // lstat checks the target name itself. A missing target is simply created by the rename.
        if (lstat(to.c_str(), &targetStat) == 0) {
            // Windows replaces neither a folder nor a read-only file, nor a file another
            // program holds open without sharing its deletion.
            if (S_ISDIR(targetStat.st_mode) ||
                (targetStat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || IsHeldOpen(to))
                return kErrorAccessDenied;
        }
        // The source must not be held open either, but this failure reports as a sharing violation
        // rather than access denied.
        if (IsHeldOpen(from))
            return kErrorSharingViolation;
        // rename replaces an existing target in one step. Readers of the target see either the old
        // file or the new one, never a partly written file.
        if (rename(from.c_str(), to.c_str()) != 0)
            return host::Win32ErrorFromErrno(errno, target);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error CreateFolder(const std::string& path) noexcept {
    try {
        if (path.empty())
            return kErrorPathNotFound;
        if (HasWildcards(LastComponent(path)))
            return kErrorInvalidName;
        const std::string unixPath = ResolveHostPath(path);
        if (unixPath.empty())
            return host::Win32ErrorFromErrno(ENOENT, path);
        struct stat st {};
        // Any existing entry, including a dangling link, blocks creation with kErrorAlreadyExists.
        if (lstat(unixPath.c_str(), &st) == 0)
            return kErrorAlreadyExists;
        // mkdir uses mode 0777 and the process umask applies. ENOENT or ENOTDIR means a folder on
        // the way is missing or is not a folder, and both become kErrorPathNotFound.
        if (mkdir(unixPath.c_str(), 0777) != 0)
            return errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound
                                                       : host::Win32ErrorFromErrno(errno, path);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RemoveFolder(const std::string& path) noexcept {
    try {
        std::string unixPath;
        if (const Win32Error error = ResolveExistingFolder(path, unixPath); error != kSuccess)
            return error;
        // EEXIST, which POSIX allows rmdir to give for a non-empty folder, becomes
        // kErrorDirNotEmpty. Every other code goes through the general errno mapping.
        if (rmdir(unixPath.c_str()) != 0)
            return errno == EEXIST ? kErrorDirNotEmpty : host::Win32ErrorFromErrno(errno, path);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

/// GetLongPathNameW / GetShortPathNameW: the path as given, each existing component replaced
/// by its long or short spelling; "." and ".." and the separators stay as they are.
Win32Error ConvertPathName(const std::string& path, bool shortForm, std::string& result,
                           uint32_t bufferChars) {
    std::string output;
    size_t position = 0;
    // A drive prefix such as "C:" and the separators after it are copied unchanged. Conversion
    // starts at the first real component.
    if (path.size() >= 2 && path[1] == ':') {
        position = 2;
    }
    while (position < path.size() && IsSeparator(path[position]))
        ++position;
    output = path.substr(0, position);
    while (position < path.size()) {
        size_t end = position;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string component = path.substr(position, end - position);
        // Dot components are copied as they are and not checked for existence.
        if (component == "." || component == "..") {
            output += component;
        } else {
            // A component at position 0 is relative, so its parent is the current folder.
            // Otherwise the parent is the path up to this component. The parent must be a folder
            // and the component must exist, or the whole call fails with kErrorFileNotFound.
            const std::string unixParent =
                ResolveHostPath(position == 0 ? "." : path.substr(0, position));
            const std::string unixPath = ResolveHostPath(path.substr(0, end));
            struct stat st {};
            if (unixParent.empty() || unixPath.empty() || !IsDirectory(unixParent) ||
                lstat(unixPath.c_str(), &st) != 0)
                return kErrorFileNotFound;
            // The spelling written out comes from the resolved Unix path, not from the input. A
            // given spelling that resolves to an entry on disk comes out in that entry's own
            // spelling.
            const std::string actual = unixPath.substr(unixPath.rfind('/') + 1);
            const std::string shortName = shortForm ? host::ShortNameOf(actual) : std::string();
            // In short form a name with no short form falls back to its real spelling, so the
            // result never has an empty component.
            output += shortName.empty() ? actual : shortName;
        }
        // Each run of separators after a component is copied exactly, so "a\\b" keeps its double
        // separator.
        while (end < path.size() && IsSeparator(path[end]))
            output += path[end++];
        position = end;
    }
    // bufferChars counts UTF-16 units including the terminator. A 10-unit result needs bufferChars
    // of at least 11, and with less the result is not written.
    if (Utf8ToUtf16(output).size() + 1 > bufferChars)
        return kErrorInsufficientBuffer;
    result = output;
    return kSuccess;
}

} // namespace

Win32Error GetLongName(const std::string& path, std::string& result,
                       uint32_t bufferChars) noexcept {
    try {
        if (path.empty())
            return kErrorPathNotFound;
        return ConvertPathName(path, false, result, bufferChars);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetShortName(const std::string& path, std::string& result,
                        uint32_t bufferChars) noexcept {
    try {
        // An empty path gets kErrorBadPathname here but kErrorPathNotFound in GetLongName.
        if (path.empty())
            return kErrorBadPathname;
        return ConvertPathName(path, true, result, bufferChars);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------

uint32_t GetDriveKind(const std::string& rootPath) noexcept {
    try {
        // Only an ASCII letter followed by ':' can name a drive. Anything else, including an empty
        // string, gives kDriveNoRootDir.
        if (rootPath.size() < 2 || rootPath[1] != ':' ||
            !((rootPath[0] >= 'a' && rootPath[0] <= 'z') ||
              (rootPath[0] >= 'A' && rootPath[0] <= 'Z')))
            return kDriveNoRootDir;
        // Setting bit 0x20 lowercases an ASCII letter: 'D' (0x44) becomes 'd' (0x64). Letters
        // already in lowercase stay the same.
        const char letter = static_cast<char>(rootPath[0] | 0x20);
        // A drive exists when its entry under dosdevices exists. lstat does not follow the entry,
        // so a link to a missing target still counts.
        const std::string link = host::WinePrefixDir() + "/dosdevices/" + letter + ":";
        struct stat st {};
        if (lstat(link.c_str(), &st) != 0)
            return kDriveNoRootDir;
        std::string type;
        // The Drives value decides the kind, matched without regard to case. A missing value or an
        // unlisted type falls through to kDriveFixed.
        if (host::ReadPrefixRegistryText(kHkeyLocalMachine, "Software\\Wine\\Drives",
                                         std::string(1, letter) + ":", type)) {
            const std::pair<const char*, uint32_t> kinds[] = {
                {"floppy", kDriveRemovable}, {"hd", kDriveFixed},        {"network", kDriveRemote},
                {"cdrom", kDriveCdrom},      {"ramdisk", kDriveRamdisk},
            };
            for (const auto& [name, kind] : kinds) {
                if (EqualsIgnoreCase(type, name))
                    return kind;
            }
        }
        return kDriveFixed;
    } catch (const std::bad_alloc&) {
        // A failed allocation cannot be reported as a Win32Error here, so it gives kDriveUnknown.
        return kDriveUnknown;
    }
}

Win32Error GetTempFolder(std::string& path) noexcept {
    try {
        std::string folder;
        // TMP is tried first and TEMP second. If neither is in the prefix's user environment, the
        // result is the Temp folder in the profile.
        if (!host::ReadPrefixRegistryText(kHkeyCurrentUser, "Environment", "TMP", folder) &&
            !host::ReadPrefixRegistryText(kHkeyCurrentUser, "Environment", "TEMP", folder))
            folder = UserProfile() + "\\Temp";
        // Registry values may hold %USERPROFILE% and the like, so the folder is expanded before it
        // is returned.
        folder = ExpandProfileVariables(folder);
        if (folder.empty() || folder.back() != '\\')
            folder += '\\';
        return Answer(folder, path);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetWindowsFolder(std::string& path) noexcept {
    return Answer("C:\\windows", path);
}

Win32Error GetSystemFolder(std::string& path) noexcept {
    return Answer("C:\\windows\\system32", path);
}

Win32Error GetShellFolder(int csidl, std::string& path) noexcept {
    try {
        // The folders of a prefix made by wineboot, as Wine lays them out.
        const char* layout = nullptr;
        // Each folder is computed from the fixed layout and never read from the registry or
        // checked on disk, so a folder missing from the prefix is still reported.
        switch (csidl) {
        case kCsidlPrograms:
            layout = "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
            break;
        case kCsidlDesktopDirectory:
            layout = "%USERPROFILE%\\Desktop";
            break;
        case kCsidlCommonPrograms:
            layout = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
            break;
        case kCsidlCommonDesktopDirectory:
            layout = "C:\\users\\Public\\Desktop";
            break;
        case kCsidlAppData:
            layout = "%USERPROFILE%\\AppData\\Roaming";
            break;
        case kCsidlLocalAppData:
            layout = "%USERPROFILE%\\AppData\\Local";
            break;
        case kCsidlInternetCache:
            layout = "%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows\\INetCache";
            break;
        case kCsidlCommonAppData:
            layout = "C:\\ProgramData";
            break;
        case kCsidlWindows:
            layout = "C:\\windows";
            break;
        case kCsidlSystem:
            layout = "C:\\windows\\system32";
            break;
        case kCsidlProgramFiles: // the 32-bit folder, as for a 32-bit program
        case kCsidlProgramFilesX86:
            layout = "C:\\Program Files (x86)";
            break;
        default:
            // A CSIDL that is not listed yields kErrorFileNotFound, and path is left unchanged.
            return kErrorFileNotFound;
        }
        return Answer(ExpandProfileVariables(layout), path);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetCurrentFolder(std::string& path, uint32_t bufferChars) noexcept {
    try {
        // The current folder is taken from the process's working directory, so it reflects any
        // earlier SetCurrentFolder. An empty conversion reports kErrorPathNotFound.
        const std::string current = FullWindowsPath(".");
        if (current.empty())
            return kErrorPathNotFound;
        // The same rule as GetLongName applies: room for the UTF-16 length plus the terminator, or
        // nothing is written.
        if (Utf8ToUtf16(current).size() + 1 > bufferChars)
            return kErrorInsufficientBuffer;
        return Answer(current, path);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error SetCurrentFolder(const std::string& path) noexcept {
    try {
        std::string unixPath;
        if (const Win32Error error = ResolveExistingFolder(path, unixPath); error != kSuccess)
            return error;
        // chdir changes the working directory of the whole process. Relative Windows paths
        // resolved afterwards, such as the "." folder of ListMatches, use the new folder.
        if (chdir(unixPath.c_str()) != 0)
            return host::Win32ErrorFromErrno(errno, path);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
