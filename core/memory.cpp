// Every block carries a small header in front of it that records its size, so that the
// bytes in use can be counted without asking the heap. The header is as long as the
// strictest alignment, so a block is aligned exactly as the heap aligns its own blocks.
#include "core/memory.h"

#include <cstdlib>

namespace {

union BlockHeader {
  size_t bytes;
  std::max_align_t alignment;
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

void* BlockAfter(BlockHeader* header, size_t bytes) {
  header->bytes = bytes;
  CountIn(bytes);
  return header + 1;
}

}  // namespace

void* MemAllocate(size_t bytes) {
  if (NextAllocationFails() || TooLarge(bytes)) return nullptr;
  void* raw = std::malloc(HeaderSize + bytes);
  if (!raw) return nullptr;
  return BlockAfter(static_cast<BlockHeader*>(raw), bytes);
}

void* MemReallocate(void* block, size_t bytes) {
  if (!block) return MemAllocate(bytes);
  if (NextAllocationFails() || TooLarge(bytes)) return nullptr;
  BlockHeader* header = HeaderOf(block);
  const size_t oldBytes = header->bytes;
  void* raw = std::realloc(header, HeaderSize + bytes);
  if (!raw) return nullptr;
  bytesInUse -= oldBytes;
  return BlockAfter(static_cast<BlockHeader*>(raw), bytes);
}

void MemRelease(void* block) {
  if (!block) return;
  BlockHeader* header = HeaderOf(block);
  bytesInUse -= header->bytes;
  std::free(header);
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
