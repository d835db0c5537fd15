// Only Win32 calls and their translation live in platform/win32: here volumes, their bitmaps
// and the cluster runs of files.
#include "platform/volume.h"

#include "platform/text.h"

#include <windows.h>
// After windows.h, which they need.
#include <winioctl.h>

#include <cstring>
#include <new>

namespace platform {

/// A handle closed with its owner: a volume's or an item's state, so moving or closing either
/// is releasing its state.
struct OwnedHandle {
    // A default handle is INVALID_HANDLE_VALUE, which the destructor skips, so a State whose open
    // failed is freed without a close.
    OwnedHandle() = default;
    ~OwnedHandle() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    // Without copies, each handle has exactly one owner; Volume and ItemHandle move it by moving
    // the pointer to their State.
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE handle = INVALID_HANDLE_VALUE;
};

// The two State types are distinct, so the state of one class cannot be handed to the other.
struct Volume::State : OwnedHandle {};
struct ItemHandle::State : OwnedHandle {};

namespace {

// Widens UTF-8 through UTF-16 into wchar_t, which on Windows holds one UTF-16 unit each.
std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// Reads up to the first NUL, so it takes only terminated text, such as the buffers the calls below
// fill.
std::string Narrow(const wchar_t* text) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), wcslen(text)));
}

// A failing call that left no error code still yields a nonzero error, ERROR_GEN_FAILURE, so a
// failure never reads as success.
Win32Error LastError() {
    const DWORD error = GetLastError();
    return error == 0 ? 31 /* ERROR_GEN_FAILURE */ : static_cast<Win32Error>(error);
}

// Example: high 1 and low 2 give 0x0000000100000002, which is 4294967298.
uint64_t Join(DWORD high, DWORD low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

// The two halves become one 64-bit count of 100-nanosecond intervals, kept raw and not converted
// to a calendar time.
uint64_t FileTimeValue(const FILETIME& time) {
    return Join(time.dwHighDateTime, time.dwLowDateTime);
}

uint64_t LittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value); // x86-64 is little-endian
    return value;
}

/// The header of VOLUME_BITMAP_BUFFER and RETRIEVAL_POINTERS_BUFFER before their arrays.
constexpr uint32_t kHeaderBytes = 16;

// Opens an existing item with the given access and shares read, write and delete with other
// openers, so items in use can still be opened; on failure handle holds INVALID_HANDLE_VALUE and
// the error is returned.
Win32Error OpenItem(const std::string& path, DWORD access, DWORD flags, HANDLE& handle) {
    handle = CreateFileW(Wide(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
    return handle == INVALID_HANDLE_VALUE ? LastError() : kSuccess;
}

} // namespace

// Enables SeBackupPrivilege in the process token if the account holds it; with it, directories
// opened through FILE_FLAG_BACKUP_SEMANTICS pass their access checks.
Win32Error EnableBackupPrivilege() noexcept {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return LastError();
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    Win32Error result = kSuccess;
    if (!LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &privileges.Privileges[0].Luid)) {
        result = LastError();
    } else {
        // AdjustTokenPrivileges can succeed while assigning nothing and then reports
        // ERROR_NOT_ALL_ASSIGNED only through the last error, so the last error is cleared before
        // the call and read after it, instead of the return value.
        SetLastError(0);
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        result = GetLastError(); // ERROR_NOT_ALL_ASSIGNED comes with a TRUE result
    }
    // Once opened, the token is closed whatever the result.
    CloseHandle(token);
    return result;
}

