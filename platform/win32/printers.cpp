// Only Win32 calls and their translation live in platform/win32: here the printer list of the
// spooler (EnumPrintersW, level 2 for the name and the port).
#include "platform/printers.h"

#include "platform/text.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

std::string Narrow(const wchar_t* text) {
    if (text == nullptr)
        return {};
    return Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
}

} // namespace

Win32Error EnumeratePrinters(std::vector<PrinterInfo>& printers) noexcept {
    try {
        constexpr DWORD kFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
        std::vector<BYTE> buffer;
        DWORD needed = 0;
        DWORD count = 0;
        // The list may grow between the two calls; ask again with what the spooler wants.
        for (int attempt = 0; attempt < 4; ++attempt) {
            buffer.resize(std::max<DWORD>(needed, 1));
            if (::EnumPrintersW(kFlags, nullptr, 2, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &needed, &count)) {
                const auto* entries = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
                std::vector<PrinterInfo> found;
                for (DWORD i = 0; i < count; ++i)
                    found.push_back(
                        {Narrow(entries[i].pPrinterName), Narrow(entries[i].pPortName)});
                printers = std::move(found);
                return kSuccess;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_INSUFFICIENT_BUFFER)
                return error;
        }
        return ERROR_INSUFFICIENT_BUFFER;
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
