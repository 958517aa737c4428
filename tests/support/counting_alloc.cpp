// The test build's allocator, linked in place of support/alloc.cpp: the same
// process heap, with a count of live blocks and of attempts, and one chosen
// attempt that fails as if memory had run out.
#include "support/alloc.h"

#include <windows.h>

#include <atomic>

#include "support/alloc_sweep.h"

namespace {

std::atomic<long> live_blocks{0};
std::atomic<unsigned long> attempts{0};
// Attempt number (as counted by `attempts`) that is to fail; 0 means none,
// also once the count has wrapped round in a long-running test.
std::atomic<unsigned long> failing_attempt{0};

}  // namespace

namespace kzr {

void* Allocate(std::size_t bytes) {
    const unsigned long attempt = attempts.fetch_add(1, std::memory_order_relaxed) + 1;
    const unsigned long failing = failing_attempt.load(std::memory_order_relaxed);
    if (failing != 0 && attempt == failing) return nullptr;
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
    if (block) live_blocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(void* block) {
    if (!block) return;
    HeapFree(GetProcessHeap(), 0, block);
    live_blocks.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace kzr

namespace kzr_test {

void FailAllocation(long n) {
    failing_attempt.store(n > 0 ? attempts.load() + static_cast<unsigned long>(n) : 0);
}

long LiveBlocks() { return live_blocks.load(); }

long AllocationAttempts() { return static_cast<long>(attempts.load()); }

}  // namespace kzr_test
