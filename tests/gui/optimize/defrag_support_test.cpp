// The hive optimizer: the hive list with its companions, "defrag.txt", the refusals of
// RunDefrag, the status from "defragrs.txt", and the progress and stop values.
#include "gui/optimize/defrag_support.h"

#include "gui/core/settings.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "tests/gui/optimize/optimize_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace lmx::testing {
namespace {

using Support = classDefragmentationSupport;

// Fixture adds a "config" folder below the machine folder, and the tests plant their hive files
// there so that the device paths of those files map back to the machine's drive letter.
class DefragSupportTest : public OptimizeTest {
protected:
    // The base SetUp must run first, because machine_.Folder() comes from OptimizeTest. The
    // ASSERT_EQ ends the test at once if the folder cannot be made.
    void SetUp() override {
        OptimizeTest::SetUp();
        config_ = machine_.Folder() + "\\config";
        ASSERT_EQ(platform::CreateFolder(config_), platform::kSuccess);
    }

    /// Creates files in the config folder (name relative to it).
    void Files(std::initializer_list<std::string> names) {
        // Each file gets the four bytes "regf". A name containing a backslash lands in a
        // subfolder, and that subfolder must already exist, as the profile folder does in the
        // first test.
        for (const std::string& name : names)
            WriteBytes(config_ + "\\" + name, "regf");
    }

    // Full path of the config folder, set in SetUp and used by every test that plants files.
    std::string config_;
};

// BuildHivelist must turn the planted hivelist values into drive paths, append the companions that
// exist, and log every value that yields no file.
TEST_F(DefragSupportTest, HivelistBecomesDrivePathsWithTheirCompanions) {
    // The profile folder name has Czech, Polish and Hungarian letters, so the UTF-8 path has to
    // survive both the device mapping and defrag.txt.
    const std::string profile = config_ + "\\Uživatelé Łukasz Győr";
    ASSERT_EQ(platform::CreateFolder(profile), platform::kSuccess);
    // "software.LOG2" is planted in upper case, but the expected list names it "software.log2".
    // The companion lookup therefore gets its spelling from the suffix, not from the directory
    // entry.
    Files({"software", "software.log", "software.sav", "software.LOG2", "system", "system.log1",
           "Uživatelé Łukasz Győr\\ntuser.dat", "Uživatelé Łukasz Győr\\ntuser.dat.log1"});
    // This name is 300 characters long and the file is never created, so the hive is logged as not
    // existing.
    const std::string longName = config_ + "\\" + std::string(300, 'x');
    PlantHive("\\REGISTRY\\MACHINE\\SOFTWARE", DevicePathOf(config_ + "\\software"));
    // The device is compared without regard to case; a NUL ends the text.
    std::string system = DevicePathOf(config_ + "\\system");
    // Only the first 12 characters of the device path are upper-cased, which still has to match,
    // so the device comparison ignores case.
    for (size_t i = 0; i < 12; ++i)
        system[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(system[i])));
    // The bytes after the embedded NUL must be ignored; what comes before it still resolves to
    // config\system.
    PlantHive("\\REGISTRY\\MACHINE\\SYSTEM", system + std::string(1, '\0') + "junk");
    PlantHive("\\REGISTRY\\USER\\S-1-5-21", DevicePathOf(profile + "\\ntuser.dat"));
    // Values that give nothing: an unmapped device, no backslashes, an empty text, a missing
    // hive with a name beyond every limit.
    PlantHive("\\REGISTRY\\MACHINE\\UNMAPPED", "\\Device\\NoSuchVolume7\\config\\sam");
    PlantHive("\\REGISTRY\\MACHINE\\PLAIN", "hive");
    PlantHive("\\REGISTRY\\MACHINE\\EMPTY", "");
    PlantHive("\\REGISTRY\\MACHINE\\LONG", DevicePathOf(longName));
    // A value with an empty name is skipped and logged even though its data names an existing
    // hive. Otherwise software would appear twice and the size check below would fail.
    PlantHive("", DevicePathOf(config_ + "\\software"));

    // Each hive in the list is followed by those of its companions that exist.
    const std::vector<std::string> list = support_.BuildHivelist();

