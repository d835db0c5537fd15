// Helpers shared by the host registry tests: reading a file whole and writing a value.
#pragma once

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace platform::registry_test {

namespace fs = std::filesystem;
inline constexpr uint32_t k64 = kKeyWow64_64Key;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Creates the key (in the given view) and writes one value to it, UTF-8 for string types.
inline void Put(RootKeyHandle root, const std::string& path, uint32_t view, std::string_view name,
                uint32_t type, const std::string& data) {
    RegKey key;
    ASSERT_EQ(RegCreateKey(root, path, kKeyAllAccess | view, key), kSuccess) << path;
    ASSERT_EQ(RegSetValue(key, name, type, reinterpret_cast<const uint8_t*>(data.data()),
                          static_cast<uint32_t>(data.size())),
              kSuccess)
        << path << " " << name;
}

} // namespace platform::registry_test
