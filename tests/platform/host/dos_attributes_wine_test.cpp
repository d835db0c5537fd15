// The host's file layer shows the attributes Wine keeps for a file: hidden, system and
// read-only set by Wine's "attrib" (SetFileAttributesW) read back through GetAttributes,
// GetAttributesEx and a folder listing, which lists a hidden system "desktop.ini" like any file.
#include "platform/files.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Slashes become backslashes and Z: is put in front, since drive Z: maps the Unix root; for
// example, /tmp/x becomes Z:\tmp\x.
std::string OnDriveZ(std::string path) {
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    return "Z:" + path;
}

TEST(DosAttributesWineTest, AttributesSetByWineReadBack) {
    // The test needs a ready Wine prefix named by LMX_TEMPLATE_PREFIX.
    const char* prefix = std::getenv("LMX_TEMPLATE_PREFIX");
    ASSERT_NE(prefix, nullptr);
    ASSERT_TRUE(fs::exists(fs::path(prefix) / "system.reg")) << prefix;
    ScratchMachine machine; // drive Z: is the Unix root for the host's file layer too

    // The process id keeps parallel runs apart.
    const fs::path work =
        fs::temp_directory_path() / ("lmx-attributes-" + std::to_string(getpid()));
    fs::create_directories(work / "files");
    // Each file maps to its attrib switches and the attribute bits expected back. plain.tmp only
    // clears archive, which kShown masks out, so it expects 0.
    const std::map<std::string, std::pair<std::string, uint32_t>> files = {
        {"desktop.ini", {"+h +s", kFileAttributeHidden | kFileAttributeSystem}},
        {"system.tmp", {"+s", kFileAttributeSystem}},
        {"hidden.tmp", {"+h", kFileAttributeHidden}},
        {"readonly.tmp", {"+r", kFileAttributeReadOnly}},
        {"plain.tmp", {"-a", 0}},
    };
    std::string commands;
    for (const auto& [name, set] : files) {
        std::ofstream(work / "files" / name) << name;
        // One change per call: Wine's attrib applies only the last of several.
        size_t start = 0;
        // The switches are split at spaces; find gives npos on the last one, which min clamps to
        // the size. For example, "+h +s" yields two attrib commands joined with &.
        while (start < set.first.size()) {
            const size_t end = std::min(set.first.find(' ', start), set.first.size());
            commands += (commands.empty() ? "" : " & ") + std::string("attrib ") +
                        set.first.substr(start, end - start) + " " +
                        OnDriveZ((work / "files" / name).string());
            start = end + 1;
        }
    }
    // A private prefix is built: registry files are copied, drive_c is shared through a link, and
    // c: and z: are mapped. The wine run therefore writes to copies rather than to the template's
    // registry files.
    const std::string own = (work / "prefix").string();
    fs::create_directories(fs::path(own) / "dosdevices");
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
        fs::copy_file(fs::path(prefix) / file, fs::path(own) / file);
    fs::create_directory_symlink(fs::path(prefix) / "drive_c", fs::path(own) / "drive_c");
    fs::create_directory_symlink("../drive_c", fs::path(own) / "dosdevices" / "c:");
    fs::create_directory_symlink("/", fs::path(own) / "dosdevices" / "z:");
    // WINEDEBUG=-all silences Wine, and wineserver -w waits for the server to exit, so the
    // attributes are written before they are read.
    const std::string command = "export WINEPREFIX='" + own + "' WINEDEBUG=-all; wine cmd /c '" +
                                commands + "' >/dev/null 2>&1; wineserver -w";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // Only these bits are compared; others, such as archive, are masked off.
    constexpr uint32_t kShown = kFileAttributeHidden | kFileAttributeSystem |
                                kFileAttributeReadOnly | kFileAttributeDirectory;
    const std::string folder = OnDriveZ((work / "files").string());
    for (const auto& [name, set] : files) {
        uint32_t attributes = 0;
        ASSERT_EQ(GetAttributes(folder + "\\" + name, attributes), kSuccess) << name;
        EXPECT_EQ(attributes & kShown, set.second) << name;
        FindData data;
        ASSERT_EQ(GetAttributesEx(folder + "\\" + name, data), kSuccess) << name;
        EXPECT_EQ(data.attributes & kShown, set.second) << name;
    }
    std::map<std::string, uint32_t> listed;
    FileFinder finder;
    FindData entry;
    // The folder is listed until First or Next stops returning kSuccess.
    for (Win32Error error = finder.First(folder + "\\*.*", entry); error == kSuccess;
         error = finder.Next(entry))
        listed[entry.name] = entry.attributes & kShown;
    // A count of five means the listing holds just the five files.
    EXPECT_EQ(listed.size(), files.size());
    for (const auto& [name, set] : files)
        EXPECT_EQ(listed[name], set.second) << name;
    // Owner write permission is added back to the read-only file before the work folder is
    // removed.
    fs::permissions(work / "files" / "readonly.tmp", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(work);
}

} // namespace
} // namespace platform
