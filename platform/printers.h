// The printers of the machine: the local ones and the connections to printers of other
// machines (EnumPrintersW with PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS), by name and
// port. The host build lists the printers of the prefix's registry where Wine keeps them,
// HKLM\System\CurrentControlSet\Control\Print\Printers\<name> with the port in "Port"; a
// prefix without that key has no printers.
//
// Error contract: kSuccess or the Win32 error code of the enumeration; the list is left
// untouched when it fails. No function throws. Text is UTF-8.
#pragma once

#include "platform/errors.h"

#include <string>
#include <vector>

namespace platform {

struct PrinterInfo {
    std::string name;
    std::string port;
};

[[nodiscard]] Win32Error EnumeratePrinters(std::vector<PrinterInfo>& printers) noexcept;

} // namespace platform
