// The one allocator behind every block the library hands out: records, list
// nodes and texts. It never throws; it yields null when memory runs out.
#pragma once

#include <cstddef>

namespace kzr {

void* Allocate(std::size_t bytes);
void Release(void* block);  // null is ignored

// Allocates a zero-filled array of `count` objects of T, or null.
template <typename T>
T* AllocateArray(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
    return static_cast<T*>(Allocate(count * sizeof(T)));
}

// Test controls. Production code never calls these.
namespace alloc_testing {
// Makes the n-th allocation from now fail (1 = the next one); 0 turns failing off.
void FailAllocation(long n);
// Blocks allocated and not yet released, over the whole process.
long LiveBlocks();
// Allocations attempted since the process started, failed ones included.
long Attempts();
}  // namespace alloc_testing

}  // namespace kzr

namespace kzr {

// Owns one block from the allocator for the length of a scope.
template <typename T>
class OwnedBlock {
public:
    explicit OwnedBlock(std::size_t count) : block_(AllocateArray<T>(count)) {}
    ~OwnedBlock() { Release(block_); }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    T* get() const { return block_; }

private:
    T* block_;
};

}  // namespace kzr
