// Small helpers of the host tests that run real programs and look at real folders: whole files
// read and written as bytes, a shell command with its exit code, and a folder's names.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <vector>

namespace host_test {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// The text in single quotes for bash, its own quotes escaped.
inline std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Runs a command with bash; its exit code, -1 when it did not exit.
inline int Shell(const std::string& command) {
    const int status = std::system(("/bin/bash -c " + Quoted(command)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The names in a folder, sorted; "<missing>" when there is no folder.
inline std::vector<std::string> Contents(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return {"<missing>"};
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A machine in `prefix`: the registry files of the wineboot prefix `templatePrefix`, an empty
/// drive C: with its Windows and users folders, and the drives C: and Z: (the Unix root).
inline void MakeMachine(const std::filesystem::path& prefix,
                        const std::filesystem::path& templatePrefix) {
    namespace fs = std::filesystem;
    fs::create_directories(prefix / "drive_c" / "windows" / "system32");
    fs::create_directories(prefix / "drive_c" / "users");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"})
        fs::copy_file(templatePrefix / hive, prefix / hive);
}

} // namespace host_test
