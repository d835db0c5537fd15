// Only the emulation of Windows on a Wine prefix lives in platform/host: here the mapping
// between Windows paths and the Unix files behind the prefix's drive links.
#include "platform/host/host_paths.h"

#include "platform/errors.h"
#include "platform/host/wine_prefix.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform::host {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

/// Simple lower case of one UTF-16 unit (ASCII, Latin-1, Greek and Cyrillic letters), for the
/// hash of generated short names.
char16_t LowerUnit(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c + 0x20;
    if (c < 0x80)
        return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c == 0x178)
        return 0xFF;
    return c;
}

std::vector<std::string> SplitComponents(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsSeparator(text[i])) {
            if (i > start)
                parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

/// "." and ".." folded out of a list of components; ".." never climbs above the first.
std::vector<std::string> FoldDots(const std::vector<std::string>& parts) {
    std::vector<std::string> folded;
    for (const std::string& part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!folded.empty())
                folded.pop_back();
            continue;
        }
        folded.push_back(part);
    }
    return folded;
}

std::string JoinUnix(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string UnixWorkingDirectory() {
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

/// A Unix path with "." and ".." and repeated slashes folded, without touching the disk.
std::string LexicallyNormalUnix(const std::string& path) {
    std::string result = "/";
    for (const std::string& part : FoldDots(SplitComponents(path))) {
        // Unix names may hold backslashes; SplitComponents split them too, which only matters
        // for such odd names and keeps the folding simple.
        result = JoinUnix(result, part);
    }
    return result;
}

/// What tells one state of a folder or link from another: a name added, removed or changed
/// in a folder changes its modification and change times, a link replaced is a new inode.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

/// Whether a stamp can be trusted to change with the next change. The file system takes its
/// times from a clock that moves in ticks of a few milliseconds: a folder changed in the tick
/// in which it is read could change again in the same tick without its stamp showing it, so
/// such a folder is not remembered until its last change has aged.
bool StampSettled(const Stamp& stamp) {
    constexpr int64_t kClockTickNs = 50'000'000;
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    return std::max(stamp.modifiedNs, stamp.changedNs) + kClockTickNs < nowNs;
}

/// Folder listings and drive links as last read, each with the stamp it was read under. Every
/// use looks at the stamp again (one stat instead of a listing), so a file created or deleted
/// since is seen at once; a path resolution of a scan thereby reads each folder only once.
class LookupCache {
public:
    using Names = std::vector<std::string>;

    /// The names in a folder ("." and ".." left out), or null when it cannot be listed;
    /// isFolder tells whether dir is a folder (or a link to one).
    std::shared_ptr<const Names> Listing(const std::string& dir, bool& isFolder) {
        struct stat st {};
        isFolder = stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!isFolder)
            return nullptr;
        const Stamp stamp = StampOf(st);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (auto it = listings_.find(dir); it != listings_.end() && it->second.stamp == stamp)
                return it->second.names;
        }
        DIR* handle = opendir(dir.c_str());
        if (handle == nullptr)
            return nullptr;
        auto names = std::make_shared<Names>();
        while (const dirent* entry = readdir(handle)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names->emplace_back(name);
        }
        closedir(handle);
        if (StampSettled(stamp)) {
            std::lock_guard<std::mutex> guard(mutex_);
            if (listings_.size() >= kMaxFolders)
                listings_.clear();
            listings_[dir] = {stamp, names};
        }
        return names;
    }

    /// What the drive table knows of a drive letter while the drive folder is unchanged.
    struct Drive {
        std::string root;       ///< the Unix folder behind "x:", empty when there is none
        bool imageLink = false; ///< "x::" exists (the drive may be a disk image)
    };
    /// The drive of a letter as last read, when the drive folder still has this stamp.
    bool KnownDrive(const Stamp& folder, char letter, Drive& drive) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!(drivesStamp_ == folder) || !drives_[Slot(letter)])
            return false;
        drive = *drives_[Slot(letter)];
        return true;
    }
    void RememberDrive(const Stamp& folder, char letter, const Drive& drive) {
        if (!StampSettled(folder))
            return;
        std::lock_guard<std::mutex> guard(mutex_);
        if (!(drivesStamp_ == folder)) {
            drivesStamp_ = folder;
            for (auto& known : drives_)
                known.reset();
        }
        drives_[Slot(letter)] = drive;
    }

