// The one allocation seam of the module: every block (read window, collection arrays,
// records, the host's item array) is taken and given back here, so that a test can make
// the N-th allocation from now fail and a benchmark can count the heap in use.
#pragma once

#include <cstddef>
#include <cstdint>

// A block of at least one byte (a request of 0 bytes is not a failure); null on failure.
void* MemAllocate(size_t bytes);
// Resizes a block; null on failure, and the old block is then unchanged and still owned.
void* MemReallocate(void* block, size_t bytes);
void MemRelease(void* block);
// Brackets many releases at once (an instance destroying its records), which the pool then
// completes together instead of one chunk at a time; the pairs nest.
void MemBeginReleases();
void MemEndReleases();

// Test control: the n-th allocation from now fails (1: the next one); 0 turns this off.
// Only that one fails; later ones succeed again.
void MemFailNth(uint64_t n);
// Allocations made (successful or not) since the process began.
uint64_t MemAllocationCount();

// Heap accounting, for benchmarks: bytes in use now and the highest value since the last
// MemResetPeak.
size_t MemBytesInUse();
size_t MemPeakBytes();
void MemResetPeak();
