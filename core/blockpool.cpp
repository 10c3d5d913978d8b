// Blocks are cut from chunks of 2 MiB, the size of a large page, at multiples of 16 bytes (8
// in a space of its own). Each space has its own regions, free lists and chunk being cut
// from; a block given back finds its space by the region that holds it.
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
// A chunk of records takes some 25 000 of them to fill, far longer than the next one takes
// to make ready; every chunk made ready beyond the last one filled is memory made for nothing.
constexpr uint32_t PreparedAhead = 1;
// Blocks of the shared space lie at multiples of Grain, those of a space of its own at
// multiples of PoolSpaceAlignment.
constexpr size_t Grain = 16;
constexpr size_t SmallestBlock = 32;
constexpr size_t ClassCount = PoolLargestBlock / PoolSpaceAlignment + 1;

static_assert(Grain % alignof(std::max_align_t) == 0, "blocks must be aligned for any type");
static_assert(PoolSpaceAlignment % alignof(void*) == 0 && Grain % PoolSpaceAlignment == 0,
              "blocks of a space must be aligned for a pointer");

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
  PoolSpace* space;  // the space whose blocks the region holds
  void* reservation;
  size_t reservedBytes;
  char* base;  // the first chunk, at a multiple of ChunkBytes
  uint32_t chunkCount;
  uint32_t committedChunks;
  Chunk* chunks;  // chunkCount of them, in the same heap block as the region
};

}  // namespace

// The shared space, and each one of PoolMakeSpace: regions, free lists and the chunk that
// blocks are cut from are a space's own.
struct PoolSpace {
  PoolSpace* next;  // the spaces of PoolMakeSpace, in a list
  Region* regions;
  mutable const Region* lastHeld;  // the region PoolSpaceHolds found last
  FreeBlock* freeLists[ClassCount];
  Region* cutRegion;  // the chunk new blocks are cut from
  uint32_t cutChunk;
  size_t grain;  // blocks lie at its multiples
  size_t blocksInUse;
  size_t bytesInUse;  // as asked for, not as cut
};

