// Only the emulation of Windows on a Wine prefix lives in platform/host: here the profile
// functions over the host's files, with the Windows semantics of ini_document.
//
// Every call reads the file afresh, as Windows does for files it has not cached. A write
// changes the file only when the document changed, and replaces it atomically (a temporary
// file beside it, flushed, then renamed over it), so a crash leaves the old file or the new
// one, never half of one. Writers of one folder take turns through a lock on the folder.
#include "platform/profile.h"

#include "platform/files.h"
#include "platform/host/host_paths.h"
#include "platform/host/ini_document.h"
#include "platform/host/unix_file.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace ini = host::ini;

/// Text from the caller as the Windows functions see it: UTF-16, ending at the first NUL.
std::u16string Wide(std::string_view text) {
    std::u16string wide = Utf8ToUtf16(text);
    if (const size_t nul = wide.find(u'\0'); nul != std::u16string::npos)
        wide.resize(nul);
    return wide;
}

/// Tells on stderr what of a file could not be read, once per file and problem per process:
/// the language file is read for every text, and one line says it all.
void ReportOnce(const std::string& path, const std::string& problem) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(path + '\n' + problem).second)
        std::fprintf(stderr, "INI file %s: %s\n", path.c_str(), problem.c_str());
}

/// The Unix file a profile path names. A bare file name means the Windows folder, as it does
/// for the Windows profile functions. Empty when the path names nothing.
std::string UnixPathOf(const std::string& path) {
    if (path.empty())
        return {};
    std::string windowsPath = path;
    if (path.find_first_of("\\/:") == std::string::npos) {
        std::string windowsFolder;
        if (GetWindowsFolder(windowsFolder) != kSuccess)
            return {};
        windowsPath = windowsFolder + "\\" + path;
    }
    return host::ResolveHostPath(windowsPath);
}

enum class Loaded { kFile, kMissing, kUnreadable };

/// Reads and parses the file; reports what of it cannot be read.
Loaded Load(const std::string& path, const std::string& unixPath, ini::Document& document) {
    if (unixPath.empty())
        return Loaded::kUnreadable;
    // Non-blocking, so that a FIFO in place of the file cannot hang the program.
    const host::Descriptor fd(open(unixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid())
        return (errno == ENOENT || errno == ENOTDIR) ? Loaded::kMissing : Loaded::kUnreadable;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0)
        return Loaded::kUnreadable;
    if (!S_ISREG(info.st_mode)) {
        ReportOnce(path,
                   S_ISDIR(info.st_mode) ? "is a folder, not a file" : "is not a regular file");
        return Loaded::kUnreadable;
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ReportOnce(path, "cannot be read to its end; the part read is used");
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ini::Damage damage;
    document = ini::Parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                          &damage);
    if (damage.Any())
        ReportOnce(path, damage.Describe());
    return Loaded::kFile;
}

std::string ParentOf(const std::string& unixPath) {
    const size_t slash = unixPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : unixPath.substr(0, slash);
}

/// The file a write replaces: the target of a symbolic link, so that the link stays.
std::string WriteTarget(const std::string& unixPath) {
    struct stat info {};
    if (lstat(unixPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = realpath(unixPath.c_str(), nullptr)) {
            std::string target = resolved;
            std::free(resolved);
            return target;
        }
    }
    return unixPath;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

/// Replaces the file with the bytes atomically. The new file keeps the old one's permissions;
/// a file without write permission is read-only, as the Windows attribute makes it.
bool Store(const std::string& unixPath, const std::string& bytes) {
    const std::string target = WriteTarget(unixPath);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    const std::string folder = ParentOf(target);
    const std::string name = target.substr(target.rfind('/') + 1);
    std::random_device random;
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 20 && raw < 0; ++attempt) {
        temporary = folder + "/." + name + "." + std::to_string(random()) + ".tmp";
        raw = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST)
            return false;
    }
    if (raw < 0)
        return false;
    bool stored = false;
    {
        const host::Descriptor fd(raw);
        stored = WriteAll(fd.Get(), bytes) &&
                 (!exists || fchmod(fd.Get(), old.st_mode & 07777) == 0) && fsync(fd.Get()) == 0;
    }
    if (stored && rename(temporary.c_str(), target.c_str()) == 0) {
        // The rename itself is durable once the folder is flushed.
        const host::Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Valid())
            fsync(dir.Get());
        return true;
    }
    unlink(temporary.c_str());
    return false;
}

