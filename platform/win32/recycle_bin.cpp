// Only Win32 calls and their translation live in platform/win32: here the shell's delete into
// the Recycle Bin and the system restore point.
#include "platform/recycle_bin.h"

#include "platform/text.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <new>

namespace platform {
namespace {

// The restore-point call of srclient.dll, declared here because the DLL is loaded only when it
// is there (systems without system restore lack it).
constexpr DWORD kBeginSystemChange = 100;
constexpr DWORD kModifySettings = 12;
constexpr size_t kMaxDescriptionChars = 256;

#pragma pack(push, 1)
struct RestorePointInfoW {
    DWORD dwEventType;
    DWORD dwRestorePtType;
    INT64 llSequenceNumber;
    WCHAR szDescription[kMaxDescriptionChars];
};
struct StateManagerStatus {
    UINT nStatus;
    INT64 llSequenceNumber;
};
#pragma pack(pop)

using SetRestorePointW = BOOL(WINAPI*)(RestorePointInfoW*, StateManagerStatus*);

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

Win32Error MoveToRecycleBin(const std::string& path) noexcept {
    try {
        const std::u16string wide = Utf8ToUtf16(path);
        const std::wstring source(wide.begin(), wide.end());
        if (!Exists(source)) {
            const DWORD error = GetLastError();
            return error != 0 ? error : kErrorFileNotFound;
        }
        // The source list ends with two NULs; no confirmation and no error box, but a file the
        // bin cannot take asks the user before it would be deleted for good.
        std::wstring list = source;
        list.push_back(L'\0');
        list.push_back(L'\0');
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = list.c_str();
        operation.fFlags =
            FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
        const int result = SHFileOperationW(&operation);
        if (result != 0)
            return static_cast<Win32Error>(result);
        if (operation.fAnyOperationsAborted)
            return 1223; // ERROR_CANCELLED
        return Exists(source) ? kErrorAccessDenied : kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error CreateSystemRestorePoint(const std::string& description) noexcept {
    try {
        HMODULE library = LoadLibraryW(L"srclient.dll");
        if (library == nullptr)
            return kErrorServiceDisabled;
        const auto call = reinterpret_cast<SetRestorePointW>(
            reinterpret_cast<void*>(GetProcAddress(library, "SRSetRestorePointW")));
        Win32Error status = kErrorServiceDisabled;
        if (call != nullptr) {
            RestorePointInfoW info{};
            info.dwEventType = kBeginSystemChange;
            info.dwRestorePtType = kModifySettings;
            const std::u16string wide = Utf8ToUtf16(description);
            const size_t length = std::min(wide.size(), kMaxDescriptionChars - 1);
            for (size_t i = 0; i < length; ++i)
                info.szDescription[i] = static_cast<WCHAR>(wide[i]);
            StateManagerStatus answer{};
            if (call(&info, &answer))
                status = kSuccess;
            else
                status = answer.nStatus != 0 ? answer.nStatus : kErrorServiceDisabled;
        }
        FreeLibrary(library);
        return status;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
