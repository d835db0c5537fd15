// Only Win32 calls and their translation live in platform/win32: here the services through the
// Service Control Manager, in the wide API.
#include "platform/services.h"

#include "platform/registry.h"
#include "platform/text.h"

#include <windows.h>

// <windows.h> maps these names to their A/W forms; here they are platform/registry.h's.
#undef RegOpenKey
#undef RegQueryValue
#undef RegSetValue

#include <algorithm>
#include <vector>

namespace platform {
namespace {

/// A handle of the Service Control Manager or of one service; closed by the destructor.
class ScHandle {
public:
    // Takes ownership of an already opened handle; null means empty, and both the destructor and
    // Reset close only a non-null handle.
    explicit ScHandle(SC_HANDLE handle = nullptr) noexcept : handle_(handle) {}
    ~ScHandle() {
        if (handle_ != nullptr)
            ::CloseServiceHandle(handle_);
    }
    // Copying is deleted so that one handle is never closed twice.
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    bool Valid() const noexcept { return handle_ != nullptr; }
    SC_HANDLE Get() const noexcept { return handle_; }
    // Closes the handle held, if any, before taking the new one, so reopening into the same object
    // leaks nothing; passing null just empties it.
    void Reset(SC_HANDLE handle) noexcept {
        if (handle_ != nullptr)
            ::CloseServiceHandle(handle_);
        handle_ = handle;
    }

private:
    SC_HANDLE handle_;
};

// Converts UTF-8 to the wide API's text by widening each UTF-16 unit into a wchar_t, which on
// Windows is 16 bits, so the units pass through unchanged.
std::wstring Wide(std::string_view text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// A null pointer gives an empty string rather than a failure; otherwise the text is read up to its
// terminating NUL.
std::string Narrow(const wchar_t* text) {
    if (text == nullptr)
        return {};
    return Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
}

/// Opens the manager and one service with the rights given; kSuccess or the Win32 code of the
/// step that failed.
Win32Error OpenServiceHandles(std::string_view name, DWORD managerAccess, DWORD serviceAccess,
                              ScHandle& manager, ScHandle& service) {
    // The manager is opened first because OpenServiceW needs it; if the service then fails to
    // open, the manager stays in the caller's handle and its destructor closes it.
    manager.Reset(::OpenSCManagerW(nullptr, nullptr, managerAccess));
    if (!manager.Valid())
        return ::GetLastError();
    service.Reset(::OpenServiceW(manager.Get(), Wide(name).c_str(), serviceAccess));
    if (!service.Valid())
        return ::GetLastError();
    return kSuccess;
}

/// The services key in the registry, where the delayed flag lives for managers without it.
std::string ServiceKeyPath(std::string_view name) {
    // For a service named Foo this gives System\CurrentControlSet\Services\Foo, relative to the
    // local-machine hive the callers open.
    return "System\\CurrentControlSet\\Services\\" + std::string(name);
}

bool RegistryDelayedFlag(std::string_view name) {
    // Every failure here reads as not delayed: a missing key, a missing value, a type other than a
    // DWORD or a size other than four bytes.
    RegKey key;
    // The 64-bit registry view is asked for so that a 32-bit build reads the same key as the
    // manager rather than a redirected one.
    if (RegOpenKey(kHkeyLocalMachine, ServiceKeyPath(name), kKeyQueryValue | kKeyWow64_64Key,
                   key) != kSuccess)
        return false;
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (RegQueryValue(key, "DelayedAutostart", &type, reinterpret_cast<uint8_t*>(&value), &size) !=
            kSuccess ||
        type != kRegDword || size != sizeof value)
        return false;
    return value != 0;
}

bool ReadDelayedFlag(SC_HANDLE service, std::string_view name) {
    SERVICE_DELAYED_AUTO_START_INFO info{};
    DWORD needed = 0;
    // The information structure has a fixed size, so one call with that size is enough; on success
    // the manager's answer is used and the registry is not consulted.
    if (::QueryServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                               reinterpret_cast<BYTE*>(&info), sizeof info, &needed))
        return info.fDelayedAutostart != FALSE;
    // ERROR_INVALID_LEVEL means the manager does not know this information level, and it is the
    // only case that falls back to the registry; any other failure reads as not delayed.
    return ::GetLastError() == ERROR_INVALID_LEVEL && RegistryDelayedFlag(name);
}

/// The configuration of one service; false when it cannot be read.
bool ReadConfig(SC_HANDLE manager, const wchar_t* name, ServiceInfo& info) {
    const ScHandle service(::OpenServiceW(manager, name, SERVICE_QUERY_CONFIG));
    if (!service.Valid())
        return false;
    // 8192 bytes is a first guess; the loop below grows the buffer to whatever size the manager
    // reports as needed.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    while (!::QueryServiceConfigW(service.Get(),
                                  reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                  static_cast<DWORD>(buffer.size()), &needed)) {
        // Retrying only when the manager asks for more than the buffer already holds keeps the
        // loop from spinning forever on a repeated insufficient-buffer answer.
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size())
            return false;
        buffer.resize(needed);
    }
    // config points into buffer, so the texts are copied out before buffer goes; the registry
    // fallback below looks the service up by info.name, which the caller must set before this
    // call.
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    info.binaryPath = Narrow(config->lpBinaryPathName);
    info.startType = config->dwStartType;
    // The flag means something only for an automatic start; asking costs a call to the manager.
    info.delayedAutoStart =
        info.startType == SERVICE_AUTO_START && ReadDelayedFlag(service.Get(), info.name);
    return true;
}

} // namespace