    // Each hive is followed by its companions in the order .alt, .log, .log1, .log2, .sav
    // (the suffix as written; Windows finds "software.LOG2" under "software.log2").
    const std::vector<std::string> software = {config_ + "\\software", config_ + "\\software.log",
                                               config_ + "\\software.log2",
                                               config_ + "\\software.sav"};
    // Only the .log1 companion was planted for system, so the other suffixes add nothing.
    const std::vector<std::string> systemFiles = {config_ + "\\system", config_ + "\\system.log1"};
    const std::vector<std::string> user = {profile + "\\ntuser.dat", profile + "\\ntuser.dat.log1"};
    // The exact size proves that none of the five unusable values, nor the nameless duplicate of
    // software, added an entry: 4 + 2 + 2 = 8.
    ASSERT_EQ(list.size(), software.size() + systemFiles.size() + user.size())
        << ::testing::PrintToString(list);
    // Each group is located by its first path, so only the contiguity and suffix order within a
    // group are checked, not the order of the hives themselves.
    for (const auto* group : {&software, &systemFiles, &user}) {
        const auto at = std::find(list.begin(), list.end(), group->front());
        ASSERT_NE(at, list.end()) << group->front();
        EXPECT_TRUE(std::equal(group->begin(), group->end(), at)) << group->front();
    }
    // The unmapped device is logged by the part after the device name, "\config\sam".
    EXPECT_TRUE(Logged("optRunDefrag: replace error on string \\config\\sam"));
    EXPECT_TRUE(Logged("optRunDefrag: Phase2: hivelist key opened"));
    // Every entry that gives no file says which and why.
    for (const std::string& line :
         {std::string("optAddHivelistFilesBySuffix: skipped, no drive letter maps the device of: "
                      "\\config\\sam"),
          std::string("optAddHivelistFilesBySuffix: skipped, not a drive path: hive"),
          std::string("optRunDefrag: Phase2: hivelist value skipped, its data is empty or no "
                      "readable text: \\REGISTRY\\MACHINE\\EMPTY"),
          "optAddHivelistFilesBySuffix: skipped, the file does not exist: " + longName,
          std::string("optRunDefrag: Phase2: hivelist value without a name skipped")})
        EXPECT_TRUE(Logged(line)) << line;

    // The list file is UTF-8 with CR LF, so the profile's letters reach zendrel as they are.
    int error = -1;
    // No zendrel is installed, so RunDefrag refuses with kDefragErrorProgram, but only after
    // writing defrag.txt, which the lines below read back.
    EXPECT_FALSE(support_.RunDefrag(false, error));
    EXPECT_EQ(error, kDefragErrorProgram);
    std::string expected;
    for (const std::string& path : list)
        expected += path + "\r\n";
    // The expected file is every list entry followed by CR LF, in list order and with nothing
    // else; 8 entries give 8 lines.
    EXPECT_EQ(ReadBytes(InProgram("defrag.txt")), expected);
    // ProgressSize is the number of listed files, 8 here.
    EXPECT_EQ(support_.ProgressSize(), static_cast<int32_t>(list.size()));
}

// The mapping between drive and device is checked in both directions, along with the rule for what
// counts as a drive file.
TEST_F(DefragSupportTest, DrivesAnswerTheirDevices) {
    // The first two characters of the machine folder, a drive such as "C:".
    const std::string drive = machine_.Folder().substr(0, 2);
    const std::string device = Support::QueryDriveDevice(drive);
    ASSERT_FALSE(device.empty());
    // The device text holds exactly two backslashes, as in "\Device\Name" with nothing after the
    // name.
    EXPECT_EQ(std::count(device.begin(), device.end(), '\\'), 2) << device;
    std::string upper = device;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The upper-cased device still maps back to the drive, so the reverse lookup ignores case.
    EXPECT_EQ(Support::DriveLetterOfDevice(upper), drive);
    EXPECT_EQ(Support::DriveLetterOfDevice("\\Device\\NoSuchVolume7"), "");
    // A letter without its colon, and a digit before a colon, both give an empty device.
    EXPECT_EQ(Support::QueryDriveDevice("C"), "");
    EXPECT_EQ(Support::QueryDriveDevice("1:"), "");

    // Only drive paths with ":\" at their second character count as files.
    Files({"sam"});
    EXPECT_TRUE(Support::DriveFileExists(config_ + "\\sam"));
    EXPECT_FALSE(Support::DriveFileExists(config_ + "\\nothing"));
    // "C:" has no ":\" at its second character and "sam" has no drive at all, so both are refused
    // without looking at the disk.
    EXPECT_FALSE(Support::DriveFileExists("C:"));
    EXPECT_FALSE(Support::DriveFileExists("sam"));
}

