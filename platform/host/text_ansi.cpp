// Only the emulation of Windows on a Wine prefix lives in platform/host: here text in the ANSI
// code page of the host build's Windows (Windows-1252).
#include "platform/host/ini_ansi.h"
#include "platform/text.h"

namespace platform {

std::u16string Utf16FromAnsiCodePage(std::string_view bytes) {
    return host::ini::Utf16FromAnsi(bytes);
}

} // namespace platform
