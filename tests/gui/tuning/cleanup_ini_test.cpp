// The shipped "cleanup.ini": every entry is read (no hole ends a list early), names a service
// by a whole command line that can match (placeholders known, no "/" in the arguments, which
// would become "\"), says why it is safe, and "basic" and "advanced" leave alone the services
// Windows needs to start, log on, update, keep itself secure and reach the network.
#include "gui/core/folders.h"
#include "gui/core/text_util.h"
#include "gui/tuning/service_profiles.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

namespace lmx::testing {
namespace {

// Each test finds cleanup.ini in the source tree named by LMX_SOURCE_DIR. It is reached in two
// ways: as a Unix path for std::ifstream, and as a Windows path for the profile reader.
class CleanupIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("LMX_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "LMX_SOURCE_DIR names the source tree";
        unixPath_ = std::string(source) + "/data/cleanup.ini";
        // The source tree as a Windows path: its Unix path seen on drive Z:.
        path_ = "Z:" + unixPath_;
        // The profile reader expects backslashes, so "/src/data/cleanup.ini" becomes
        // "Z:\src\data\cleanup.ini".
        std::replace(path_.begin(), path_.end(), '/', '\\');
    }

    std::string unixPath_;
    std::string path_;
};

// The folders are set to fixed values so that ExpandServicePath gives known results. They are
// reset at the end so later tests start from empty folders.
TEST_F(CleanupIniTest, EveryEntryIsReadAndCanMatch) {
    Folders() = ProgramFolders{};
    Folders().system = "C:\\Windows\\System32";
    Folders().programFiles = "C:\\Program Files (x86)";
    Folders().programFiles64 = "C:\\Program Files";
    const std::set<std::string> keys{"NAME", "DISTINGUISH_NAME", "PATH", "CONDITIONS", "ACTION"};
    for (const char* section : {"basic", "advanced", "network"}) {
        const std::vector<platform::ProfileEntry> entries =
            platform::GetPrivateProfileSectionEntries(section, path_);
        ASSERT_FALSE(entries.empty()) << section;
        int last = 0;
        for (const platform::ProfileEntry& entry : entries) {
            // A key is a number followed by a key name, such as "3PATH". A key that starts without
            // a digit fails here. A key made only of digits yields an empty key name, which is not
            // in keys.
            const size_t digits = entry.key.find_first_not_of("0123456789");
            ASSERT_NE(digits, 0u) << section << " " << entry.key;
            const int number = std::stoi(entry.key.substr(0, digits));
            const std::string key = UpperAscii(entry.key.substr(digits));
            EXPECT_TRUE(keys.count(key)) << section << " " << entry.key;
            if (key == "NAME") {
                // NAME numbers must run 1, 2, 3 and so on, because a missing number stops the
                // reader at that point. Every other key must carry the number of the NAME before
                // it.
                EXPECT_EQ(number, last + 1) << section << ": a hole ends the list";
                EXPECT_FALSE(entry.value.empty()) << section << " " << entry.key;
                last = number;
            } else {
                EXPECT_EQ(number, last) << section << " " << entry.key << " after its name";
            }
            if (key == "PATH") {
                // "//" counts only after the first character. After expansion, a path must begin
                // with lower-case "c:\". A space before a backslash means an argument's "/" was
                // turned into "\".
                EXPECT_EQ(entry.value.find("//", 1), std::string::npos) << entry.value;
                const std::string path = ExpandServicePath(entry.value);
                EXPECT_EQ(path.substr(0, 3), "c:\\") << entry.value;
                EXPECT_EQ(path.find(" \\"), std::string::npos) << entry.value;
            }
            if (key == "CONDITIONS") {
                EXPECT_EQ(entry.value, "no_printer") << entry.key;
            }
            if (key == "ACTION") {
                EXPECT_EQ(entry.value, "disable") << entry.key;
            }
        }
    }
    Folders() = ProgramFolders{};
}

// The file is read raw, line by line, because comments are visible only there. Each name line must
// come right after a ";" line. Outside [network], no distinguish_name may be a needed service, and
// no path except svchost may name a needed service's .EXE.
TEST_F(CleanupIniTest, EntriesSayWhySafeAndSpareWhatWindowsNeeds) {
    // Services without which Windows does not start, log on, update, stay secure or reach
    // the network.
    const std::set<std::string> needed{"AUDIOSRV",
                                       "BFE",
                                       "BITS",
                                       "CRYPTSVC",
                                       "DCOMLAUNCH",
                                       "DHCP",
                                       "DNSCACHE",
                                       "EVENTLOG",
                                       "GPSVC",
                                       "LANMANWORKSTATION",
                                       "LSM",
                                       "MPSSVC",
                                       "NETMAN",
                                       "NLASVC",
                                       "NSI",
                                       "PLUGPLAY",
                                       "POWER",
                                       "PROFSVC",
                                       "RPCEPTMAPPER",
                                       "RPCSS",
                                       "SAMSS",
                                       "SCHEDULE",
                                       "SECURITYHEALTHSERVICE",
                                       "SENS",
                                       "SYSTEMEVENTSBROKER",
                                       "TRUSTEDINSTALLER",
                                       "USOSVC",
                                       "WINDEFEND",
                                       "WINMGMT",
                                       "WLANSVC",
                                       "WSCSVC",
                                       "WUAUSERV",
                                       "WBIOSRVC",
                                       "VAULTSVC",
                                       "DOSVC",
                                       "WDNISSVC",
                                       "EAPHOST",
                                       "DOT3SVC"};
    std::ifstream file(unixPath_);
    ASSERT_TRUE(file) << unixPath_;
    std::string line;
    std::string previous;
    std::string section;
    while (std::getline(file, line)) {
        // Lines ending in CR LF lose the CR, so that section names and values compare exactly.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[')
            section = line;
        const size_t equals = line.find('=');
        // Every "distinguish_name=" line also contains "name=", so it has to be excluded here.
        const bool nameLine = line.find("name=") != std::string::npos &&
                              line.find("distinguish_name=") == std::string::npos;
        if (nameLine) {
            EXPECT_EQ(previous.substr(0, 1), ";") << line << ": no comment says why it is safe";
        }
        if (section != "[network]" && line.find("distinguish_name=") != std::string::npos) {
            // The text after the first "=" is upper-cased so that it matches the upper-case names
            // in needed.
            EXPECT_FALSE(needed.count(UpperAscii(line.substr(equals + 1)))) << section << line;
        }
        // svchost lines are skipped because svchost hosts many services, needed ones among them,
        // so its path alone names no single service.
        if (section != "[network]" && line.find("path=") != std::string::npos &&
            line.find("svchost") == std::string::npos) {
            for (const std::string& service : needed)
                EXPECT_EQ(UpperAscii(line).find(service + ".EXE"), std::string::npos) << line;
        }
        // A comment belongs to the entry that follows; the other keys of an entry come
        // between them.
        if (line.empty() || line.front() == ';' || nameLine)
            previous = line;
    }
}

} // namespace
} // namespace lmx::testing