// Lists every Win32 service, own-process and shared, in any state, each with its name, current
// state and configuration; services whose configuration cannot be read are left out.
Win32Error EnumerateServices(std::vector<ServiceInfo>& services) noexcept {
    try {
        const ScHandle manager(
            ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
        if (!manager.Valid())
            return ::GetLastError();
        // The manager fills as many entries as fit into these 64 KiB, and the resume handle
        // carries the rest into later rounds.
        std::vector<BYTE> buffer(64 * 1024);
        std::vector<ServiceInfo> found;
        // Starts at zero for the first entry; the manager advances it after each call.
        DWORD resume = 0;
        while (true) {
            DWORD needed = 0;
            DWORD count = 0;
            const BOOL done = ::EnumServicesStatusExW(
                manager.Get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count, &resume,
                nullptr);
            // ERROR_MORE_DATA is not a failure here: the entries that fit are still valid, and the
            // loop continues from the resume point.
            const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
            if (!done && error != ERROR_MORE_DATA)
                return error;
            // The entries and the name strings they point to live inside the buffer, so each one
            // is read and its configuration fetched before the next call overwrites the buffer.
            const auto* entries =
                reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
            for (DWORD i = 0; i < count; ++i) {
                ServiceInfo info;
                info.name = Narrow(entries[i].lpServiceName);
                info.state = entries[i].ServiceStatusProcess.dwCurrentState;
                // ReadConfig opens each service by the wide name taken straight from the entry,
                // with no round trip through UTF-8.
                if (ReadConfig(manager.Get(), entries[i].lpServiceName, info))
                    found.push_back(std::move(info));
            }
            if (done)
                break;
            // More entries follow from the resume point; a buffer too small for even one
            // grows to what the manager asks for.
            if (count == 0)
                buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
        }
        // Because the output is replaced only here, it stays untouched after any failure above.
        services = std::move(found);
        return kSuccess;
    } catch (...) {
        // Any exception, whatever its kind, is reported as kErrorNotEnoughMemory, so none leaves
        // this noexcept function.
        return kErrorNotEnoughMemory;
    }
}

Win32Error SetServiceStartType(std::string_view name, uint32_t startType) noexcept {
    try {
        ScHandle manager;
        ScHandle service;
        if (const Win32Error error = OpenServiceHandles(name, SC_MANAGER_CONNECT,
                                                        SERVICE_CHANGE_CONFIG, manager, service))
            return error;
        // SERVICE_NO_CHANGE for the service type and error control, together with null for every
        // text, leaves everything but the start type as it was.
        if (!::ChangeServiceConfigW(service.Get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
            return ::GetLastError();
        return kSuccess;
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

// Sets the delayed flag, which matters only for an automatic start; it is written whatever the
// current start type is.
Win32Error SetServiceDelayedAutoStart(std::string_view name, bool delayed) noexcept {
    try {
        ScHandle manager;
        ScHandle service;
        if (const Win32Error error = OpenServiceHandles(name, SC_MANAGER_CONNECT,
                                                        SERVICE_CHANGE_CONFIG, manager, service))
            return error;
        SERVICE_DELAYED_AUTO_START_INFO info{};
        info.fDelayedAutostart = delayed ? TRUE : FALSE;
        if (::ChangeServiceConfig2W(service.Get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info))
            return kSuccess;
        const DWORD error = ::GetLastError();
        // Only an unknown information level falls back to the registry value that
        // RegistryDelayedFlag reads; any other error, such as denied access, is returned as it is.
        if (error != ERROR_INVALID_LEVEL)
            return error;
        RegKey key;
        if (const Win32Error opened = RegOpenKey(kHkeyLocalMachine, ServiceKeyPath(name),
                                                 kKeySetValue | kKeyWow64_64Key, key))
            return opened;
        // Stored as a DWORD of 1 or 0, the form RegistryDelayedFlag accepts.
        const uint32_t value = delayed ? 1 : 0;
        return RegSetValue(key, "DelayedAutostart", kRegDword,
                           reinterpret_cast<const uint8_t*>(&value), sizeof value);
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error StopService(std::string_view name) noexcept {
    try {
        ScHandle manager;
        ScHandle service;
        if (const Win32Error error =
                OpenServiceHandles(name, SC_MANAGER_CONNECT, SERVICE_STOP, manager, service))
            return error;
        SERVICE_STATUS status{};
        // Sends the stop request and reports only whether it was accepted; status receives the
        // state the service reports, but it is not passed on.
        if (!::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status))
            return ::GetLastError();
        return kSuccess;
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error CreateOwnProcessService(std::string_view name, std::string_view binaryPath,
                                   uint32_t startType) noexcept {
    try {
        // Only the create right is asked for, which is the right CreateServiceW needs on the
        // manager.
        const ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
        if (!manager.Valid())
            return ::GetLastError();
        const std::wstring wideName = Wide(name);
        // The name doubles as the display name, and a null account and password make the service
        // run as LocalSystem; the returned handle is only checked for validity and is closed at
        // once.
        const ScHandle service(::CreateServiceW(
            manager.Get(), wideName.c_str(), wideName.c_str(), SERVICE_QUERY_CONFIG,
            SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL, Wide(binaryPath).c_str(),
            nullptr, nullptr, nullptr, nullptr, nullptr));
        return service.Valid() ? kSuccess : ::GetLastError();
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error DeleteServiceByName(std::string_view name) noexcept {
    try {
        ScHandle manager;
        ScHandle service;
        if (const Win32Error error =
                OpenServiceHandles(name, SC_MANAGER_CONNECT, DELETE, manager, service))
            return error;
        // DeleteService marks the service for deletion; the manager removes it once every open
        // handle to it is closed, including the one closed here.
        return ::DeleteService(service.Get()) ? kSuccess : ::GetLastError();
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
