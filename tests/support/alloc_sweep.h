// Drives the library's allocator from tests: failing one chosen allocation
// and watching how many blocks are still live.
#pragma once

#include "support/alloc.h"

namespace kzr_test {

// Runs `call` with its k-th allocation failing. True when the call reached
// that allocation, false when it completed with fewer.
template <typename Call>
bool CallFailingAllocation(long k, Call call) {
    const long before = kzr::alloc_testing::Attempts();
    kzr::alloc_testing::FailAllocation(k);
    call();
    kzr::alloc_testing::FailAllocation(0);
    return kzr::alloc_testing::Attempts() - before >= k;
}

inline long LiveBlocks() { return kzr::alloc_testing::LiveBlocks(); }

}  // namespace kzr_test