// With no hive planted, RunDefrag first tries an alternative list from the system folder. When
// that is empty too, it aborts before defrag.txt is written.
TEST_F(DefragSupportTest, EmptyHivelistFallsBackToTheSystemFolder) {
    int error = -1;
    EXPECT_FALSE(support_.RunDefrag(false, error));
    EXPECT_EQ(error, kDefragErrorEmptyHivelist);
    EXPECT_TRUE(Logged("optRunDefrag: Warning - empty Hivelist, trying to create alternative "
                       "hivelist"));
    EXPECT_TRUE(Logged("optRunDefrag: Error - empty Hivelist, aborting"));
    EXPECT_EQ(ReadBytes(InProgram("defrag.txt")), "<missing>");

    // The alternative list is built from System32\config below the fixture's windows_ folder.
    ASSERT_EQ(platform::CreateFolder(windows_ + "\\System32\\config"), platform::kSuccess);
    for (const char* name : {"\\System32\\config\\software", "\\System32\\config\\sam.log"})
        WriteBytes(windows_ + name, "regf");
    // sam.log is listed ahead of software although no sam file exists.
    const std::vector<std::string> list = support_.BuildHivelist();
    // A companion counts even when its hive is missing.
    EXPECT_EQ(list, (std::vector<std::string>{windows_ + "\\System32\\config\\sam.log",
                                              windows_ + "\\System32\\config\\software"}));
}

// RunDefrag's refusals are checked in turn: a missing program, an old results file that cannot be
// deleted, and volumes without seek penalty. None of them may reach Phase3.
TEST_F(DefragSupportTest, RefusalsComeBeforeAnythingIsStarted) {
    Files({"system"});
    PlantHive("\\REGISTRY\\MACHINE\\SYSTEM", DevicePathOf(config_ + "\\system"));
    int error = -1;

    // zendrel missing: the list is written, nothing runs.
    EXPECT_FALSE(support_.RunDefrag(true, error));
    // A request to defragment (true) is refused with the same code as an analysis would be.
    EXPECT_EQ(error, kDefragErrorProgram);
    EXPECT_TRUE(Logged("optRunDefrag: Error - file not exists: \"" +
                       InProgram(support_.programFile) + "\", aborting"));
    EXPECT_FALSE(Logged("optRunDefrag: Phase3"));

    // An old results file that cannot be deleted stops the run before the list is written.
    (void)platform::DeleteOneFile(InProgram("defrag.txt"));
    WriteBytes(InProgram("defragrs.txt"), "3,C:\\x\r\n");
    {
        // held keeps defragrs.txt open exclusively until the end of the block, so deleting it
        // fails inside the block.
        platform::File held;
        ASSERT_EQ(platform::OpenExclusive(InProgram("defragrs.txt"), held), platform::kSuccess);
        EXPECT_FALSE(support_.RunDefrag(false, error));
        EXPECT_EQ(error, kDefragErrorOldResults);
        EXPECT_TRUE(Logged("optRunDefrag: Phase1 error, aborting"));
        EXPECT_EQ(ReadBytes(InProgram("defrag.txt")), "<missing>");
    }

    // Every listed file on a drive without seek penalty: no defragmentation, no error.
    InstallZendrel();
    // The seek-penalty query is replaced so that every drive reports no penalty.
    support_.querySeekPenalty = [](char, bool& penalty) {
        penalty = false;
        return platform::kSuccess;
    };
    // RunDefrag returns false with kDefragErrorNone: nothing ran, yet no error is recorded, and
    // SkippedSolidState tells the caller why.
    EXPECT_FALSE(support_.RunDefrag(true, error));
    EXPECT_EQ(error, kDefragErrorNone);
    EXPECT_TRUE(support_.SkippedSolidState());
    EXPECT_FALSE(Logged("optRunDefrag: Phase3"));
    // No defrag.log exists, so zendrel was never started.
    EXPECT_EQ(ReadBytes(InProgram("defrag.log")), "<missing>");
    // A drive that cannot tell counts as a spinning disk.
    support_.querySeekPenalty = [](char, bool&) { return platform::kErrorNotSupported; };
    // A query that fails counts as a seek penalty, so one such volume is enough for
    // defragmentation to go ahead.
    EXPECT_TRUE(support_.AnyListedVolumeHasSeekPenalty({config_ + "\\system"}));
}

