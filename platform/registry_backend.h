// The few registry primitives each build implements under the portable functions of
// platform/registry.cpp, and the helpers both builds share. Platform implementation only.
#pragma once

#include "platform/errors.h"
#include "platform/registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

/// The handle value of a predefined root key: its 32-bit value sign-extended, as on Win64.
inline uintptr_t PredefinedHandle(RootKeyHandle root) noexcept {
    return static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(root)));
}

/// The view an access mask names (kKeyWow64_64Key wins over kKeyWow64_32Key), else fallback.
uint32_t ViewOf(uint32_t access, uint32_t fallback) noexcept;

/// UTF-16LE bytes as UTF-16 units; an odd last byte is left out.
std::u16string UnitsOf(const uint8_t* bytes, size_t size);

/// The whole stored value: its type and its bytes as stored (implemented by each build).
/// May throw std::bad_alloc; the caller answers it.
Win32Error ReadValue(const RegKey& key, std::string_view name, uint32_t& type,
                     std::vector<uint8_t>& bytes);

} // namespace platform::detail
