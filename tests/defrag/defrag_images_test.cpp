// The defragment action end to end on FAT images made by mkfs.fat and fragmented by mtools:
// after "/d" over every file of an image, fsck.fat finds nothing, every file has its name and
// content, no file is fragmented while free space could hold it, and the analysis agrees with
// mshowfat. Images are generated from seeds (a failure names its seed); some runs are cut off
// after a random number of the driver's writes. Host build only: the images are drives of the
// emulated machine.
#ifndef _WIN32

#include "defrag/actions.h"
#include "defrag/analysis.h"
#include "platform/files.h"
#include "platform/host/fat_volume.h"
#include "platform/registry.h"
#include "platform/test_machine.h"
#include "platform/text.h"
#include "tests/platform/host/volume_test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace zendrel {
namespace {

namespace fs = std::filesystem;
using volume_test::Quote;
using volume_test::Runs;

/// How an image of a seed is made.
struct Recipe {
    int kind = 12;
    int sectorsPerCluster = 1;
    std::uint64_t sectors = 0; ///< of 512 bytes
    bool nearlyFull = false;
};

Recipe RecipeOf(unsigned seed) {
    std::mt19937 random(seed);
    Recipe recipe;
    recipe.kind = seed % 3 == 0 ? 12 : (seed % 3 == 1 ? 16 : 32);
    if (recipe.kind == 12) {
        recipe.sectorsPerCluster = 1 << (random() % 3);
        recipe.sectors = 400 + random() % 1200;
    } else if (recipe.kind == 16) {
        recipe.sectorsPerCluster = 1 << (random() % 2);
        recipe.sectors = (4200 + random() % 3000) * recipe.sectorsPerCluster;
    } else {
        recipe.sectorsPerCluster = 1; // FAT32 needs 65,525 clusters: the smallest images
        recipe.sectors = 67000 + random() % 4000;
    }
    recipe.nearlyFull = seed % 4 == 3;
    return recipe;
}

/// Makes the image of a seed: files written in rounds, every round deleting some of them so
/// that the next round's files fill the holes in pieces.
bool MakeImage(const std::string& image, unsigned seed, const Recipe& recipe) {
    std::mt19937 random(seed * 7919u + 1);
    const fs::path src = volume_test::SourceDir(image);
    const std::string i = " -i " + Quote(image) + " ";
    const std::uint64_t clusterBytes = 512ull * recipe.sectorsPerCluster;
    const std::uint64_t clusters = recipe.sectors / recipe.sectorsPerCluster;
    bool ok = volume_test::Run("mkfs.fat -C -F " + std::to_string(recipe.kind) + " -s " +
                               std::to_string(recipe.sectorsPerCluster) + " " + Quote(image) + " " +
                               std::to_string(recipe.sectors / 2)) == 0;
    ok = ok && volume_test::Run("mmd" + i + "::/sub ::/sub/deeper") == 0;
    // A budget of clusters for the files, smaller for the larger FAT32 images.
    const std::uint64_t budget =
        std::min<std::uint64_t>(clusters, 1500) * (recipe.nearlyFull ? 85 : 50) / 100;
    const char* folders[] = {"::/", "::/sub/", "::/sub/deeper/"};
    int number = 0;
    std::vector<std::string> alive;
    std::uint64_t used = 0;
    for (int round = 0; round < 3 && ok; ++round) {
        std::map<std::string, std::string> byFolder; // sources by target folder
        const int files = 4 + static_cast<int>(random() % 8);
        for (int f = 0; f < files; ++f) {
            const std::uint64_t size =
                clusterBytes * (1 + random() % (round == 2 ? 24 : 6)) - random() % clusterBytes;
            const std::uint64_t need = (size + clusterBytes - 1) / clusterBytes;
            if (used + need > budget)
                break;
            used += need;
            const std::string name = (f % 3 == 0 ? "Long file name " : "F") +
                                     std::to_string(number++) + (f % 2 == 0 ? ".dat" : ".TXT");
            volume_test::WritePattern(src / name, size,
                                      seed * 1000 + static_cast<unsigned>(number));
            const std::string folder = folders[random() % 3];
            byFolder[folder] += " " + Quote((src / name).string());
            alive.push_back(folder.substr(2) + name);
        }
        for (const auto& [folder, sources] : byFolder)
            ok = ok && volume_test::Run("mcopy" + i + sources + " " + folder) == 0;
        if (round == 2)
            break;
        // Every other live file (in a random choice) goes.
        std::string doomed;
        for (auto it = alive.begin(); it != alive.end();) {
            if (random() % 2 == 0) {
                doomed += " " + Quote("::" + *it);
                it = alive.erase(it);
            } else {
                ++it;
            }
        }
        if (!doomed.empty())
            ok = ok && volume_test::Run("mdel" + i + doomed) == 0;
        volume_test::ForgetNextFreeHint(image, recipe.kind);
    }
    fs::remove_all(src);
    return ok;
}

/// Every file of the image (mtools paths "/dir/name") with its content, copied out at once.
std::map<std::string, std::string> Contents(const std::string& image, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    volume_test::Run("mcopy -s -n -i " + Quote(image) + " '::/*' " + Quote(scratch.string()));
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        contents["/" + fs::relative(entry.path(), scratch).string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove_all(scratch);
    return contents;
}

/// The engine's analysis: runs by mtools path.
std::map<std::string, Runs> Analyse() {
    std::map<std::string, Runs> result;
    const FinishedHook hook = [&](const ItemTree& tree) {
        for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
            std::string path = platform::Utf16ToUtf8(item->path.View()).substr(2);
            std::replace(path.begin(), path.end(), '\\', '/');
            Runs runs;
            std::uint64_t vcn = 0;
            for (const Extent* e = item->extents.get(); e != nullptr; e = e->next.get()) {
                if (!runs.empty() && runs.back().first + std::int64_t(runs.back().second) == e->lcn)
                    runs.back().second += e->nextVcn - vcn;
                else
                    runs.emplace_back(e->lcn, e->nextVcn - vcn);
                vcn = e->nextVcn;
            }
            result[path] = runs;
        }
    };
    DefragStart(u"X:", EngineAction::Analyze, &hook, nullptr);
    return result;
}

/// The longest run of clusters that no item holds.
std::uint64_t LargestFreeRun(const std::map<std::string, Runs>& items, std::uint64_t clusters) {
    std::vector<bool> used(clusters, false);
    for (const auto& [path, runs] : items)
        for (const auto& [lcn, length] : runs)
            for (std::uint64_t c = 0; c < length && lcn >= 0 && lcn + c < clusters; ++c)
                used[lcn + c] = true;
    std::uint64_t best = 0, current = 0;
    for (bool u : used) {
        current = u ? 0 : current + 1;
        best = std::max(best, current);
    }
    return best;
}

/// The lines of a fsck.fat -n report that a run cut off in the middle of a move may leave:
/// clusters held by no file, copies of the FAT that differ, an unknown free count, and a
/// folder whose subfolders' ".." entries did not yet follow it.
std::string UnexpectedFsckLines(const std::string& image) {
    std::string report;
    volume_test::Run("fsck.fat -n " + Quote(image) + " 2>&1", &report);
    std::istringstream lines(report);
    std::string line, unexpected;
    while (std::getline(lines, line)) {
        for (const char* known :
             {"fsck.fat ", "Checking", "Leaving filesystem unchanged", " files, ", "Reclaimed",
              "unused, allocated", "FATs differ", "Free cluster summary", "Orphaned",
              "Invalid '..' entry", "Using first FAT", "Fixing"}) {
            if (line.find(known) != std::string::npos) {
                line.clear();
                break;
            }
        }
        if (!line.empty() && line[0] != '/' && line.rfind("  ", 0) != 0)
            unexpected += line + "\n";
    }
    return unexpected;
}

class DefragImagesTest : public ::testing::Test {
protected:
    /// The image of a seed, a fresh copy attached as drive X:.
    std::string Attach(unsigned seed, const Recipe& recipe) {
        const std::string cached = volume_test::CachedImage(
            "defrag-e2e-" + std::to_string(seed) + "-v1.img",
            [&](const std::string& path) { return MakeImage(path, seed, recipe); });
        if (cached.empty())
            return {};
        const std::string image = machine_.PrefixDir() + "/image.img";
        fs::remove(image);
        fs::copy_file(cached, image);
        volume_test::AttachImage(machine_.PrefixDir(), 'x', image);
        return image;
    }

