// Only the emulation of Windows on a Wine prefix lives in platform/host: here the services of
// the prefix, read from and written to its registry as Wine's service manager keeps them
// (HKLM\System\CurrentControlSet\Services\<name>). Only entries whose "Type" holds a Win32
// service bit are services; drivers and bare keys are not listed. Nothing runs on a prefix
// the host build looks at, so every service is stopped.
#include "platform/services.h"

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <array>
#include <optional>

namespace platform {
namespace {

// Each direct subkey of this key below HKLM is a candidate service, named by the subkey's own
// name.
constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services";
constexpr std::string_view kEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Every open below adds this view, so the Services key is read from the 64-bit registry view
// whichever build is running.
constexpr uint32_t kNativeView = kKeyWow64_64Key;

// Answers nullopt when the value is missing, is not a REG_DWORD or is not exactly four bytes long,
// so a REG_QWORD or a short value is never taken as a number.
std::optional<uint32_t> ReadDword(const RegKey& key, std::string_view name) {
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (RegQueryValue(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size) != kSuccess ||
        type != kRegDword || size != sizeof value)
        return std::nullopt;
    return value;
}

/// A string value without its terminating NUL; type receives its type.
std::optional<std::string> ReadText(const RegKey& key, std::string_view name, uint32_t& type) {
    // The first query passes no buffer and only learns the type and the size in bytes; the second
    // fills a buffer of that size.
    uint32_t size = 0;
    if (RegQueryValue(key, name, &type, nullptr, &size) != kSuccess)
        return std::nullopt;
    if (type != kRegSz && type != kRegExpandSz)
        return std::nullopt;
    std::string text(size, '\0');
    if (RegQueryValue(key, name, &type, reinterpret_cast<uint8_t*>(text.data()), &size) != kSuccess)
        return std::nullopt;
    // The second query's size is trusted over the first. Cutting at the first NUL drops the
    // terminator and anything stored after it, and a value stored without a terminator is kept
    // whole.
    text.resize(size);
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

/// The value of one environment variable as the service manager's process sees it; nullopt
/// for an unknown one (left in the text as ExpandEnvironmentStrings leaves it).
std::optional<std::string> EnvironmentValue(std::string_view variable) {
    std::string windows;
    if (GetWindowsFolder(windows) != kSuccess)
        windows = "C:\\windows";
    // The drive is the first two characters of the Windows folder, such as "C:" from "C:\windows".
    // Every path derived below is built from it.
    const std::string drive = windows.substr(0, 2);
    const std::array<std::pair<std::string_view, std::string>, 8> known{{
        {"SystemRoot", windows},
        {"windir", windows},
        {"SystemDrive", drive},
        {"ProgramFiles", drive + "\\Program Files"},
        {"ProgramW6432", drive + "\\Program Files"},
        {"ProgramFiles(x86)", drive + "\\Program Files (x86)"},
        {"CommonProgramFiles", drive + "\\Program Files\\Common Files"},
        {"ProgramData", drive + "\\ProgramData"},
    }};
    // The built-in names match in any case and win over the Environment key. Only other names are
    // looked up there, and a key that cannot be opened makes the name unknown.
    for (const auto& [name, value] : known) {
        if (EqualsIgnoreCase(name, variable))
            return value;
    }
    RegKey environment;
    if (RegOpenKey(kHkeyLocalMachine, kEnvironmentKey, kKeyQueryValue | kNativeView, environment) !=
        kSuccess)
        return std::nullopt;
    uint32_t type = 0;
    return ReadText(environment, variable, type);
}

/// %name% replaced by the variable's value, once, left to right (ExpandEnvironmentStringsW).
std::string ExpandEnvironment(std::string_view text, int depth = 0) {
    std::string expanded;
    size_t position = 0;
    while (position < text.size()) {
        const size_t open = text.find('%', position);
        // A "%" with no partner ends the search. For example, "50%" is copied unchanged.
        const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) {
            expanded.append(text.substr(position));
            break;
        }
        expanded.append(text.substr(position, open - position));
        // For example, "%X%windir%" with X unknown appends "%X" and resumes at the second "%".
        // That "%" then opens "%windir%", which expands, giving "%X" followed by the Windows
        // folder. An empty name, as in "%%", is always unknown.
        const std::string_view variable = text.substr(open + 1, close - open - 1);
        const std::optional<std::string> value =
            variable.empty() ? std::nullopt : EnvironmentValue(variable);
        if (value) {
            // A value of the Environment key may itself name variables (windir=%SystemRoot%).
            expanded.append(depth == 0 ? ExpandEnvironment(*value, 1) : *value);
            position = close + 1;
        } else {
            // Unknown: the first "%" stays and the search goes on from the second.
            expanded.append(text.substr(open, close - open));
            position = close;
        }
    }
    return expanded;
}

/// Opens a service's key when it is one; kErrorServiceDoesNotExist otherwise.
Win32Error OpenServiceKey(std::string_view name, uint32_t access, RegKey& key) {
    // An empty name is an invalid name. A name holding a separator is reported as missing, so it
    // can never reach a nested key.
    if (name.empty() || name.find_first_of("\\/") != std::string_view::npos)
        return name.empty() ? kErrorInvalidName : kErrorServiceDoesNotExist;
    RegKey opened;
    // Query access is always added so that "Type" can be read, even for callers that ask for no
    // access or only for setting values.
    const Win32Error error =
        RegOpenKey(kHkeyLocalMachine, std::string(kServicesKey) + "\\" + std::string(name),
                   access | kKeyQueryValue | kNativeView, opened);
    if (error == kErrorFileNotFound)
        return kErrorServiceDoesNotExist;
    if (error != kSuccess)
        return error;
    const std::optional<uint32_t> type = ReadDword(opened, "Type");
    // A key without a DWORD "Type", or whose type lacks the Win32 service bit (a driver, a bare
    // key), is reported as no service at all.
    if (!type || (*type & kServiceWin32) == 0)
        return kErrorServiceDoesNotExist;
    key = std::move(opened);
    return kSuccess;
}

// The value is written as its four bytes in the host's byte order.
Win32Error WriteDword(const RegKey& key, std::string_view name, uint32_t value) {
    return RegSetValue(key, name, kRegDword, reinterpret_cast<const uint8_t*>(&value),
                       sizeof value);
}

} // namespace

// Results are gathered in a local list, so on an error the caller's list is left as it was. Any
// exception, such as a failed allocation, becomes kErrorNotEnoughMemory.
Win32Error EnumerateServices(std::vector<ServiceInfo>& services) noexcept {
    try {
        RegKey root;
        std::vector<ServiceInfo> found;
        const Win32Error opened =
            RegOpenKey(kHkeyLocalMachine, kServicesKey, kKeyRead | kNativeView, root);
        if (opened == kErrorFileNotFound) {
            services.clear(); // a prefix without services
            return kSuccess;
        }
        if (opened != kSuccess)
            return opened;
        std::string name;
        // Enumeration stops at the first index that fails, whatever the error.
        for (uint32_t index = 0; RegEnumKey(root, index, name) == kSuccess; ++index) {
            RegKey key;
            if (OpenServiceKey(name, kKeyRead, key) != kSuccess)
                continue;
            const std::optional<uint32_t> start = ReadDword(key, "Start");
            // A service without a DWORD "Start" is left out of the list.
            if (!start)
                continue;
            ServiceInfo info;
            info.name = name;
            info.startType = *start;
            uint32_t type = 0;
            const std::optional<std::string> path = ReadText(key, "ImagePath", type);
            if (path)
                info.binaryPath = type == kRegExpandSz ? ExpandEnvironment(*path) : *path;
            // A DelayedAutostart flag counts only for auto-start services, so on a demand-start
            // service it reads as false.
            info.delayedAutoStart = info.startType == kServiceAutoStart &&
                                    ReadDword(key, "DelayedAutostart").value_or(0) != 0;
            info.state = kServiceStopped;
            found.push_back(std::move(info));
        }
        services = std::move(found);
        return kSuccess;
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error SetServiceStartType(std::string_view name, uint32_t startType) noexcept {
    try {
        RegKey key;
        // The service is looked up before the start type is checked, so an unknown name with a bad
        // type reports the missing service.
        if (const Win32Error error = OpenServiceKey(name, kKeySetValue, key))
            return error;
        // The boot and system starts are for drivers only.
        if (startType < kServiceAutoStart || startType > kServiceDisabled)
            return kErrorInvalidParameter;
        return WriteDword(key, "Start", startType);
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error SetServiceDelayedAutoStart(std::string_view name, bool delayed) noexcept {
    try {
        RegKey key;
        if (const Win32Error error = OpenServiceKey(name, kKeySetValue, key))
            return error;
        return WriteDword(key, "DelayedAutostart", delayed ? 1 : 0);
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error StopService(std::string_view name) noexcept {
    try {
        RegKey key;
        // Every existing service answers "not active", since none is running. Unknown names get
        // the lookup's error instead.
        if (const Win32Error error = OpenServiceKey(name, 0, key))
            return error;
        return kErrorServiceNotActive;
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error CreateOwnProcessService(std::string_view name, std::string_view binaryPath,
                                   uint32_t startType) noexcept {
    try {
        // Unlike the lookup, a separator here makes the name invalid rather than missing.
        if (name.empty() || name.find_first_of("\\/") != std::string_view::npos)
            return kErrorInvalidName;
        // The manager makes no service without a command line.
        if (binaryPath.empty() || startType < kServiceAutoStart || startType > kServiceDisabled)
            return kErrorInvalidParameter;
        RegKey existing;
        // Only an existing service blocks creation. A key of the same name that is not a service
        // does not stop it here.
        if (OpenServiceKey(name, 0, existing) == kSuccess)
            return kErrorServiceExists;
        RegKey key;
        if (const Win32Error error = RegCreateKey(
                kHkeyLocalMachine, std::string(kServicesKey) + "\\" + std::string(name),
                kKeyAllAccess | kNativeView, key))
            return error;
        const std::string path(binaryPath);
        const std::string account = "LocalSystem";
        const auto text = [](const std::string& value) {
            return reinterpret_cast<const uint8_t*>(value.c_str());
        };
        // What CreateServiceW stores: the strings with their terminating NUL.
        for (const Win32Error error :
             {WriteDword(key, "Type", kServiceWin32OwnProcess), WriteDword(key, "Start", startType),
              WriteDword(key, "ErrorControl", 1),
              RegSetValue(key, "ImagePath", kRegSz, text(path),
                          static_cast<uint32_t>(path.size() + 1)),
              RegSetValue(key, "ObjectName", kRegSz, text(account),
                          static_cast<uint32_t>(account.size() + 1))}) {
            // The braced list runs all five writes before this loop checks any result. Each write
            // is therefore attempted, and the first failure in list order is returned, possibly
            // leaving a key with only some values written.
            if (error != kSuccess)
                return error;
        }
        return kSuccess;
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error DeleteServiceByName(std::string_view name) noexcept {
    try {
        RegKey key;
        if (const Win32Error error = OpenServiceKey(name, 0, key))
            return error;
        // The handle served only to check that the name is a service. It is closed before the key
        // is deleted by its path.
        key.Close();
        return RegDeleteKey(kHkeyLocalMachine, std::string(kServicesKey) + "\\" + std::string(name),
                            kNativeView);
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
