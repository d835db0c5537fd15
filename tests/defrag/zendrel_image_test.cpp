// zendrel over disk images attached as drive X: of a scratch prefix (host build: Wine cannot
// open an image as a volume): the volume it opens, the items its analysis finds against the
// chains mshowfat shows and the run lists ntfsinfo shows, "/a" writing "defragrs.txt", and
// "/d" reporting its progress while it moves nothing.
#ifndef _WIN32

#include "defrag/actions.h"
#include "defrag/analysis.h"
#include "defrag/volume_bitmap.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/test_machine.h"
#include "platform/text.h"
#include "tests/platform/host/volume_test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace zendrel {
namespace {

using volume_test::Runs;

// Turns the extent chain into (lcn, length) pairs: each extent's nextVcn is where the next one
// begins, so its length is nextVcn minus the previous nextVcn. Extents (lcn 100, nextVcn 4) and
// (lcn 200, nextVcn 10) give (100, 4) and (200, 6).
Runs RunsOf(const Item& item) {
    Runs runs;
    std::uint64_t vcn = 0;
    for (const Extent* e = item.extents.get(); e != nullptr; e = e->next.get()) {
        runs.emplace_back(e->lcn, e->nextVcn - vcn);
        vcn = e->nextVcn;
    }
    return runs;
}

/// The items of one analysis of a target, by their long path with a Unix-style tail
/// ("/dir/file"), with their runs and fragment counts; and the tree order.
struct Analysis {
    // Runs and fragment counts are keyed by the same path, so a caller can look up either one for
    // any path it finds in the other.
    std::map<std::string, Runs> runs;
    std::map<std::string, std::uint64_t> fragments;
    // The first cluster of each item in the order the tree walks them, which is what the
    // disk-order check reads.
    std::vector<std::int64_t> firstClusters;
    // Only Collect sets this, so it stays false when the engine never calls the hook or the volume
    // does not open.
    bool finished = false;
};

// Walks the tree from First through Next and records every item it meets, so the maps and
// firstClusters all describe the same items.
Analysis Collect(const ItemTree& tree) {
    Analysis analysis;
    analysis.finished = true;
    for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        // Dropping two characters removes the drive letter and its colon ("X:\Deep\er" becomes
        // "\Deep\er"). The backslashes are then turned into the slashes that mshowfat and ntfsinfo
        // use.
        std::string path = platform::Utf16ToUtf8(item->path.View()).substr(2);
        std::replace(path.begin(), path.end(), '\\', '/');
        analysis.runs[path] = RunsOf(*item);
        analysis.fragments[path] = FragmentCount(*item);
        analysis.firstClusters.push_back(FirstCluster(*item));
    }
    return analysis;
}

/// The analysis of the engine, by whichever reader accepts the volume.
Analysis Analyse(std::u16string_view target) {
    Analysis analysis;
    // The engine hands over its tree only through this hook, so the analysis is copied out while
    // the tree still exists.
    const FinishedHook hook = [&](const ItemTree& tree) { analysis = Collect(tree); };
    DefragStart(target, EngineAction::Analyze, &hook, nullptr);
    return analysis;
}

/// The folder walk alone over the volume of a target.
Analysis Walk(std::u16string_view target) {
    // An empty Analysis, with finished false, tells the caller that the volume did not open.
    VolumeContext context;
    if (!OpenVolume(context, target))
        return {};
    WalkDirectory(context, context.scopeMask, nullptr);
    // The walk leaves items without paths; Collect reads item->path, so the paths must be built
    // for every item first.
    for (Item* item = context.tree.First(); item != nullptr; item = ItemTree::Next(item))
        BuildItemPaths(*item, context.volumePath, false);
    Analysis analysis = Collect(context.tree);
    // Closed only after Collect, since the tree belongs to the context.
    CloseVolume(context);
    return analysis;
}

