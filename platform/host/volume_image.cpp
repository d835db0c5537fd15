// Only the emulation of the volume calls on a Wine prefix lives in platform/host: here the
// image drives, the mounted images and their folder lookups.
#include "platform/host/volume_image.h"

#include "platform/host/file_time.h"

#include "platform/host/fat_volume.h"
#include "platform/host/host_paths.h"
#include "platform/host/ntfs3g_volume.h"
#include "platform/host/wine_prefix.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <new>
#include <unordered_map>

namespace platform::host {
namespace {

/// The longest path Windows accepts ("\\?\" paths), in characters. Walks of corrupt folder
/// trees end here at the latest.
constexpr size_t kMaxLongPath = 32767;

char LowerLetter(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::u16string FoldedName(const std::string& name) {
    std::u16string folded = Utf8ToUtf16(name);
    for (char16_t& c : folded)
        c = UpperCaseUnit(c);
    return folded;
}

/// An open image file, shared by the reader of the driver that uses it.
struct ImageFile {
    int fd = -1;
    ~ImageFile() {
        if (fd >= 0)
            close(fd);
    }
};

/// One folder's entries with an index by folded name.
struct FolderListing {
    Win32Error result = kSuccess;
    std::vector<ImageEntry> entries;
    std::unordered_map<std::u16string, size_t> byName;
};

/// A mounted image with the folders listed so far; valid while the file keeps its size and
/// modification time.
struct MountRecord {
    std::string path;
    off_t size = 0;
    timespec modified{};
    std::shared_ptr<ImageFileSystem> fileSystem;
    std::unordered_map<uint64_t, std::shared_ptr<FolderListing>> folders;
};

std::vector<MountRecord>& Mounts() {
    static std::vector<MountRecord> mounts;
    return mounts;
}

/// The mount of an image; `known` is a stat of the image taken just before, when there is one.
MountRecord* FindMount(const std::string& imagePath, const struct stat* known = nullptr) {
    struct stat st {};
    if (known != nullptr)
        st = *known;
    else if (stat(imagePath.c_str(), &st) != 0)
        return nullptr;
    if (!S_ISREG(st.st_mode))
        return nullptr;
    std::vector<MountRecord>& mounts = Mounts();
    for (auto it = mounts.begin(); it != mounts.end(); ++it) {
        if (it->path != imagePath)
            continue;
        if (it->size == st.st_size && it->modified.tv_sec == st.st_mtim.tv_sec &&
            it->modified.tv_nsec == st.st_mtim.tv_nsec)
            return &*it;
        // Another program wrote the image. A file system that can read its metadata again
        // stays mounted, so that handles opened before and after the change work together.
        if (it->size == st.st_size && it->fileSystem->Reload()) {
            it->folders.clear();
            it->modified = st.st_mtim;
            return &*it;
        }
        mounts.erase(it);
        break;
    }
    std::shared_ptr<ImageFileSystem> fileSystem;
    auto file = std::make_shared<ImageFile>();
    // Writable when the user may write the image: moves then change it.
    file->fd = open(imagePath.c_str(), O_RDWR | O_CLOEXEC);
    if (file->fd < 0)
        file->fd = open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0)
        return nullptr;
    fileSystem = fat::FatVolume::Mount(
        [file](uint64_t offset, uint8_t* buffer, size_t size) {
            size_t total = 0;
            while (total < size) {
                const ssize_t got = pread(file->fd, buffer + total, size - total,
                                          static_cast<off_t>(offset + total));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                total += static_cast<size_t>(got);
            }
            return total;
        },
        [file](uint64_t offset, const uint8_t* buffer, size_t size) {
            size_t total = 0;
            while (total < size) {
                const ssize_t put = pwrite(file->fd, buffer + total, size - total,
                                           static_cast<off_t>(offset + total));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return false;
                total += static_cast<size_t>(put);
            }
            return true;
        });
    if (!fileSystem) {
        char oem[8] = {};
        if (pread(file->fd, oem, sizeof oem, 3) == sizeof oem && std::string(oem, 8) == "NTFS    ")
            fileSystem = MountNtfsImage(imagePath);
    }
    if (!fileSystem)
        return nullptr;
    MountRecord record;
    record.path = imagePath;
    record.size = st.st_size;
    record.modified = st.st_mtim;
    record.fileSystem = std::move(fileSystem);
    mounts.push_back(std::move(record));
    return &mounts.back();
}

std::shared_ptr<FolderListing> ListingOf(MountRecord& mount, const ImageEntry& folder) {
    auto found = mount.folders.find(folder.id);
    if (found != mount.folders.end())
        return found->second;
    auto listing = std::make_shared<FolderListing>();
    listing->result = mount.fileSystem->ListFolder(folder, listing->entries);
    for (size_t i = 0; i < listing->entries.size(); ++i) {
        const ImageEntry& entry = listing->entries[i];
        listing->byName.emplace(FoldedName(entry.name), i);
        if (!entry.shortName.empty())
            listing->byName.emplace(FoldedName(entry.shortName), i);
    }
    mount.folders.emplace(folder.id, listing);
    return listing;
}

/// Gives the listed entry `before` of the entry's folder, and the listing of the entry itself
/// when it is a folder, the entry's id; false when the listings do not name it exactly once.
bool RenameListed(MountRecord& mount, const ImageEntry& entry, uint64_t before) {
    if (entry.id == before)
        return true;
    const auto folder = mount.folders.find(entry.parent);
    if (folder != mount.folders.end()) {
        ImageEntry* listed = nullptr;
        for (ImageEntry& candidate : folder->second->entries) {
            if (candidate.id != before)
                continue;
            if (listed != nullptr)
                return false;
            listed = &candidate;
        }
        if (listed == nullptr)
            return false;
        listed->id = entry.id;
    }
    if ((entry.attributes & kFileAttributeDirectory) == 0)
        return true;
    if (const auto own = mount.folders.find(before); own != mount.folders.end()) {
        if (mount.folders.count(entry.id) != 0)
            return false;
        std::shared_ptr<FolderListing> listing = own->second;
        mount.folders.erase(own);
        mount.folders.emplace(entry.id, std::move(listing));
    }
    return true;
}

/// The drive letter and the components below the root of a Windows path on a drive; false
/// for paths without a drive letter.
bool SplitDrivePath(std::string path, char& letter, std::vector<std::string>& components) {
    if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0)
        path = path.substr(4);
    if (path.size() < 2 || path[1] != ':' || !IsLetter(path[0]))
        path = FullWindowsPath(path);
    if (path.size() < 2 || path[1] != ':' || !IsLetter(path[0]))
        return false;
    letter = path[0];
    components.clear();
    std::string part;
    for (size_t i = 2; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (part == "..") {
                if (!components.empty())
                    components.pop_back();
            } else if (!part.empty() && part != ".") {
                components.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    return true;
}

/// Finds an entry of an image below its root; the result code as Windows answers a lookup.
Win32Error Walk(MountRecord& mount, const std::vector<std::string>& components, ImageEntry& entry) {
    ImageEntry current = mount.fileSystem->Root();
    for (size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        if ((current.attributes & kFileAttributeDirectory) == 0)
            return kErrorPathNotFound;
        const std::shared_ptr<FolderListing> listing = ListingOf(mount, current);
        if (listing->result != kSuccess)
            return listing->result;
        const auto found = listing->byName.find(FoldedName(components[i]));
        if (found == listing->byName.end())
            return last ? kErrorFileNotFound : kErrorPathNotFound;
        const uint64_t parent = current.id;
        current = listing->entries[found->second];
        current.parent = parent;
    }
    entry = current;
    return kSuccess;
}

/// DriveImagePath with the stat of the image it found.
std::string DriveImage(char letter, struct stat& st) {
    const std::string devices = WinePrefixDir() + "/dosdevices";
    const std::string link = devices + "/" + LowerLetter(letter) + "::";
    std::string target;
    char buffer[PATH_MAX + 1];
    const ssize_t length = readlink(link.c_str(), buffer, PATH_MAX);
    if (length > 0) {
        target.assign(buffer, static_cast<size_t>(length));
        if (target.front() != '/')
            target = devices + "/" + target;
    } else {
        target = link; // a plain file in place of the link serves as well
    }
    if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return target;
}

} // namespace

std::string DriveImagePath(char letter) {
    struct stat st {};
    return DriveImage(letter, st);
}

bool DriveExists(char letter) {
    if (!DriveImagePath(letter).empty())
        return true;
    const std::string root = ResolveHostPath(std::string(1, letter) + ":\\");
    struct stat st {};
    return !root.empty() && stat(root.c_str(), &st) == 0;
}

std::shared_ptr<ImageFileSystem> MountImage(const std::string& imagePath) {
    try {
        MountRecord* mount = FindMount(imagePath);
        return mount != nullptr ? mount->fileSystem : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Win32Error MoveImageClusters(const std::shared_ptr<ImageFileSystem>& fileSystem, ImageEntry& entry,
                             uint64_t startingVcn, uint64_t startingLcn,
                             uint32_t clusterCount) noexcept {
    const uint64_t before = entry.id;
    for (MountRecord& mount : Mounts()) {
        if (mount.fileSystem != fileSystem)
            continue;
        // Another program wrote the image since the last lookup: what was listed is stale, and
        // the move must decide on the image as it is now.
        struct stat st {};
        if (stat(mount.path.c_str(), &st) != 0 || st.st_size != mount.size ||
            st.st_mtim.tv_sec != mount.modified.tv_sec ||
            st.st_mtim.tv_nsec != mount.modified.tv_nsec) {
            mount.folders.clear();
            if (!fileSystem->Reload())
                return kErrorFileCorrupt; // the next lookup mounts the image anew
        }
    }
    const Win32Error result =
        fileSystem->MoveClusters(entry, startingVcn, startingLcn, clusterCount);
    for (MountRecord& mount : Mounts()) {
        if (mount.fileSystem != fileSystem)
            continue;
        // First clusters name the entries and folders of a FAT image: a move that changed one
        // renames it in its folder's listing and the folder's own listing. Anything else
        // (a failure may have left the image half written) lists the folders anew.
        bool renamed = false;
        try {
            renamed = result == kSuccess && RenameListed(mount, entry, before);
        } catch (const std::bad_alloc&) {
        }
        if (!renamed)
            mount.folders.clear();
        // The new size and time are the driver's own writes, so the mount stays.
        struct stat st {};
        if (stat(mount.path.c_str(), &st) == 0) {
            mount.size = st.st_size;
            mount.modified = st.st_mtim;
        }
    }
    return result;
}

std::optional<Win32Error> LookupImageItem(const std::string& windowsPath,
                                          std::shared_ptr<ImageFileSystem>& fileSystem,
                                          ImageEntry& entry) {
    try {
        char letter = 0;
        std::vector<std::string> components;
        if (!SplitDrivePath(windowsPath, letter, components))
            return std::nullopt;
        struct stat st {};
        const std::string imagePath = DriveImage(letter, st);
        if (imagePath.empty())
            return std::nullopt;
        if (windowsPath.size() >= kMaxLongPath)
            return Win32Error{206}; // ERROR_FILENAME_EXCED_RANGE
        MountRecord* mount = FindMount(imagePath, &st);
        if (mount == nullptr)
            return kErrorFileCorrupt; // an image without a file system Windows can read
        const Win32Error result = Walk(*mount, components, entry);
        if (result == kSuccess)
            fileSystem = mount->fileSystem;
        return result;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

std::optional<Win32Error> ListImageFolder(const std::string& pattern,
                                          std::vector<FindData>& matches) {
    try {
        const size_t separator = pattern.find_last_of("\\/");
        if (separator == std::string::npos)
            return std::nullopt;
        const std::string folderPath = pattern.substr(0, separator);
        const std::string mask = pattern.substr(separator + 1);
        std::shared_ptr<ImageFileSystem> fileSystem;
        ImageEntry folder;
        const std::optional<Win32Error> found = LookupImageItem(
            folderPath.size() == 2 ? folderPath + "\\" : folderPath, fileSystem, folder);
        if (!found)
            return std::nullopt;
        if (*found != kSuccess)
            return *found == kErrorFileNotFound ? kErrorPathNotFound : *found;
        if ((folder.attributes & kFileAttributeDirectory) == 0)
            return kErrorPathNotFound;
        if (mask.empty())
            return kErrorFileNotFound;
        char letter = 0;
        std::vector<std::string> components;
        SplitDrivePath(folderPath, letter, components);
        MountRecord* mount = FindMount(DriveImagePath(letter));
        if (mount == nullptr)
            return kErrorFileCorrupt;
        const std::shared_ptr<FolderListing> listing = ListingOf(*mount, folder);
        if (listing->result != kSuccess)
            return listing->result;
        matches.clear();
        if (!components.empty()) {
            for (const char* dots : {".", ".."}) {
                if (!MaskMatches(mask, dots))
                    continue;
                FindData entry;
                entry.name = dots;
                entry.attributes = kFileAttributeDirectory;
                matches.push_back(std::move(entry));
            }
        }
        for (const ImageEntry& e : listing->entries) {
            if (!MaskMatches(mask, e.name) &&
                (e.shortName.empty() || !MaskMatches(mask, e.shortName)))
                continue;
            FindData entry;
            entry.attributes = e.attributes;
            entry.creationTime = e.created;
            entry.lastAccessTime = e.accessed;
            entry.lastWriteTime = e.written;
            entry.size = e.size;
            entry.name = e.name;
            entry.shortName = e.shortName;
            matches.push_back(std::move(entry));
        }
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

uint64_t DosTimeToFileTime(uint16_t date, uint16_t time, uint32_t extraHundredNs) noexcept {
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    const int year = 1980 + (date >> 9);
    if (day == 0 || month == 0 || month > 12)
        return 0;
    // mktime reads the zone file again on every call, and listing a folder converts three
    // times per entry, most of them shared. The answers are kept per zone.
    thread_local std::string cachedZone;
    thread_local bool cachedZoneSet = false; // TZ unset is not TZ=""
    thread_local std::unordered_map<uint32_t, time_t> cached;
    const char* zone = std::getenv("TZ");
    const uint32_t key = uint32_t{date} << 16 | time;
    time_t seconds = -1;
    try {
        if ((zone != nullptr) != cachedZoneSet || (zone != nullptr && cachedZone != zone) ||
            cached.size() >= 4096) {
            cached.clear();
            cachedZoneSet = zone != nullptr;
            cachedZone = zone != nullptr ? zone : "";
        }
        if (const auto found = cached.find(key); found != cached.end())
            seconds = found->second;
    } catch (const std::bad_alloc&) {
        cached.clear();
    }
    if (seconds == static_cast<time_t>(-1)) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = (time >> 11) & 0x1F;
        local.tm_min = (time >> 5) & 0x3F;
        local.tm_sec = (time & 0x1F) * 2;
        local.tm_isdst = -1;
        seconds = mktime(&local); // the machine's local time, as Windows converts it
        if (seconds == static_cast<time_t>(-1))
            return 0;
        try {
            cached.emplace(key, seconds);
        } catch (const std::bad_alloc&) {
        }
    }
    return static_cast<uint64_t>(static_cast<int64_t>(seconds) * 10000000) + kUnixEpochAsFileTime +
           extraHundredNs;
}

} // namespace platform::host