private:
    static constexpr size_t kMaxFolders = 16384;
    struct Listed {
        Stamp stamp;
        std::shared_ptr<const Names> names;
    };
    static size_t Slot(char letter) { return static_cast<size_t>(AsciiLower(letter) - 'a'); }
    std::mutex mutex_;
    std::unordered_map<std::string, Listed> listings_;
    /// The drives by letter, valid while the drive folder has drivesStamp_: adding, removing
    /// or replacing a link there changes the folder's stamp.
    Stamp drivesStamp_;
    std::array<std::optional<Drive>, 26> drives_;
};

LookupCache& Lookups() {
    static LookupCache* cache = new LookupCache; // never destroyed: used until exit
    return *cache;
}

/// The Unix folder behind a drive letter (the target of $WINEPREFIX/dosdevices/x:, relative
/// targets taken against the dosdevices folder; empty when the prefix has no such drive) and
/// whether the drive has a disk-image link "x::". Answered from the drive table while the
/// dosdevices folder is unchanged: one stat instead of reading the links.
LookupCache::Drive DriveOf(char letter) {
    const std::string devices = WinePrefixDir() + "/dosdevices";
    struct stat folder {};
    const bool haveFolder = stat(devices.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    LookupCache::Drive drive;
    if (haveFolder && Lookups().KnownDrive(StampOf(folder), letter, drive))
        return drive;

    const std::string link = devices + "/" + AsciiLower(letter) + ":";
    struct stat linkStat {};
    drive.imageLink = lstat((link + ":").c_str(), &linkStat) == 0;
    const bool haveLink = lstat(link.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode);
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length =
        haveLink ? readlink(link.c_str(), buffer.data(), buffer.size() - 1) : ssize_t(-1);
    if (length < 0) {
        struct stat st {};
        if (stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // A real folder instead of a link serves as well.
            drive.root = link;
        } else if (!haveFolder && lstat(devices.c_str(), &st) != 0) {
            // A prefix Wine has not set up yet gets the two drives Wine would give it.
            if (AsciiLower(letter) == 'c')
                drive.root = WinePrefixDir() + "/drive_c";
            if (AsciiLower(letter) == 'z')
                drive.root = "/";
            return drive;
        }
    } else if (length > 0) {
        std::string target(buffer.data(), static_cast<size_t>(length));
        if (target.front() != '/')
            target = devices + "/" + target;
        drive.root = LexicallyNormalUnix(target);
    }
    if (haveFolder)
        Lookups().RememberDrive(StampOf(folder), letter, drive);
    return drive;
}

std::string DriveRoot(char letter) {
    return DriveOf(letter).root;
}

/// The name of the entry of a Unix folder that a Windows name component stands for: the exact
/// name when it exists (not asked when the caller knows it does not), else the first one equal
/// without regard to case, else the one whose 8.3 name it is. Empty when there is none.
/// isFolder tells whether dir is a folder; it is set when an entry is found or dir was listed.
std::string FindEntry(const std::string& dir, const std::string& name, bool tryExact,
                      bool& isFolder) {
    struct stat st {};
    if (tryExact && lstat(JoinUnix(dir, name).c_str(), &st) == 0) {
        isFolder = true;
        return name;
    }
    const std::shared_ptr<const LookupCache::Names> names = Lookups().Listing(dir, isFolder);
    if (!names)
        return {};
    const bool mayBeShort = name.size() <= 12 && name.find('~') != std::string::npos;
    std::string byCase;
    std::string byShortName;
    for (const std::string& candidate : *names) {
        if (EqualsIgnoreCase(candidate, name)) {
            // Several spellings may exist on a case-sensitive disk: take a stable one.
            if (byCase.empty() || candidate < byCase)
                byCase = candidate;
        } else if (mayBeShort && byCase.empty()) {
            const std::string shortName = ShortNameOf(candidate);
            if (!shortName.empty() && EqualsIgnoreCase(shortName, name) &&
                (byShortName.empty() || candidate < byShortName))
                byShortName = candidate;
        }
    }
    return byCase.empty() ? byShortName : byCase;
}

bool IsInvalidDosChar(char16_t c) {
    if (c < 0x20 || c > 0x7F)
        return true;
    constexpr std::u16string_view kInvalid = u"*?<>|\"+=,;[] .:/\\";
    return kInvalid.find(c) != std::u16string_view::npos;
}

bool IsLegal8Dot3(std::u16string_view name) {
    if (name.empty() || name.size() > 12)
        return false;
    if (name.front() == u'.')
        return name == u"." || name == u"..";
    size_t dot = std::u16string_view::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c == u'.') {
            if (dot != std::u16string_view::npos)
                return false;
            dot = i;
            continue;
        }
        if (IsInvalidDosChar(c))
            return false;
    }
    if (dot == std::u16string_view::npos)
        return name.size() <= 8;
    const size_t extension = name.size() - dot - 1;
    return dot <= 8 && extension >= 1 && extension <= 3;
}

} // namespace

