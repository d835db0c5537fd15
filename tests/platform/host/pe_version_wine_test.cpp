// The host's PE version reader answers what Wine's GetFileVersionInfoW and VerQueryValueW
// answer for the same files: a program of this build with a version resource, one without,
// files that are no programs, a missing file, and every program and library of Wine's own
// Windows folders in the build's wineboot prefix (64-bit and 32-bit).
#include "platform/version_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string OnDriveZ(std::string path) {
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    return "Z:" + path;
}

std::string Hex(const FixedFileInfo& info) {
    const uint32_t fields[] = {info.signature,     info.structVersion,    info.fileVersionMS,
                               info.fileVersionLS, info.productVersionMS, info.productVersionLS,
                               info.fileFlagsMask, info.fileFlags,        info.fileOS,
                               info.fileType,      info.fileSubtype,      info.fileDateMS,
                               info.fileDateLS};
    std::string text;
    char word[16];
    for (const uint32_t field : fields) {
        std::snprintf(word, sizeof word, text.empty() ? "%08X" : " %08X", field);
        text += word;
    }
    return text;
}

/// The probe's answer for a file as the line it prints: error and fixed information.
std::string HostAnswer(const std::string& path) {
    FixedFileInfo info;
    const Win32Error error = GetFileFixedVersion(path, info);
    if (error == kErrorInvalidData)
        return "0|-"; // the probe cannot tell a missing root value from a short one
    return std::to_string(error) + "|" + (error == kSuccess ? Hex(info) : "-");
}

TEST(PeVersionWineTest, TheHostReaderAnswersWhatWineAnswers) {
    const char* prefix = std::getenv("LMX_TEMPLATE_PREFIX");
    ASSERT_NE(prefix, nullptr);
    ASSERT_TRUE(fs::exists(fs::path(prefix) / "system.reg")) << prefix;

    const fs::path work =
        fs::temp_directory_path() / ("lmx-pe-version-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::ofstream(work / "plain.txt") << "MZ, and nothing more\n";

    std::vector<std::string> paths = {
        OnDriveZ(LMX_VERSIONED_EXE),
        OnDriveZ(LMX_VERSION_PROBE_EXE),
        OnDriveZ(LMX_SLEEPER_EXE),
        OnDriveZ((work / "plain.txt").string()),
        OnDriveZ((work / "missing.dll").string()),
    };
    size_t libraries = 0;
    for (const char* folder : {"system32", "syswow64"}) {
        const fs::path dir = fs::path(prefix) / "drive_c" / "windows" / folder;
        if (!fs::is_directory(dir))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".dll" || extension == ".exe" ||
                                            extension == ".drv" || extension == ".sys")) {
                paths.push_back(OnDriveZ(entry.path().string()));
                ++libraries;
            }
        }
    }
    ASSERT_GT(libraries, 100u) << "the prefix has Wine's libraries";
    {
        std::ofstream list(work / "files.txt");
        for (const std::string& path : paths)
            list << path << "\n";
    }

    // Wine runs in a prefix of its own that shares the build prefix's drive C: but not its
    // registry files, which Wine rewrites when it ends while other tests copy them.
    const fs::path own = work / "prefix";
    fs::create_directories(own / "dosdevices");
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
        fs::copy_file(fs::path(prefix) / file, own / file);
    fs::create_directory_symlink(fs::path(prefix) / "drive_c", own / "drive_c");
    fs::create_directory_symlink("../drive_c", own / "dosdevices" / "c:");
    fs::create_directory_symlink("/", own / "dosdevices" / "z:");
    const std::string command = "export WINEPREFIX='" + own.string() + "' WINEDEBUG=-all; wine '" +
                                LMX_VERSION_PROBE_EXE + "' '" +
                                OnDriveZ((work / "files.txt").string()) + "' >'" +
                                (work / "wine.txt").string() + "' 2>/dev/null; wineserver -w";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::map<std::string, std::string> wine;
    std::ifstream answers(work / "wine.txt");
    std::string line;
    while (std::getline(answers, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t bar = line.find('|');
        if (bar != std::string::npos)
            wine[line.substr(0, bar)] = line.substr(bar + 1);
    }
    ASSERT_EQ(wine.size(), paths.size()) << "Wine answered for every file";

    size_t versions = 0, mismatches = 0;
    for (const std::string& path : paths) {
        const std::string host = HostAnswer(path);
        if (wine[path].rfind("0|", 0) == 0 && wine[path] != "0|-")
            ++versions;
        if (host != wine[path] && ++mismatches <= 20)
            ADD_FAILURE() << path << "\n  Wine: " << wine[path] << "\n  host: " << host;
    }
    fs::remove_all(work);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(versions, 100u) << "most of Wine's libraries carry a version";
    std::printf("compared %zu files with Wine, %zu with a version resource\n", paths.size(),
                versions);
}

} // namespace
} // namespace platform