/// Expects the runs and fragment counts of every item with clusters to be mshowfat's.
void ExpectMshowfatChains(const std::string& image, const Analysis& analysis) {
    std::vector<std::string> paths;
    for (const auto& [path, runs] : analysis.runs)
        paths.push_back(path);
    // All paths are asked for in one call to mshowfat rather than one call per item.
    const auto chains = volume_test::ShowFatRuns(image, paths);
    for (const auto& [path, runs] : analysis.runs) {
        ASSERT_TRUE(chains.count(path)) << path;
        EXPECT_EQ(runs, chains.at(path)) << path;
        // Each run mshowfat lists counts as one fragment, so the engine's count must equal the
        // number of runs.
        EXPECT_EQ(analysis.fragments.at(path), chains.at(path).size()) << path;
    }
}

// Built once under a fixed cache name and reused by every test; an empty path means building the
// image failed.
std::string FatImage() {
    return volume_test::CachedImage("fat16-v2.img", [](const std::string& path) {
        return volume_test::MakeFatImage(path, 16, true);
    });
}

class ZendrelImageTest : public ::testing::Test {
protected:
    // Each test gets a fresh copy of the FAT image at drive X:. The current folder is moved into
    // the scratch machine so that the relative files the program uses (defrag.txt, defragrs.txt,
    // defrag.log) land where ReadNative and WriteNative reach them.
    void SetUp() override {
        const std::string cached = FatImage();
        ASSERT_FALSE(cached.empty()) << "mkfs.fat or mtools failed";
        // The defragment action changes the image: each test works on its own copy.
        image_ = machine_.PrefixDir() + "/fat16.img";
        std::filesystem::copy_file(cached, image_);
        volume_test::AttachImage(machine_.PrefixDir(), 'x', image_);
        ASSERT_EQ(platform::GetCurrentFolder(previousFolder_), platform::kSuccess);
        ASSERT_EQ(platform::SetCurrentFolder(machine_.Folder()), platform::kSuccess);
    }
    // Puts back the folder saved in SetUp; an error is ignored because the test has already ended.
    void TearDown() override { (void)platform::SetCurrentFolder(previousFolder_); }

