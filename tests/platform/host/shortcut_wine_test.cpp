// The host's link reader answers what the shell link object of Wine answers for the same
// files: links made by Wine's IShellLinkW (targets of every kind, long and non-ASCII texts)
// and every cut and every single-byte change of one of them, read both ways and compared
// field by field.
#include "platform/shortcut.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Turns a Unix path into a drive Z: path, e.g. "/tmp/x" becomes "Z:\tmp\x"; this works because the
// prefix built below maps z: to "/".
std::string OnDriveZ(std::string path) {
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    return "Z:" + path;
}

/// The host's answer in the probe's form, without the show command: Wine's shell link object
/// answers SW_SHOWNORMAL whatever the file holds.
std::string HostAnswer(const std::string& path) {
    // A failure yields just the error number; otherwise "0|" and the fields in the probe's order:
    // target, description, arguments, hot key, icon path, icon index, working folder.
    ShortcutInfo info;
    const Win32Error error = ReadShortcut(path, info);
    if (error != kSuccess)
        return std::to_string(error);
    return "0|" + info.target + "|" + info.description + "|" + info.arguments + "|" +
           std::to_string(info.hotKey) + "|" + info.iconPath + "|" +
           std::to_string(info.iconIndex) + "|" + info.workingFolder;
}

/// Wine's answer from a probe line, the show command cut off.
std::string WineAnswer(const std::string& fields) {
    // A line without '|' is an error code and is kept whole; otherwise the last field, the show
    // command, is cut off.
    if (fields.find('|') == std::string::npos)
        return fields;
    return fields.substr(0, fields.rfind('|'));
}

