// The pool that holds the small blocks of the allocation seam: records and small arrays.
// Like the seam, it is single-threaded by design and reached from the thread that loads only
// (see memory.h).
//
// A large listing makes a million records of about 80 bytes. Cut one after another from
// committed chunks of address space, they cost no heap bookkeeping, they lie in the order in
// which they were made (records of later directories at higher addresses, which keeps the
// sorted insertions cheap), and their memory comes in large pages while those come cheap.
// Once a load fills more than one chunk, the chunks after the one being filled are made
// ready in the background where the system allows (see PlatformPreparePages). A block given
// back is kept on a free list for its size; a chunk whose blocks are all given back is
// decommitted, and when no block at all is in use the pool gives back everything, so a
// closed listing returns its memory to the system and the next one starts low again. A
// listing's entries lie in a space of their own, which goes back at once when it closes. The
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
// it is the same, from whichever space it was taken.
void PoolGive(void* block, size_t bytes);

// A space of its own: the blocks of one owner (a loaded listing's records), cut from regions
// of their own, so that they can all go back at once, without a walk over them. Its blocks
// are taken with PoolTakeIn and may be given back one by one as well. They are aligned for
// a pointer only (PoolSpaceAlignment), which is all a record needs, so that less is lost to
// rounding. Null stands for the shared space of PoolTake.
struct PoolSpace;
constexpr size_t PoolSpaceAlignment = 8;
// Null when its bookkeeping cannot be had.
PoolSpace* PoolMakeSpace();
void* PoolTakeIn(PoolSpace* space, size_t bytes);
// Gives back the space with every block still taken from it; the bytes those were taken
// with, together. Null: nothing, 0.
size_t PoolDropSpace(PoolSpace* space);
bool PoolSpaceHolds(const PoolSpace* space, const void* block);
// The blocks taken from the space and not given back.
size_t PoolSpaceBlocks(const PoolSpace* space);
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

// For tests: the chunks committed now, and the address space held, by a space.
size_t PoolCommittedChunks(const PoolSpace* space = nullptr);
size_t PoolReservedBytes(const PoolSpace* space = nullptr);
