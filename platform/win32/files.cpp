// Only Win32 calls and their translation live in platform/win32: here files and folders.
#include "platform/files.h"
#include "platform/files_backend.h"

#include "platform/text.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <new>
#include <vector>

namespace platform {

// Search state behind a FileFinder. It exists only while a search handle is open, and it keeps the
// filter and dots given to First so that Next applies the same test.
struct FileFinder::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
    FindFilter filter = FindFilter::kAll;
    FindDots dots = FindDots::kSkip;
};

namespace {

// Converts UTF-8 to the wide text the W functions take, copying each UTF-16 unit into a wchar_t,
// which is 16 bits on Windows.
std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// Reads the wide buffer as char16_t, which has the same size on Windows, and converts exactly
// length units, so the text needs no terminator.
std::string Narrow(const wchar_t* text, size_t length) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// For terminated buffers, such as the name fields of WIN32_FIND_DATAW.
std::string Narrow(const wchar_t* text) {
    return Narrow(text, wcslen(text));
}

// A missing error code (0) becomes ERROR_GEN_FAILURE, so a failed call is never reported as error
// 0.
Win32Error LastError() {
    const DWORD error = GetLastError();
    return error == 0 ? 31 /* ERROR_GEN_FAILURE */ : static_cast<Win32Error>(error);
}

// Joins the two 32-bit halves: high 1 and low 5 give 0x100000005, that is 4294967301 units of 100
// nanoseconds.
uint64_t FileTimeValue(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FindData MakeFindData(const WIN32_FIND_DATAW& data) {
    FindData entry;
    entry.attributes = data.dwFileAttributes;
    entry.creationTime = FileTimeValue(data.ftCreationTime);
    entry.lastAccessTime = FileTimeValue(data.ftLastAccessTime);
    entry.lastWriteTime = FileTimeValue(data.ftLastWriteTime);
    // The size joins the same way: high 2 and low 16 give 2 * 4294967296 + 16 = 8589934608 bytes.
    entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.name = Narrow(data.cFileName);
    entry.shortName = Narrow(data.cAlternateFileName);
    return entry;
}

/// The C run time's fopen shares a file for reading and writing (_SH_DENYNO).
constexpr DWORD kShareLikeFopen = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The caller's access, share and disposition choose the mode. The handle goes into file only on
// success, so a failed open leaves file as it was.
Win32Error Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, File& file) {
    const HANDLE handle = CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastError();
    file.Reset(reinterpret_cast<intptr_t>(handle));
    return kSuccess;
}

// Gives back the Win32 handle that File stores as an integer; ownership stays with file.
HANDLE HandleOf(const File& file) {
    return reinterpret_cast<HANDLE>(file.NativeHandle());
}

/// Answers a path text the W function wrote into a buffer of the given size.
template <typename Call>
Win32Error QueryText(Call call, uint32_t bufferChars, std::string& result) {
    // Keeps at least one element so that data() points to real storage when bufferChars is 0. The
    // call is still told 0, so any answer then counts as too small.
    std::vector<wchar_t> buffer(bufferChars == 0 ? 1 : bufferChars);
    // Clears the thread's error so that a 0 length with nothing set reads as ERROR_GEN_FAILURE in
    // LastError, not as a stale code.
    SetLastError(0);
    const DWORD length = call(buffer.data(), static_cast<DWORD>(bufferChars));
    if (length == 0)
        return LastError();
    // An answer of bufferChars or more is treated as text that did not fit. For example, a
    // 260-char buffer and an answer of 300 give kErrorInsufficientBuffer, and result keeps its old
    // value.
    if (length >= bufferChars)
        return kErrorInsufficientBuffer;
    // A fitting answer is the length without the terminator, so exactly that many units are
    // converted.
    result = Narrow(buffer.data(), length);
    return kSuccess;
}

} // namespace

