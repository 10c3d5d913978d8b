// The one allocation seam of the module: every block (read window, collection arrays,
// records, the host's item array) is taken and given back here, so that a test can make
// the N-th allocation from now fail and a benchmark can count the heap in use.
//
// The seam, and the block pool under it, are single-threaded by design: no lock guards their
// counters and lists. Only the thread that loads (the host's thread, which calls every entry
// point) takes and gives back blocks; the threads that a load starts to read, split and sort
// work in blocks taken for them beforehand. A build with CSV_CHECK_OWNING_THREAD (debug and
// sanitizer builds) ends the program with a message when a block is taken, resized or given
// back on any other thread than the first one that did so.
#pragma once

#include <cstddef>
#include <cstdint>

// A block of at least one byte (a request of 0 bytes is not a failure); null on failure.
void* MemAllocate(size_t bytes);
// The same with every byte zero, for a block that is written some time after it is taken: a
// large one lies in pages of its own, which are made ready meanwhile in the background where
// the system allows, so that the thread that writes it then does not wait for them.
void* MemAllocateCleared(size_t bytes);
// A block that several threads fill at once, soon after it is taken: a large one lies in
// pages of its own, which their writes fault in side by side instead of the taking thread
// making them ready alone; they go back to the system in the background.
void* MemAllocateForThreads(size_t bytes);
// Resizes a block; null on failure, and the old block is then unchanged and still owned.
void* MemReallocate(void* block, size_t bytes);
void MemRelease(void* block);
// Brackets many releases at once (an instance destroying its records), which the pool then
// completes together instead of one chunk at a time; the pairs nest.
void MemBeginReleases();
void MemEndReleases();

// Records: the many small blocks of a loaded listing, 1 to PoolLargestBlock bytes (see
// blockpool.h). They come from the block pool without a header, and the caller gives each
// back with the size it was taken with. A record space holds the records of one owner, which
// all go back at once when the owner ends, without a walk over them, aligned for a pointer
// (PoolSpaceAlignment); null stands for the shared pool, whose records are aligned for any
// type. Making a space and taking a record are allocations like the
// others: counted, made to fail on request, and null on failure.
struct PoolSpace;
PoolSpace* MemMakeRecordSpace();
void* MemAllocateRecord(PoolSpace* space, size_t bytes);
void MemReleaseRecord(void* block, size_t bytes);
// Every record still in the space goes back with it.
void MemReleaseRecordSpace(PoolSpace* space);
bool MemRecordIn(const PoolSpace* space, const void* block);
// The records of the space that have not been given back.
size_t MemRecordCount(const PoolSpace* space);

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