#ifdef LMX_SLEEPER_EXE
// When a process with zendrel's file name already runs, RunDefrag must refuse before Phase1.
TEST_F(DefragSupportTest, RunningZendrelIsNotStartedAgain) {
    InstallZendrel();
    Files({"system"});
    PlantHive("\\REGISTRY\\MACHINE\\SYSTEM", DevicePathOf(config_ + "\\system"));
    // Another program of zendrel's name runs.
    ASSERT_EQ(
        platform::CopyOneFile(BuildFile(LMX_SLEEPER_EXE), InProgram(support_.programFile), false),
        platform::kSuccess);
    uint32_t processId = 0;
    // The sleeper is started under zendrel's name with the argument 60000. The loop below waits up
    // to 40 × 50 ms = 2 s for IsRunning to see it.
    ASSERT_EQ(platform::StartHidden("\"" + InProgram(support_.programFile) + "\" 60000", processId),
              platform::kSuccess);
    int error = -1;
    for (int i = 0; i < 40 && !support_.IsRunning(); ++i)
        SystemOptimizationClock().pause(50);
    // If IsRunning never saw the process, the failure reports the name the process list shows for
    // its id, or "<not listed>", together with the listing's result.
    if (!support_.IsRunning()) {
        std::vector<platform::ProcessEntry> list;
        const platform::Win32Error listed = platform::ListProcesses(list);
        std::string shown = "<not listed>";
        for (const platform::ProcessEntry& entry : list) {
            if (entry.processId == processId)
                shown = entry.exeFile;
        }
        ADD_FAILURE() << "the process list (" << listed << ") shows the program as " << shown;
    }
    EXPECT_FALSE(support_.RunDefrag(false, error));
    EXPECT_EQ(error, kDefragErrorRunning);
    EXPECT_TRUE(Logged("optRunDefrag: Quit on start - Optimization process is already runnning"));
    EXPECT_FALSE(Logged("optRunDefrag: Phase1"));
    // The sleeper is ended and then waited for, up to 10000 ms, before the test returns.
    EXPECT_EQ(platform::TerminateProcessById(processId, 1), platform::kSuccess);
    platform::WaitOutcome outcome;
    (void)platform::WaitForProcessId(processId, 10000, outcome);
}
#endif

