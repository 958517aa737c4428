// Drives the test build's counting allocator: failing one chosen allocation
// and watching how many blocks are still live.
#pragma once

namespace kzr_test {

// Makes the n-th allocation from now fail (1 = the next one); 0 turns failing off.
void FailAllocation(long n);
// Blocks allocated and not yet released, over the whole process.
long LiveBlocks();
// Allocations attempted since the process started, failed ones included.
long AllocationAttempts();

// Runs `call` with its k-th allocation failing. True when the call reached
// that allocation, false when it completed with fewer.
template <typename Call>
bool CallFailingAllocation(long k, Call call) {
    const long before = AllocationAttempts();
    FailAllocation(k);
    call();
    FailAllocation(0);
    return AllocationAttempts() - before >= k;
}

}  // namespace kzr_test
