// Only the emulation of Windows on a Wine prefix lives in platform/host: here the printers the
// prefix's registry lists where Wine's spooler keeps them, one key per printer with its port in
// "Port". A prefix without printers lists none.
#include "platform/printers.h"

#include "platform/registry.h"

namespace platform {

Win32Error EnumeratePrinters(std::vector<PrinterInfo>& printers) noexcept {
    try {
        constexpr std::string_view kPrintersKey =
            "System\\CurrentControlSet\\Control\\Print\\Printers";
        std::vector<PrinterInfo> found;
        RegKey root;
        const Win32Error opened =
            RegOpenKey(kHkeyLocalMachine, kPrintersKey, kKeyRead | kKeyWow64_64Key, root);
        if (opened == kErrorFileNotFound) {
            printers.clear();
            return kSuccess;
        }
        if (opened != kSuccess)
            return opened;
        std::string name;
        for (uint32_t index = 0; RegEnumKey(root, index, name) == kSuccess; ++index) {
            PrinterInfo printer;
            printer.name = name;
            RegKey key;
            uint32_t type = 0;
            uint32_t size = 0;
            if (RegOpenKey(root, name, kKeyQueryValue, key) == kSuccess &&
                RegQueryValue(key, "Port", &type, nullptr, &size) == kSuccess &&
                (type == kRegSz || type == kRegExpandSz)) {
                std::string port(size, '\0');
                if (RegQueryValue(key, "Port", &type, reinterpret_cast<uint8_t*>(port.data()),
                                  &size) == kSuccess) {
                    port.resize(size);
                    printer.port = port.substr(0, port.find('\0'));
                }
            }
            found.push_back(std::move(printer));
        }
        printers = std::move(found);
        return kSuccess;
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