// SaveResults(false) reads lines of the form "count,path". Lines with a count above 0 are counted
// as hives, and their counts summed as fragments. When nothing is counted, or a count is not a
// number, both values are stored as -1.
TEST_F(DefragSupportTest, ResultsFileGivesHivesAndFragments) {
    const std::string many = [] {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "2,C:\\hive" + std::to_string(i) + "\r\n";
        return text;
    }();
    struct Case {
        const char* what;
        std::string content; // "<none>": no file
        int32_t hives;
        int32_t fragments;
    } cases[] = {
        {"counts above 0", "1,A\r\n4,B\r\n0,C\r\n", 2, 5},
        {"blanks, empty lines, no final line end", "  3 ,C:\\a b\r\n\r\n\n 2,C:\\c", 2, 5},
        {"UTF-8 paths", "3,C:\\Uživatelé\\ntuser.dat\r\n", 1, 3},
        {"negative counts are no hives", "-4,A\r\n2,B\r\n", 1, 2},
        {"only single pieces", "0,A\r\n0,B\r\n", -1, -1},
        {"lines without a comma are skipped", "garbage\r\n2,A\r\n", 1, 2},
        {"a first part that is no number", "1,A\r\nx,B\r\n", -1, -1},
        {"an empty file", "", -1, -1},
        {"no file", "<none>", -1, -1},
        {"many lines", many, 20000, 40000},
    };
    for (const Case& c : cases) {
        (void)platform::DeleteOneFile(InProgram("defragrs.txt"));
        if (c.content != "<none>")
            WriteBytes(InProgram("defragrs.txt"), c.content);
        // 77 is written first, so every case proves that SaveResults overwrote the value,
        // including with -1.
        WriteSetupInt(kOptimizeHivesKey, 77);
        support_.SaveResults(false);
        EXPECT_EQ(ReadSetupInt(kOptimizeHivesKey, 0), c.hives) << c.what;
        EXPECT_EQ(ReadSetupInt(kOptimizeFragmentsKey, 0), c.fragments) << c.what;
        // An analysis stores the kind false and today's short date in every case, even when no
        // results file exists.
        EXPECT_FALSE(ReadSetupBool(kOptimizeTypeKey, true)) << c.what;
        EXPECT_EQ(ReadSetup(kOptimizeDateKey, ""), platform::ShortDateText(platform::LocalTime()));
    }
    // A defragmentation records only its date and kind.
    support_.SaveResults(true);
    EXPECT_TRUE(ReadSetupBool(kOptimizeTypeKey, false));
    EXPECT_EQ(ReadSetupInt(kOptimizeHivesKey, 0), 20000);
}

/// The short date of a day some days before today.
std::string DateDaysAgo(int days) {
    // Midnight of today in local time, converted to a file time below.
    platform::SystemTime today = platform::LocalTime();
    today.hour = today.minute = today.second = today.milliseconds = 0;
    uint64_t fileTime = 0;
    EXPECT_EQ(platform::FileTimeFromSystemTime(today, fileTime), platform::kSuccess);
    platform::SystemTime then;
    // 864000000000 is one day in 100-nanosecond file-time units (86400 s × 10^7); for example,
    // days = 2 subtracts 1728000000000.
    EXPECT_EQ(platform::SystemTimeFromFileTime(
                  fileTime - static_cast<uint64_t>(days) * 864000000000ull, then),
              platform::kSuccess);
    return platform::ShortDateText(then);
}

// GetStatus rates fragments per hive: up to 2 is good, up to 5 moderate, above 5 bad. A
// defragmentation younger than 30 days is good. A date that is invalid or 30 days old, no hives,
// or unknown fragments all give unknown.
TEST_F(DefragSupportTest, StatusFromDateKindAndRatio) {
    struct Case {
        const char* what;
        std::string date;
        bool defragmented;
        int32_t hives;
        int32_t fragments;
        int status;
    } cases[] = {
        {"never analysed", "", false, -1, -1, kStatusUnknown},
        {"date that is no date", "abc", true, 2, 2, kStatusUnknown},
        {"ratio 1", DateDaysAgo(0), false, 4, 4, kStatusGood},
        {"ratio 2.0", DateDaysAgo(1), false, 2, 4, kStatusGood},
        {"ratio 2.5", DateDaysAgo(1), false, 2, 5, kStatusModerate},
        {"ratio 5.0", DateDaysAgo(1), false, 100, 500, kStatusModerate},
        {"ratio 5.01", DateDaysAgo(1), false, 100, 501, kStatusBad},
        {"no hive counted", DateDaysAgo(1), false, 0, 5, kStatusUnknown},
        {"fragments unknown", DateDaysAgo(1), false, 3, -1, kStatusUnknown},
        {"defragmented 29 days ago", DateDaysAgo(29), true, -1, -1, kStatusGood},
        {"defragmented 30 days ago", DateDaysAgo(30), true, -1, -1, kStatusUnknown},
        {"analysed 30 days ago", DateDaysAgo(30), false, 1, 9, kStatusUnknown},
    };
    for (const Case& c : cases) {
        WriteSetup(kOptimizeDateKey, c.date);
        WriteSetupBool(kOptimizeTypeKey, c.defragmented);
        WriteSetupInt(kOptimizeHivesKey, c.hives);
        WriteSetupInt(kOptimizeFragmentsKey, c.fragments);
        EXPECT_EQ(support_.GetStatus(), c.status) << c.what << " (" << c.date << ")";
    }
}