    /// "/d" over every file of the image, as the defragment action runs it.
    void DefragmentEveryFile(const std::map<std::string, std::string>& files) {
        ProtocolState state;
        for (const auto& [path, content] : files) {
            std::string windows = "X:" + path;
            std::replace(windows.begin(), windows.end(), '/', '\\');
            state.ListedFiles.push_back(platform::Utf8ToUtf16(windows));
        }
        const Engine engine = [](std::u16string_view target, EngineMode, const FinishedHook*) {
            DefragStart(target, EngineAction::Defragment, nullptr, nullptr);
        };
        RunDefragmentAction(state, engine);
    }

    void SetUp() override {
        // The engine's log goes to the current folder: the scratch machine's.
        ASSERT_EQ(platform::GetCurrentFolder(previousFolder_), platform::kSuccess);
        ASSERT_EQ(platform::SetCurrentFolder(machine_.Folder()), platform::kSuccess);
    }
    void TearDown() override { (void)platform::SetCurrentFolder(previousFolder_); }

    platform::ScratchMachine machine_;
    std::string previousFolder_;
};

constexpr unsigned kImages = 100;

TEST_F(DefragImagesTest, EveryFileEndsInOnePieceWithItsNameAndContent) {
    int fragmentedBefore = 0, fragmentedAfter = 0;
    for (unsigned seed = 1; seed <= kImages; ++seed) {
        const Recipe recipe = RecipeOf(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (FAT" + std::to_string(recipe.kind) + ")");
        const std::string image = Attach(seed, recipe);
        ASSERT_FALSE(image.empty()) << "mkfs.fat or mtools failed";
        const fs::path scratch = fs::path(machine_.PrefixDir()) / "out";
        const auto before = Contents(image, scratch);
        ASSERT_FALSE(before.empty());
        for (const auto& [path, runs] : Analyse())
            fragmentedBefore += runs.size() > 1 ? 1 : 0;

        DefragmentEveryFile(before);

        EXPECT_EQ(UnexpectedFsckLines(image), "");
        std::string fsck;
        EXPECT_EQ(volume_test::Run("fsck.fat -n " + Quote(image), &fsck), 0) << fsck;
        EXPECT_TRUE(Contents(image, scratch) == before) << "names or contents changed";
        const auto after = Analyse();
        std::vector<std::string> paths;
        for (const auto& [path, runs] : after)
            paths.push_back(path);
        const auto chains = volume_test::ShowFatRuns(image, paths);
        const std::uint64_t largestFree =
            LargestFreeRun(after, recipe.sectors / recipe.sectorsPerCluster);
        for (const auto& [path, runs] : after) {
            EXPECT_EQ(runs, chains.count(path) ? chains.at(path) : Runs{}) << path;
            if (runs.size() <= 1 || before.count(path) == 0)
                continue; // a folder is not in the list
            ++fragmentedAfter;
            std::uint64_t clusters = 0;
            for (const auto& run : runs)
                clusters += run.second;
            EXPECT_LT(largestFree, clusters)
                << path << " stayed in " << runs.size() << " pieces beside a free run of "
                << largestFree << " clusters";
        }
    }
    std::printf("%u images: %d fragmented files before, %d after\n", kImages, fragmentedBefore,
                fragmentedAfter);
    EXPECT_GT(fragmentedBefore, static_cast<int>(kImages)) << "the generator fragments too little";
}

TEST_F(DefragImagesTest, ARunCutOffAfterAnyWriteLosesNoData) {
    std::mt19937 random(20261213);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const Recipe recipe = RecipeOf(seed);
        const std::string image = Attach(seed, recipe);
        ASSERT_FALSE(image.empty());
        const fs::path scratch = fs::path(machine_.PrefixDir()) / "out";
        const auto before = Contents(image, scratch);
        const int64_t writes = static_cast<int64_t>(random() % 60);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", cut after " + std::to_string(writes) +
                     " writes");
        platform::host::fat::FatVolume::SetWriteLimitForTesting(writes);
        DefragmentEveryFile(before);
        platform::host::fat::FatVolume::SetWriteLimitForTesting(-1);
        EXPECT_EQ(UnexpectedFsckLines(image), "");
        EXPECT_TRUE(Contents(image, scratch) == before) << "names or contents changed";
    }
}

