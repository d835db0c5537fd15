// Only the emulation of the volume calls on a Wine prefix lives in platform/host. A drive whose
// "dosdevices/x::" entry names a disk image is a volume with raw reads, a bitmap and run lists
// from the image; a drive that is a folder opens as a device that answers its device controls
// kErrorNotSupported and its reads kErrorInvalidFunction, as Wine answers for such drives.
#include "platform/volume.h"

#include "platform/host/file_time.h"
#include "platform/host/host_paths.h"
#include "platform/host/volume_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace platform {

// Owns the image descriptor for raw reads; the destructor closes it. The mounted file system is
// shared with the mount records and with every ItemHandle opened on the same image, and it stays
// empty when the drive is a folder or the image could not be mounted.
struct Volume::State {
    int fd = -1; ///< the image, for raw reads; -1 for a folder drive
    std::shared_ptr<host::ImageFileSystem> fileSystem;
    ~State() {
        if (fd >= 0)
            close(fd);
    }
};

// The information is taken once at open and served by GetInformation without another lookup.
// MoveFileData only refreshes its fileIndex.
struct ItemHandle::State {
    std::shared_ptr<host::ImageFileSystem> fileSystem; ///< none for an item on a folder drive
    host::ImageEntry entry;
    FileInformation information;
};

namespace {

constexpr Win32Error kErrorFilenameExcedRange = 206;
// Size of the fixed header in front of the bitmap bytes and of the extent array, as the callers'
// output buffer sizes count it.
constexpr uint32_t kHeaderBytes = 16;

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char UpperLetter(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

/// The GUID name Wine gives a drive that has no device of its own: the letter's character
/// code in the last group.
std::string GuidNameOf(char letter) {
    // For 'c' the code is 0x43, so the name ends in "-000000000043}\" (ten zeros, then two
    // lowercase hex digits).
    char text[64];
    std::snprintf(text, sizeof text, "\\\\?\\Volume{00000000-0000-0000-0000-0000000000%02x}\\",
                  static_cast<unsigned>(UpperLetter(letter)));
    return text;
}

/// The drive letter of a path given with a drive ("C:...", "\\?\C:..."), else 0.
char DriveLetterOf(std::string path) {
    // Only paths that carry a drive letter after the prefix is stripped are taken as they stand.
    // Any other path goes through FullWindowsPath and counts only when the result starts with
    // "X:".
    if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0)
        path = path.substr(4);
    if (path.size() < 2 || path[1] != ':' || !IsLetter(path[0]))
        path = host::FullWindowsPath(path);
    return (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) ? path[0] : 0;
}

/// The drive letter a device name stands for: "\\.\X:" or the GUID name of a drive.
char DeviceLetter(const std::string& deviceName) {
    // The six characters of "\\.\X:" name a drive directly; anything else is compared with each
    // letter's GUID name.
    if (deviceName.size() == 6 && deviceName.rfind("\\\\.\\", 0) == 0 && deviceName[5] == ':' &&
        IsLetter(deviceName[4]))
        return deviceName[4];
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string guid = GuidNameOf(letter);
        // Device names come without the trailing backslash. The comparison folds both sides to
        // upper case, so "\\?\volume{...43}" and the lowercase hex from GuidNameOf match too.
        guid.pop_back();
        if (deviceName.size() == guid.size() &&
            std::equal(guid.begin(), guid.end(), deviceName.begin(),
                       [](char a, char b) { return UpperLetter(a) == UpperLetter(b); }))
            return letter;
    }
    return 0;
}

uint64_t FileTimeOf(const timespec& time) {
    // Seconds become 100 ns units and the Unix epoch is shifted to the FILETIME epoch: tv_sec 1
    // with tv_nsec 500 gives 10000005 plus kUnixEpochAsFileTime.
    return static_cast<uint64_t>(static_cast<int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100 +
                                 host::kUnixEpochAsFileTime);
}

FileInformation InformationOf(const host::ImageEntry& entry) {
    FileInformation information;
    information.attributes = entry.attributes;
    information.creationTime = entry.created;
    information.lastAccessTime = entry.accessed;
    information.lastWriteTime = entry.written;
    information.size = entry.size;
    information.numberOfLinks = 1;
    information.fileIndex = entry.id;
    return information;
}