std::string FullWindowsPath(const std::string& windowsPath) {
    std::string text = windowsPath;
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text.empty() || text.rfind("\\\\", 0) == 0)
        return {};
    char drive = 0;
    std::string base; // the absolute folder a relative rest is taken against
    std::string rest;
    if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') {
        drive = AsciiUpper(text[0]);
        if (text.size() >= 3 && text[2] == '\\') {
            rest = text.substr(3);
        } else {
            // "C:name" is relative to the current directory when it lies on that drive.
            const std::string current = HostPathToWindows(UnixWorkingDirectory());
            if (!current.empty() && AsciiUpper(current[0]) == drive)
                base = current.substr(3);
            rest = text.substr(2);
        }
    } else {
        const std::string current = HostPathToWindows(UnixWorkingDirectory());
        if (current.size() < 3)
            return {};
        drive = AsciiUpper(current[0]);
        if (text[0] == '\\') {
            rest = text.substr(1);
        } else {
            base = current.substr(3);
            rest = text;
        }
    }
    std::vector<std::string> parts = SplitComponents(base);
    for (std::string& part : SplitComponents(rest))
        parts.push_back(std::move(part));
    std::string result = std::string(1, drive) + ":\\";
    bool first = true;
    for (const std::string& part : FoldDots(parts)) {
        if (!first)
            result += '\\';
        result += part;
        first = false;
    }
    return result;
}

void ResolveHostPath(const std::string& windowsPath, HostResolution& resolution) {
    resolution.unixPath.clear();
    resolution.found = false;
    resolution.parentFolder = false;
    resolution.imageDrive = false;
    const std::string full = FullWindowsPath(windowsPath);
    if (full.empty() || !IsAsciiLetter(full[0]))
        return;
    const LookupCache::Drive drive = DriveOf(full[0]);
    resolution.imageDrive = drive.imageLink;
    if (drive.root.empty())
        return;
    const std::vector<std::string> parts = SplitComponents(std::string_view(full).substr(3));
    // A name directly below the drive's root counts as having a folder, as in Windows.
    resolution.parentFolder = parts.size() <= 1;
    std::string exact = drive.root;
    std::vector<size_t> ends{exact.size()}; // ends[k]: where the first k components end
    for (const std::string& part : parts) {
        exact = JoinUnix(exact, part);
        ends.push_back(exact.size());
    }
    if (lstat(exact.c_str(), &resolution.linkStat) == 0) {
        resolution.found = true;
        resolution.parentFolder = true;
        resolution.unixPath = std::move(exact);
        return;
    }

    // The longest beginning that exists as spelled, looked for from the end (a missing path
    // usually misses only its last names): a walk from the root would match each of its
    // components exactly too. The component after it is known to be missing as spelled.
    size_t known = 0;
    for (size_t k = parts.size(); k-- > 1;) {
        struct stat st {};
        if (lstat(exact.substr(0, ends[k]).c_str(), &st) == 0) {
            known = k;
            break;
        }
    }
    std::string path = exact.substr(0, ends[known]);
    bool missing = false;
    for (size_t i = known; i < parts.size(); ++i) {
        if (!missing) {
            bool isFolder = false;
            const std::string actual = FindEntry(path, parts[i], i != known, isFolder);
            if (i + 1 == parts.size())
                resolution.parentFolder = isFolder;
            if (!actual.empty()) {
                path = JoinUnix(path, actual);
                continue;
            }
            missing = true;
        }
        path = JoinUnix(path, parts[i]);
    }
    resolution.found = !missing && lstat(path.c_str(), &resolution.linkStat) == 0;
    resolution.unixPath = std::move(path);
}

