// Blocks are cut from chunks of 2 MiB, the size of a large page, at multiples of 16 bytes.
// Chunks lie in reservations of address space (regions) that grow with the load: the first
// is small, and each next one as large as all before it together, up to a largest size, so
// that the address space taken stays within twice what the records need. A new region is
// asked for right above the one before; the next chunk to cut from is the lowest free one
// above the current one, so blocks cut one after another have rising addresses. A
// given-back block goes on the free
// list of its size (doubly linked, so that a chunk can take its blocks off again) and is
// taken again before new room is cut. The chunk that blocks are being cut from stays
// committed when it empties while other blocks are in use, so that taking and giving back
// one block beside them costs no system call.
//
// With the address sanitizer, the pool tells it which bytes are not handed out: the uncut
// room of a chunk, every block given back and the bytes of a block past those asked for are
// poisoned, so that a write past a record or a read of a record given back is reported as
// it is for a heap block. The links of a free block are unpoisoned only while the pool reads
// or writes them.
#include "core/blockpool.h"

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

#ifdef CSV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

#ifdef CSV_ADDRESS_SANITIZER
void Hide(const void* at, size_t bytes) {
  ASAN_POISON_MEMORY_REGION(at, bytes);
}

void Show(const void* at, size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
}
#else
void Hide(const void*, size_t) {}
void Show(const void*, size_t) {}
#endif

constexpr size_t ChunkBytes = size_t{1} << 21;
// The first region holds 8 MiB; regions grow up to 1 GiB on a 64-bit system, 64 MiB where
// address space is scarce.
constexpr uint32_t FirstRegionChunks = 4;
constexpr uint32_t LargestRegionChunks = sizeof(void*) >= 8 ? 512 : 32;
constexpr uint32_t PreparedAhead = 2;
constexpr size_t Grain = 16;
constexpr size_t SmallestBlock = 32;
constexpr size_t ClassCount = PoolLargestBlock / Grain + 1;

static_assert(Grain % alignof(std::max_align_t) == 0, "blocks must be aligned for any type");

// What a free block holds; the block's own bytes carry it.
struct FreeBlock {
  FreeBlock* previous;
  FreeBlock* next;
  size_t bytes;  // the block's size in the pool
};
static_assert(sizeof(FreeBlock) <= SmallestBlock, "a free block must hold its links");

struct Chunk {
  uint32_t blocksInUse;
  uint32_t bytesCut;  // blocks lie at [0, bytesCut) of the chunk
  bool committed;
};

struct Region {
  Region* next;
  void* reservation;
  size_t reservedBytes;
  char* base;  // the first chunk, at a multiple of ChunkBytes
  uint32_t chunkCount;
  uint32_t committedChunks;
  Chunk* chunks;  // chunkCount of them, in the same heap block as the region
};

Region* regions = nullptr;
FreeBlock* freeLists[ClassCount] = {};
Region* cutRegion = nullptr;  // the chunk new blocks are cut from
uint32_t cutChunk = 0;
size_t blocksInUse = 0;
uint32_t releasesHeld = 0;  // PoolHoldReleases without their PoolEndHeldReleases

size_t BlockBytes(size_t bytes) {
  const size_t rounded = (bytes + Grain - 1) / Grain * Grain;
  return rounded < SmallestBlock ? SmallestBlock : rounded;
}

FreeBlock*& FreeListOf(size_t blockBytes) {
  return freeLists[blockBytes / Grain];
}

char* ChunkStart(const Region& region, uint32_t chunk) {
  return region.base + static_cast<size_t>(chunk) * ChunkBytes;
}

Region* RegionOf(const void* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  for (Region* region = regions; region != nullptr; region = region->next) {
    const auto base = reinterpret_cast<uintptr_t>(region->base);
    if (address >= base && address - base < region->chunkCount * ChunkBytes) return region;
  }
  return nullptr;
}

uint32_t ChunkOf(const Region& region, const void* block) {
  return static_cast<uint32_t>((static_cast<const char*>(block) - region.base) / ChunkBytes);
}

// The links of a free block, read while they are unpoisoned.
FreeBlock LinksOf(const FreeBlock* block) {
  Show(block, sizeof(FreeBlock));
  const FreeBlock links = *block;
  Hide(block, sizeof(FreeBlock));
  return links;
}

void SetNext(FreeBlock* block, FreeBlock* next) {
  Show(block, sizeof(FreeBlock));
  block->next = next;
  Hide(block, sizeof(FreeBlock));
}

void SetPrevious(FreeBlock* block, FreeBlock* previous) {
  Show(block, sizeof(FreeBlock));
  block->previous = previous;
  Hide(block, sizeof(FreeBlock));
}

void Unlink(FreeBlock* block) {
  const FreeBlock links = LinksOf(block);
  if (links.previous != nullptr) {
    SetNext(links.previous, links.next);
  } else {
    FreeListOf(links.bytes) = links.next;
  }
  if (links.next != nullptr) SetPrevious(links.next, links.previous);
}

