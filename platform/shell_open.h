// Opening a document or web address with the program the user chose for it.
//
// No function throws. Text is UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// ShellExecuteW with no owner window, the verb "open", the address as the file and
/// SW_SHOWNORMAL; answers ShellExecuteW's value (above 32 on success, else its error number).
/// Host build: the desktop's opener xdg-open is started without a shell, the address as its
/// one argument (a Windows path of the prefix as the Unix path it stands for); 42 when it
/// started, 2 (file not found) when it could not. The opener is not waited for.
intptr_t ShellOpen(const std::string& address) noexcept;

} // namespace platform