std::string ResolveHostPath(const std::string& windowsPath, struct stat& linkStat, bool& found) {
    HostResolution resolution;
    ResolveHostPath(windowsPath, resolution);
    found = resolution.found;
    if (found)
        linkStat = resolution.linkStat;
    return std::move(resolution.unixPath);
}

std::string ResolveHostPath(const std::string& windowsPath) {
    HostResolution resolution;
    ResolveHostPath(windowsPath, resolution);
    return std::move(resolution.unixPath);
}

std::string HostPathToWindows(const std::string& unixPath) {
    std::string absolute = unixPath;
    if (absolute.empty() || absolute.front() != '/')
        absolute = JoinUnix(UnixWorkingDirectory(), absolute);
    absolute = LexicallyNormalUnix(absolute);

    // The real path of the longest part that exists, with the rest appended as given.
    std::string real;
    std::string tail;
    std::string probe = absolute;
    while (true) {
        if (char* resolved = realpath(probe.c_str(), nullptr)) {
            real = resolved;
            std::free(resolved);
            break;
        }
        const size_t slash = probe.rfind('/');
        if (slash == std::string::npos || probe == "/")
            return {};
        tail = probe.substr(slash + 1) + (tail.empty() ? "" : "/" + tail);
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
    if (!tail.empty())
        real = JoinUnix(real, tail);

    char bestDrive = 0;
    size_t bestLength = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const std::string root = DriveRoot(letter);
        if (root.empty())
            continue;
        char* resolved = realpath(root.c_str(), nullptr);
        if (resolved == nullptr)
            continue;
        const std::string rootReal = resolved;
        std::free(resolved);
        const size_t length = rootReal == "/" ? 1 : rootReal.size() + 1;
        const bool inside =
            rootReal == "/" || real == rootReal || real.rfind(rootReal + "/", 0) == 0;
        if (inside && (bestDrive == 0 || length > bestLength)) {
            bestDrive = letter;
            bestLength = length;
        }
    }
    if (bestDrive == 0)
        return {};
    std::string rest = real.size() > bestLength ? real.substr(bestLength) : std::string();
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return std::string(1, AsciiUpper(bestDrive)) + ":\\" + rest;
}

std::string ShortNameOf(const std::string& longName) {
    const std::u16string name = Utf8ToUtf16(longName);
    if (name.empty() || IsLegal8Dot3(name))
        return {};
    static constexpr char kHashChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

    // Wine's hash of the lower-cased name, so both spellings of a name share one short name.
    uint16_t hash = 0xBEEF;
    for (size_t i = 0; i + 1 < name.size(); ++i)
        hash = static_cast<uint16_t>((hash << 3) ^ (hash >> 5) ^ LowerUnit(name[i]) ^
                                     (LowerUnit(name[i + 1]) << 8));
    hash = static_cast<uint16_t>((hash << 3) ^ (hash >> 5) ^ LowerUnit(name.back()));

    // The extension begins at the last dot that is neither the first nor the last character.
    size_t extension = std::u16string::npos;
    for (size_t i = 1; i + 1 < name.size(); ++i)
        if (name[i] == u'.')
            extension = i;

    const auto dosChar = [](char16_t c) { return IsInvalidDosChar(c) ? '_' : AsciiUpper(char(c)); };
    std::string result;
    size_t i = 0;
    for (; i < 4 && i < name.size() && i != extension; ++i)
        result += dosChar(name[i]);
    result.append(5 - result.size(), '~');
    result += kHashChars[(hash >> 10) & 0x1F];
    result += kHashChars[(hash >> 5) & 0x1F];
    result += kHashChars[hash & 0x1F];
    if (extension != std::u16string::npos) {
        result += '.';
        for (size_t k = extension + 1; k < name.size() && k < extension + 4; ++k)
            result += dosChar(name[k]);
    }
    return result;
}

