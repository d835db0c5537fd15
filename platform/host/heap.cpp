// Only the emulation of Windows calls lives in platform/host: here private heaps, as plain
// allocations that the heap remembers so that destroying it frees them all, as HeapDestroy
// does.
#include "platform/heap.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace platform {
namespace {

/// What the emulation keeps for one heap: its live blocks.
struct HostHeap {
    std::vector<void*> blocks;
};

/// Larger blocks are refused at once, as a Windows heap refuses what the machine cannot give
/// (and the sanitizers' allocator would end the process instead of answering null).
constexpr size_t kLargestBlock = size_t{1} << 40;

HostHeap* HeapOf(uintptr_t handle) {
    return reinterpret_cast<HostHeap*>(handle);
}

} // namespace

uint32_t MemoryPageSize() noexcept {
    return 4096; // what Windows answers on x86 and x64, whatever the host's pages are
}

Win32Error PrivateHeap::Create(size_t /*initialBytes*/) noexcept {
    Destroy();
    HostHeap* heap = new (std::nothrow) HostHeap;
    if (heap == nullptr)
        return kErrorNotEnoughMemory;
    handle_ = reinterpret_cast<uintptr_t>(heap);
    return kSuccess;
}

void* PrivateHeap::Allocate(size_t bytes) noexcept {
    if (handle_ == 0 || bytes >= kLargestBlock)
        return nullptr;
    HostHeap* heap = HeapOf(handle_);
    try {
        heap->blocks.reserve(heap->blocks.size() + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr)
        heap->blocks.push_back(block);
    return block;
}

void* PrivateHeap::Reallocate(void* block, size_t bytes) noexcept {
    if (handle_ == 0 || block == nullptr || bytes >= kLargestBlock)
        return nullptr;
    HostHeap* heap = HeapOf(handle_);
    const auto it = std::find(heap->blocks.begin(), heap->blocks.end(), block);
    if (it == heap->blocks.end())
        return nullptr; // not a block of this heap
    void* moved = std::realloc(block, bytes == 0 ? 1 : bytes);
    if (moved != nullptr)
        *it = moved;
    return moved;
}

void PrivateHeap::Free(void* block) noexcept {
    if (handle_ == 0 || block == nullptr)
        return;
    HostHeap* heap = HeapOf(handle_);
    const auto it = std::find(heap->blocks.begin(), heap->blocks.end(), block);
    if (it == heap->blocks.end())
        return;
    std::free(block);
    heap->blocks.erase(it);
}

void PrivateHeap::Destroy() noexcept {
    if (handle_ == 0)
        return;
    HostHeap* heap = HeapOf(handle_);
    for (void* block : heap->blocks)
        std::free(block);
    delete heap;
    handle_ = 0;
}

} // namespace platform