// ReadShortDate must read back what ShortDateText writes, including 29 February of a leap year.
TEST(ReadShortDate, ReadsWhatShortDateTextWrites) {
    for (const auto& [year, month, day] :
         std::vector<std::tuple<int, int, int>>{{2026, 12, 13}, {2024, 2, 29}, {2031, 1, 9}}) {
        platform::SystemTime time;
        time.year = static_cast<uint16_t>(year);
        time.month = static_cast<uint16_t>(month);
        time.day = static_cast<uint16_t>(day);
        int y = 0, m = 0, d = 0;
        ASSERT_TRUE(ReadShortDate(platform::ShortDateText(time), y, m, d))
            << platform::ShortDateText(time);
        EXPECT_EQ(std::tie(y, m, d), std::tie(year, month, day));
    }
    int y = 0, m = 0, d = 0;
    // These texts are refused: too few or too many parts ("1/2", "1/2/3/4"), a month of 13, and 30
    // February.
    for (const char* text : {"", "abc", "1/2", "13/13/2020", "2/30/2023", "1/2/3/4"})
        EXPECT_FALSE(ReadShortDate(text, y, m, d)) << text;
}

// Progress is read from the "Progress" string value of the zendrel key; only a number that fits is
// taken, and anything else gives 0.
TEST_F(DefragSupportTest, ProgressAndStopValues) {
    struct Case {
        const char* what;
        std::string stored; // "<none>": no value
        int32_t position;
    } cases[] = {
        {"digits without NUL", "12", 12}, {"the end", "-1", -1},
        {"no number", "abc", 0},          {"empty", "", 0},
        {"missing", "<none>", 0},         {"too large", "99999999999", 0},
    };
    for (const Case& c : cases) {
        ClearKeys();
        if (c.stored != "<none>") {
            platform::RegKey key;
            ASSERT_EQ(platform::RegCreateKey(platform::kHkeyCurrentUser, kZendrelKey,
                                             platform::kKeyAllAccess, key),
                      platform::kSuccess);
            // The stored size leaves out a terminating NUL, so the reader must handle string data
            // that does not end in one.
            ASSERT_EQ(platform::RegSetValue(key, "Progress", platform::kRegSz,
                                            reinterpret_cast<const uint8_t*>(c.stored.data()),
                                            static_cast<uint32_t>(c.stored.size())),
                      platform::kSuccess);
        }
        // "-1" is returned as it is, while "99999999999" exceeds int32_t and gives 0.
        EXPECT_EQ(support_.ProgressActualPosition(), c.position) << c.what;
    }

    ClearKeys();
    support_.SetStopFlag(true);
    platform::RegKey key;
    ASSERT_EQ(
        platform::RegOpenKey(platform::kHkeyCurrentUser, kZendrelKey, platform::kKeyRead, key),
        platform::kSuccess);
    uint8_t data[16] = {};
    uint32_t size = sizeof data;
    uint32_t type = 0;
    ASSERT_EQ(platform::RegQueryValue(key, "Stop", &type, data, &size), platform::kSuccess);
    EXPECT_EQ(type, platform::kRegSz);
    // Four bytes are stored: "yes" and its terminating NUL.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("yes\0", 4));

    // 1/3 = 33.3 gives 33 and 2/3 = 66.7 gives 67, so the percentage is rounded to the nearest
    // integer. A total of 0 gives 0.
    EXPECT_EQ(OptimizerPercentage(1, 3), 33);
    EXPECT_EQ(OptimizerPercentage(2, 3), 67);
    EXPECT_EQ(OptimizerPercentage(5, 0), 0);
}

} // namespace
} // namespace lmx::testing
