// Only Win32 calls and their translation live in platform/win32: here private heaps.
#include "platform/heap.h"

#include <windows.h>

namespace platform {
namespace {

HANDLE HeapOf(uintptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

// Size in bytes of one virtual memory page on this system.
uint32_t MemoryPageSize() noexcept {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
}

Win32Error PrivateHeap::Create(size_t initialBytes) noexcept {
    // Destroys any earlier heap first, together with all of its blocks.
    Destroy();
    // HEAP_NO_SERIALIZE turns off the heap's own locking, so calls on one heap must not overlap
    // across threads. A maximum of 0 lets the heap grow.
    const HANDLE heap = HeapCreate(HEAP_NO_SERIALIZE, initialBytes, 0);
    if (heap == nullptr)
        return GetLastError() != 0 ? GetLastError() : kErrorNotEnoughMemory;
    handle_ = reinterpret_cast<uintptr_t>(heap);
    return kSuccess;
}

void* PrivateHeap::Allocate(size_t bytes) noexcept {
    if (handle_ == 0)
        return nullptr;
    return HeapAlloc(HeapOf(handle_), HEAP_NO_SERIALIZE, bytes);
}

void* PrivateHeap::Reallocate(void* block, size_t bytes) noexcept {
    // A null block gives null rather than a new allocation. When HeapReAlloc fails, the old block
    // stays valid.
    if (handle_ == 0 || block == nullptr)
        return nullptr;
    return HeapReAlloc(HeapOf(handle_), HEAP_NO_SERIALIZE, block, bytes);
}

void PrivateHeap::Free(void* block) noexcept {
    if (handle_ != 0 && block != nullptr)
        HeapFree(HeapOf(handle_), HEAP_NO_SERIALIZE, block);
}

void PrivateHeap::Destroy() noexcept {
    if (handle_ != 0)
        HeapDestroy(HeapOf(handle_));
    handle_ = 0;
}

} // namespace platform