Win32Error GetAttributes(const std::string& path, uint32_t& attributes) noexcept {
    // Wide allocates, so the try turns std::bad_alloc into kErrorNotEnoughMemory instead of
    // letting it leave a noexcept function; the other functions below follow the same pattern.
    try {
        const DWORD result = GetFileAttributesW(Wide(path).c_str());
        if (result == INVALID_FILE_ATTRIBUTES)
            return LastError();
        // attributes is written only after INVALID_FILE_ATTRIBUTES has been ruled out.
        attributes = result;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// Builds a fresh FindData and moves it into data only after the call succeeds, so data is
// untouched on failure. The name fields keep their defaults because this query returns no names.
Win32Error GetAttributesEx(const std::string& path, FindData& data) noexcept {
    try {
        WIN32_FILE_ATTRIBUTE_DATA info{};
        if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &info))
            return LastError();
        const auto fileTime = [](const FILETIME& time) {
            return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
        };
        FindData result;
        result.attributes = info.dwFileAttributes;
        result.creationTime = fileTime(info.ftCreationTime);
        result.lastAccessTime = fileTime(info.ftLastAccessTime);
        result.lastWriteTime = fileTime(info.ftLastWriteTime);
        result.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        data = std::move(result);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------

FileFinder::FileFinder() noexcept = default;

FileFinder::~FileFinder() {
    Close();
}

// The defaulted move takes state_, so other is left without a search and has nothing to close.
FileFinder::FileFinder(FileFinder&& other) noexcept = default;

FileFinder& FileFinder::operator=(FileFinder&& other) noexcept {
    if (this != &other) {
        // Ends this object's own search first so that its handle is not lost when state_ is
        // overwritten. Self-assignment is skipped because Close would end the very search being
        // kept.
        Close();
        state_ = std::move(other.state_);
    }
    return *this;
}

// True only between a successful First and the next Close or failed First, because state_ is
// stored only after FindFirstFileW succeeds.
bool FileFinder::Valid() const noexcept {
    return state_ != nullptr;
}

void FileFinder::Close() noexcept {
    if (state_ && state_->handle != INVALID_HANDLE_VALUE)
        FindClose(state_->handle);
    // After the reset a further Close does nothing, since state_ is null.
    state_.reset();
}

Win32Error FileFinder::First(const std::string& pattern, FindData& entry, FindFilter filter,
                             FindDots dots) noexcept {
    // Any earlier search ends here, even if this First fails.
    Close();
    try {
        // The state is built in a local and stored only once FindFirstFileW succeeds, so a bad
        // pattern leaves the finder closed.
        auto state = std::make_unique<State>();
        state->filter = filter;
        state->dots = dots;
        WIN32_FIND_DATAW data{};
        state->handle = FindFirstFileW(Wide(pattern).c_str(), &data);
        if (state->handle == INVALID_HANDLE_VALUE)
            return LastError();
        state_ = std::move(state);
        FindData found = MakeFindData(data);
        // Entries that the filter rejects are stepped over. Running out before any entry passes
        // closes the finder and answers kErrorFileNotFound instead of no-more-files.
        while (!detail::PassesFindFilter(found, filter, dots)) {
            if (!FindNextFileW(state_->handle, &data)) {
                const Win32Error error = LastError();
                Close();
                return error == kErrorNoMoreFiles ? kErrorFileNotFound : error;
            }
            found = MakeFindData(data);
        }
        entry = std::move(found);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        // Drops a handle that may already have been stored in state_ before the allocation failed.
        Close();
        return kErrorNotEnoughMemory;
    }
}

// Unlike First, the finder stays open when the search ends, and the error FindNextFileW sets is
// passed through unchanged, including the end-of-search code.
Win32Error FileFinder::Next(FindData& entry) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    try {
        WIN32_FIND_DATAW data{};
        FindData found;
        do {
            if (!FindNextFileW(state_->handle, &data))
                return LastError();
            found = MakeFindData(data);
        } while (!detail::PassesFindFilter(found, state_->filter, state_->dots));
        entry = std::move(found);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------

// File (the rest is in platform/files.cpp)

void File::Close() noexcept {
    if (handle_ != kNoHandle)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // handle_ is cleared after closing, so a second Close does not close the same value again.
    handle_ = kNoHandle;
}

// Makes one ReadFile call, so bytesRead may be less than size, and it is 0 at end of file. On
// failure bytesRead is left unchanged.
Win32Error File::Read(void* buffer, uint32_t size, uint32_t& bytesRead) noexcept {
    if (!Valid())
        return kErrorInvalidHandle;
    DWORD got = 0;
    if (!ReadFile(HandleOf(*this), buffer, size, &got, nullptr))
        return LastError();
    bytesRead = got;
    return kSuccess;
}

Win32Error File::Write(const void* data, uint32_t size) noexcept {
    if (!Valid())
        return kErrorInvalidHandle;
    const char* bytes = static_cast<const char*>(data);
    // Loops because WriteFile may write less than asked: 10 of 25 bytes written leaves 15 for the
    // next pass.
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(HandleOf(*this), bytes, size, &written, nullptr))
            return LastError();
        // A success that writes 0 bytes would loop forever, so it ends as ERROR_WRITE_FAULT.
        if (written == 0)
            return 29; // ERROR_WRITE_FAULT
        bytes += written;
        size -= written;
    }
    return kSuccess;
}

Win32Error File::Size(uint64_t& size) const noexcept {
    if (!Valid())
        return kErrorInvalidHandle;
    LARGE_INTEGER value{};
    if (!GetFileSizeEx(HandleOf(*this), &value))
        return LastError();
    // QuadPart is signed, but a file size is never negative, so the cast keeps the value.
    size = static_cast<uint64_t>(value.QuadPart);
    return kSuccess;
}

Win32Error OpenForReading(const std::string& path, File& file) noexcept {
    try {
        // OPEN_EXISTING fails when the file is missing. Other handles may still read and write the
        // file meanwhile.
        return Open(path, GENERIC_READ, kShareLikeFopen, OPEN_EXISTING, file);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

bool ExistsForReading(const std::string& path) noexcept {
    return detail::ExistsByOpening(path);
}

Win32Error CreateForWriting(const std::string& path, File& file) noexcept {
    try {
        // CREATE_ALWAYS creates the file, or empties it if it already exists.
        return Open(path, GENERIC_WRITE, kShareLikeFopen, CREATE_ALWAYS, file);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error OpenForAppending(const std::string& path, File& file) noexcept {
    try {
        // Append access alone makes every write go to the end of the file.
        return Open(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareLikeFopen, OPEN_ALWAYS, file);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error OpenExclusive(const std::string& path, File& file) noexcept {
    try {
        // Share mode 0 makes this open fail while another handle is open on the file, and makes
        // other opens fail while this one lasts. The file must already exist.
        return Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, file);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------

Win32Error DeleteOneFile(const std::string& path) noexcept {
    try {
        if (!DeleteFileW(Wide(path).c_str()))
            return LastError();
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error DeleteFiles(const std::string& pattern) noexcept {
    try {
        const size_t separator = pattern.find_last_of("\\/");
        const std::string name =
            separator == std::string::npos ? pattern : pattern.substr(separator + 1);
        // A last part without * or ? is deleted as a single file. Otherwise each matching file,
        // never a folder, is deleted. Either slash counts as a separator: for "a/b\*.txt" the name
        // is "*.txt".
        if (name.find_first_of("*?") == std::string::npos)
            return DeleteOneFile(pattern);
        // Search results are bare names, so each one is prefixed with the pattern's folder.
        // "logs\*.tmp" gives "logs\", "C:*.tmp" keeps "C:" so names stay relative to that drive,
        // and "*.tmp" gives "", the current folder.
        const std::string folder =
            separator == std::string::npos
                ? (pattern.size() >= 2 && pattern[1] == ':' ? pattern.substr(0, 2) : "")
                : pattern.substr(0, separator + 1);
        // Collect the names first: deleting while a search runs may skip entries.
        std::vector<std::string> names;
        FileFinder finder;
        FindData entry;
        // If nothing matches, First answers kErrorFileNotFound and nothing is deleted.
        if (const Win32Error error = finder.First(pattern, entry, FindFilter::kFilesOnly);
            error != kSuccess)
            return error;
        do {
            names.push_back(entry.name);
        } while (finder.Next(entry) == kSuccess);
        finder.Close();
        // Every name is tried even after a failure, and the first failure is returned. For
        // example, failures on the 2nd and 4th of 5 files return the 2nd file's error.
        Win32Error first = kSuccess;
        for (const std::string& match : names) {
            const Win32Error deleted = DeleteOneFile(folder + match);
            if (first == kSuccess)
                first = deleted;
        }
        return first;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error CopyOneFile(const std::string& source, const std::string& target,
                       bool failIfExists) noexcept {
    try {
        // With failIfExists true, an existing target makes the copy fail; false overwrites it.
        if (!CopyFileW(Wide(source).c_str(), Wide(target).c_str(), failIfExists ? TRUE : FALSE))
            return LastError();
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error MoveOneFile(const std::string& source, const std::string& target) noexcept {
    try {
        // MoveFileW fails when target already exists; ReplaceFileByRename is the overwriting form.
        if (!MoveFileW(Wide(source).c_str(), Wide(target).c_str()))
            return LastError();
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error ReplaceFileByRename(const std::string& source, const std::string& target) noexcept {
    try {
        // MOVEFILE_REPLACE_EXISTING lets the rename overwrite an existing target.
        if (!MoveFileExW(Wide(source).c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING))
            return LastError();
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error CreateFolder(const std::string& path) noexcept {
    try {
        // Only the last folder in the path is created, so a missing parent makes the call fail.
        if (!CreateDirectoryW(Wide(path).c_str(), nullptr))
            return LastError();
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RemoveFolder(const std::string& path) noexcept {
    try {
        // RemoveDirectoryW removes only empty folders.
        if (!RemoveDirectoryW(Wide(path).c_str()))
            return LastError();
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------

Win32Error GetLongName(const std::string& path, std::string& result,
                       uint32_t bufferChars) noexcept {
    try {
        // wide lives in this frame so that the pointer the lambda passes stays valid while
        // QueryText runs it. GetShortName relies on the same.
        const std::wstring wide = Wide(path);
        return QueryText([&](wchar_t* buffer,
                             DWORD size) { return GetLongPathNameW(wide.c_str(), buffer, size); },
                         bufferChars, result);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetShortName(const std::string& path, std::string& result,
                        uint32_t bufferChars) noexcept {
    try {
        const std::wstring wide = Wide(path);
        return QueryText([&](wchar_t* buffer,
                             DWORD size) { return GetShortPathNameW(wide.c_str(), buffer, size); },
                         bufferChars, result);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// ---------------------------------------------------------------------------------------------

uint32_t GetDriveKind(const std::string& rootPath) noexcept {
    try {
        // Returns GetDriveTypeW's value unchanged; only a failed allocation gives kDriveUnknown.
        return GetDriveTypeW(Wide(rootPath).c_str());
    } catch (const std::bad_alloc&) {
        return kDriveUnknown;
    }
}

Win32Error GetTempFolder(std::string& path) noexcept {
    try {
        // The lambda passes the size first, the order GetTempPathW takes. The buffer holds
        // MAX_PATH + 1 chars.
        return QueryText([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); },
                         MAX_PATH + 1, path);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetWindowsFolder(std::string& path) noexcept {
    try {
        return QueryText(
            [](wchar_t* buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); },
            MAX_PATH, path);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetSystemFolder(std::string& path) noexcept {
    try {
        return QueryText(
            [](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); }, MAX_PATH,
            path);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetShellFolder(int csidl, std::string& path) noexcept {
    try {
        // The program is a 32-bit program: its Program Files folder is the 32-bit one.
        const int asked = csidl == kCsidlProgramFiles ? kCsidlProgramFilesX86 : csidl;
        // Zeroed so that the text stays terminated. The call sets no error code to read, so any
        // failure is answered as kErrorFileNotFound, and FALSE means a missing folder is not
        // created.
        wchar_t buffer[MAX_PATH + 1] = {};
        if (!SHGetSpecialFolderPathW(nullptr, buffer, asked, FALSE))
            return kErrorFileNotFound;
        path = Narrow(buffer);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetCurrentFolder(std::string& path, uint32_t bufferChars) noexcept {
    try {
        // A current folder longer than bufferChars allows gives kErrorInsufficientBuffer.
        return QueryText(
            [](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); },
            bufferChars, path);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error SetCurrentFolder(const std::string& path) noexcept {
    try {
        // The current folder belongs to the whole process, so this changes how every relative path
        // in the program resolves.
        if (!SetCurrentDirectoryW(Wide(path).c_str()))
            return LastError();
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