FileInformation InformationOf(const struct stat& st) {
    FileInformation information;
    information.attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
    // stat here has no birth time, so the creation time repeats the modification time.
    information.creationTime = FileTimeOf(st.st_mtim);
    information.lastAccessTime = FileTimeOf(st.st_atim);
    information.lastWriteTime = FileTimeOf(st.st_mtim);
    // Folders report size 0, as Windows does; the host's directory size is ignored.
    information.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    information.numberOfLinks = static_cast<uint32_t>(st.st_nlink);
    information.fileIndex = static_cast<uint64_t>(st.st_ino);
    return information;
}

/// Opens an item of either kind; a folder opened without backup semantics answers
/// kErrorAccessDenied, as CreateFileW does.
Win32Error OpenItemState(const std::string& path, bool directory,
                         std::unique_ptr<ItemHandle::State>& result) {
    auto state = std::make_unique<ItemHandle::State>();
    host::ImageEntry entry;
    // An empty optional means the path is not on an image drive, and the host file system answers
    // instead. Any code, even a failure, means the image decided.
    if (const std::optional<Win32Error> found =
            host::LookupImageItem(path, state->fileSystem, entry)) {
        if (*found != kSuccess)
            return *found;
        if (!directory && (entry.attributes & kFileAttributeDirectory) != 0)
            return kErrorAccessDenied;
        state->entry = entry;
        state->information = InformationOf(entry);
        result = std::move(state);
        return kSuccess;
    }
    // ResolveHostPath is given the path without its "\\?\" prefix, and so is the error mapping.
    std::string windowsPath = path;
    if (windowsPath.rfind("\\\\?\\", 0) == 0)
        windowsPath = windowsPath.substr(4);
    const std::string unixPath = host::ResolveHostPath(windowsPath);
    struct stat st {};
    if (unixPath.empty())
        return kErrorPathNotFound;
    if (stat(unixPath.c_str(), &st) != 0)
        return host::Win32ErrorFromErrno(errno, windowsPath);
    if (!directory && S_ISDIR(st.st_mode))
        return kErrorAccessDenied;
    state->information = InformationOf(st);
    result = std::move(state);
    return kSuccess;
}

} // namespace

Win32Error EnableBackupPrivilege() noexcept {
    // The host build has no privileges to enable; the call succeeds as it does for an
    // administrator.
    return kSuccess;
}

