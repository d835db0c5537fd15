// Private heaps as Windows gives them: one heap per object, created and destroyed with it,
// from which that object takes and grows its blocks.
//
// Every heap is created with HEAP_NO_SERIALIZE: a heap must be used by one thread at a time.
// A failed allocation answers a null block and leaves the heap and its other blocks as they
// were; a failed reallocation leaves the old block valid and unchanged, as HeapReAlloc does.
// No function throws.
#pragma once

#include "platform/errors.h"

#include <cstddef>
#include <cstdint>

namespace platform {

/// The size of a memory page (GetSystemInfo's dwPageSize): 4096 on x86 and x64 Windows.
uint32_t MemoryPageSize() noexcept;

/// A private growable heap (HeapCreate with no maximum size). Owns the heap: the destructor
/// destroys it (HeapDestroy), which frees every block still taken from it. Move-only.
class PrivateHeap {
public:
    PrivateHeap() noexcept = default;
    ~PrivateHeap() { Destroy(); }
    PrivateHeap(PrivateHeap&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    PrivateHeap& operator=(PrivateHeap&& other) noexcept {
        if (this != &other) {
            Destroy();
            handle_ = other.handle_;
            other.handle_ = 0;
        }
        return *this;
    }
    PrivateHeap(const PrivateHeap&) = delete;
    PrivateHeap& operator=(const PrivateHeap&) = delete;

    /// Creates the heap with initialBytes committed at first (a heap created before is
    /// destroyed first).
    [[nodiscard]] Win32Error Create(size_t initialBytes) noexcept;
    bool Valid() const noexcept { return handle_ != 0; }

    /// A new block of at least `bytes` bytes (HeapAlloc); null when the heap cannot give it.
    void* Allocate(size_t bytes) noexcept;
    /// Moves a block of this heap to a new size, keeping its first bytes (HeapReAlloc); null
    /// when the heap cannot give it, and then `block` stays valid and unchanged.
    void* Reallocate(void* block, size_t bytes) noexcept;
    /// Gives a block back to the heap (HeapFree). A null block is ignored.
    void Free(void* block) noexcept;
    /// Destroys the heap and every block in it (HeapDestroy).
    void Destroy() noexcept;

private:
    uintptr_t handle_ = 0;
};

} // namespace platform