/// Holds an exclusive lock on a folder, so that two processes writing INI files of that
/// folder do not lose each other's change between reading and replacing the file.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_.Valid()) {
            while (flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    // The lock ends when the descriptor is closed.

private:
    host::Descriptor fd_;
};

std::vector<std::string> ToUtf8(const std::vector<std::u16string>& names) {
    std::vector<std::string> result;
    result.reserve(names.size());
    for (const std::u16string& name : names)
        result.push_back(Utf16ToUtf8(name));
    return result;
}

} // namespace

uint32_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue, std::string& result,
                                 uint32_t bufferChars, const std::string& path) noexcept {
    try {
        ini::Document document;
        const bool loaded = Load(path, UnixPathOf(path), document) == Loaded::kFile;
        const std::u16string text = ini::ReadString(loaded ? &document : nullptr, Wide(section),
                                                    Wide(key), Wide(defaultValue), bufferChars);
        result = Utf16ToUtf8(text);
        return static_cast<uint32_t>(text.size());
    } catch (...) {
        result.clear();
        return 0;
    }
}

std::vector<std::string> GetPrivateProfileKeyNames(std::string_view section,
                                                   const std::string& path) noexcept {
    try {
        ini::Document document;
        if (Load(path, UnixPathOf(path), document) != Loaded::kFile)
            return {};
        return ToUtf8(ini::KeyNames(document, Wide(section)));
    } catch (...) {
        return {};
    }
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path) noexcept {
    try {
        ini::Document document;
        if (Load(path, UnixPathOf(path), document) != Loaded::kFile)
            return {};
        return ToUtf8(ini::SectionNames(document));
    } catch (...) {
        return {};
    }
}

std::vector<ProfileEntry> GetPrivateProfileSectionEntries(std::string_view section,
                                                          const std::string& path) noexcept {
    try {
        ini::Document document;
        if (Load(path, UnixPathOf(path), document) != Loaded::kFile)
            return {};
        const ini::Section* found = ini::FindSection(document, Wide(section));
        if (found == nullptr)
            return {};
        std::vector<ProfileEntry> entries;
        for (const ini::Entry& entry : found->entries) {
            if (!entry.value || (!entry.key.empty() && entry.key.front() == u';'))
                continue;
            const uint32_t whole = static_cast<uint32_t>(entry.value->size() + 1);
            entries.push_back(
                {Utf16ToUtf8(entry.key), Utf16ToUtf8(ini::CopyForBuffer(*entry.value, whole))});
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
        const std::string unixPath = UnixPathOf(path);
        if (unixPath.empty())
            return false;
        const FolderLock lock(ParentOf(WriteTarget(unixPath)));
        ini::Document document;
        const Loaded loaded = Load(path, unixPath, document);
        if (loaded == Loaded::kUnreadable)
            return false;
        // Deleting from a file that does not exist succeeds without creating it.
        if (loaded == Loaded::kMissing && (!key || !value))
            return true;
        bool changed = false;
        if (!key)
            changed = ini::DeleteSection(document, Wide(section));
        else if (!value)
            changed = ini::DeleteKey(document, Wide(section), Wide(*key));
        else
            changed = ini::SetValue(document, Wide(section), Wide(*key), Wide(*value));
        return !changed || Store(unixPath, ini::Serialize(document));
    } catch (...) {
        return false;
    }
}

} // namespace platform