Win32Error GetVolumeMountPoint(const std::string& path, std::string& mountPoint,
                               uint32_t bufferChars) noexcept {
    try {
        const char letter = DriveLetterOf(path);
        if (letter == 0 || !host::DriveExists(letter))
            return kErrorFileNotFound;
        // The answer "X:\" needs three characters plus a terminator, so fewer than 4 is too small
        // even when the drive exists.
        if (bufferChars < 4)
            return kErrorFilenameExcedRange;
        mountPoint = std::string(1, UpperLetter(letter)) + ":\\";
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetVolumeGuidName(const std::string& mountPoint, std::string& volumeName) noexcept {
    try {
        // A mount point without a trailing separator is a bad name; one with a separator that is
        // not exactly "X:\" is a bad parameter, so the order of these checks picks the code.
        if (mountPoint.empty() || (mountPoint.back() != '\\' && mountPoint.back() != '/'))
            return kErrorInvalidName;
        if (mountPoint.size() != 3 || mountPoint[1] != ':' || !IsLetter(mountPoint[0]))
            return kErrorInvalidParameter;
        if (!host::DriveExists(mountPoint[0]))
            return kErrorFileNotFound;
        volumeName = GuidNameOf(mountPoint[0]);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetDiskSpace(const std::string& folder, DiskSpace& space) noexcept {
    try {
        std::shared_ptr<host::ImageFileSystem> fileSystem;
        host::ImageEntry entry;
        if (const std::optional<Win32Error> found =
                host::LookupImageItem(folder, fileSystem, entry)) {
            if (*found != kSuccess)
                return *found == kErrorFileNotFound ? kErrorPathNotFound : *found;
            if ((entry.attributes & kFileAttributeDirectory) == 0)
                return kErrorDirectory;
            const uint64_t cluster = fileSystem->BytesPerCluster();
            const uint64_t free = fileSystem->FreeClusters() * cluster;
            // An image has no quotas, so the caller's free space and the volume's free space are
            // the same value.
            space = {free, fileSystem->TotalClusters() * cluster, free};
            return kSuccess;
        }
        const std::string unixPath = host::ResolveHostPath(folder);
        struct stat st {};
        if (unixPath.empty())
            return kErrorPathNotFound;
        if (stat(unixPath.c_str(), &st) != 0)
            return host::Win32ErrorFromErrno(errno, folder);
        if (!S_ISDIR(st.st_mode))
            return kErrorDirectory;
        struct statvfs fs {};
        if (statvfs(unixPath.c_str(), &fs) != 0)
            return kErrorAccessDenied;
        // f_bavail counts what an unprivileged caller may use and f_bfree everything free; both
        // are scaled by the fragment size.
        space = {uint64_t{fs.f_bavail} * fs.f_frsize, uint64_t{fs.f_blocks} * fs.f_frsize,
                 uint64_t{fs.f_bfree} * fs.f_frsize};
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------
// Volume

Volume::Volume() noexcept = default;
Volume::~Volume() = default;
Volume::Volume(Volume&& other) noexcept = default;
Volume& Volume::operator=(Volume&& other) noexcept = default;

bool Volume::Valid() const noexcept {
    return state_ != nullptr;
}

void Volume::Close() noexcept {
    state_.reset();
}

Win32Error Volume::Open(const std::string& deviceName) noexcept {
    // Closing first means a failed Open leaves the handle invalid rather than still on the
    // previous drive.
    Close();
    try {
        const char letter = DeviceLetter(deviceName);
        if (letter == 0 || !host::DriveExists(letter))
            return kErrorFileNotFound;
        auto state = std::make_unique<State>();
        const std::string imagePath = host::DriveImagePath(letter);
        // A folder drive keeps fd at -1 and no file system, so its reads and device controls fail
        // with the codes checked below.
        if (!imagePath.empty()) {
            state->fd = open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
            if (state->fd < 0)
                return kErrorAccessDenied;
            // The raw descriptor is opened separately from the mount's own file. A null result
            // here still opens the volume, but then only raw reads work.
            state->fileSystem = host::MountImage(imagePath);
        }
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error Volume::ReadAt(uint64_t offset, void* buffer, uint32_t size,
                          uint32_t& bytesRead) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    if (state_->fd < 0)
        return kErrorInvalidFunction;
    uint32_t total = 0;
    // pread may return fewer bytes than asked, so the loop resumes at offset + total. EINTR
    // retries the same step.
    while (total < size) {
        const ssize_t got = pread(state_->fd, static_cast<char*>(buffer) + total, size - total,
                                  static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return kErrorInvalidParameter;
        // End of the image: success with bytesRead below size, not an error.
        if (got == 0)
            break;
        total += static_cast<uint32_t>(got);
    }
    bytesRead = total;
    return kSuccess;
}

Win32Error Volume::GetBitmap(uint64_t startingLcn, uint32_t outputBytes,
                             VolumeBitmap& answer) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    if (!state_->fileSystem)
        return kErrorNotSupported;
    // At least one bitmap byte must fit after the header.
    if (outputBytes < kHeaderBytes + 8)
        return kErrorInsufficientBuffer;
    const uint64_t total = state_->fileSystem->TotalClusters();
    // The start is rounded down to a multiple of 8 so that each answered byte covers whole
    // clusters: 13 becomes 8.
    const uint64_t start = startingLcn & ~uint64_t{7};
    if (start >= total)
        return kErrorInvalidParameter;
    try {
        const uint64_t size = total - start;
        // With 100 clusters and start 8, size is 92 and needed is 12 bytes. An outputBytes of 24
        // leaves room for 8, so 8 bytes are read and kErrorMoreData is returned.
        const uint64_t needed = (size + 7) / 8;
        const uint64_t room = outputBytes - kHeaderBytes;
        const size_t bytes = static_cast<size_t>(std::min(needed, room));
        std::vector<uint8_t> bits(bytes);
        if (!state_->fileSystem->ReadBitmap(start, bytes, bits.data()))
            return kErrorFileCorrupt;
        answer.startingLcn = start;
        // bitmapSize counts every cluster from start to the end, even when fewer bits fit in the
        // answer.
        answer.bitmapSize = size;
        answer.bits = std::move(bits);
        return room < needed ? kErrorMoreData : kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error Volume::GetNtfsVolumeData(NtfsVolumeData& data) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    if (!state_->fileSystem)
        return kErrorNotSupported;
    NtfsVolumeData answer;
    const Win32Error result = state_->fileSystem->GetNtfsData(answer);
    if (result == kSuccess)
        data = answer;
    return result;
}

Win32Error Volume::MoveFileData(ItemHandle& item, uint64_t startingVcn, uint64_t startingLcn,
                                uint32_t clusterCount) noexcept {
    if (!state_ || !item.state_)
        return kErrorInvalidHandle;
    if (!state_->fileSystem)
        return kErrorNotSupported; // Wine's answer for a drive that is a folder
    // The item must be on the very same mounted image; an item from a folder drive or another
    // image has a different pointer.
    if (item.state_->fileSystem != state_->fileSystem)
        return kErrorInvalidParameter;
    const Win32Error result = host::MoveImageClusters(state_->fileSystem, item.state_->entry,
                                                      startingVcn, startingLcn, clusterCount);
    // The move may change the entry's id (on FAT the first cluster names it), so the cached index
    // follows. This happens even when the move fails.
    item.state_->information.fileIndex = item.state_->entry.id;
    return result;
}

// ---------------------------------------------------------------------------------------------
// ItemHandle

ItemHandle::ItemHandle() noexcept = default;
ItemHandle::~ItemHandle() = default;
ItemHandle::ItemHandle(ItemHandle&& other) noexcept = default;
ItemHandle& ItemHandle::operator=(ItemHandle&& other) noexcept = default;

bool ItemHandle::Valid() const noexcept {
    return state_ != nullptr;
}

void ItemHandle::Close() noexcept {
    state_.reset();
}

Win32Error ItemHandle::OpenDirectory(const std::string& path) noexcept {
    Close();
    try {
        return OpenItemState(path, true, state_);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error ItemHandle::OpenFile(const std::string& path) noexcept {
    Close();
    try {
        return OpenItemState(path, false, state_);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error ItemHandle::GetInformation(FileInformation& information) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    information = state_->information;
    return kSuccess;
}

Win32Error ItemHandle::GetRetrievalPointers(uint64_t startingVcn, uint32_t outputBytes,
                                            RetrievalPointers& answer) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    // The header plus room for at least one 16-byte extent.
    if (outputBytes < 2 * kHeaderBytes)
        return kErrorInsufficientBuffer;
    // Files of a folder drive have no clusters this layer knows.
    if (!state_->fileSystem)
        return kErrorInvalidFunction;
    try {
        std::vector<RetrievalExtent> runs;
        if (const Win32Error error = state_->fileSystem->GetRuns(state_->entry, runs);
            error != kSuccess)
            return error;
        // The first run that reaches beyond the requested VCN.
        size_t first = 0;
        // Runs end at nextVcn. With runs ending at 4, 10 and 20 and startingVcn 5, first is 1, and
        // the answer starts at VCN 4.
        while (first < runs.size() && runs[first].nextVcn <= startingVcn)
            ++first;
        // A startingVcn at or past the last run's end, or a file with no runs, answers end of
        // file.
        if (first == runs.size())
            return kErrorHandleEof;
        // Each extent takes 16 bytes: outputBytes 48 leaves room for 2.
        const size_t room = (outputBytes - kHeaderBytes) / 16;
        const size_t count = std::min(room, runs.size() - first);
        answer.startingVcn = first == 0 ? 0 : runs[first - 1].nextVcn;
        answer.extents.assign(runs.begin() + static_cast<ptrdiff_t>(first),
                              runs.begin() + static_cast<ptrdiff_t>(first + count));
        // kErrorMoreData tells the caller to ask again from the last returned run's nextVcn.
        return first + count < runs.size() ? kErrorMoreData : kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error ItemHandle::Flush() noexcept {
    // Image writes go straight to the image file; there is nothing to flush.
    return state_ ? kSuccess : kErrorInvalidHandle;
}

} // namespace platform
