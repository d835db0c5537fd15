// Only Win32 calls and their translation live in platform/win32: here a scratch folder for
// tests on the real machine.
#include "platform/test_machine.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace platform {

ScratchMachine::ScratchMachine() {
    namespace fs = std::filesystem;
    std::random_device random;
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir =
            fs::temp_directory_path(error) / ("lmx-test-" + std::to_string(random() % 100000000));
        if (fs::create_directory(dir, error)) {
            const std::u8string utf8 = dir.u8string();
            nativeFolder_.assign(utf8.begin(), utf8.end());
            break;
        }
    }
    folder_ = nativeFolder_;
    for (char& c : folder_) {
        if (c == '/')
            c = '\\';
    }
}

ScratchMachine::~ScratchMachine() {
    std::error_code error;
    std::filesystem::remove_all(
        std::filesystem::path(std::u8string(nativeFolder_.begin(), nativeFolder_.end())), error);
}

} // namespace platform
