// The one allocator behind every block the library hands out: records, list
// nodes and texts. It never throws; it yields null when memory runs out.
// The library's build links support/alloc.cpp; the test build links a
// counting allocator that can also make a chosen allocation fail.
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

}  // namespace kzr
