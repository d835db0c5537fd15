// Fuzz target of the update endpoint's answers: any bytes give one of the answer kinds, and an
// address accepted for download is an https address of printable characters within the
// length a URL may have; a length is positive or 0.
#include "gui/online/update_answers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lmx::UpdateAnswer answer = lmx::ParseUpdateAnswer(text);
    if (answer.kind == lmx::UpdateAnswerKind::Download) {
        if (!answer.address.starts_with("https://") ||
            answer.address.size() > lmx::kMaxDownloadAddressLength)
            std::abort();
        for (char c : answer.address)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f ||
                (c >= 'A' && c <= 'Z'))
                std::abort();
    }
    if (lmx::ParseUpdaterLength(text) < 0)
        std::abort();
    return 0;
}