TEST(ShortcutWineTest, TheHostReaderAnswersWhatWineAnswers) {
    const char* prefix = std::getenv("LMX_TEMPLATE_PREFIX");
    // LMX_TEMPLATE_PREFIX must name a wineboot prefix, checked by its system.reg.
    ASSERT_NE(prefix, nullptr);
    ASSERT_TRUE(fs::exists(fs::path(prefix) / "system.reg")) << prefix;
    ScratchMachine machine; // drive Z: is the Unix root for the host reader too

    // The process id keeps the work folders of concurrent runs apart.
    const fs::path work = fs::temp_directory_path() / ("lmx-shortcut-" + std::to_string(getpid()));
    fs::create_directories(work / "links");
    const std::string links = OnDriveZ((work / "links").string()) + "\\";
    // Targets of 255 and 305 characters; the descriptions below are 258, 259 and 260 characters
    // long, around the 259-character cut.
    const std::string long250 = "C:\\Missing\\" + std::string(240, 'p') + ".exe";
    const std::string long300 = "C:\\Missing\\" + std::string(290, 'p') + ".exe";
    // target|arguments|description|icon path|icon index|working folder|hot key|show command
    const std::vector<std::string> made = {
        "C:\\windows\\notepad.exe|-x a.txt|Notepad|C:\\windows\\system32\\shell32.dll|3|"
        "C:\\windows|1601|3",
        "\"C:\\Program Files\\x y\\app.exe\"|\"quoted\" arg|Quoted||0||0|1",
        "%windir%\\notepad.exe|||%windir%\\notepad.exe|0|%windir%|0|1",
        "C:\\windows\\|||||0||0|1",
        "\\\\server\\share\\dir\\x.exe|||||0|\\\\server\\share|0|7",
        "Z:\\tmp|||||0||0|1",
        long250 + "|||||0||0|1",
        long300 + "|||||0||0|1",
        "C:\\Missing\\\xc3\xbcn\xc3\xaf\x63\xc3\xb8\x64\xc3\xa9 \xe2\x98\x83.exe|\xe2\x98\x83|"
        "\xe2\x98\x83|C:\\\xe2\x98\x83.ico|-5|C:\\\xe2\x98\x83|1857|2",
        "|-only -args|" + std::string(258, 'd') + "||0||0|1",
        "notepad.exe||" + std::string(259, 'd') + "||0||0|1",
        "C:\\Missing\\app.exe||" + std::string(260, 'd') + "|" + std::string(300, 'i') + "|7|" +
            std::string(300, 'w') + "|0|1",
    };
    {
        std::ofstream list(work / "make.txt");
        for (size_t i = 0; i < made.size(); ++i)
            list << links << "made" << i << ".lnk|" << made[i] << "\n";
    }
    // A private prefix: the registry files are copied, so Wine's changes stay in it, drive_c is
    // shared by a symlink, and dosdevices maps c: and z:.
    const std::string own = (work / "prefix").string();
    fs::create_directories(fs::path(own) / "dosdevices");
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
        fs::copy_file(fs::path(prefix) / file, fs::path(own) / file);
    fs::create_directory_symlink(fs::path(prefix) / "drive_c", fs::path(own) / "drive_c");
    fs::create_directory_symlink("../drive_c", fs::path(own) / "dosdevices" / "c:");
    fs::create_directory_symlink("/", fs::path(own) / "dosdevices" / "z:");
    // Runs the probe under Wine with the list as a Z: path and its stdout going to `out`;
    // wineserver -w makes the command return only after the server has exited.
    const auto probe = [&](const char* mode, const char* list, const char* out) {
        const std::string command = "export WINEPREFIX='" + own + "' WINEDEBUG=-all; wine '" +
                                    LMX_SHORTCUT_PROBE_EXE + "' " + mode + " '" +
                                    OnDriveZ((work / list).string()) + "' >'" +
                                    (work / out).string() + "' 2>/dev/null; wineserver -w";
        return std::system(command.c_str());
    };
    ASSERT_EQ(probe("make", "make.txt", "made.txt"), 0);

    // Every cut and every byte set to 0x00 and to 0xFF of the first link.
    std::vector<std::string> paths;
    for (size_t i = 0; i < made.size(); ++i)
        paths.push_back(links + "made" + std::to_string(i) + ".lnk");
    // made0.lnk, the first and fullest link, is the base for every damaged file.
    std::ifstream in(work / "links" / "made0.lnk", std::ios::binary);
    const std::vector<char> link((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    ASSERT_GT(link.size(), 300u);
    const auto plant = [&](const std::string& name, const std::vector<char>& bytes) {
        std::ofstream(work / "links" / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        paths.push_back(links + name);
    };
    // For each offset, the file cut to its first `at` bytes (the empty file at 0) and the whole
    // file with that byte set to 0x00 and to 0xFF: three files per byte.
    for (size_t at = 0; at < link.size(); ++at) {
        plant("cut" + std::to_string(at) + ".lnk", {link.begin(), link.begin() + at});
        for (const char value : {'\x00', '\xFF'}) {
            std::vector<char> changed = link;
            changed[at] = value;
            plant((value == 0 ? "zero" : "ones") + std::to_string(at) + ".lnk", changed);
        }
    }
    {
        std::ofstream list(work / "read.txt");
        for (const std::string& path : paths)
            list << path << "\n";
    }
    ASSERT_EQ(probe("read", "read.txt", "wine.txt"), 0);

    std::map<std::string, std::string> wine;
    std::ifstream answers(work / "wine.txt");
    std::string line;
    while (std::getline(answers, line)) {
        // The probe's lines may end in "\r\n"; the key is the path before the first '|'.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t bar = line.find('|');
        if (bar != std::string::npos)
            wine[line.substr(0, bar)] = WineAnswer(line.substr(bar + 1));
    }
    // Equal sizes show that Wine answered once for every path.
    ASSERT_EQ(wine.size(), paths.size()) << "Wine answered for every file";
    size_t mismatches = 0;
    for (const std::string& path : paths) {
        const std::string host = HostAnswer(path);
        // Every mismatch is counted, but only the first 30 are printed.
        if (host != wine[path] && ++mismatches <= 30)
            ADD_FAILURE() << path << "\n  Wine: " << wine[path] << "\n  host: " << host;
    }
    EXPECT_EQ(mismatches, 0u);
    fs::remove_all(work);
}

} // namespace
} // namespace platform
