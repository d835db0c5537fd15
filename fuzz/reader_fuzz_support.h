// Shared pieces of the reader fuzz targets: a volume over the fuzzer's bytes.
#pragma once

#include "defrag/volume_context.h"

#include <algorithm>
#include <cstring>

namespace zendrel::fuzzing {

class InputVolume final : public RawVolume {
public:
    InputVolume(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) noexcept override {
        if (offset >= size_) {
            return 0;
        }
        const std::size_t n = std::min<std::uint64_t>(buffer.size(), size_ - offset);
        std::memcpy(buffer.data(), data_ + offset, n);
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace zendrel::fuzzing