bool MaskMatches(const std::string& maskText, const std::string& nameText) {
    const std::u16string mask = Utf8ToUtf16(maskText);
    const std::u16string name = Utf8ToUtf16(nameText);
    size_t m = 0;
    size_t n = 0;
    size_t lastJoker = std::u16string::npos; // mask position after the last run of '*'
    size_t retry = 0;                        // name position to retry from after a mismatch
    while (n < name.size() && m < mask.size()) {
        if (mask[m] == u'*') {
            while (m < mask.size() && mask[m] == u'*')
                ++m;
            if (m == mask.size())
                return true;
            lastJoker = m;
            // Skip to the next place where the character after the joker occurs.
            while (n < name.size() && UpperCaseUnit(name[n]) != UpperCaseUnit(mask[m]))
                ++n;
            retry = n;
        } else if (mask[m] == u'?') {
            ++m;
            ++n;
        } else if (UpperCaseUnit(mask[m]) == UpperCaseUnit(name[n])) {
            ++m;
            ++n;
            if (m == mask.size()) {
                if (n == name.size())
                    return true;
                if (lastJoker != std::u16string::npos)
                    m = lastJoker;
            }
        } else {
            if (lastJoker == std::u16string::npos)
                return false;
            m = lastJoker;
            n = ++retry;
        }
    }
    while (m < mask.size() && (mask[m] == u'.' || mask[m] == u'*'))
        ++m;
    return n == name.size() && m == mask.size();
}

uint32_t Win32ErrorFromErrno(int error, const std::string& windowsPath) {
    switch (error) {
    case 0:
        return kSuccess;
    case ENOENT: {
        const std::string full = FullWindowsPath(windowsPath);
        const size_t slash = full.rfind('\\');
        if (full.empty() || slash == std::string::npos)
            return kErrorPathNotFound;
        const std::string parent = full.substr(0, std::max<size_t>(slash, 3));
        // A drive's root counts as existing even when the prefix lacks the drive, as in Wine.
        if (parent.size() == 3)
            return kErrorFileNotFound;
        HostResolution resolution;
        ResolveHostPath(full, resolution);
        return resolution.parentFolder ? kErrorFileNotFound : kErrorPathNotFound;
    }
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return kErrorAccessDenied;
    case EEXIST:
        return kErrorFileExists;
    case ENOTEMPTY:
        return kErrorDirNotEmpty;
    case ENOSPC:
        return 112; // ERROR_DISK_FULL
    case EROFS:
        return 19; // ERROR_WRITE_PROTECT
    case EBUSY:
        return kErrorBusy;
    case EMFILE:
    case ENFILE:
        return 4; // ERROR_TOO_MANY_OPEN_FILES
    case ENAMETOOLONG:
        return 206; // ERROR_FILENAME_EXCED_RANGE
    case EXDEV:
        return 17; // ERROR_NOT_SAME_DEVICE
    case EINVAL:
        return kErrorInvalidParameter;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case EWOULDBLOCK:
        return kErrorSharingViolation;
    default:
        return 31; // ERROR_GEN_FAILURE
    }
}

bool ReadPrefixRegistryText(uint32_t root, const std::string& key, const std::string& name,
                            std::string& text) {
    RegKey handle;
    if (RegOpenKey(root, key, kKeyRead | kKeyWow64_64Key, handle) != kSuccess)
        return false;
    uint8_t buffer[2048];
    uint32_t type = 0;
    uint32_t size = sizeof buffer - 1;
    if (RegQueryValue(handle, name, &type, buffer, &size) != kSuccess ||
        (type != kRegSz && type != kRegExpandSz))
        return false;
    std::string value(reinterpret_cast<const char*>(buffer), size);
    // The stored text may end with its NUL; the text ends at the first one.
    value.resize(std::min(value.find('\0'), value.size()));
    text = value;
    return true;
}

} // namespace platform::host