TEST_F(DefragImagesTest, AStopRequestBetweenListedFilesLeavesTheRestAsItWas) {
    for (unsigned seed : {2u, 4u, 6u}) { // FAT32, FAT16, FAT12
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string image = Attach(seed, RecipeOf(seed));
        ASSERT_FALSE(image.empty());
        const fs::path scratch = fs::path(machine_.PrefixDir()) / "out";
        const auto before = Contents(image, scratch);
        ProtocolState state;
        for (const auto& [path, content] : before) {
            std::string windows = "X:" + path;
            std::replace(windows.begin(), windows.end(), '/', '\\');
            state.ListedFiles.push_back(platform::Utf8ToUtf16(windows));
        }
        // The request arrives while the third file's moves run: the passes go on with it, and
        // every later file's analysis sees the request and ends the run before any move.
        std::string imageAtRequest;
        int runs = 0;
        const Engine engine = [&](std::u16string_view target, EngineMode, const FinishedHook*) {
            DefragStart(target, EngineAction::Defragment, nullptr, &state);
            if (++runs != 3)
                return;
            platform::RegKey key;
            ASSERT_EQ(platform::RegCreateKey(platform::kHkeyCurrentUser, "Software\\Zendrel",
                                             platform::kKeyAllAccess, key),
                      platform::kSuccess);
            const std::string yes = "yes";
            ASSERT_EQ(platform::RegSetValue(key, "Stop", platform::kRegSz,
                                            reinterpret_cast<const std::uint8_t*>(yes.data()),
                                            static_cast<std::uint32_t>(yes.size() + 1)),
                      platform::kSuccess);
            std::ifstream in(image, std::ios::binary);
            imageAtRequest.assign(std::istreambuf_iterator<char>(in), {});
        };
        RunDefragmentAction(state, engine);
        EXPECT_EQ(runs, static_cast<int>(before.size()));
        std::ifstream in(image, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == imageAtRequest)
            << "a file after the request moved";
        std::string fsck;
        EXPECT_EQ(volume_test::Run("fsck.fat -n " + Quote(image), &fsck), 0) << fsck;
        EXPECT_TRUE(Contents(image, scratch) == before) << "names or contents changed";
        platform::RegKey key;
        if (platform::RegOpenKey(platform::kHkeyCurrentUser, "Software\\Zendrel",
                                 platform::kKeyAllAccess, key) == platform::kSuccess)
            (void)platform::RegDeleteValue(key, "Stop");
    }
}

} // namespace
} // namespace zendrel

#endif
