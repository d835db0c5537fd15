// The optimization end to end with the real zendrel (host build: Wine cannot open an image as
// a volume): the hivelist names files on a fragmented FAT image attached as drive X:, some in
// a folder named with Czech, Polish and Hungarian letters. The flow analyses, defragments with
// its progress bar, and ends with the status good; fsck.fat finds the image clean and every
// file keeps its content. A stop request during the defragmentation ends zendrel's work at its
// next check point, is never lost to zendrel's start, and leaves no claim that the registry is
// optimized.
#ifndef _WIN32

#include "gui/optimize/optimization.h"

#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/scan_run.h"
#include "platform/clock.h"
#include "tests/gui/optimize/optimize_fixture.h"
#include "tests/platform/host/volume_test_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace lmx::testing {
namespace {

namespace fs = std::filesystem;
using volume_test::Quote;

const std::string kProfile = "Uživatelé Łukasz Győr";

/// The hive files of the image, by their path below the drive's root ("/config/SYSTEM").
std::vector<std::string> HivePaths() {
    std::vector<std::string> paths;
    for (const char* hive : {"SYSTEM", "SOFTWARE", "SAM", "SECURITY", "DEFAULT", "COMPONENTS"}) {
        paths.push_back(std::string("/config/") + hive);
        paths.push_back(std::string("/config/") + hive + ".LOG1");
    }
    paths.push_back("/" + kProfile + "/NTUSER.DAT");
    paths.push_back("/" + kProfile + "/NTUSER.DAT.LOG1");
    paths.push_back("/" + kProfile + "/UsrClass.dat");
    return paths;
}

/// The content of the k-th hive file (as volume_test::WritePattern writes it).
std::string HiveContent(unsigned k) {
    const size_t size = 3000 + 1700 * k;
    std::string bytes;
    uint32_t state = k * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

/// Writes a FAT16 image whose hive files fill the holes left between other files, so most of
/// them lie in several pieces.
bool MakeHiveImage(const std::string& image) {
    const fs::path src = volume_test::SourceDir(image);
    const std::string i = " -i " + Quote(image) + " ";
    bool ok = volume_test::Run("mkfs.fat -C -F 16 -s 2 " + Quote(image) + " 8192") == 0;
    ok = ok && volume_test::Run("mmd" + i + "::/config " + Quote("::/" + kProfile)) == 0;
    std::string fillers, odd;
    for (int n = 0; n < 60; ++n) {
        const std::string name = "fill" + std::to_string(n);
        volume_test::WritePattern(src / name, 2048, 500 + n);
        fillers += " " + Quote((src / name).string());
        if (n % 2 == 1)
            odd += " ::/" + name;
    }
    ok = ok && volume_test::Run("mcopy" + i + fillers + " ::/") == 0;
    ok = ok && volume_test::Run("mdel" + i + odd) == 0;
    unsigned k = 0;
    for (const std::string& path : HivePaths()) {
        const fs::path local = src / fs::path(path).filename();
        ++k;
        volume_test::WritePattern(local, 3000 + 1700 * k, k);
        ok = ok &&
             volume_test::Run("mcopy" + i + Quote(local.string()) + " " + Quote("::" + path)) == 0;
    }
    fs::remove_all(src);
    return ok;
}

class OptimizationImageTest : public OptimizeTest {
protected:
    void SetUp() override {
        OptimizeTest::SetUp();
        InstallZendrel();
        const std::string cached = volume_test::CachedImage("optimize-hives-v1.img", MakeHiveImage);
        ASSERT_FALSE(cached.empty());
        image_ = machine_.PrefixDir() + "/hives.img";
        fs::copy_file(cached, image_);
        volume_test::AttachImage(machine_.PrefixDir(), 'x', image_);
        // The hivelist names the files by the image drive's device.
        const std::string device = classDefragmentationSupport::QueryDriveDevice("X:");
        ASSERT_FALSE(device.empty());
        unsigned k = 0;
        for (const std::string& path : HivePaths()) {
            ++k;
            std::string windows = path;
            std::replace(windows.begin(), windows.end(), '/', '\\');
            contents_[path] = HiveContent(k);
            if (path.find(".LOG1") != std::string::npos)
                continue; // companions are found by their suffix
            PlantHive("\\REGISTRY\\" + std::to_string(k), device + windows);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 400 && support_.IsRunning(); ++i)
            SystemOptimizationClock().pause(50);
        OptimizeTest::TearDown();
    }

    /// The image is consistent and every hive file has its content.
    void ExpectImageIntact() {
        std::string report;
        EXPECT_EQ(volume_test::Run("fsck.fat -n " + Quote(image_), &report), 0) << report;
        for (const auto& [path, content] : contents_) {
            std::string read;
            EXPECT_EQ(
                volume_test::Run("mtype -i " + Quote(image_) + " " + Quote("::" + path), &read), 0);
            EXPECT_TRUE(read == content) << path;
        }
    }

    /// "defragrs.txt" of a fresh analysis: fragment counts by path.
    std::map<std::string, int> Analyse() {
        int error = 0;
        EXPECT_TRUE(support_.RunDefrag(false, error)) << error;
        for (int i = 0; i < 1200 && support_.IsRunning(); ++i)
            SystemOptimizationClock().pause(50);
        std::map<std::string, int> counts;
        for (const std::string& line : Lines(InProgram("defragrs.txt"))) {
            const size_t comma = line.find(',');
            counts[line.substr(comma + 1)] = std::stoi(line.substr(0, comma));
        }
        return counts;
    }

    std::string ReadImage() const {
        std::ifstream in(image_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string image_;
    std::map<std::string, std::string> contents_;
};

TEST_F(OptimizationImageTest, AnalysesDefragmentsAndEndsGood) {
    const std::string czech = "X:\\" + kProfile + "\\NTUSER.DAT";
    const std::map<std::string, int> before = Analyse();
    ASSERT_EQ(before.size(), contents_.size()) << ReadBytes(InProgram("defragrs.txt"));
    ASSERT_TRUE(before.count(czech)) << ReadBytes(InProgram("defragrs.txt"));
    int fragmented = 0;
    for (const auto& [path, count] : before)
        fragmented += count > 1;
    ASSERT_GT(fragmented, 3);

    WriteSetup(kOptimizeDateKey, ""); // the flow analyses again
    OptimizationTimes times;
    RunOptimization(kRequiredLevelByUser, view_, support_, SystemOptimizationClock(), &times);

    EXPECT_EQ(Globals().LastFinalMessage, GetText(text_keys::kFinalmessageOptimizeFinished));
    EXPECT_EQ(support_.GetStatus(), kStatusGood);
    EXPECT_TRUE(view_.Has("max " + std::to_string(contents_.size())));
    for (const std::string& call : view_.calls) {
        if (call.starts_with("value ")) {
            const int value = std::stoi(call.substr(6));
            EXPECT_GE(value, 0);
            EXPECT_LE(value, static_cast<int>(contents_.size()));
        }
    }
    if (times.defragmentationSeconds >= 3)
        EXPECT_GT(view_.CountPrefix("value "), 0); // the bar moved while zendrel worked
    // Every listed file has at least one piece, so each counts as a hive.
    EXPECT_EQ(ReadSetupInt(kOptimizeHivesKey, 0), static_cast<int32_t>(contents_.size()));
    ExpectImageIntact();

    const std::map<std::string, int> after = Analyse();
    ASSERT_EQ(after.size(), contents_.size());
    for (const auto& [path, count] : after)
        EXPECT_EQ(count, 1) << path;
}

/// What the Stop link does: the program stops, and zendrel is asked to.
void ClickStop(classDefragmentationSupport& support) {
    Globals().ProgramState = ProgramStateCode::Stopping;
    support.SetStopFlag(true);
}

TEST_F(OptimizationImageTest, StopDuringTheDefragmentationIsRecordedAsUnfinished) {
    WriteSetup(kOptimizeDateKey, platform::ShortDateText(platform::LocalTime()));
    WriteSetupBool(kOptimizeTypeKey, false);
    WriteSetupInt(kOptimizeHivesKey, 5);
    WriteSetupInt(kOptimizeFragmentsKey, 30);
    // The Stop link, clicked once zendrel has begun its first file.
    bool stopped = false;
    view_.onEvents = [&] {
        if (!stopped && Globals().ProgramState == ProgramStateCode::OptimizationRun &&
            support_.ProgressActualPosition() >= 1) {
            stopped = true;
            ClickStop(support_);
        }
    };
    RunOptimization(kRequiredLevelByUser, view_, support_);

    ASSERT_TRUE(stopped);
    const std::string log = ReadBytes(InProgram("defrag.log"));
    EXPECT_NE(log.find("testStopvalue TRUE - FORCED BREAK"), std::string::npos) << log;
    EXPECT_NE(log.find("FINISHED"), std::string::npos);
    EXPECT_EQ(support_.ProgressActualPosition(), -1);
    // Not "complete", no good status and no month's deferral: the next run analyses first.
    EXPECT_FALSE(Logged("RunOptimization, point 2"));
    EXPECT_EQ(Globals().LastFinalMessage, GetText(text_keys::kFinalmessageOptimizeUnfinished));
    EXPECT_FALSE(ReadSetupBool(kOptimizeTypeKey, true));
    EXPECT_TRUE(ReadSetupBool(kOptimizeUnfinishedKey, false));
    EXPECT_EQ(support_.GetStatus(), kStatusUnknown);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    EXPECT_TRUE(view_.Has("show main"));
    ExpectImageIntact();
}

// zendrel empties "Stop" when it starts; a stop asked for before that, or just after, still
// reaches it before it moves anything.
TEST_F(OptimizationImageTest, StopAtAnyMomentBeforeTheFirstFileLeavesTheFilesAsTheyWere) {
    const std::string before = ReadImage();
    const struct {
        const char* moment;
        std::function<bool()> reached;
    } moments[] = {
        {"at the first look after the start", [] { return true; }},
        {"once zendrel has emptied Stop",
         [] {
             return ReadRegistryString(platform::kHkeyCurrentUser, kZendrelKey, "Stop").empty();
         }},
        {"once zendrel's defragmentation has begun",
         [] {
             return !ReadRegistryString(platform::kHkeyCurrentUser, kZendrelKey, "Progress")
                         .empty();
         }},
    };
    for (const auto& m : moments) {
        WriteSetup(kOptimizeDateKey, platform::ShortDateText(platform::LocalTime()));
        WriteSetupBool(kOptimizeTypeKey, false);
        WriteSetupInt(kOptimizeHivesKey, 5);
        WriteSetupInt(kOptimizeFragmentsKey, 30);
        WriteSetupBool(kOptimizeUnfinishedKey, false);
        support_.SetStopFlag(true); // as lmx4's start leaves it
        {
            platform::RegKey key;
            ASSERT_EQ(platform::RegCreateKey(platform::kHkeyCurrentUser, kZendrelKey,
                                             platform::kKeyAllAccess, key),
                      platform::kSuccess);
            (void)platform::RegDeleteValue(key, "Progress");
        }
        bool stopped = false;
        bool scanRefused = false;
        view_.onEvents = [&] {
            const ProgramStateCode state = Globals().ProgramState;
            if (!stopped && state == ProgramStateCode::OptimizationRun && m.reached()) {
                stopped = true;
                ClickStop(support_);
            } else if (stopped && state == ProgramStateCode::Stopping && !scanRefused) {
                // A scan or a second optimization asked for while zendrel still ends is
                // refused.
                StartScan(true, view_);
                RunOptimization(kRequiredLevelByUser, view_, support_);
                scanRefused = Globals().ProgramState == ProgramStateCode::Stopping &&
                              !Logged("frmProgress.T1") &&
                              Logged("Optimization skipped, program not in IDLE state");
            }
        };
        RunOptimization(kRequiredLevelByUser, view_, support_);
        view_.onEvents = nullptr;

        ASSERT_TRUE(stopped) << m.moment;
        EXPECT_TRUE(scanRefused) << m.moment;
        const std::string log = ReadBytes(InProgram("defrag.log"));
        EXPECT_NE(log.find("testStopvalue TRUE - FORCED BREAK"), std::string::npos)
            << m.moment << "\n"
            << log;
        EXPECT_TRUE(ReadImage() == before) << m.moment;
        EXPECT_EQ(Globals().LastFinalMessage, GetText(text_keys::kFinalmessageOptimizeUnfinished))
            << m.moment;
        EXPECT_EQ(support_.GetStatus(), kStatusUnknown) << m.moment;
        EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle) << m.moment;
    }
    ExpectImageIntact();
}

TEST_F(OptimizationImageTest, StopDuringTheAnalysisStartsNoDefragmentation) {
    const std::string before = ReadImage();
    view_.onEvents = [&] {
        if (Globals().ProgramState == ProgramStateCode::OptimizationAnalysis)
            ClickStop(support_);
    };
    RunOptimization(kRequiredLevelByUser, view_, support_);

    EXPECT_FALSE(Logged("Optimization (run): attempt to start"));
    EXPECT_EQ(Globals().LastFinalMessage, GetText(text_keys::kFinalmessageOptimizeStopped));
    // The analysis was broken off: its few lines decide no status.
    const std::vector<std::string> texts = RunLogTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& line) {
        return line.starts_with("Optimization (scan) stopped before it finished");
    }));
    EXPECT_EQ(support_.GetStatus(), kStatusUnknown);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    EXPECT_TRUE(ReadImage() == before);
}

} // namespace
} // namespace lmx::testing

#endif