    // Reads a file by its host path in the machine folder; a missing file reads as an empty
    // string.
    std::string ReadNative(const std::string& name) const {
        std::ifstream in(machine_.NativeFolder() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void WriteNative(const std::string& name, const std::string& bytes) const {
        std::ofstream(machine_.NativeFolder() + "/" + name, std::ios::binary) << bytes;
    }

    platform::ScratchMachine machine_;
    // The per-test copy, which tests that change the image read back through mshowfat.
    std::string image_;
    std::string previousFolder_;
};

// A target that is a file inside the volume opens its volume. The scope mask is the target
// followed by "*", and the cluster size is read from the boot sector.
TEST_F(ZendrelImageTest, OpenVolumeLearnsTheGeometryOfTheImage) {
    VolumeContext context;
    ASSERT_TRUE(OpenVolume(context, u"X:\\Deep\\defrag.txt"));
    EXPECT_EQ(context.volumePath, u"X:");
    EXPECT_EQ(context.rootPath, u"X:\\");
    EXPECT_EQ(context.deviceName.rfind(u"\\\\?\\Volume{", 0), 0u);
    EXPECT_NE(context.deviceName.back(), u'\\');
    EXPECT_EQ(context.scopeMask, u"X:\\Deep\\defrag.txt*");
    EXPECT_EQ(context.bytesPerCluster, 0u) << "free space is asked of the target, a file";
    EXPECT_EQ(context.mftZoneRange.end, 0u) << "FAT has no reserved ranges";
    // The first sector of the raw volume is the FAT boot sector; le16 reads its little-endian
    // 16-bit fields.
    std::uint8_t boot[512];
    ASSERT_EQ(context.raw->ReadAt(0, boot), 512u);
    const auto le16 = [&](int at) {
        return std::uint64_t{boot[at]} | (std::uint64_t{boot[at + 1]} << 8);
    };
    // total sectors - reserved - FATs - root folder, in clusters of 2 sectors
    const std::uint64_t dataSectors =
        le16(19) - le16(14) - boot[16] * le16(22) - le16(17) * 32 / 512;
    // For example, 20,000 total sectors, 4 reserved, 2 FATs of 20 sectors and 512 root entries
    // give 20,000 - 4 - 40 - 32 = 19,924 data sectors, or 9,962 clusters.
    EXPECT_EQ(context.totalClusters, dataSectors / 2);
    CloseVolume(context);

    VolumeContext drive;
    ASSERT_TRUE(OpenVolume(drive, u"X:"));
    // Opened by its drive alone, the volume's mask covers the whole drive, with the letter in
    // lower case.
    EXPECT_EQ(drive.scopeMask, u"x:\\*");
    EXPECT_EQ(drive.bytesPerCluster, 1024u);
    // The gap it finds is free in the bitmap and bounded by used clusters.
    Gap gap;
    ASSERT_TRUE(FindGap(drive, 0, 0, 1, true, false, gap));
    platform::VolumeBitmap bitmap;
    // The 16 extra bytes leave room for the answer's header ahead of 65,536 bitmap bytes, which is
    // 524,288 clusters.
    ASSERT_EQ(drive.bitmap->GetBitmap(0, 16 + 65536, bitmap), platform::kSuccess);
    // Cluster lcn is bit lcn % 8 of byte lcn / 8; a set bit means the cluster is in use.
    const auto used = [&](std::uint64_t lcn) {
        return ((bitmap.bits[lcn / 8] >> (lcn % 8)) & 1) != 0;
    };
    for (std::uint64_t lcn = gap.start; lcn < gap.end; ++lcn)
        EXPECT_FALSE(used(lcn)) << lcn;
    // The first-fit gap must start at cluster 0 or right after a used cluster; otherwise the
    // search skipped the true start of the run.
    EXPECT_TRUE(gap.start == 0 || used(gap.start - 1));
    // A run ends at a used cluster, or where the whole bytes of the bitmap end.
    EXPECT_TRUE(gap.end == drive.totalClusters / 8 * 8 || used(gap.end)) << gap.end;
    CloseVolume(drive);

    VolumeContext missing;
    // Q: is not attached in the prefix, so opening it must fail.
    EXPECT_FALSE(OpenVolume(missing, u"Q:")) << "a drive the prefix lacks";
}

// Runs the folder walk alone, without the rest of the analysis, and checks every item with
// clusters against mshowfat's chains.
TEST_F(ZendrelImageTest, WalkFindsEveryItemWithClustersAsMshowfatChainsIt) {
    const Analysis analysis = Walk(u"X:");
    ASSERT_TRUE(analysis.finished);
    ASSERT_GT(analysis.runs.size(), 1100u);
    ExpectMshowfatChains(image_, analysis);
    EXPECT_FALSE(analysis.runs.count("/empty.txt")) << "an item without clusters is left out";
    EXPECT_TRUE(analysis.runs.count("/Deep/er")) << "folders with clusters are items";
    // More than 1,000 fragments means the run list came back over several calls, not just the
    // first answer.
    EXPECT_GT(analysis.fragments.at("/MANY.BIN"), 1000u) << "run lists paged over several calls";
}

// The full analysis must find the same chains as the walk and hand back its tree sorted by first
// cluster.
TEST_F(ZendrelImageTest, AnalysisOfTheVolumeAgreesWithMshowfat) {
    const Analysis analysis = Analyse(u"X:");
    ASSERT_TRUE(analysis.finished);
    ASSERT_GT(analysis.runs.size(), 1100u);
    EXPECT_TRUE(std::is_sorted(analysis.firstClusters.begin(), analysis.firstClusters.end()))
        << "the tree is in disk order";
    ExpectMshowfatChains(image_, analysis);
    EXPECT_GT(analysis.fragments.at("/MANY.BIN"), 1000u);
}

// The listed names use other cases, ANSI bytes, an empty file, a missing file and a repeat. The
// expected file is built from mshowfat: one "fragments,path" line for each listed file with
// clusters.
TEST_F(ZendrelImageTest, AnalyzeActionWritesTheFragmentsOfTheListedFiles) {
    // Listed as an older writer lists: in the ANSI code page, so the name with "ü" and "ß" is
    // listed by its Windows-1252 bytes. The results are written in UTF-8.
    const std::string listed =
        "X:\\Fragmented File.dat\r\nx:\\deep\\ER\\est\\bottom.log\r\n"
        "X:\\Gr\xFC\xDF"
        "e.txt\r\nX:\\empty.txt\r\nX:\\missing.txt\r\n"
        "X:\\Deep\\defrag.txt\r\nX:\\MANY.BIN\r\nX:\\SMALL.TXT\r\nX:\\SMALL.TXT\r\n";
    // Written by host path; "/a" reads it from the current folder that SetUp chose.
    WriteNative("defrag.txt", listed);
    // Each entry pairs the mshowfat path with the spelling expected in the output. Grüße is
    // written in UTF-8 there, and missing.txt has no entry because it gets no line.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/Fragmented File.dat", "x:\\Fragmented File.dat"},
        {"/Deep/er/est/bottom.log", "x:\\Deep\\er\\est\\bottom.log"},
        {"/Grüße.txt", "x:\\Gr\xC3\xBC\xC3\x9F"
                       "e.txt"},
        {"/Deep/defrag.txt", "x:\\Deep\\defrag.txt"},
        {"/MANY.BIN", "x:\\MANY.BIN"},
        {"/SMALL.TXT", "x:\\SMALL.TXT"},
        {"/SMALL.TXT", "x:\\SMALL.TXT"}};
    std::vector<std::string> unixPaths;
    for (const auto& file : files)
        unixPaths.push_back(file.first);
    const auto chains = volume_test::ShowFatRuns(image_, unixPaths);
    // Expected lines in disk order of the files' first clusters; a file listed twice twice.
    std::vector<std::pair<std::int64_t, std::string>> lines;
    // A file's fragment count is the number of runs in its chain, and its sort key is the first
    // cluster of that chain.
    for (const auto& [unixPath, spelled] : files) {
        const Runs& runs = chains.at(unixPath);
        ASSERT_FALSE(runs.empty()) << unixPath;
        lines.emplace_back(runs.front().first,
                           std::to_string(runs.size()) + "," + spelled + "\r\n");
    }
    // The FAT reader keeps an empty file as an item without clusters: 0 fragments, first in
    // disk order.
    lines.emplace_back(0, "0,x:\\EMPTY.TXT\r\n");
    // The stable sort keeps a repeated file's lines next to each other in listing order. The empty
    // file's key of 0 puts it first.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string expected;
    for (const auto& line : lines)
        expected += line.second;

    // The program's host path, written as a drive Z: path with backslashes so that the started
    // process can find it.
    std::string program = std::string("Z:") + LMX_ZENDREL_EXE;
    std::replace(program.begin(), program.end(), '/', '\\');
    platform::WaitOutcome outcome;
    // Waits up to 120,000 milliseconds; the test fails if the program has not ended by then.
    ASSERT_EQ(platform::StartHiddenAndWait(program + " /a", 120000, outcome), platform::kSuccess);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 1u);
    // The reader spells a name without a long-name entry as its 8.3 entry (mtools stores
    // "defrag.txt" as DEFRAG.TXT with lower-case flags), and the walk spells the drive as the
    // scope mask does ("x:"): compare without regard to the case of A to Z.
    std::string written = ReadNative("defragrs.txt");
    std::string wanted = expected;
    // Folds both sides, so A to Z compare without regard to case while the UTF-8 bytes of "ü" and
    // "ß" stay as they are.
    for (std::string* text : {&written, &wanted}) {
        for (char& c : *text)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    EXPECT_EQ(written, wanted);
    // The log must show the start and analysis stages in this order, then the closing stages, with
    // each marker on its own line ending in CRLF.
    const std::string log = ReadNative("defrag.log");
    EXPECT_NE(log.find("DefragStart.1\r\nDefragStart.2\r\nDefragStart.3\r\nDefragStart.4\r\n"
                       "AnalyzeVolume.1\r\nAnalyzeVolume.2\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("AnalyzeVolume.5\r\nDefragStart.5\r\nDefragStart.END\r\n"),
              std::string::npos);
}

std::string ProgressValue() {
    platform::RegKey key;
    if (platform::RegOpenKey(platform::kHkeyCurrentUser, "Software\\Zendrel", platform::kKeyRead,
                             key) != platform::kSuccess)
        return "<none>";
    std::uint8_t data[200];
    std::uint32_t size = sizeof data;
    if (platform::RegQueryValueRaw(key, "Progress", nullptr, data, &size) != platform::kSuccess)
        return "<none>";
    std::string text;
    // Keeps the low byte of each two-byte unit, which is enough for digits and "-". The i + 1 <
    // size test drops a trailing odd byte.
    for (std::uint32_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char>(data[i]);
    return text;
}

// Three listed files, one of them missing, give three engine runs. Each run is scoped to its own
// file, and afterwards the two real files must sit in one piece with their contents unchanged.
TEST_F(ZendrelImageTest, DefragmentActionReportsProgressAndDefragmentsTheListedFiles) {
    const auto runsBefore = volume_test::ShowFatRuns(
        image_, std::vector<std::string>{"/Fragmented File.dat", "/MANY.BIN"});
    ASSERT_GT(runsBefore.at("/Fragmented File.dat").size(), 1u);
    ASSERT_GT(runsBefore.at("/MANY.BIN").size(), 1000u);
    // mtype prints both files one after the other; the dump is compared byte for byte after the
    // moves.
    std::string contentBefore;
    volume_test::Run("mtype -i " + volume_test::Quote(image_) + " ::/MANY.BIN ::/SMALL.TXT",
                     &contentBefore);
    // SMALL.TXT is not listed, so its chain must be the same afterwards.
    const auto smallBefore = volume_test::ShowFatRuns(image_, "/SMALL.TXT");
    ProtocolState state;
    state.ListedFiles = {u"X:\\Fragmented File.dat", u"X:\\MANY.BIN", u"X:\\missing.txt"};
    std::vector<std::string> seen;
    std::vector<std::size_t> scopes;
    // Stands in for the engine: it records the progress value at each call and checks the mode and
    // hook it is given. It then runs the real defragmentation with its own hook, which counts the
    // items left in scope.
    const Engine engine = [&](std::u16string_view target, EngineMode mode,
                              const FinishedHook* hook) {
        seen.push_back(ProgressValue());
        EXPECT_EQ(mode, EngineMode::kDefragment);
        EXPECT_EQ(hook, nullptr);
        const FinishedHook count = [&](const ItemTree& tree) {
            std::size_t inScope = 0;
            for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item))
                inScope += item->excluded == 0 ? 1 : 0;
            scopes.push_back(inScope);
        };
        DefragStart(target, EngineAction::Defragment, &count, &state);
    };
    EXPECT_EQ(RunDefragmentAction(state, engine), 1);
    // Progress counts the runs from 1 before each engine call and is set to -1 after the last one.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(ProgressValue(), "-1");
    // Each real file leaves exactly one item in scope; the missing file leaves none.
    EXPECT_EQ(scopes, (std::vector<std::size_t>{1, 1, 0})) << "each run is scoped to its file";
    // Each listed file is in one piece now, with its content; a file not listed stays.
    const auto runsAfter = volume_test::ShowFatRuns(
        image_, std::vector<std::string>{"/Fragmented File.dat", "/MANY.BIN"});
    EXPECT_EQ(runsAfter.at("/Fragmented File.dat").size(), 1u);
    EXPECT_EQ(runsAfter.at("/MANY.BIN").size(), 1u);
    EXPECT_EQ(volume_test::ShowFatRuns(image_, "/SMALL.TXT"), smallBefore);
    std::string contentAfter;
    volume_test::Run("mtype -i " + volume_test::Quote(image_) + " ::/MANY.BIN ::/SMALL.TXT",
                     &contentAfter);
    EXPECT_TRUE(contentAfter == contentBefore) << "the contents changed";
    std::string fsck;
    // With -n, fsck.fat only checks the image and changes nothing; exit code 0 means it found the
    // file system sound.
    EXPECT_EQ(volume_test::Run("fsck.fat -n " + volume_test::Quote(image_), &fsck), 0) << fsck;
}

// Sets the stop request before the run starts. The run must still read the volume and call its
// hook, but classify no item, and it must log the forced break between the two closing stages.
TEST_F(ZendrelImageTest, StopRequestLeavesTheItemsUnclassifiedButFinishesTheRun) {
    platform::RegKey key;
    ASSERT_EQ(platform::RegCreateKey(platform::kHkeyCurrentUser, "Software\\Zendrel",
                                     platform::kKeyAllAccess, key),
              platform::kSuccess);
    // The value is stored without a terminating zero: its three bytes only.
    const std::string yes = "yes";
    ASSERT_EQ(platform::RegSetValue(key, "Stop", platform::kRegSz,
                                    reinterpret_cast<const std::uint8_t*>(yes.data()),
                                    static_cast<std::uint32_t>(yes.size())),
              platform::kSuccess);
    ProtocolState state;
    std::size_t items = 0;
    std::size_t marked = 0;
    // Set only by the hook, so a value of 1 proves the hook ran.
    std::uint64_t zoneEnd = 0;
    const FinishedHook look = [&](const ItemTree& tree) {
        for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
            ++items;
            // An item counts as classified when it carries any of the three marks: excluded, space
            // hog or unmovable.
            marked += (item->excluded | item->spaceHog | item->unmovable) != 0 ? 1 : 0;
        }
        zoneEnd = 1;
    };
    // A control file, which a classified run excludes.
    DefragStart(u"X:\\Deep\\defrag.txt", EngineAction::Defragment, &look, &state);
    EXPECT_TRUE(state.StopFlag);
    EXPECT_GE(items, 1u) << "the reading of the volume still ran";
    EXPECT_EQ(marked, 0u) << "no item was classified";
    EXPECT_EQ(zoneEnd, 1u) << "the hook is called after a stop too";
    const std::string log = ReadNative("defrag.log");
    EXPECT_NE(log.find("AnalyzeVolume.5\r\ntestStopvalue TRUE - FORCED BREAK\r\nDefragStart.5"),
              std::string::npos)
        << log;