namespace {

PoolSpace shared = {nullptr, nullptr, nullptr, {}, nullptr, 0, Grain, 0, 0};
PoolSpace* ownSpaces = nullptr;
uint32_t releasesHeld = 0;  // PoolHoldReleases without their PoolEndHeldReleases

size_t BlockBytes(size_t bytes, size_t grain = Grain) {
  const size_t rounded = (bytes + grain - 1) / grain * grain;
  return rounded < SmallestBlock ? SmallestBlock : rounded;
}

FreeBlock*& FreeListOf(PoolSpace& space, size_t blockBytes) {
  return space.freeLists[blockBytes / PoolSpaceAlignment];
}

char* ChunkStart(const Region& region, uint32_t chunk) {
  return region.base + static_cast<size_t>(chunk) * ChunkBytes;
}

bool InRegion(const Region& region, const void* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  const auto base = reinterpret_cast<uintptr_t>(region.base);
  return address >= base && address - base < region.chunkCount * ChunkBytes;
}

Region* RegionIn(const PoolSpace& space, const void* block) {
  for (Region* region = space.regions; region != nullptr; region = region->next) {
    if (InRegion(*region, block)) return region;
  }
  return nullptr;
}

// The region of a block of any space: the shared one's first, which hold most blocks.
Region* RegionOf(const void* block) {
  Region* region = RegionIn(shared, block);
  for (const PoolSpace* space = ownSpaces; region == nullptr && space != nullptr;
       space = space->next) {
    region = RegionIn(*space, block);
  }
  return region;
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

void Unlink(PoolSpace& space, FreeBlock* block) {
  const FreeBlock links = LinksOf(block);
  if (links.previous != nullptr) {
    SetNext(links.previous, links.next);
  } else {
    FreeListOf(space, links.bytes) = links.next;
  }
  if (links.next != nullptr) SetPrevious(links.next, links.previous);
}

// The whole block is poisoned from now on.
void Push(PoolSpace& space, FreeBlock* block, size_t blockBytes) {
  FreeBlock*& list = FreeListOf(space, blockBytes);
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
uint32_t NextRegionChunks(const PoolSpace& space, char*& highestEnd) {
  uint32_t chunks = 0;
  highestEnd = nullptr;
  for (const Region* region = space.regions; region != nullptr; region = region->next) {
    chunks += region->chunkCount;
    char* end = static_cast<char*>(region->reservation) + region->reservedBytes;
    if (end > highestEnd) highestEnd = end;
  }
  if (chunks < FirstRegionChunks) return FirstRegionChunks;
  return chunks < LargestRegionChunks ? chunks : LargestRegionChunks;
}

Region* ReserveRegion(PoolSpace& space) {
  char* highestEnd = nullptr;
  const uint32_t chunkCount = NextRegionChunks(space, highestEnd);
  auto* region = static_cast<Region*>(std::calloc(1, sizeof(Region) + chunkCount * sizeof(Chunk)));
  if (region == nullptr) return nullptr;
  region->space = &space;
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
  Region** last = &space.regions;
  while (*last != nullptr) last = &(*last)->next;
  *last = region;
  return region;
}

// The sanitizer forgets the region's poison with it: other mappings may come to lie there.
void ReleaseRegion(Region* region) {
  Show(region->base, region->chunkCount * ChunkBytes);
  if (region->space->lastHeld == region) region->space->lastHeld = nullptr;
  Region** link = &region->space->regions;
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
    Unlink(*region.space, block);
  }
  PlatformDecommitPages(start, ChunkBytes);
  region.chunks[chunk] = Chunk{};
  if (--region.committedChunks == 0) ReleaseRegion(&region);
}

// The chunk to cut from next: the lowest free one above the chunk being cut from, so that
// blocks keep rising while earlier ones are still in use; else the lowest free one of the
// regions there are, or the first of a new region.
bool FindFreeChunk(PoolSpace& space, Region*& region, uint32_t& chunk) {
  if (space.cutRegion != nullptr) {
    for (chunk = space.cutChunk + 1; chunk < space.cutRegion->chunkCount; ++chunk) {
      if (!space.cutRegion->chunks[chunk].committed) {
        region = space.cutRegion;
        return true;
      }
    }
  }
  for (region = space.regions; region != nullptr; region = region->next) {
    if (region->committedChunks == region->chunkCount) continue;
    for (chunk = 0; region->chunks[chunk].committed; ++chunk) {
    }
    return true;
  }
  region = ReserveRegion(space);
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
bool OpenChunk(PoolSpace& space) {
  Region* region = nullptr;
  uint32_t chunk = 0;
  if (!FindFreeChunk(space, region, chunk)) return false;
  if (!PlatformCommitPages(ChunkStart(*region, chunk), ChunkBytes)) {
    if (region->committedChunks == 0) ReleaseRegion(region);
    return false;
  }
  Hide(ChunkStart(*region, chunk), ChunkBytes);
  region->chunks[chunk].committed = true;
  ++region->committedChunks;
  // A second chunk means a large load: from now on the chunks ahead are made ready.
  if (space.cutRegion != nullptr) PrepareAfter(*region, chunk);
  Region* before = space.cutRegion;
  const uint32_t beforeChunk = space.cutChunk;
  space.cutRegion = region;
  space.cutChunk = chunk;
  if (before != nullptr && before->chunks[beforeChunk].blocksInUse == 0) {
    DecommitChunk(*before, beforeChunk);
  }
  return true;
}

void CountTaken(PoolSpace& space, size_t bytes) {
  ++space.blocksInUse;
  space.bytesInUse += bytes;
}

void* TakeFree(PoolSpace& space, FreeBlock*& list, size_t bytes) {
  FreeBlock* block = list;
  Unlink(space, block);
  Show(block, bytes);
  Region* region = RegionIn(space, block);
  ++region->chunks[ChunkOf(*region, block)].blocksInUse;
  CountTaken(space, bytes);
  return block;
}

void* Cut(PoolSpace& space, size_t blockBytes, size_t bytes) {
  Region* cutRegion = space.cutRegion;
  if (cutRegion == nullptr ||
      cutRegion->chunks[space.cutChunk].bytesCut + blockBytes > ChunkBytes) {
    if (!OpenChunk(space)) return nullptr;
    cutRegion = space.cutRegion;
  }
  Chunk& chunk = cutRegion->chunks[space.cutChunk];
  char* block = ChunkStart(*cutRegion, space.cutChunk) + chunk.bytesCut;
  Show(block, bytes);
  chunk.bytesCut += static_cast<uint32_t>(blockBytes);
  ++chunk.blocksInUse;
  CountTaken(space, bytes);
  return block;
}

void* TakeIn(PoolSpace& space, size_t bytes) {
  if (bytes == 0 || bytes > PoolLargestBlock) return nullptr;
  const size_t blockBytes = BlockBytes(bytes, space.grain);
  FreeBlock*& list = FreeListOf(space, blockBytes);
  return list != nullptr ? TakeFree(space, list, bytes) : Cut(space, blockBytes, bytes);
}

// Every region of the space goes, with the chunk being cut from and the chunks kept while
// releases were held, whatever blocks they hold: with none in use, nothing of the space
// stays in the process, and its next blocks start low again.
void ReleaseEverything(PoolSpace& space) {
  while (space.regions != nullptr) ReleaseRegion(space.regions);
  for (FreeBlock*& list : space.freeLists) list = nullptr;
  space.cutRegion = nullptr;
  space.blocksInUse = 0;
  space.bytesInUse = 0;
}

// The chunks of the space that emptied while releases were held, other than the one being
// cut from.
void DecommitEmptied(PoolSpace& space) {
  for (Region* region = space.regions; region != nullptr;) {
    Region* next = region->next;  // the region goes with its last chunk
    for (uint32_t chunk = 0; chunk < region->chunkCount; ++chunk) {
      const bool cutting = region == space.cutRegion && chunk == space.cutChunk;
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
  return TakeIn(shared, bytes);
}

void* PoolTakeIn(PoolSpace* space, size_t bytes) {
  return TakeIn(space != nullptr ? *space : shared, bytes);
}

// The block cut last from its chunk goes back to the room it was cut from: blocks given back
// in the reverse order of their making (a collection destroys its items from the last) then
// leave nothing on the free lists, and their chunk is decommitted without a walk over them.
void PoolGive(void* block, size_t bytes) {
  Region* region = RegionOf(block);
  PoolSpace& space = *region->space;
  const uint32_t chunk = ChunkOf(*region, block);
  const size_t blockBytes = BlockBytes(bytes, space.grain);
  Chunk& cut = region->chunks[chunk];
  if (static_cast<char*>(block) + blockBytes == ChunkStart(*region, chunk) + cut.bytesCut) {
    cut.bytesCut -= static_cast<uint32_t>(blockBytes);
    Hide(block, blockBytes);  // uncut room again
  } else {
    Push(space, static_cast<FreeBlock*>(block), blockBytes);
  }
  --space.blocksInUse;
  space.bytesInUse -= bytes;
  const bool cutting = region == space.cutRegion && chunk == space.cutChunk;
  if (--region->chunks[chunk].blocksInUse == 0 && !cutting && releasesHeld == 0) {
    DecommitChunk(*region, chunk);
  }
  if (space.blocksInUse == 0) ReleaseEverything(space);
}

void PoolHoldReleases() {
  ++releasesHeld;
}

void PoolEndHeldReleases() {
  if (--releasesHeld != 0) return;
  DecommitEmptied(shared);
  for (PoolSpace* space = ownSpaces; space != nullptr; space = space->next) {
    DecommitEmptied(*space);
  }
}

PoolSpace* PoolMakeSpace() {
  auto* space = static_cast<PoolSpace*>(std::calloc(1, sizeof(PoolSpace)));
  if (space == nullptr) return nullptr;
  space->grain = PoolSpaceAlignment;
  space->next = ownSpaces;
  ownSpaces = space;
  return space;
}

size_t PoolDropSpace(PoolSpace* space) {
  if (space == nullptr) return 0;
  const size_t bytes = space->bytesInUse;
  ReleaseEverything(*space);
  PoolSpace** link = &ownSpaces;
  while (*link != space) link = &(*link)->next;
  *link = space->next;
  std::free(space);
  return bytes;
}

// Asked of every record of a listing that closes, in their order, which is mostly the order
// of their places: the region found last most often holds the next one too.
bool PoolSpaceHolds(const PoolSpace* space, const void* block) {
  const PoolSpace& holder = space != nullptr ? *space : shared;
  if (holder.lastHeld != nullptr && InRegion(*holder.lastHeld, block)) return true;
  const Region* region = RegionIn(holder, block);
  if (region != nullptr) holder.lastHeld = region;
  return region != nullptr;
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

size_t PoolSpaceBlocks(const PoolSpace* space) {
  return (space != nullptr ? *space : shared).blocksInUse;
}

size_t PoolCommittedChunks(const PoolSpace* space) {
  size_t committed = 0;
  for (const Region* region = (space != nullptr ? *space : shared).regions; region != nullptr;
       region = region->next) {
    committed += region->committedChunks;
  }
  return committed;
}

size_t PoolReservedBytes(const PoolSpace* space) {
  size_t reserved = 0;
  for (const Region* region = (space != nullptr ? *space : shared).regions; region != nullptr;
       region = region->next) {
    reserved += region->reservedBytes;
  }
  return reserved;
}