// The whole block is poisoned from now on.
void Push(FreeBlock* block, size_t blockBytes) {
  FreeBlock*& list = FreeListOf(blockBytes);
  Show(block, sizeof(FreeBlock));
  block->previous = nullptr;
  block->next = list;
  block->bytes = blockBytes;
  Hide(block, blockBytes);
  if (list != nullptr) SetPrevious(list, block);
  list = block;
}

// As many chunks as the regions there are hold together, at least FirstRegionChunks and at
// most LargestRegionChunks; and the end of the highest reservation, where the new one is to
// follow.
uint32_t NextRegionChunks(char*& highestEnd) {
  uint32_t chunks = 0;
  highestEnd = nullptr;
  for (const Region* region = regions; region != nullptr; region = region->next) {
    chunks += region->chunkCount;
    char* end = static_cast<char*>(region->reservation) + region->reservedBytes;
    if (end > highestEnd) highestEnd = end;
  }
  if (chunks < FirstRegionChunks) return FirstRegionChunks;
  return chunks < LargestRegionChunks ? chunks : LargestRegionChunks;
}

Region* ReserveRegion() {
  char* highestEnd = nullptr;
  const uint32_t chunkCount = NextRegionChunks(highestEnd);
  auto* region = static_cast<Region*>(std::calloc(1, sizeof(Region) + chunkCount * sizeof(Chunk)));
  if (region == nullptr) return nullptr;
  region->chunkCount = chunkCount;
  region->chunks = reinterpret_cast<Chunk*>(region + 1);
  // One chunk more than the region's, to start at a chunk boundary.
  region->reservedBytes = (chunkCount + 1) * ChunkBytes;
  region->reservation = PlatformReservePagesAfter(highestEnd, region->reservedBytes);
  if (region->reservation == nullptr) {
    std::free(region);
    return nullptr;
  }
  const auto start = reinterpret_cast<uintptr_t>(region->reservation);
  region->base = static_cast<char*>(region->reservation) + (ChunkBytes - start % ChunkBytes);
  Region** last = &regions;
  while (*last != nullptr) last = &(*last)->next;
  *last = region;
  return region;
}

// The sanitizer forgets the region's poison with it: other mappings may come to lie there.
void ReleaseRegion(Region* region) {
  Show(region->base, region->chunkCount * ChunkBytes);
  Region** link = &regions;
  while (*link != region) link = &(*link)->next;
  *link = region->next;
  PlatformReleasePages(region->reservation, region->reservedBytes);
  std::free(region);
}

// Takes the chunk's blocks, all of them free, off their lists and gives its memory back.
void DecommitChunk(Region& region, uint32_t chunk) {
  char* start = ChunkStart(region, chunk);
  for (uint32_t at = 0; at < region.chunks[chunk].bytesCut;) {
    auto* block = reinterpret_cast<FreeBlock*>(start + at);
    at += static_cast<uint32_t>(LinksOf(block).bytes);
    Unlink(block);
  }
  PlatformDecommitPages(start, ChunkBytes);
  region.chunks[chunk] = Chunk{};
  if (--region.committedChunks == 0) ReleaseRegion(&region);
}

// The chunk to cut from next: the lowest free one above the chunk being cut from, so that
// blocks keep rising while earlier ones are still in use; else the lowest free one of the
// regions there are, or the first of a new region.
bool FindFreeChunk(Region*& region, uint32_t& chunk) {
  if (cutRegion != nullptr) {
    for (chunk = cutChunk + 1; chunk < cutRegion->chunkCount; ++chunk) {
      if (!cutRegion->chunks[chunk].committed) {
        region = cutRegion;
        return true;
      }
    }
  }
  for (region = regions; region != nullptr; region = region->next) {
    if (region->committedChunks == region->chunkCount) continue;
    for (chunk = 0; region->chunks[chunk].committed; ++chunk) {
    }
    return true;
  }
  region = ReserveRegion();
  chunk = 0;
  return region != nullptr;
}

// The chunks that will most likely be cut from next are made ready while this one fills.
void PrepareAfter(const Region& region, uint32_t chunk) {
  for (uint32_t next = chunk + 1; next <= chunk + PreparedAhead && next < region.chunkCount;
       ++next) {
    if (!region.chunks[next].committed) PlatformPreparePages(ChunkStart(region, next), ChunkBytes);
  }
}

// Makes a fresh chunk the one blocks are cut from; the one before is decommitted if it holds
// no block in use.
bool OpenChunk() {
  Region* region = nullptr;
  uint32_t chunk = 0;
  if (!FindFreeChunk(region, chunk)) return false;
  if (!PlatformCommitPages(ChunkStart(*region, chunk), ChunkBytes)) {
    if (region->committedChunks == 0) ReleaseRegion(region);
    return false;
  }
  Hide(ChunkStart(*region, chunk), ChunkBytes);
  region->chunks[chunk].committed = true;
  ++region->committedChunks;
  // A second chunk means a large load: from now on the chunks ahead are made ready.
  if (cutRegion != nullptr) PrepareAfter(*region, chunk);
  Region* before = cutRegion;
  const uint32_t beforeChunk = cutChunk;
  cutRegion = region;
  cutChunk = chunk;
  if (before != nullptr && before->chunks[beforeChunk].blocksInUse == 0) {
    DecommitChunk(*before, beforeChunk);
  }
  return true;
}