    // Once the request is cleared, a fresh state runs the whole classification again.
    ClearStopValue();
    ProtocolState fresh;
    items = marked = 0;
    DefragStart(u"X:\\Deep\\defrag.txt", EngineAction::Defragment, &look, &fresh);
    EXPECT_FALSE(fresh.StopFlag);
    // Targeting the control file leaves every item marked, whether as the file itself or as lying
    // outside the scope, so the two counts are equal.
    EXPECT_EQ(marked, items) << "without the request the control file (and everything outside "
                                "the scope) is excluded";
}

TEST_F(ZendrelImageTest, NtfsImageIsOpenedWithItsReservedRangesAndWalked) {
    // The cached NTFS image is attached as drive Y: directly, without the per-test copy that the
    // FAT tests use.
    const std::string image = volume_test::CachedImage("ntfs-v2.img", volume_test::MakeNtfsImage);
    ASSERT_FALSE(image.empty()) << "mkntfs or ntfscp failed";
    volume_test::AttachImage(machine_.PrefixDir(), 'y', image);
    VolumeContext context;
    ASSERT_TRUE(OpenVolume(context, u"Y:"));
    EXPECT_EQ(context.bytesPerCluster, 4096u);
    EXPECT_GT(context.mftRange.end, context.mftRange.start);
    // The MFT mirror range must span as many clusters as the MFT range.
    EXPECT_EQ(context.mftMirrorRange.end - context.mftMirrorRange.start,
              context.mftRange.end - context.mftRange.start);
    EXPECT_GT(context.mftZoneRange.end, context.mftZoneRange.start);
    Gap gap;
    ASSERT_TRUE(FindGap(context, 0, 0, 1, true, false, gap));
    EXPECT_FALSE(IsReserved(context, gap.start));
    // From every 97th cluster of the reserved zone, a gap search up to the zone's end must find
    // nothing, or a gap that starts past the zone, or one whose start is not reserved.
    for (std::uint64_t lcn = context.mftZoneRange.start; lcn < context.mftZoneRange.end;
         lcn += 97) {
        ASSERT_TRUE(FindGap(context, lcn, context.mftZoneRange.end, 1, true, false, gap) == false ||
                    gap.start >= context.mftZoneRange.end || !IsReserved(context, gap.start));
    }
    CloseVolume(context);

    // Both the walk alone and the full analysis must agree with ntfsinfo's run lists for the four
    // non-resident files.
    for (const Analysis& analysis : {Walk(u"Y:"), Analyse(u"Y:")}) {
        for (const char* name : {"/alpha.bin", "/Long Name File.dat", "/beta.bin", "/frag.bin"}) {
            ASSERT_TRUE(analysis.runs.count(name)) << name;
            EXPECT_EQ(analysis.runs.at(name), volume_test::NtfsInfoRuns(image, name)) << name;
        }
    }
    const Analysis walk = Walk(u"Y:");
    // Data stored inside the file record has no clusters, so the walk gives it no item, just as it
    // gives none to an empty file.
    EXPECT_FALSE(walk.runs.count("/tiny.txt")) << "the walk leaves out resident data";
    EXPECT_FALSE(walk.runs.count("/empty.txt"));
}