Win32Error GetVolumeMountPoint(const std::string& path, std::string& mountPoint,
                               uint32_t bufferChars) noexcept {
    try {
        std::wstring buffer(bufferChars == 0 ? 1 : bufferChars, L'\0');
        // The caller sizes the buffer in characters; if the mount point does not fit, the call's
        // error is returned and mountPoint keeps its old value.
        if (!GetVolumePathNameW(Wide(path).c_str(), buffer.data(), bufferChars))
            return LastError();
        mountPoint = Narrow(buffer.c_str());
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetVolumeGuidName(const std::string& mountPoint, std::string& volumeName) noexcept {
    try {
        wchar_t buffer[50] = {};
        if (!GetVolumeNameForVolumeMountPointW(Wide(mountPoint).c_str(), buffer, 50))
            return LastError();
        volumeName = Narrow(buffer);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetDiskSpace(const std::string& folder, DiskSpace& space) noexcept {
    try {
        // freeToCaller can be less than free when quotas apply to the calling user.
        ULARGE_INTEGER freeToCaller, total, free;
        if (!GetDiskFreeSpaceExW(Wide(folder).c_str(), &freeToCaller, &total, &free))
            return LastError();
        space = {freeToCaller.QuadPart, total.QuadPart, free.QuadPart};
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------
// Volume

Volume::Volume() noexcept = default;
// Defaulted here, where State is complete; a move hands over the State pointer and leaves the
// source invalid.
Volume::~Volume() = default;
Volume::Volume(Volume&& other) noexcept = default;
Volume& Volume::operator=(Volume&& other) noexcept = default;

bool Volume::Valid() const noexcept {
    return state_ != nullptr;
}

void Volume::Close() noexcept {
    state_.reset();
}

// Any open volume is closed first, so after a failure the object is invalid rather than still
// holding the old handle; the device name goes to CreateFileW as given.
Win32Error Volume::Open(const std::string& deviceName) noexcept {
    Close();
    try {
        auto state = std::make_unique<State>();
        // Read access with read and write sharing lets the volume be read while other programs
        // keep writing to it.
        state->handle =
            CreateFileW(Wide(deviceName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (state->handle == INVALID_HANDLE_VALUE)
            return LastError();
        // The state is stored only once the handle is valid; on failure its destructor sees
        // INVALID_HANDLE_VALUE and closes nothing.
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
    // The OVERLAPPED structure only carries the 64-bit offset, split into two halves, for a read
    // that still completes synchronously.
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(state_->handle, buffer, size, &got, &position)) {
        const Win32Error error = LastError();
        // Reading past the end counts as success with zero bytes rather than as an error, so
        // callers stop on a zero count.
        if (error != kErrorHandleEof)
            return error;
        got = 0;
    }
    bytesRead = got;
    return kSuccess;
}

// Fetches the allocation bitmap, one bit per cluster, from startingLcn; kErrorMoreData is returned
// along with the part that fitted, and the caller continues after that part.
Win32Error Volume::GetBitmap(uint64_t startingLcn, uint32_t outputBytes,
                             VolumeBitmap& answer) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    try {
        std::vector<uint8_t> output(outputBytes);
        STARTING_LCN_INPUT_BUFFER input{};
        input.StartingLcn.QuadPart = static_cast<LONGLONG>(startingLcn);
        DWORD returned = 0;
        Win32Error result = kSuccess;
        if (!DeviceIoControl(state_->handle, FSCTL_GET_VOLUME_BITMAP, &input, sizeof input,
                             output.data(), outputBytes, &returned, nullptr)) {
            result = LastError();
            if (result != kErrorMoreData)
                return result;
        }
        // The header holds the LCN the answer starts at and then the bitmap's size in clusters;
        // for outputBytes 4096, at most 4080 bitmap bytes come back, which cover 32640 clusters.
        if (returned < kHeaderBytes)
            return kErrorInvalidData;
        answer.startingLcn = LittleEndian64(output.data());
        answer.bitmapSize = LittleEndian64(output.data() + 8);
        // Only the bytes actually returned are kept, so on kErrorMoreData the bits cover fewer
        // clusters than bitmapSize.
        answer.bits.assign(output.begin() + kHeaderBytes, output.begin() + returned);
        return result;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// Fills data from the NTFS volume data query; if the query fails, its error is returned and data
// stays untouched.
Win32Error Volume::GetNtfsVolumeData(NtfsVolumeData& data) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    NTFS_VOLUME_DATA_BUFFER buffer{};
    DWORD returned = 0;
    if (!DeviceIoControl(state_->handle, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &buffer,
                         sizeof buffer, &returned, nullptr))
        return LastError();
    // The signed LARGE_INTEGER values are cast to unsigned bit for bit.
    data.volumeSerialNumber = static_cast<uint64_t>(buffer.VolumeSerialNumber.QuadPart);
    data.numberSectors = static_cast<uint64_t>(buffer.NumberSectors.QuadPart);
    data.totalClusters = static_cast<uint64_t>(buffer.TotalClusters.QuadPart);
    data.freeClusters = static_cast<uint64_t>(buffer.FreeClusters.QuadPart);
    data.totalReserved = static_cast<uint64_t>(buffer.TotalReserved.QuadPart);
    data.bytesPerSector = buffer.BytesPerSector;
    data.bytesPerCluster = buffer.BytesPerCluster;
    data.bytesPerFileRecordSegment = buffer.BytesPerFileRecordSegment;
    data.clustersPerFileRecordSegment = buffer.ClustersPerFileRecordSegment;
    data.mftValidDataLength = static_cast<uint64_t>(buffer.MftValidDataLength.QuadPart);
    data.mftStartLcn = static_cast<uint64_t>(buffer.MftStartLcn.QuadPart);
    data.mft2StartLcn = static_cast<uint64_t>(buffer.Mft2StartLcn.QuadPart);
    data.mftZoneStart = static_cast<uint64_t>(buffer.MftZoneStart.QuadPart);
    data.mftZoneEnd = static_cast<uint64_t>(buffer.MftZoneEnd.QuadPart);
    return kSuccess;
}

// Asks the file system to move clusterCount clusters of the item, starting at its virtual cluster
// startingVcn, to the volume's logical cluster startingLcn; the request goes through the volume
// handle and names the item by its handle, so both must be open.
Win32Error Volume::MoveFileData(ItemHandle& item, uint64_t startingVcn, uint64_t startingLcn,
                                uint32_t clusterCount) noexcept {
    if (!state_ || !item.state_)
        return kErrorInvalidHandle;
    MOVE_FILE_DATA input{};
    input.FileHandle = item.state_->handle;
    input.StartingVcn.QuadPart = static_cast<LONGLONG>(startingVcn);
    input.StartingLcn.QuadPart = static_cast<LONGLONG>(startingLcn);
    input.ClusterCount = clusterCount;
    DWORD returned = 0;
    if (!DeviceIoControl(state_->handle, FSCTL_MOVE_FILE, &input, sizeof input, nullptr, 0,
                         &returned, nullptr))
        return LastError();
    return kSuccess;
}

// ---------------------------------------------------------------------------------------------
// ItemHandle

ItemHandle::ItemHandle() noexcept = default;
// Ownership works as in Volume: a move passes the State pointer and leaves the moved-from handle
// invalid.
ItemHandle::~ItemHandle() = default;
ItemHandle::ItemHandle(ItemHandle&& other) noexcept = default;
ItemHandle& ItemHandle::operator=(ItemHandle&& other) noexcept = default;

bool ItemHandle::Valid() const noexcept {
    return state_ != nullptr;
}

void ItemHandle::Close() noexcept {
    state_.reset();
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory at all; with the backup
// privilege enabled, it also passes the directory's access checks.
Win32Error ItemHandle::OpenDirectory(const std::string& path) noexcept {
    Close();
    try {
        auto state = std::make_unique<State>();
        if (const Win32Error error =
                OpenItem(path, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS, state->handle);
            error != kSuccess)
            return error;
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// Only attribute read access is asked for, not the file's content, and FILE_FLAG_NO_BUFFERING
// opens the file without the system cache.
Win32Error ItemHandle::OpenFile(const std::string& path) noexcept {
    Close();
    try {
        auto state = std::make_unique<State>();
        if (const Win32Error error =
                OpenItem(path, FILE_READ_ATTRIBUTES, FILE_FLAG_NO_BUFFERING, state->handle);
            error != kSuccess)
            return error;
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error ItemHandle::GetInformation(FileInformation& information) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    // The times stay raw 64-bit FILETIME values, while the size and the index are joined from
    // their halves.
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(state_->handle, &data))
        return LastError();
    information.attributes = data.dwFileAttributes;
    information.creationTime = FileTimeValue(data.ftCreationTime);
    information.lastAccessTime = FileTimeValue(data.ftLastAccessTime);
    information.lastWriteTime = FileTimeValue(data.ftLastWriteTime);
    information.volumeSerialNumber = data.dwVolumeSerialNumber;
    information.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
    information.numberOfLinks = data.nNumberOfLinks;
    information.fileIndex = Join(data.nFileIndexHigh, data.nFileIndexLow);
    return kSuccess;
}

// Lists the item's runs of clusters from startingVcn; kErrorMoreData comes back with the runs that
// fitted, and the caller continues from the last run's nextVcn.
Win32Error ItemHandle::GetRetrievalPointers(uint64_t startingVcn, uint32_t outputBytes,
                                            RetrievalPointers& answer) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    try {
        std::vector<uint8_t> output(outputBytes);
        STARTING_VCN_INPUT_BUFFER input{};
        input.StartingVcn.QuadPart = static_cast<LONGLONG>(startingVcn);
        DWORD returned = 0;
        Win32Error result = kSuccess;
        if (!DeviceIoControl(state_->handle, FSCTL_GET_RETRIEVAL_POINTERS, &input, sizeof input,
                             output.data(), outputBytes, &returned, nullptr)) {
            result = LastError();
            if (result != kErrorMoreData)
                return result;
        }
        // The header is a 32-bit extent count, four bytes of padding and the starting VCN at
        // offset 8; after it come 16-byte runs, each a next VCN and an LCN.
        if (returned < kHeaderBytes)
            return kErrorInvalidData;
        uint32_t count = 0;
        std::memcpy(&count, output.data(), sizeof count);
        // Trust the count only as far as the bytes returned reach.
        const uint32_t fits = (returned - kHeaderBytes) / 16;
        // For example, a returned size of 48 gives fits = (48 - 16) / 16 = 2, so a count of 5 is
        // cut to 2.
        if (count > fits)
            count = fits;
        answer.startingVcn = LittleEndian64(output.data() + 8);
        // Each run covers the VCNs from the previous run's nextVcn, or from startingVcn for the
        // first run, up to but not including its own nextVcn.
        answer.extents.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* run = output.data() + kHeaderBytes + 16 * i;
            answer.extents[i].nextVcn = LittleEndian64(run);
            // The LCN is kept signed, so an LCN of -1, which marks a run with no clusters on disk
            // such as a sparse one, comes out as -1 rather than as a huge number.
            answer.extents[i].lcn = static_cast<int64_t>(LittleEndian64(run + 8));
        }
        return result;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// Asks the system to write the item's buffered data to disk and returns FlushFileBuffers' result
// as it is.
Win32Error ItemHandle::Flush() noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    return FlushFileBuffers(state_->handle) ? kSuccess : LastError();
}

} // namespace platform
