// Conformance of private heaps: page size, blocks that keep their bytes when they move, and a
// failed reallocation that leaves the block whole, on both builds.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

TEST(HeapTest, PagesAreFourKibibytes) {
    EXPECT_EQ(MemoryPageSize(), 4096u);
}

TEST(HeapTest, BlocksGrowAndShrinkKeepingTheirBytes) {
    PrivateHeap heap;
    EXPECT_FALSE(heap.Valid());
    EXPECT_EQ(heap.Allocate(16), nullptr) << "no heap, no block";
    ASSERT_EQ(heap.Create(1048576), kSuccess);
    ASSERT_TRUE(heap.Valid());

    auto* block = static_cast<uint8_t*>(heap.Allocate(1048576));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < 1048576; ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    block = static_cast<uint8_t*>(heap.Reallocate(block, 3 * 1048576));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < 1048576; i += 4093)
        ASSERT_EQ(block[i], static_cast<uint8_t>(i * 7)) << i;
    block = static_cast<uint8_t*>(heap.Reallocate(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[4095], static_cast<uint8_t>(4095 * 7));

    // A second block of the same heap; destroying the heap frees both.
    void* other = heap.Allocate(100);
    ASSERT_NE(other, nullptr);
    heap.Free(other);
    heap.Free(nullptr);
}

TEST(HeapTest, AnImpossibleSizeFailsAndTheBlockStaysWhole) {
    PrivateHeap heap;
    ASSERT_EQ(heap.Create(65536), kSuccess);
    auto* block = static_cast<char*>(heap.Allocate(32));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "still here", 11);
    EXPECT_EQ(heap.Reallocate(block, SIZE_MAX - 65536), nullptr);
    EXPECT_STREQ(block, "still here");
    EXPECT_EQ(heap.Allocate(SIZE_MAX - 65536), nullptr);
}

TEST(HeapTest, MovingAHeapHandsItsBlocksOver) {
    PrivateHeap first;
    ASSERT_EQ(first.Create(4096), kSuccess);
    void* block = first.Allocate(64);
    ASSERT_NE(block, nullptr);
    PrivateHeap second(std::move(first));
    EXPECT_FALSE(first.Valid()); // NOLINT(bugprone-use-after-move): the moved-from state
    EXPECT_TRUE(second.Valid());
    EXPECT_NE(second.Reallocate(block, 128), nullptr);
}

} // namespace
} // namespace platform