// On NTFS every move fails on the host build. The run must still end without a stop, leave each
// fragmented item marked unmovable, and leave the image byte for byte unchanged.
TEST_F(ZendrelImageTest, DefragmentingAnNtfsImageEndsCleanlyWhenNoMoveIsSupported) {
    // The NTFS driver of the host build cannot move clusters: every move answers
    // ERROR_INVALID_FUNCTION, which the passes take as any failed move.
    const std::string cached = volume_test::CachedImage("ntfs-v2.img", volume_test::MakeNtfsImage);
    ASSERT_FALSE(cached.empty()) << "mkntfs or ntfscp failed";
    // A copy, so that a stray write cannot reach the cached image that other tests share.
    const std::string image = machine_.PrefixDir() + "/ntfs.img";
    std::filesystem::copy_file(cached, image);
    volume_test::AttachImage(machine_.PrefixDir(), 'y', image);
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes(image);
    std::uint64_t fragmented = 0, fragmentedLeftMovable = 0;
    // Counts items in scope with two or more fragments, and how many of them the passes left
    // without the unmovable mark.
    const FinishedHook look = [&](const ItemTree& tree) {
        for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
            if (item->excluded != 0 || FragmentCount(*item) < 2)
                continue;
            ++fragmented;
            fragmentedLeftMovable += item->unmovable == 0 ? 1 : 0;
        }
    };
    ProtocolState state;
    DefragStart(u"Y:", EngineAction::Defragment, &look, &state);
    EXPECT_FALSE(state.StopFlag);
    EXPECT_GT(fragmented, 0u) << "the image has no fragmented file: the test lost its point";
    EXPECT_EQ(fragmentedLeftMovable, 0u) << "a fragmented item whose move failed stays movable";
    // The whole image file is compared with its bytes from before the run, so any cluster the run
    // moved would show.
    EXPECT_TRUE(bytes(image) == before) << "the image changed";
}

} // namespace
} // namespace zendrel

#endif
