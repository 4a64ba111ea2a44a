/*
 * Replaces the global new and delete operators so that tests can count heap blocks and force one
 * failure. The new forms go through allocate and the delete forms through release, which bump two
 * process-wide atomic counters; the live count is their difference.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> frees{0};
std::atomic<std::size_t> lastNothrowArray{0};
std::atomic<bool> failNextNothrowArray{false};

void* allocate(std::size_t bytes) {
    // malloc(0) may return null, which allocateOrThrow would take for exhausted memory, so an
    // empty request asks for one byte.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void release(void* block) {
    // Deleting null is legal and frees nothing. Counting it would make the live count too low.
    if (block != nullptr) {
        frees.fetch_add(1, std::memory_order_relaxed);
        std::free(block);
    }
}

void* allocateOrThrow(std::size_t bytes) {
    void* block = allocate(bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

uint64_t allocationCount() { return allocations.load(); }
uint64_t liveAllocationCount() { return allocations.load() - frees.load(); }
std::size_t lastNothrowArrayBytes() { return lastNothrowArray.load(); }
void failNextNothrowArrayAllocation() { failNextNothrowArray.store(true); }

// Every plain form goes to malloc and free, so that a sanitizer still sees each block.
void* operator new(std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    lastNothrowArray.store(bytes);
    // exchange reads and clears the flag in one step, so one request fails per arming. Its size is
    // already stored by then, and it is not counted as an allocation.
    if (failNextNothrowArray.exchange(false)) {
        return nullptr;
    }
    return allocate(bytes);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
