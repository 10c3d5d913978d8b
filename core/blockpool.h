// The pool that holds the small blocks of the allocation seam: records and small arrays.
// Like the seam, it is single-threaded by design and reached from the thread that loads only
// (see memory.h).
//
// A large listing makes a million records of about 800 bytes. Cut one after another from
// committed chunks of address space, they cost no heap bookkeeping, they lie in the order in
// which they were made (records of later directories at higher addresses, which keeps the
// sorted insertions cheap), and their memory comes in large pages where the system has them.
// Once a load fills more than one chunk, the chunks after the one being filled are made
// ready in the background where the system allows (see PlatformPreparePages). A block given
// back is kept on a free list for its size; a chunk whose blocks are all given back is
// decommitted, and when no block at all is in use the pool gives back everything, so a
// closed listing returns its memory to the system and the next one starts low again. The
// address space it takes grows with the blocks in use, so that a small listing loads within
// a tight limit of address space.
#pragma once

#include <cstddef>

// A build with the address sanitizer (GCC says so in one way, clang in another): the pool
// tells it which of its bytes are not handed out.
#if defined(__SANITIZE_ADDRESS__)
#define CSV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CSV_ADDRESS_SANITIZER 1
#endif
#endif

// The largest block the pool takes; larger ones go to the run-time library's heap.
constexpr size_t PoolLargestBlock = 1024;

// A block of 1 to PoolLargestBlock bytes, aligned for any type; null when no memory is left.
void* PoolTake(size_t bytes);
// Gives back a block taken with the same size, or with any size of which PoolSameBlock says
// it is the same.
void PoolGive(void* block, size_t bytes);
// Between these two, many blocks are given back at once (a listing that is closed): a chunk
// that empties meanwhile stays committed until the end, where the emptied chunks are
// decommitted, or, when no block is in use any more, everything goes at once. Giving back
// a chunk's blocks one by one costs a walk over all of them. The two calls nest.
void PoolHoldReleases();
void PoolEndHeldReleases();
// Whether a block taken for one size serves for the other as well.
bool PoolSameBlock(size_t oldBytes, size_t newBytes);
// A block of which PoolSameBlock says that it serves for the new size holds newBytes from now
// on: the bytes past them are not handed out.
void PoolResizeInPlace(void* block, size_t oldBytes, size_t newBytes);
// Whether the block was taken from the pool.
bool PoolHolds(const void* block);

// For tests: the chunks committed now, and the address space that the pool holds.
size_t PoolCommittedChunks();
size_t PoolReservedBytes();
