// Little-endian fields of on-disk structures and the checked arithmetic their readers need.
// Readers check that a field lies inside its buffer (Fits) before they read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zendrel {

class RawVolume;

using ByteSpan = std::span<const std::uint8_t>;

/// Whether `length` bytes at `offset` lie inside a buffer of `size` bytes (no overflow).
constexpr bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t length) noexcept {
    return offset <= size && length <= size - offset;
}

inline std::uint16_t Le16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Le64(const std::uint8_t* p) noexcept {
    return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}
/// The 48-bit record number stored as 4 bytes and 2 more (NTFS file references).
inline std::uint64_t Le48(const std::uint8_t* p) noexcept {
    return Le32(p) | (static_cast<std::uint64_t>(Le16(p + 4)) << 32);
}
inline void PutLe16(std::uint8_t* p, std::uint16_t value) noexcept {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

/// The UTF-16 units of little-endian bytes (an odd last byte is dropped).
inline std::u16string Utf16FromLe(std::span<const std::uint8_t> bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t k = 0; k < text.size(); ++k) {
        text[k] = static_cast<char16_t>(Le16(&bytes[2 * k]));
    }
    return text;
}

/// a * b, or false when the product does not fit 64 bits.
inline bool MulChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& product) noexcept {
    return !__builtin_mul_overflow(a, b, &product);
}
/// a + b, or false when the sum does not fit 64 bits.
inline bool AddChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) noexcept {
    return !__builtin_add_overflow(a, b, &sum);
}

/// Reads `length` bytes at byte `offset` of the volume, appended to `out` piece by piece, so
/// that a corrupt length costs memory only as far as the volume really holds bytes. False on
/// a failed or short read.
bool ReadVolumeBytes(RawVolume& raw, std::uint64_t offset, std::uint64_t length,
                     std::vector<std::uint8_t>& out);

} // namespace zendrel
