// Tests of the free-gap search over bitmaps built by the test, answered the way the volume
// answers them (starts rounded down to a multiple of 8, paging with ERROR_MORE_DATA), and of
// the hibernation guard.
#include "defrag/volume_bitmap.h"
#include "platform/files.h"
#include "platform/test_machine.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace zendrel {
namespace {

/// A volume bitmap in memory. `windowBytes` limits the bitmap bytes of one answer, so that a
/// small window makes the search page through many answers.
class TestBitmap final : public BitmapSource {
public:
    TestBitmap(std::uint64_t total, std::vector<Gap> freeRuns, std::uint32_t windowBytes)
        : used_(total, true), windowBytes_(windowBytes) {
        for (const Gap& run : freeRuns)
            std::fill(used_.begin() + run.start, used_.begin() + run.end, false);
    }

    platform::Win32Error GetBitmap(std::uint64_t startingLcn, std::uint32_t outputBytes,
                                   platform::VolumeBitmap& answer) noexcept override {
        ++calls;
        if (failing)
            return platform::kErrorInvalidFunction;
        const std::uint64_t start = startingLcn & ~std::uint64_t{7};
        if (start >= used_.size())
            return platform::kErrorInvalidParameter;
        const std::uint64_t size = used_.size() - start;
        const std::uint64_t room = std::min<std::uint64_t>(outputBytes - 16, windowBytes_);
        const std::uint64_t bytes = std::min((size + 7) / 8, room);
        answer.startingLcn = start;
        answer.bitmapSize = size;
        answer.bits.assign(bytes, 0);
        for (std::uint64_t i = 0; i < bytes * 8 && start + i < used_.size(); ++i) {
            if (used_[start + i])
                answer.bits[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        }
        return bytes < (size + 7) / 8 ? platform::kErrorMoreData : platform::kSuccess;
    }

    int calls = 0;
    bool failing = false;

private:
    std::vector<bool> used_;
    std::uint32_t windowBytes_;
};

struct GapCase {
    const char* what;
    std::uint64_t total;
    std::vector<Gap> freeRuns;
    std::uint64_t from, to, minimum;
    bool noFallback, lastFit;
    bool found;
    Gap expected;
    ReservedRange zone{};
};

// Free runs of 5, 9 and 9 clusters in a volume of 64.
const std::vector<Gap> kThreeRuns = {{10, 15}, {20, 29}, {40, 49}};

const GapCase kGapCases[] = {
    {"first fit answers the first long enough run",
     64,
     kThreeRuns,
     0,
     0,
     8,
     false,
     false,
     true,
     {20, 29}},
    {"last fit answers the last one", 64, kThreeRuns, 0, 0, 8, false, true, true, {40, 49}},
    {"too long a minimum falls back to the first largest run",
     64,
     kThreeRuns,
     0,
     0,
     10,
     false,
     false,
     true,
     {20, 29}},
    {"last fit falls back the same way", 64, kThreeRuns, 0, 0, 10, false, true, true, {20, 29}},
    {"no fallback: not found", 64, kThreeRuns, 0, 0, 10, true, false, false, {}},
    {"minimum 0 answers the first free run", 64, kThreeRuns, 0, 0, 0, true, false, true, {10, 15}},
    {"a run holding `from` begins at `from`",
     64,
     kThreeRuns,
     12,
     0,
     0,
     true,
     false,
     true,
     {12, 15}},
    {"`to` ends the scan inside a run", 64, kThreeRuns, 0, 45, 8, false, true, true, {20, 29}},
    {"`to` cuts the last run short", 64, kThreeRuns, 30, 45, 1, false, false, true, {40, 45}},
    {"`from` at the end of the volume", 64, kThreeRuns, 64, 0, 1, false, false, false, {}},
    {"no free cluster at all", 64, {}, 0, 0, 1, false, false, false, {}},
    {"a run at cluster 0 is answered by first fit",
     64,
     {{0, 4}, {30, 32}},
     0,
     0,
     1,
     false,
     false,
     true,
     {0, 4}},
    {"a last fitting run at cluster 0 counts as none",
     64,
     {{0, 4}, {30, 32}},
     0,
     0,
     3,
     false,
     true,
     true,
     {30, 32}},
    {"a largest run at cluster 0 gives way to any later run",
     64,
     {{0, 6}, {30, 32}},
     0,
     0,
     9,
     false,
     false,
     true,
     {30, 32}},
    {"a largest run at cluster 0 alone is none", 64, {{0, 6}}, 0, 0, 9, false, false, false, {}},
    {"the clusters after the last whole byte are never free",
     70,
     {{64, 70}},
     0,
     0,
     1,
     false,
     false,
     false,
     {}},
    {"a run that ends at the last whole byte ends there",
     70,
     {{60, 70}},
     0,
     0,
     1,
     true,
     false,
     true,
     {60, 64}},
    {"reserved clusters count as in use",
     64,
     kThreeRuns,
     0,
     0,
     8,
     false,
     false,
     true,
     {40, 49},
     {18, 30}},
    {"a run cut by the reserved zone keeps its free part",
     64,
     kThreeRuns,
     0,
     0,
     4,
     false,
     false,
     true,
     {24, 29},
     {10, 24}},
};

TEST(FindGapTest, TableOfRunsAndSwitchesAlsoWhenPagedThroughSmallAnswers) {
    for (const GapCase& c : kGapCases) {
        for (std::uint32_t window : {65536u, 1u, 3u}) {
            VolumeContext context;
            TestBitmap bitmap(c.total, c.freeRuns, window);
            context.bitmap = &bitmap;
            context.totalClusters = c.total;
            context.mftZoneRange = c.zone;
            Gap gap{7, 7};
            const bool found =
                FindGap(context, c.from, c.to, c.minimum, c.noFallback, c.lastFit, gap);
            EXPECT_EQ(found, c.found) << c.what << ", window " << window;
            if (found && c.found) {
                EXPECT_EQ(gap.start, c.expected.start) << c.what << ", window " << window;
                EXPECT_EQ(gap.end, c.expected.end) << c.what << ", window " << window;
            }
        }
    }
}

/// The search as its rules read, one cluster at a time, over a volume whose size is a whole
/// number of bytes and fits one answer.
bool ReferenceGap(const std::vector<Gap>& freeRuns, std::uint64_t total, const ReservedRange& zone,
                  std::uint64_t from, std::uint64_t to, std::uint64_t minimum, bool noFallback,
                  bool lastFit, Gap& gap) {
    if (from >= total)
        return false;
    if (to == 0)
        to = total;
    std::vector<bool> used(total, true);
    for (const Gap& run : freeRuns)
        std::fill(used.begin() + run.start, used.begin() + run.end, false);
    Gap largest, lastFitting;
    bool previousUsed = true;
    std::uint64_t runStart = 0;
    auto end = [&](std::uint64_t start, std::uint64_t stop) {
        const std::uint64_t length = stop - start;
        if (length >= minimum) {
            if (!lastFit) {
                gap = {start, stop};
                return true;
            }
            lastFitting = {start, stop};
        }
        if (largest.start == 0 || length > largest.end - largest.start)
            largest = {start, stop};
        return false;
    };
    std::uint64_t lcn = from;
    for (; lcn < to; ++lcn) {
        const bool isUsed = used[lcn] || (lcn >= zone.start && lcn < zone.end);
        if (isUsed && !previousUsed && end(runStart, lcn))
            return true;
        if (!isUsed && previousUsed)
            runStart = lcn;
        previousUsed = isUsed;
    }
    if (!previousUsed && end(runStart, lcn))
        return true;
    if (lastFit && lastFitting.start != 0) {
        gap = lastFitting;
        return true;
    }
    if (noFallback || largest.start == 0)
        return false;
    gap = largest;
    return true;
}

TEST(FindGapTest, AnswersAsTheClusterByClusterRulesOnRandomVolumes) {
    // Volumes of short and long free runs in every density, so that runs begin and end inside
    // words and across their edges, with and without a reserved zone.
    std::mt19937 random(20261213);
    for (int volume = 0; volume < 120; ++volume) {
        const std::uint64_t total = 64 * (8 + random() % 40);
        const std::uint64_t longestUsed = 1 + random() % 12, longestFree = 1 + random() % 12;
        std::vector<Gap> freeRuns;
        for (std::uint64_t at = random() % 3; at < total;) {
            at += 1 + random() % longestUsed;
            const std::uint64_t length =
                random() % 16 == 0 ? 1 + random() % 150 : 1 + random() % longestFree;
            freeRuns.push_back({std::min(at, total), std::min(at + length, total)});
            at += length;
        }
        ReservedRange zone{};
        if (volume % 3 == 0) {
            zone.start = random() % total;
            zone.end = zone.start + random() % 200;
        }
        TestBitmap bitmap(total, freeRuns, 65536);
        VolumeContext context;
        context.bitmap = &bitmap;
        context.totalClusters = total;
        context.mftZoneRange = zone;
        for (const std::uint64_t minimum : {0, 1, 2, 3, 5, 9, 40, 70, 200}) {
            for (const int switches : {0, 1, 2, 3}) {
                const bool noFallback = (switches & 1) != 0, lastFit = (switches & 2) != 0;
                const std::uint64_t from = random() % 2 == 0 ? 0 : random() % total;
                const std::uint64_t to = random() % 3 == 0 ? from + random() % (total - from) : 0;
                Gap expected{7, 7}, gap{7, 7};
                const bool expectFound = ReferenceGap(freeRuns, total, zone, from, to, minimum,
                                                      noFallback, lastFit, expected);
                const bool found = FindGap(context, from, to, minimum, noFallback, lastFit, gap);
                const std::string what = "volume " + std::to_string(volume) + ", minimum " +
                                         std::to_string(minimum) + ", switches " +
                                         std::to_string(switches) + ", from " +
                                         std::to_string(from) + " to " + std::to_string(to);
                ASSERT_EQ(found, expectFound) << what;
                if (found) {
                    ASSERT_EQ(gap.start, expected.start) << what;
                    ASSERT_EQ(gap.end, expected.end) << what;
                }
            }
        }
    }
}

TEST(FindGapTest, ReadsNoFurtherThanItsAnswerAndFailsOnDeviceErrors) {
    VolumeContext context;
    TestBitmap bitmap(1 << 20, {{100, 120}, {900000, 900100}}, 1024);
    context.bitmap = &bitmap;
    context.totalClusters = 1 << 20;
    Gap gap;
    ASSERT_TRUE(FindGap(context, 0, 0, 10, true, false, gap));
    EXPECT_EQ(gap.start, 100u);
    EXPECT_EQ(bitmap.calls, 1) << "first fit stops at its answer";
    bitmap.calls = 0;
    ASSERT_TRUE(FindGap(context, 0, 0, 50, false, false, gap));
    EXPECT_EQ(gap.start, 900000u);
    // 8,192 clusters per answer: the 110th answer holds the end of the run at 900,100.
    EXPECT_EQ(bitmap.calls, 110);
    bitmap.failing = true;
    EXPECT_FALSE(FindGap(context, 0, 0, 1, false, false, gap));
    context.bitmap = nullptr;
    EXPECT_FALSE(FindGap(context, 0, 0, 1, false, false, gap)) << "no volume open";
}

TEST(HibernationGuardTest, OnlyAHiberfilWithNonZeroBytesHoldsTheVolume) {
    platform::ScratchMachine machine;
    const std::u16string root = platform::Utf8ToUtf16(machine.Folder() + "\\");
    EXPECT_FALSE(HoldsHibernationImage(root)) << "no hiberfil.sys";
    const struct {
        std::string bytes;
        bool holds;
    } cases[] = {{std::string(4, '\0') + "rest", false},
                 {"hibr", true},
                 {"HI", false},
                 {std::string("\0\0\0\1", 4), true}};
    for (const auto& c : cases) {
        platform::File file;
        ASSERT_EQ(platform::CreateForWriting(machine.Folder() + "\\hiberfil.sys", file),
                  platform::kSuccess);
        ASSERT_EQ(file.Write(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())),
                  platform::kSuccess);
        file.Close();
        EXPECT_EQ(HoldsHibernationImage(root), c.holds) << c.bytes.size();
    }
}

} // namespace
} // namespace zendrel
