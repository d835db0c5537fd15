// Only the emulation of Windows on a Wine prefix lives in platform/host: here a scratch
// prefix for tests.
#include "platform/test_machine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Tries up to 100 random names under the temporary folder. create_directory answers false for a
// name that already exists, so a clash just retries; an empty path comes back when all attempts
// fail.
fs::path UniqueTempDir(const char* stem) {
    std::random_device random;
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path dir = fs::temp_directory_path(error) /
                       (std::string(stem) + std::to_string(random() % 100000000));
        if (fs::create_directory(dir, error))
            return dir;
    }
    return {};
}

} // namespace

// Builds a minimal prefix: drive_c with system32 and users, and dosdevices where c: links
// relatively to drive_c and z: links to the root. Each error is collected and ignored.
ScratchMachine::ScratchMachine() {
    const fs::path prefix = UniqueTempDir("lmx-machine-");
    std::error_code error;
    fs::create_directories(prefix / "drive_c" / "windows" / "system32", error);
    fs::create_directories(prefix / "drive_c" / "users", error);
    fs::create_directories(prefix / "dosdevices", error);
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:", error);
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:", error);
    // When LMX_TEMPLATE_PREFIX names a folder, its registry hives are copied so the machine starts
    // from that wineboot registry.
    if (const char* tmpl = std::getenv("LMX_TEMPLATE_PREFIX"); tmpl && *tmpl) {
        for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
            if (fs::exists(fs::path(tmpl) / hive, error))
                fs::copy_file(fs::path(tmpl) / hive, prefix / hive, error);
        }
    }
    // Without the wineboot prefix the machine gets an empty registry, with the headers Wine
    // writes: a prefix is a folder with its registry files.
    for (const auto& [hive, root] : {std::pair{"system.reg", "\\\\Machine"},
                                     std::pair{"user.reg", "\\\\User\\\\S-1-5-21-0-0-0-1000"}}) {
        // A header is written only for a hive that is still missing, so a copied template hive is
        // never overwritten.
        if (!fs::exists(prefix / hive, error))
            std::ofstream(prefix / hive, std::ios::binary)
                << "WINE REGISTRY Version 2\n;; All keys relative to " << root
                << "\n\n#arch=win64\n";
    }
    prefixDir_ = prefix.string();
    // The prior WINEPREFIX is kept so the destructor can put it back, or unset it if there was
    // none.
    if (const char* old = std::getenv("WINEPREFIX")) {
        hadPreviousPrefix_ = true;
        previousPrefix_ = old;
    }
    setenv("WINEPREFIX", prefixDir_.c_str(), 1);

    nativeFolder_ = (prefix / "work").string();
    fs::create_directory(nativeFolder_, error);
    // A work folder at "/tmp/lmx-machine-5/work" becomes "Z:\tmp\lmx-machine-5\work", which the z:
    // link maps back to that folder.
    folder_ = "Z:" + nativeFolder_;
    for (char& c : folder_) {
        if (c == '/')
            c = '\\';
    }
}

// The environment is restored before the whole prefix tree is removed; a failed removal is
// ignored.
ScratchMachine::~ScratchMachine() {
    if (hadPreviousPrefix_)
        setenv("WINEPREFIX", previousPrefix_.c_str(), 1);
    else
        unsetenv("WINEPREFIX");
    std::error_code error;
    fs::remove_all(prefixDir_, error);
}

} // namespace platform
