// Every block carries a small header in front of it that records its size, so that the
// bytes in use can be counted without asking the heap. The header takes as many bytes as
// the strictest alignment asks, so a block is aligned exactly as the heap aligns its own
// blocks.
//
// Small blocks come from the block pool, larger ones from the run-time library's heap. A
// build with the address sanitizer takes every block from the heap, where the sanitizer
// watches each one.
#include "core/memory.h"

#include <cstdlib>
#include <cstring>

#include "core/blockpool.h"

#if defined(__SANITIZE_ADDRESS__)
#define CSV_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CSV_HEAP_ONLY 1
#endif
#endif

namespace {

struct alignas(std::max_align_t) BlockHeader {
  size_t bytes;
};

constexpr size_t HeaderSize = sizeof(BlockHeader);

uint64_t allocationCount = 0;
uint64_t failingAllocation = 0;  // the allocationCount value that fails; 0: none
size_t bytesInUse = 0;
size_t peakBytes = 0;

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

#ifdef CSV_HEAP_ONLY
constexpr bool UsePool = false;
#else
constexpr bool UsePool = true;
#endif

bool FromPool(size_t bytes) {
  return UsePool && HeaderSize + bytes <= PoolLargestBlock;
}

void* Take(size_t bytes) {
  return FromPool(bytes) ? PoolTake(HeaderSize + bytes) : std::malloc(HeaderSize + bytes);
}

void Give(BlockHeader* header) {
  if (UsePool && PoolHolds(header)) {
    PoolGive(header, HeaderSize + header->bytes);
  } else {
    std::free(header);
  }
}

// A pool block is kept when the new size has the same block, else the bytes move; a heap
// block stays with the heap, which resizes it in place where it can.
void* Resize(BlockHeader* header, size_t bytes) {
  const size_t oldBytes = header->bytes;
  if (!(UsePool && PoolHolds(header))) return std::realloc(header, HeaderSize + bytes);
  if (PoolSameBlock(HeaderSize + oldBytes, HeaderSize + bytes)) return header;
  void* moved = Take(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, header, HeaderSize + (oldBytes < bytes ? oldBytes : bytes));
  Give(header);
  return moved;
}

}  // namespace

void* MemAllocate(size_t bytes) {
  if (NextAllocationFails() || TooLarge(bytes)) return nullptr;
  void* raw = Take(bytes);
  if (!raw) return nullptr;
  return BlockAfter(raw, bytes);
}

void* MemReallocate(void* block, size_t bytes) {
  if (!block) return MemAllocate(bytes);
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
  BlockHeader* header = HeaderOf(block);
  bytesInUse -= header->bytes;
  Give(header);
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
