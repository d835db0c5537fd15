// Benchmark of the item tree: insertion with the depth check and rebuild, walks, removal and
// the remove-and-insert of a move, in random and in rising first-cluster order; and the memory
// of an item, made up and from a real analysis. Prints figures; run it in a Release build.
//
// Usage: item_tree_bench [NTFS or FAT image]: with an image, also the heap bytes each item of
// its analysis keeps (build one with bench/make-reader-images).
#include "defrag/fat_reader.h"
#include "defrag/item_tree.h"
#include "defrag/ntfs_reader.h"
#include "defrag/volume_context.h"
#include "tests/defrag/image_volume.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

// ---- Counting of heap requests (for the memory figures) ----

namespace {

bool counting = false;
std::size_t requestedBytes = 0;
std::size_t allocations = 0;
std::size_t chunkBytes = 0;   // what glibc's malloc takes for the requests: header, 16-byte steps
std::ptrdiff_t liveBytes = 0; // heap of the blocks allocated minus released while counting

std::size_t ChunkOf(std::size_t size) {
    return std::max<std::size_t>(32, (size + 8 + 15) & ~std::size_t{15});
}

// Every block carries its size (and whether it was counted) in 16 bytes in front of it, so
// that a release while counting knows what it gives back.
void* Allocate(std::size_t size) noexcept {
    auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
    if (block == nullptr) {
        return nullptr;
    }
    block[0] = size;
    block[1] = counting ? 1 : 0;
    if (counting) {
        requestedBytes += size;
        ++allocations;
        chunkBytes += ChunkOf(size);
        liveBytes += static_cast<std::ptrdiff_t>(ChunkOf(size));
    }
    return block + 2;
}

// Kept out of line, so that compilers do not see free() meet a pointer from operator new.
[[gnu::noinline]] void Deallocate(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    auto* block = static_cast<std::size_t*>(p) - 2;
    if (counting && block[1] == 1) {
        liveBytes -= static_cast<std::ptrdiff_t>(ChunkOf(block[0]));
    }
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Deallocate(p);
}
void operator delete[](void* p) noexcept {
    Deallocate(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Deallocate(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Deallocate(p);
}

namespace {

using zendrel::Item;
using zendrel::ItemTree;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

/// Processor time of this process so far: on a machine shared with other work the elapsed
/// time of a walk through memory says little, this says what it cost.
double ProcessorSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::unique_ptr<Item> ItemAt(std::int64_t lcn) {
    auto item = zendrel::NewItem();
    zendrel::ExtentAppender(item->extents).Append(lcn, 8);
    item->clusters = 8;
    return item;
}

void Run(const char* order, const std::vector<std::int64_t>& keys, std::mt19937_64& random) {
    const std::size_t n = keys.size();
    std::vector<std::unique_ptr<Item>> items;
    items.reserve(n);
    for (std::int64_t key : keys) {
        items.push_back(ItemAt(key));
    }
    std::vector<Item*> inTree(n);
    ItemTree tree;

    // Insert in blocks of the rebuild interval; the last insertion of a block rebuilds. The
    // heights (a walk of the whole tree each) are taken at the 1st, 11th, 21st ... rebuild.
    Clock::duration plain{};
    Clock::duration rebuilding{};
    double processor = 0;
    std::size_t rebuilds = 0;
    std::size_t minAfter = SIZE_MAX, maxAfter = 0, maxBefore = 0;
    const std::size_t block = ItemTree::kRebuildInterval;
    for (std::size_t i = 0; i < n; i += block) {
        const std::size_t last = std::min(n, i + block) - 1;
        const bool sample = last + 1 - i == block && (i / block) % 10 == 0;
        const double p0 = ProcessorSeconds();
        auto t0 = Clock::now();
        for (std::size_t k = i; k < last; ++k) {
            inTree[k] = tree.Insert(std::move(items[k]));
        }
        auto t1 = Clock::now();
        processor += ProcessorSeconds() - p0;
        if (sample) {
            maxBefore = std::max(maxBefore, tree.Height());
        }
        const double p2 = ProcessorSeconds();
        auto t2 = Clock::now();
        inTree[last] = tree.Insert(std::move(items[last]));
        auto t3 = Clock::now();
        processor += ProcessorSeconds() - p2;
        plain += t1 - t0;
        if (last + 1 - i == block) {
            rebuilding += t3 - t2;
            ++rebuilds;
            if (sample) {
                const std::size_t height = tree.Height();
                minAfter = std::min(minAfter, height);
                maxAfter = std::max(maxAfter, height);
            }
        } else {
            plain += t3 - t2;
        }
    }
    const double insertSeconds = Seconds(plain + rebuilding);
    std::printf("%s order, %zu items\n", order, n);
    std::printf("  %zu insertions: %.2f s in all, %.2f s of processor time; height after the run"
                " %zu (bound %zu)\n",
                n, insertSeconds, processor, tree.Height(), ItemTree::DepthBound(n));
    std::printf("  insert: %.0f ns per item (%.0f ns plain insertion, %.2f ms per check at"
                " every %u-th insertion)\n",
                insertSeconds * 1e9 / n, Seconds(plain) * 1e9 / (n - rebuilds),
                Seconds(rebuilding) * 1e3 / std::max<std::size_t>(rebuilds, 1),
                ItemTree::kRebuildInterval);
    std::printf("  height after every 10th check (from the 1st): min %zu, max %zu; highest just "
                "before one of them: %zu\n",
                minAfter, maxAfter, maxBefore);

    auto t0 = Clock::now();
    std::size_t walked = 0;
    for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        ++walked;
    }
    auto t1 = Clock::now();
    for (const Item* item = tree.Last(); item != nullptr; item = ItemTree::Prev(item)) {
        --walked;
    }
    auto t2 = Clock::now();
    std::printf("  walk forward %.1f ns per item, backward %.1f ns per item%s\n",
                Seconds(t1 - t0) * 1e9 / n, Seconds(t2 - t1) * 1e9 / n,
                walked == 0 ? "" : " (COUNT MISMATCH)");

    // A move: remove an item, give it a new place, insert it again (20,000 times: 20 rebuilds).
    const std::size_t moves = std::min<std::size_t>(n, 20000);
    t0 = Clock::now();
    for (std::size_t m = 0; m < moves; ++m) {
        const std::size_t at = random() % n;
        std::unique_ptr<Item> item = tree.Remove(inTree[at]);
        item->extents->lcn = static_cast<std::int64_t>(random() % (16 * n));
        inTree[at] = tree.Insert(std::move(item));
    }
    t1 = Clock::now();
    std::printf("  move (remove + insert at a random place): %.0f ns per move, height after %zu\n",
                Seconds(t1 - t0) * 1e9 / moves, tree.Height());

    // Remove everything, in the order of insertion.
    t0 = Clock::now();
    for (Item* item : inTree) {
        items.push_back(tree.Remove(item)); // kept, so that the release is not timed
    }
    t1 = Clock::now();
    std::printf("  remove: %.0f ns per item, %zu left\n", Seconds(t1 - t0) * 1e9 / n, tree.Count());
}

void Memory() {
    constexpr std::size_t n = 100000;
    std::printf("memory: sizeof(Item) %zu, sizeof(Extent) %zu bytes\n", sizeof(Item),
                sizeof(zendrel::Extent));

    // Two names (a long one and its 8.3 form) and one extent, in a tree.
    auto folder = zendrel::NewItem();
    folder->name = zendrel::WideText::Make(u"Program Files");
    folder->shortName = zendrel::WideText::Make(u"PROGRA~1");
    std::vector<std::u16string> names;
    std::vector<std::u16string> shortNames;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string number = std::to_string(100000 + i);
        names.push_back(u"Document " + std::u16string(number.begin(), number.end()) + u".txt");
        shortNames.push_back(u"DOCUME~" + std::u16string(1, u'1' + i % 9) + u".TXT");
    }
    ItemTree tree;
    std::vector<Item*> items;
    items.reserve(n);
    counting = true;
    for (std::size_t i = 0; i < n; ++i) {
        auto item = ItemAt(static_cast<std::int64_t>(i) * 8);
        item->name = zendrel::WideText::Make(names[i]);
        item->shortName = zendrel::WideText::Make(shortNames[i]);
        item->parentItem = folder.get();
        items.push_back(tree.Insert(std::move(item)));
    }
    counting = false;
    std::printf("  item with two names (%zu and %zu characters) and one extent: %.1f bytes"
                " requested in %.1f allocations, about %.1f bytes of heap\n",
                names[0].size(), shortNames[0].size(), double(requestedBytes) / n,
                double(allocations) / n, double(chunkBytes) / n);

    requestedBytes = allocations = chunkBytes = 0;
    counting = true;
    for (Item* item : items) {
        zendrel::BuildItemPaths(*item, u"C:", true);
    }
    counting = false;
    std::printf("  both paths of a defragment run (%zu and %zu characters, kept separate): +%.1f"
                " bytes requested, about +%.1f bytes of heap\n",
                items[0]->path.View().size(), items[0]->shortPath.View().size(),
                double(requestedBytes) / n, double(chunkBytes) / n);

    // For comparison: the two names as std::shared_ptr<const std::u16string> (and 16 instead of
    // 8 bytes for each of the four text fields of the record).
    requestedBytes = allocations = chunkBytes = 0;
    std::vector<std::shared_ptr<const std::u16string>> shared;
    shared.reserve(2 * n);
    counting = true;
    for (std::size_t i = 0; i < n; ++i) {
        shared.push_back(std::make_shared<const std::u16string>(names[i]));
        shared.push_back(std::make_shared<const std::u16string>(shortNames[i]));
    }
    counting = false;
    std::printf("  the same two names as std::shared_ptr<const std::u16string>: %.1f bytes"
                " requested, about %.1f bytes of heap (+32 bytes of record)\n",
                double(requestedBytes) / n, double(chunkBytes) / n);
    std::vector<zendrel::WideText> texts;
    texts.reserve(2 * n);
    requestedBytes = allocations = chunkBytes = 0;
    counting = true;
    for (std::size_t i = 0; i < n; ++i) {
        texts.push_back(zendrel::WideText::Make(names[i]));
        texts.push_back(zendrel::WideText::Make(shortNames[i]));
    }
    counting = false;
    std::printf("  the two names as WideText: %.1f bytes requested, about %.1f bytes of heap\n",
                double(requestedBytes) / n, double(chunkBytes) / n);
}

void RealAnalysis(const char* image) {
    zendrel::testing::FileVolume volume(image);
    if (!volume.IsOpen()) {
        std::printf("real analysis: cannot open %s\n", image);
        return;
    }
    auto context = std::make_unique<zendrel::VolumeContext>();
    context->raw = &volume;
    liveBytes = 0;
    counting = true;
    const bool done = zendrel::AnalyzeNtfsVolume(*context) || zendrel::AnalyzeFatVolume(*context);
    const std::ptrdiff_t treeBytes = liveBytes;
    for (Item* item = context->tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        zendrel::BuildItemPaths(*item, u"C:", false);
    }
    counting = false;
    const std::size_t items = context->tree.Count();
    std::printf("real analysis of %s (%s, file system %d): %zu items, %.1f bytes of heap per"
                " item as read, %.1f with the long paths of an analyze run\n",
                image, done ? "read" : "NOT READ", context->fsKind, items,
                double(treeBytes) / double(std::max<std::size_t>(items, 1)),
                double(liveBytes) / double(std::max<std::size_t>(items, 1)));
}

} // namespace

int main(int argc, char** argv) {
    constexpr std::size_t n = 1000000;
    std::mt19937_64 random(42);
    std::vector<std::int64_t> keys(n);
    for (auto& key : keys) {
        key = static_cast<std::int64_t>(random() % (16 * n));
    }
    Run("random", keys, random);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = static_cast<std::int64_t>(i) * 8;
    }
    Run("rising", keys, random);
    Memory();
    if (argc > 1) {
        RealAnalysis(argv[1]);
    }
    return 0;
}
