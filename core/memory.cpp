// Every block but a record carries a small header in front of it that records its size, so
// that the bytes in use can be counted without asking the heap (a record's owner gives its
// size back with it). The header takes as many bytes as
// the strictest alignment asks, so a block is aligned exactly as the heap aligns its own
// blocks.
//
// Small blocks come from the block pool, very large ones straight from the system's pages,
// the others from the run-time library's heap. A build with the address sanitizer takes
// the blocks too large for the pool from the heap, where the sanitizer watches each one to
// its last byte; the pool tells it itself which of its bytes are handed out.
#include "core/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/blockpool.h"
#include "platform/platform.h"

namespace {

// Where a block came from, and so where it goes back to.
enum class BlockSource : uint32_t { Heap, Pool, Pages };

struct alignas(std::max_align_t) BlockHeader {
  size_t bytes;
  BlockSource source;
  uint32_t reservedPages;  // of a Pages block: the address space it holds, in PageBytes
};

constexpr size_t HeaderSize = sizeof(BlockHeader);

// The counts that every allocation writes lie on a cache line of their own: where data that
// other threads read shared the line (the reading threads' character sets), each write would
// wait for the line to come back from them.
struct alignas(64) SeamCounts {
  uint64_t allocationCount = 0;
  uint64_t failingAllocation = 0;  // the allocationCount value that fails; 0: none
  size_t bytesInUse = 0;
  size_t peakBytes = 0;
};
SeamCounts counts;
uint64_t& allocationCount = counts.allocationCount;
uint64_t& failingAllocation = counts.failingAllocation;
size_t& bytesInUse = counts.bytesInUse;
size_t& peakBytes = counts.peakBytes;

#ifdef CSV_CHECK_OWNING_THREAD
// The first thread that uses the seam owns it for the life of the process.
std::atomic<uintptr_t> owningThread{0};
std::atomic<bool> owned{false};

void CheckOwningThread() {
  const uintptr_t self = PlatformCurrentThread();
  bool expected = false;
  if (owned.compare_exchange_strong(expected, true)) {
    owningThread.store(self);
    return;
  }
  if (owningThread.load() == self) return;
  std::fputs(
      "csvlist: a block of the allocation seam was taken or given back on another thread "
      "than the one that owns the seam\n",
      stderr);
  std::abort();
}
#else
void CheckOwningThread() {}
#endif

// Counts one allocation and tells whether it is the one a test asked to fail.
bool NextAllocationFails() {
  ++allocationCount;
  if (failingAllocation == 0 || allocationCount != failingAllocation) return false;
  failingAllocation = 0;
  return true;
}

bool TooLarge(size_t bytes) {
  return bytes > static_cast<size_t>(-1) - HeaderSize;
}

void CountIn(size_t bytes) {
  bytesInUse += bytes;
  if (bytesInUse > peakBytes) peakBytes = bytesInUse;
}

BlockHeader* HeaderOf(void* block) {
  return static_cast<BlockHeader*>(block) - 1;
}

void* BlockAfter(void* raw, size_t bytes) {
  auto* header = static_cast<BlockHeader*>(raw);
  header->bytes = bytes;
  CountIn(bytes);
  return header + 1;
}

#ifdef CSV_ADDRESS_SANITIZER
constexpr bool LargeFromHeap = true;
#else
constexpr bool LargeFromHeap = false;
#endif

// A block this large (the host's item array of a directory of about 100 000 entries) is
// mapped on its own, in large pages while those come cheap. The heap maps it as well, in
// small pages that each cost a fault; smaller blocks it keeps after their release and hands
// out again, which is cheaper still.
constexpr size_t LeastPagesBlock = size_t{32} << 20;
// A block that grows to this size (the array of a big collection, which grows in fixed steps)
// moves to pages of its own with room to grow in place: every later step commits the new
// part instead of copying or remapping the whole.
constexpr size_t LeastGrowingPagesBlock = size_t{1} << 20;
constexpr size_t RoomForGrowth = size_t{64} << 20;
constexpr size_t PageBytes = 4096;

// Pages blocks are committed in steps of this many bytes, so that a block that grows a
// little at a time asks the system for pages seldom: every call waits for the process's
// address space lock. Committed pages that are not written take no memory.
constexpr size_t CommitStep = size_t{2} << 20;

size_t ToPages(size_t bytes) {
  return (bytes + PageBytes - 1) / PageBytes;
}

// The bytes committed for a pages block of blockBytes within reservedBytes.
size_t CommittedBytes(size_t blockBytes, size_t reservedBytes) {
  const size_t steps = (blockBytes + CommitStep - 1) / CommitStep;
  return steps * CommitStep < reservedBytes ? steps * CommitStep : reservedBytes;
}

BlockSource SourceFor(size_t bytes) {
  if (HeaderSize + bytes <= PoolLargestBlock) return BlockSource::Pool;
  return bytes >= LeastPagesBlock && !LargeFromHeap ? BlockSource::Pages : BlockSource::Heap;
}

// A block this large that is taken some time before it is written (MemAllocateCleared), or
// that several threads fill (MemAllocateForThreads), lies in pages of its own, which are not
// made ready by the thread that takes it.
constexpr size_t LeastUnfilledBlock = size_t{1} << 20;

// Who makes the pages of a new pages block ready: the thread that takes it, the system in the
// background, or the threads that write it, as they do.
enum class Filling { Here, Ahead, ByWriters };

bool CommitFilled(void* at, size_t bytes, Filling filling) {
  if (filling == Filling::Here) return PlatformCommitPages(at, bytes);
  if (!PlatformCommitPagesUnfilled(at, bytes)) return false;
  if (filling == Filling::Ahead) PlatformPreparePages(at, bytes);
  return true;
}

// Pages for a block of blockBytes within a reservation of reservedBytes; null when either
// cannot be had.
void* TakePages(size_t blockBytes, size_t reservedBytes, Filling filling = Filling::Here) {
  if (reservedBytes > SIZE_MAX - PageBytes || blockBytes > reservedBytes) return nullptr;
  const size_t pages = ToPages(reservedBytes);
  if (pages > UINT32_MAX) return nullptr;
  void* raw = PlatformReservePages(pages * PageBytes);
  if (raw == nullptr) return nullptr;
  const size_t committed = CommittedBytes(blockBytes, pages * PageBytes);
  if (!CommitFilled(raw, committed, filling)) {
    PlatformReleasePages(raw, pages * PageBytes);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(raw);
  header->source = BlockSource::Pages;
  header->reservedPages = static_cast<uint32_t>(pages);
  return raw;
}

// A block of HeaderSize + bytes with its source written into the header.
void* Take(size_t bytes) {
  const BlockSource source = SourceFor(bytes);
  const size_t blockBytes = HeaderSize + bytes;
  if (source == BlockSource::Pages) return TakePages(blockBytes, blockBytes);
  void* raw = source == BlockSource::Pool ? PoolTake(blockBytes) : std::malloc(blockBytes);
  if (raw != nullptr) static_cast<BlockHeader*>(raw)->source = source;
  return raw;
}

void Give(BlockHeader* header) {
  switch (header->source) {
    case BlockSource::Pool:
      PoolGive(header, HeaderSize + header->bytes);
      break;
    case BlockSource::Pages:
      PlatformReleasePagesAside(header, header->reservedPages * PageBytes);
      break;
    case BlockSource::Heap:
      std::free(header);
      break;
  }
}

// Moves the bytes of a block, now to be bytes long, into the fresh block raw and gives the old
// one back; null (the old block kept) when there is no fresh block.
void* MoveInto(void* raw, BlockHeader* header, size_t bytes) {
  if (raw == nullptr) return nullptr;
  auto* moved = static_cast<BlockHeader*>(raw);
  std::memcpy(moved + 1, header + 1, header->bytes < bytes ? header->bytes : bytes);
  Give(header);
  return moved;
}

// Room for the growing block and as much again, and at least RoomForGrowth.
void* TakeGrowingPages(size_t blockBytes) {
  const size_t room = blockBytes > RoomForGrowth / 2 ? blockBytes * 2 : RoomForGrowth;
  return TakePages(blockBytes, room < blockBytes ? blockBytes : room);
}

// A pages block grows in place within its reservation, committing the pages it newly needs;
// shrunk below the size that brought it there, it moves back.
void* ResizePages(BlockHeader* header, size_t bytes) {
  const size_t blockBytes = HeaderSize + bytes;
  if (bytes < LeastGrowingPagesBlock) {
    return MoveInto(Take(bytes), header, bytes);
  }
  const size_t reserved = size_t{header->reservedPages} * PageBytes;
  if (blockBytes > reserved) return MoveInto(TakeGrowingPages(blockBytes), header, bytes);
  const size_t committed = CommittedBytes(HeaderSize + header->bytes, reserved);
  const size_t needed = CommittedBytes(blockBytes, reserved);
  if (needed > committed &&
      !PlatformCommitPages(reinterpret_cast<char*>(header) + committed, needed - committed)) {
    return nullptr;
  }
  return header;
}

// A pool block is kept when the new size has the same block; a heap block stays with the
// heap, which resizes it in place where it can, until it grows large; a pages block grows
// in place. Otherwise the bytes move to a new block.
void* Resize(BlockHeader* header, size_t bytes) {
  const size_t blockBytes = HeaderSize + bytes;
  switch (header->source) {
    case BlockSource::Pool:
      if (!PoolSameBlock(HeaderSize + header->bytes, blockBytes)) break;
      PoolResizeInPlace(header, HeaderSize + header->bytes, blockBytes);
      return header;
    case BlockSource::Pages:
      return ResizePages(header, bytes);
    case BlockSource::Heap:
      if (bytes < LeastGrowingPagesBlock || LargeFromHeap) {
        return std::realloc(header, blockBytes);
      }
      return MoveInto(TakeGrowingPages(blockBytes), header, bytes);
  }
  return MoveInto(Take(bytes), header, bytes);
}

// A block whose pages, where it has pages of its own, are made ready as given; a block of a
// smaller size is taken as any other.
void* Allocate(size_t bytes, Filling filling) {
  CheckOwningThread();
  if (NextAllocationFails() || TooLarge(bytes)) return nullptr;
  const bool unfilled = filling != Filling::Here && bytes >= LeastUnfilledBlock && !LargeFromHeap;
  void* raw = unfilled ? TakePages(HeaderSize + bytes, HeaderSize + bytes, filling) : Take(bytes);
  return raw != nullptr ? BlockAfter(raw, bytes) : nullptr;
}

}  // namespace

void* MemAllocate(size_t bytes) {
  return Allocate(bytes, Filling::Here);
}

// Fresh pages are cleared by the system; any other block here.
void* MemAllocateCleared(size_t bytes) {
  void* block = Allocate(bytes, Filling::Ahead);
  if (block != nullptr && HeaderOf(block)->source != BlockSource::Pages) {
    std::memset(block, 0, bytes);
  }
  return block;
}

void* MemAllocateForThreads(size_t bytes) {
  return Allocate(bytes, Filling::ByWriters);
}

void* MemReallocate(void* block, size_t bytes) {
  if (!block) return MemAllocate(bytes);
  CheckOwningThread();
  if (NextAllocationFails() || TooLarge(bytes)) return nullptr;
  BlockHeader* header = HeaderOf(block);
  const size_t oldBytes = header->bytes;
  void* raw = Resize(header, bytes);
  if (!raw) return nullptr;
  bytesInUse -= oldBytes;
  return BlockAfter(raw, bytes);
}

void MemRelease(void* block) {
  if (!block) return;
  CheckOwningThread();
  BlockHeader* header = HeaderOf(block);
  bytesInUse -= header->bytes;
  Give(header);
}

PoolSpace* MemMakeRecordSpace() {
  CheckOwningThread();
  return NextAllocationFails() ? nullptr : PoolMakeSpace();
}

void* MemAllocateRecord(PoolSpace* space, size_t bytes) {
  CheckOwningThread();
  if (NextAllocationFails()) return nullptr;
  void* block = PoolTakeIn(space, bytes);
  if (block != nullptr) CountIn(bytes);
  return block;
}

void MemReleaseRecord(void* block, size_t bytes) {
  if (!block) return;
  CheckOwningThread();
  bytesInUse -= bytes;
  PoolGive(block, bytes);
}

void MemReleaseRecordSpace(PoolSpace* space) {
  CheckOwningThread();
  bytesInUse -= PoolDropSpace(space);
}

bool MemRecordIn(const PoolSpace* space, const void* block) {
  return PoolSpaceHolds(space, block);
}

size_t MemRecordCount(const PoolSpace* space) {
  return PoolSpaceBlocks(space);
}

void MemBeginReleases() {
  PoolHoldReleases();
}

void MemEndReleases() {
  PoolEndHeldReleases();
}

void MemFailNth(uint64_t n) {
  failingAllocation = n == 0 ? 0 : allocationCount + n;
}

uint64_t MemAllocationCount() {
  return allocationCount;
}

size_t MemBytesInUse() {
  return bytesInUse;
}

size_t MemPeakBytes() {
  return peakBytes;
}

void MemResetPeak() {
  peakBytes = bytesInUse;
}
