// Fuzz target of the PE certificate table and the SpcIndirectDataContent reader: any bytes
// answer a code, and what they report lies inside the bytes given (the sanitizers watch the
// reads; the checks below the ranges).
#include "platform/host/authenticode_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::host;
    const std::span<const uint8_t> bytes(data, size);
    PeSignatureLayout layout;
    if (ReadPeSignatureLayout(bytes, layout) == platform::kSuccess) {
        size_t hashed = 0;
        for (const ByteRange& range : layout.digestRanges) {
            if (range.offset > size || range.size > size - range.offset)
                std::abort();
            hashed += range.size;
        }
        if (layout.signedData.offset > size ||
            layout.signedData.size > size - layout.signedData.offset || hashed > size)
            std::abort();
    }
    IndirectDigest digest;
    std::span<const uint8_t> content;
    if (ReadIndirectDigest(bytes, digest, content)) {
        const auto inside = [&](std::span<const uint8_t> part) {
            return part.data() >= data && part.data() + part.size() <= data + size;
        };
        if (!inside(digest.algorithm) || !inside(digest.digest) || !inside(content))
            std::abort();
    }
    return 0;
}