void* TakeFree(FreeBlock*& list, size_t bytes) {
  FreeBlock* block = list;
  Unlink(block);
  Show(block, bytes);
  Region* region = RegionOf(block);
  ++region->chunks[ChunkOf(*region, block)].blocksInUse;
  ++blocksInUse;
  return block;
}

void* Cut(size_t blockBytes, size_t bytes) {
  if (cutRegion == nullptr || cutRegion->chunks[cutChunk].bytesCut + blockBytes > ChunkBytes) {
    if (!OpenChunk()) return nullptr;
  }
  Chunk& chunk = cutRegion->chunks[cutChunk];
  char* block = ChunkStart(*cutRegion, cutChunk) + chunk.bytesCut;
  Show(block, bytes);
  chunk.bytesCut += static_cast<uint32_t>(blockBytes);
  ++chunk.blocksInUse;
  ++blocksInUse;
  return block;
}

// With no block in use every region goes, with the chunk being cut from and the chunks kept
// while releases were held: nothing of the pool stays in the process, and the next blocks
// start low again.
void ReleaseEverything() {
  while (regions != nullptr) ReleaseRegion(regions);
  for (FreeBlock*& list : freeLists) list = nullptr;
  cutRegion = nullptr;
}

// The chunks that emptied while releases were held, other than the one being cut from.
void DecommitEmptied() {
  for (Region* region = regions; region != nullptr;) {
    Region* next = region->next;  // the region goes with its last chunk
    for (uint32_t chunk = 0; chunk < region->chunkCount; ++chunk) {
      const bool cutting = region == cutRegion && chunk == cutChunk;
      const Chunk& state = region->chunks[chunk];
      if (!state.committed || state.blocksInUse > 0 || cutting) continue;
      const bool last = region->committedChunks == 1;
      DecommitChunk(*region, chunk);
      if (last) break;
    }
    region = next;
  }
}

}  // namespace

void* PoolTake(size_t bytes) {
  if (bytes == 0 || bytes > PoolLargestBlock) return nullptr;
  const size_t blockBytes = BlockBytes(bytes);
  FreeBlock*& list = FreeListOf(blockBytes);
  return list != nullptr ? TakeFree(list, bytes) : Cut(blockBytes, bytes);
}

// The block cut last from its chunk goes back to the room it was cut from: blocks given back
// in the reverse order of their making (a collection destroys its items from the last) then
// leave nothing on the free lists, and their chunk is decommitted without a walk over them.
void PoolGive(void* block, size_t bytes) {
  Region* region = RegionOf(block);
  const uint32_t chunk = ChunkOf(*region, block);
  const size_t blockBytes = BlockBytes(bytes);
  Chunk& cut = region->chunks[chunk];
  if (static_cast<char*>(block) + blockBytes == ChunkStart(*region, chunk) + cut.bytesCut) {
    cut.bytesCut -= static_cast<uint32_t>(blockBytes);
    Hide(block, blockBytes);  // uncut room again
  } else {
    Push(static_cast<FreeBlock*>(block), blockBytes);
  }
  --blocksInUse;
  const bool cutting = region == cutRegion && chunk == cutChunk;
  if (--region->chunks[chunk].blocksInUse == 0 && !cutting && releasesHeld == 0) {
    DecommitChunk(*region, chunk);
  }
  if (blocksInUse == 0) ReleaseEverything();
}

void PoolHoldReleases() {
  ++releasesHeld;
}

void PoolEndHeldReleases() {
  if (--releasesHeld == 0) DecommitEmptied();
}

bool PoolSameBlock(size_t oldBytes, size_t newBytes) {
  return newBytes > 0 && newBytes <= PoolLargestBlock &&
         BlockBytes(oldBytes) == BlockBytes(newBytes);
}

void PoolResizeInPlace(void* block, size_t oldBytes, size_t newBytes) {
  Hide(block, BlockBytes(oldBytes));
  Show(block, newBytes);
}

bool PoolHolds(const void* block) {
  return RegionOf(block) != nullptr;
}

size_t PoolCommittedChunks() {
  size_t committed = 0;
  for (const Region* region = regions; region != nullptr; region = region->next) {
    committed += region->committedChunks;
  }
  return committed;
}

size_t PoolReservedBytes() {
  size_t reserved = 0;
  for (const Region* region = regions; region != nullptr; region = region->next) {
    reserved += region->reservedBytes;
  }
  return reserved;
}
