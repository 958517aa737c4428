#include "support/alloc.h"

#include <windows.h>

namespace kzr {

// The library's build: the process heap and nothing else. The test build links
// a counting allocator with the same two functions in place of this file.
void* Allocate(std::size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1); }

void Release(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace kzr
