// Feeds arbitrary bytes to the reader of "defrag.txt" and checks what every entry must be.
#include "defrag/control_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto entries = zendrel::ParseControlFile(std::span(data, size));
    size_t characters = 0;
    for (const std::u16string& entry : entries) {
        // An entry is one piece of a line: never empty, never longer than the reader's
        // buffer, never holding a line feed or a NUL. A line is read as UTF-8 or, when it is
        // not valid UTF-8, in the ANSI code page, so a character may come from several bytes
        // but no byte gives more than one UTF-16 unit.
        if (entry.empty() || entry.size() > 1023)
            std::abort();
        for (char16_t c : entry) {
            if (c == u'\n' || c == 0)
                std::abort();
        }
        characters += entry.size();
    }
    if (characters > size)
        std::abort();
    return 0;
}
