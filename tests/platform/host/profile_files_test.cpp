// The profile functions of the host build on real files: damaged files, atomic replacement,
// concurrent writers and the Windows folder for bare file names.
#include "platform/profile.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Each test gets its own ScratchMachine. Path gives the Windows form of a file in its folder and
// Native the host path to the same file, so a test acts through the profile functions with one and
// checks the disk with the other.
class ProfileFilesTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return machine_.Folder() + "\\" + name; }
    fs::path Native(const std::string& name) const {
        return fs::path(machine_.NativeFolder()) / name;
    }

    // The temporary stream is destroyed at the end of the statement, so the file is closed and
    // complete before the next line runs. Binary mode keeps the \r\n and NUL bytes exactly as
    // given.
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }

    std::string ReadBytes(const std::string& name) const {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A missing key comes back as "<default>", not as an empty string, so an absent key and an
    // empty value can be told apart.
    std::string Read(const std::string& name, std::string_view section, std::string_view key) {
        std::string result;
        GetPrivateProfileString(section, key, "<default>", result, 2048, Path(name));
        return result;
    }

    ScratchMachine machine_;
};

TEST_F(ProfileFilesTest, ReadingADamagedFileReportsItOnceAndNeverWritesIt) {
    // The length 35 is needed because the literal holds a NUL: 5+5+3 bytes come before it, then
    // NUL, then 9+5+3+2+2. Built from a bare char pointer, the string would stop at "x=1". The NUL
    // sits on the third line, which the report must name.
    const std::string damaged("[A]\r\nk=v\r\nx=1\0garbage\r\n[B]\r\ny=2\xFF\x01\r\n", 35);
    WriteBytes("damaged.ini", damaged);
    // The time is kept so the test can show that neither the reads nor the no-op write touched the
    // file.
    const auto written = fs::last_write_time(Native("damaged.ini"));

    testing::internal::CaptureStderr();
    // Three rounds of the same reads still have to produce only one report line. Damage is
    // reported once, not once per read.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Read("damaged.ini", "A", "k"), "v");
        EXPECT_EQ(Read("damaged.ini", "A", "x"), "1");
        EXPECT_EQ(GetPrivateProfileKeyNames("B", Path("damaged.ini")),
                  std::vector<std::string>{"y"});
        EXPECT_EQ(GetPrivateProfileSectionNames(Path("damaged.ini")).size(), 2u);
    }
    // This write stores the value the key already has, so it succeeds without writing anything.
    EXPECT_TRUE(WritePrivateProfileString("A", "k", "v", Path("damaged.ini"))) << "no change";
    const std::string report = testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find(Path("damaged.ini")), std::string::npos) << report;
    EXPECT_NE(report.find("line 3"), std::string::npos) << report;
    EXPECT_EQ(ReadBytes("damaged.ini"), damaged);
    EXPECT_EQ(fs::last_write_time(Native("damaged.ini")), written);

    // A change rewrites it with everything that could be read.
    ASSERT_TRUE(WritePrivateProfileString("A", "n", "1", Path("damaged.ini")));
    EXPECT_EQ(ReadBytes("damaged.ini"), "[A]\r\nk=v\r\nx=1\r\nn=1\r\n[B]\r\ny=2\xFF\x01\r\n");
}

TEST_F(ProfileFilesTest, TheFileIsReplacedWholeKeepingPermissionsAndLinks) {
    WriteBytes("private.ini", "[A]\r\nk=1\r\n");
    // The new text replaces the whole file, yet the file must still have mode 0640 afterwards.
    fs::permissions(Native("private.ini"), fs::perms(0640));
    ASSERT_TRUE(WritePrivateProfileString("A", "k", "2", Path("private.ini")));
    EXPECT_EQ(fs::status(Native("private.ini")).permissions(), fs::perms(0640));

    fs::create_directory(Native("real"));
    WriteBytes("real/target.ini", "[A]\r\nk=1\r\n");
    // The link target is relative to the link's folder. Writing through the link must change
    // real/target.ini and leave link.ini as a link.
    fs::create_symlink("real/target.ini", Native("link.ini"));
    ASSERT_TRUE(WritePrivateProfileString("A", "k", "2", Path("link.ini")));
    EXPECT_TRUE(fs::is_symlink(Native("link.ini")));
    EXPECT_EQ(ReadBytes("real/target.ini"), "[A]\r\nk=2\r\n");

    // No write permission is the read-only attribute: the write fails and the file stays.
    WriteBytes("readonly.ini", "[A]\r\nk=1\r\n");
    fs::permissions(Native("readonly.ini"), fs::perms(0444));
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "2", Path("readonly.ini")));
    EXPECT_EQ(ReadBytes("readonly.ini"), "[A]\r\nk=1\r\n");

    // Nothing but the files themselves is left in the folders.
    std::vector<std::string> names;
    // The walk is recursive, so real/target.ini shows up as "real" and "target.ini". Any leftover
    // temporary file from a replacement would also appear here.
    for (const auto& entry : fs::recursive_directory_iterator(machine_.NativeFolder()))
        names.push_back(entry.path().filename().string());
    // Sorting makes the check independent of the unspecified order in which directory entries are
    // listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "private.ini", "readonly.ini", "real",
                                               "target.ini"}));
}

// Four threads write 25 distinct keys each into one file. If any writer replaced the file from a
// copy read before another writer's change, a key would go missing and the count would fall below
// 100.
TEST_F(ProfileFilesTest, ConcurrentWritersLoseNoChange) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value, so each thread builds its own keys, such as "w2k13".
        writers.emplace_back([this, w] {
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
                EXPECT_TRUE(WritePrivateProfileString("Main", key, "1", Path("shared.ini")));
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(GetPrivateProfileKeyNames("Main", Path("shared.ini")).size(),
              size_t{kWriters * kKeysEach});
}

TEST_F(ProfileFilesTest, ABareFileNameMeansTheWindowsFolder) {
    ASSERT_TRUE(WritePrivateProfileString("A", "k", "v", "bare.ini"));
    // A name with no folder goes into drive_c/windows under the machine's prefix.
    EXPECT_TRUE(fs::exists(fs::path(machine_.PrefixDir()) / "drive_c" / "windows" / "bare.ini"));
    std::string result;
    // The lookup spells the name in capitals, so file names match without regard to case. The
    // answer 1 is the length of "v", copied into a buffer of 10.
    EXPECT_EQ(GetPrivateProfileString("A", "k", "", result, 10, "BARE.INI"), 1u);
    EXPECT_EQ(result, "v");
}

} // namespace
} // namespace platform
