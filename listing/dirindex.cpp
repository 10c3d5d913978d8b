#include "listing/dirindex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/memory.h"

// A slot of the table: a directory, its number (its position in the collection less 1) and
// 32 bits of the hash of its key, which tell most keys apart without reading the directory
// and give its place when the table grows. Slots are probed one after another from the place
// of the hash; the table is at most half full.
struct DirIndex::Slot {
  DirRecord* dir;  // null: a free slot
  uint32_t hash;
  uint32_t number;
};

// What the sort at the end needs of a directory besides its record: its parent; and, within
// the sort, where its subdirectories end among the sorted ones.
struct DirIndex::Link {
  uint32_t parent;
  uint32_t subdirsEnd;
};

namespace {

constexpr uint32_t LeastSlots = 128;
// From this many slots on, the table the next growth fills is taken when seven sixteenths of
// the slots are taken, so that its pages are made ready meanwhile, beside the loading thread:
// clearing a new table of 4 MiB in pages faulted in one by one cost more than moving the
// directories into it. Up to a next table of 32 MiB, the one of a million directories (taken
// ahead, it let such a load take 0.89 of the time): a load whose directories end before the
// growth has taken it for nothing, which a larger one would add to the peak of the heap.
constexpr uint32_t SlotsTakenAheadFrom = uint32_t{1} << 15;
constexpr uint32_t SlotsTakenAheadUpTo = uint32_t{1} << 20;
constexpr uint32_t MostSlots = uint32_t{1} << 31;
constexpr uint32_t NoParent = UINT32_MAX;
constexpr uint32_t NoSlot = UINT32_MAX;  // of a probe whose lookup needed no table
// The lookups of keys less than the last that are searched among the directories in order
// before the table is made: the few a listing in the order of its directories has (the root,
// above the first directory) cost less that way, and many would cost more.
constexpr uint32_t SearchesWithoutTable = 1024;
// The slots of the table that stay in the processor's caches beside what else a load uses:
// 4 MiB of them. From a table of 8 MiB on (131 072 directories), fetching ahead let a million
// directories in no order load in 0.95 of the time; the realistic tree's 82 000 stay below.
constexpr uint32_t CachedSlots = uint32_t{1} << 18;
// The directories out of order from which their sort pays for a thread of its own, beside
// the sort of the entries: starting one costs as much as sorting some thousands.
constexpr uint32_t SortsOnThreadFrom = 8192;
// The blocks of the index stay while the entries are sorted beside it, when the heap is at its
// peak: only where they add a few bytes an entry to it (4.4 for a realistic tree of a million
// files, not 20 for a million files each in a directory of its own).
constexpr size_t KeptBytesPerEntryBeside = 8;
// SortsOnThreadFrom, or what a SortBesideFromHook puts in its place, and whether the blocks
// of the index then count.
std::atomic<uint32_t> sortsOnThreadFrom{SortsOnThreadFrom};
std::atomic<bool> keptBytesCount{true};
// CachedSlots, or what a FetchingAheadFromHook puts in its place.
std::atomic<uint32_t> fetchingAheadFrom{CachedSlots};
// SearchesWithoutTable, or what a SearchesWithoutTableHook puts in its place.
std::atomic<uint32_t> searchesWithoutTable{SearchesWithoutTable};

uint64_t MixWord(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
  return hash ^ (hash >> 32);
}

// The key's bytes eight at a time, its length with them.
uint32_t KeyHash(const unsigned char* key, unsigned length) {
  uint64_t hash = length;
  unsigned at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, key + at, 8);
    hash = MixWord(hash, word);
  }
  if (at < length) {
    uint64_t word = 0;
    std::memcpy(&word, key + at, length - at);
    hash = MixWord(hash, word);
  }
  hash = (hash ^ (hash >> 31)) * 0xBF58476D1CE4E5B9ULL;
  return static_cast<uint32_t>(hash ^ (hash >> 29));
}

// The bytes of so many items of the size given; false where a 32-bit size cannot hold them.
bool BytesOf(uint32_t count, size_t itemBytes, size_t& bytes) {
  const auto items = static_cast<size_t>(count);
  if (items > SIZE_MAX / itemBytes) return false;
  bytes = items * itemBytes;
  return true;
}

bool KeyLess(const DirRecord* a, const DirRecord* b) {
  return CompareDirs(a, b) == CompareLess;
}

// The position of the directory of the key among those of the collection, which lie in key
// order; 0 where there is none.
int32_t SearchInOrder(const Collection& dirs, const unsigned char* key, unsigned length) {
  int32_t low = 1;
  int32_t high = dirs.Count();
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int order = CompareKeyToDir(key, length, *static_cast<const DirRecord*>(dirs.At(middle)));
    if (order == CompareEqual) return middle;
    if (order == CompareLess) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

uint64_t BigEndianWord(const unsigned char* bytes) {
  uint64_t word = 0;
  for (unsigned i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// The first sixteen bytes of the own part of a key (the part after the backslash before its
// last character) as two numbers, the most significant byte first, zeros past the end. The
// root's own part is its one backslash.
void ReadOwnPart(const unsigned char* key, uint8_t length, uint64_t (&window)[2]) {
  const unsigned from = OwnPartStart(key, length);
  unsigned char bytes[16] = {};
  if (length > from) std::memcpy(bytes, key + from, std::min<unsigned>(16, length - from));
  window[0] = BigEndianWord(bytes);
  window[1] = BigEndianWord(bytes + 8);
}

}  // namespace

DirIndex::DirIndex()
    : slots(nullptr),
      slotMask(0),
      nextSlots(nullptr),
      links(nullptr),
      linkLimit(0),
      entered(0),
      inOrder(true),
      deferred(true),
      failed(false),
      searchesLeft(searchesWithoutTable.load(std::memory_order_relaxed)),
      collection(nullptr),
      cachedSlots(fetchingAheadFrom.load(std::memory_order_relaxed)),
      treeRoom(nullptr),
      ownTreeRoom(nullptr),
      treeRoot(NoParent) {}

DirIndex::~DirIndex() {
  MemRelease(ownTreeRoom);
  MemRelease(slots);
  MemRelease(nextSlots);
  MemRelease(links);
}

bool DirIndex::Begin(const Collection& dirs) {
  collection = &dirs;
  for (int32_t position = 1; position <= dirs.Count(); ++position) {
    if (!HasRoom()) return false;
    if (position > 1 && !KeyLess(static_cast<const DirRecord*>(dirs.At(position - 1)),
                                 static_cast<const DirRecord*>(dirs.At(position)))) {
      inOrder = false;
    }
    Enter();
  }
  return inOrder || MakeTable();
}

// The table, with the directories entered so far in it, once a lookup or an addition needs
// it: at most half full.
bool DirIndex::MakeTable() {
  if (failed) return false;
  while (slots == nullptr || entered >= (slotMask + 1) / 2) {
    if (!GrowTable()) {
      failed = true;
      return false;
    }
  }
  for (uint32_t number = 0; number < entered; ++number) {
    auto* dir = static_cast<DirRecord*>(collection->At(static_cast<int32_t>(number) + 1));
    const uint32_t hash = KeyHash(dir->KeyBytes(), dir->KeyLength());
    slots[FreeSlot(hash & slotMask)] = Slot{dir, hash, number};
  }
  deferred = false;
  return true;
}

DirKeyHashes HashesOfKey(const ShortStr& key) {
  const ShortStr& kept = WithoutDoubledRoot(key);
  const unsigned char* bytes = kept.data + 1;
  const uint8_t length = StrLength(kept);
  const uint8_t parentLength = ParentKeyLength(bytes, OwnPartStart(bytes, length));
  return DirKeyHashes{KeyHash(bytes, length), KeyHash(bytes, parentLength)};
}

uint8_t OwnPartStart(const unsigned char* key, uint8_t length) {
  uint8_t start = length > 1 ? length - 1 : 0;
  while (start > 0 && key[start - 1] != '\\') --start;
  return start;
}

uint8_t ParentKeyLength(const unsigned char* key, uint8_t ownPartStart) {
  return ownPartStart == 2 && key[0] == '\\' ? 1 : ownPartStart;
}

DirProbe DirIndex::Start(const unsigned char* key, unsigned length) const {
  return StartAt(KeyHash(key, length));
}

DirProbe DirIndex::StartAt(uint32_t hash) const {
  const uint32_t slot = hash & slotMask;
  if (slots != nullptr) __builtin_prefetch(slots + slot);
  return DirProbe{hash, slot};
}

void DirIndex::Prefetch(const DirProbe& probe, unsigned length) const {
  if (slots == nullptr) return;
  const Slot& slot = slots[probe.hash & slotMask];
  if (slot.dir == nullptr || slot.hash != probe.hash) return;
  // The key lies behind the fixed fields and the path of the same length (or is the path);
  // of a record made above another, where the address behind the fixed fields tells, which is
  // not known before the record is read.
  const char* record = reinterpret_cast<const char*>(slot.dir);
  const char* key = record + sizeof(DirRecord) + length;
  __builtin_prefetch(record);
  __builtin_prefetch(key);
  if (length > 0) __builtin_prefetch(key + length - 1);
}

int32_t DirIndex::Find(const unsigned char* key, unsigned length, DirProbe& probe,
                       DirRecord*& found) {
  found = nullptr;
  if (deferred) {
    // Every key entered is at most the last one: a greater key is a new directory's.
    const auto* last = static_cast<const DirRecord*>(collection->At(collection->Count()));
    if (last == nullptr || CompareKeyToDir(key, length, *last) == CompareGreater) {
      probe.slot = NoSlot;  // where the key goes is found once the table is made
      return -1;
    }
    if (searchesLeft > 0) {
      --searchesLeft;
      const int32_t position = SearchInOrder(*collection, key, length);
      found = static_cast<DirRecord*>(collection->At(position));
      probe.slot = NoSlot;
      return found != nullptr ? position : -1;
    }
    if (!MakeTable()) return -1;
    probe.slot = probe.hash & slotMask;
  }
  if (slots == nullptr) return -1;
  uint32_t at = probe.hash & slotMask;
  for (; slots[at].dir != nullptr; at = (at + 1) & slotMask) {
    DirRecord* dir = slots[at].dir;
    if (slots[at].hash == probe.hash && dir->KeyLength() == length &&
        std::memcmp(dir->KeyBytes(), key, length) == 0) {
      found = dir;
      return static_cast<int32_t>(slots[at].number) + 1;
    }
  }
  probe.slot = at;
  return -1;
}

// The index grows first, so that nothing needs to be undone when the collection cannot. The
// slot of the probe is still the place of the key unless the table has grown since, or a
// directory added since took it; the key is then placed in the first free slot from there.
int32_t DirIndex::Add(Collection& dirs, DirRecord* dir, const DirProbe& probe) {
  const auto* last = static_cast<const DirRecord*>(dirs.At(dirs.Count()));
  // Once one has come out of order, the keys need not be compared any more.
  const bool stillInOrder = inOrder && (last == nullptr || KeyLess(last, dir));
  const uint32_t mask = slotMask;
  if (failed || (deferred && !stillInOrder && !MakeTable())) return -1;
  if (static_cast<uint32_t>(dirs.Count()) != entered || !HasRoom() || dirs.Append(dir) < 0) {
    return -1;
  }
  inOrder = stillInOrder;
  if (deferred) {
    Enter();
    return dirs.Count();
  }
  const bool slotKnown = mask == slotMask && probe.slot != NoSlot;
  Place(dir, entered, probe.hash, FreeSlot(slotKnown ? probe.slot : probe.hash & slotMask));
  return dirs.Count();
}

void DirIndex::SetParent(int32_t position, int32_t parentPosition) {
  links[position - 1].parent = static_cast<uint32_t>(parentPosition - 1);
}

int32_t DirIndex::ParentOf(int32_t position) const {
  const uint32_t parent = links[position - 1].parent;
  return parent == NoParent ? 0 : static_cast<int32_t>(parent) + 1;
}

// Room for one more directory, with the table (where there is one) at most half full; false
// when it cannot grow.
bool DirIndex::HasRoom() {
  const uint32_t half = slots == nullptr ? 0 : (slotMask + 1) / 2;
  return (deferred || entered < half || GrowTable()) && (entered < linkLimit || GrowLinks());
}

// The first free slot at or after the one given.
uint32_t DirIndex::FreeSlot(uint32_t from) const {
  uint32_t at = from;
  while (slots[at].dir != nullptr) at = (at + 1) & slotMask;
  return at;
}

void DirIndex::Place(DirRecord* dir, uint32_t number, uint32_t hash, uint32_t slot) {
  slots[slot] = Slot{dir, hash, number};
  Enter();
}

// The next directory's link, without a parent so far.
void DirIndex::Enter() {
  links[entered].parent = NoParent;
  ++entered;
  const uint32_t count = slotMask + 1;
  if (count >= SlotsTakenAheadFrom && count <= SlotsTakenAheadUpTo && entered == count / 16 * 7) {
    TakeNextTableAhead();
  }
}

// A table that cannot be had now is taken when the table grows; the index does without it.
void DirIndex::TakeNextTableAhead() {
  size_t bytes = 0;
  if (nextSlots != nullptr || slotMask + 1 >= MostSlots ||
      !BytesOf(2 * (slotMask + 1), sizeof(Slot), bytes)) {
    return;
  }
  nextSlots = static_cast<Slot*>(MemAllocateCleared(bytes));
}

// Twice the slots, each directory moved to the place of its hash in them. A free slot is all
// zero bytes.
bool DirIndex::GrowTable() {
  const uint32_t count = slots == nullptr ? 0 : slotMask + 1;
  if (count >= MostSlots) return false;
  const uint32_t grown = count == 0 ? LeastSlots : 2 * count;
  size_t bytes = 0;
  if (!BytesOf(grown, sizeof(Slot), bytes)) return false;
  auto* fresh = nextSlots != nullptr ? nextSlots : static_cast<Slot*>(MemAllocateCleared(bytes));
  if (fresh == nullptr) return false;
  nextSlots = nullptr;
  const uint32_t mask = grown - 1;
  for (uint32_t slot = 0; slot < count; ++slot) {
    if (slots[slot].dir == nullptr) continue;
    uint32_t at = slots[slot].hash & mask;
    while (fresh[at].dir != nullptr) at = (at + 1) & mask;
    fresh[at] = slots[slot];
  }
  MemRelease(slots);
  slots = fresh;
  slotMask = mask;
  return true;
}

bool DirIndex::GrowLinks() {
  if (linkLimit >= MostSlots) return false;
  const uint32_t grown = linkLimit == 0 ? LeastSlots : 2 * linkLimit;
  size_t bytes = 0;
  if (!BytesOf(grown, sizeof(Link), bytes)) return false;
  void* fresh = MemReallocate(links, bytes);
  if (fresh == nullptr) return false;
  links = static_cast<Link*>(fresh);
  linkLimit = grown;
  return true;
}

// ---- The sort of the directories by key ----
//
// The parent of a directory has the key of the directory up to the backslash before its last
// character; the rest, the directory's own part of its key, holds no backslash but perhaps
// its last character. So all the keys of a subtree begin with the key of its top, and of two
// subtrees beside each other in one parent, every key of the one is less than every key of the
// other exactly when the own part of its top is less: the two own parts differ within both
// (one could begin the other only if the shorter ended with its backslash in the middle of
// the longer), or the shorter ends without a backslash, and its directory then has no
// subdirectories. The order of the keys is therefore the walk from the root that lists a
// directory before its subtrees, and these in the order of their tops' own parts: each
// directory's subdirectories are sorted among themselves, and the tree is walked once.
//
// Own parts are compared by their first sixteen bytes, read from the records by the sort
// (zeros past the end put an own part in front of the longer ones that it begins: a key holds
// no zero byte, the lines are cut at a NUL), and by the whole keys where those are the same.

namespace {

// A subdirectory among the sorted ones. Until its group is sorted, first is its number; then
// first and end tell where its own subdirectories are, so that the walk reads nothing else.
struct Subdir {
  uint64_t window[2];
  DirRecord* dir;
  uint32_t first;
  uint32_t end;
};

// How many directories ahead the sort asks for the links and places it will use.
constexpr uint32_t LinksAhead = 8;

void ReadParentLinkEarly(const DirIndex::Link* links, uint32_t number) {
  const uint32_t parent = links[number].parent;
  if (parent != NoParent) __builtin_prefetch(links + parent);
}

bool SubdirLess(const Subdir& a, const Subdir& b) {
  if (a.window[0] != b.window[0]) return a.window[0] < b.window[0];
  if (a.window[1] != b.window[1]) return a.window[1] < b.window[1];
  return KeyLess(a.dir, b.dir);
}

// Where a directory's subdirectories begin and end among the sorted ones.
struct Range {
  uint32_t next;
  uint32_t end;
};

}  // namespace

// The room of the sort as a tree, and its root; false, with nothing taken, when a directory
// other than the root has no parent (a load that failed while it made one) or the room cannot
// be had. The subdirectories are sorted in the table's memory where it holds them (the sort
// is the last to use it, and it has two slots or more for each directory: room enough where
// pointers take eight bytes), else in a block of their own.
bool DirIndex::TakeTreeRoom(const Collection& dirs) {
  const uint32_t count = entered;
  uint32_t root = NoParent;
  for (uint32_t number = 0; number < count; ++number) {
    if (links[number].parent != NoParent) continue;
    if (root != NoParent) return false;
    root = number;
  }
  size_t subdirBytes = 0;
  if (root == NoParent || static_cast<uint32_t>(dirs.Count()) != count ||
      !BytesOf(count, sizeof(Subdir), subdirBytes)) {
    return false;
  }
  const size_t tableBytes = TableBytes();
  ownTreeRoom = tableBytes < subdirBytes ? MemAllocate(subdirBytes) : nullptr;
  if (tableBytes < subdirBytes && ownTreeRoom == nullptr) return false;
  treeRoom = ownTreeRoom != nullptr ? ownTreeRoom : slots;
  treeRoot = root;
  return true;
}

void DirIndex::SortAsTree(Collection& dirs) {
  const uint32_t count = entered;
  const uint32_t root = treeRoot;
  auto* subdirs = static_cast<Subdir*>(treeRoom);
  // Subdirectories grouped by parent, the groups in the order of the parents' numbers.
  for (uint32_t number = 0; number < count; ++number) links[number].subdirsEnd = 0;
  for (uint32_t number = 0; number < count; ++number) {
    if (number != root) ++links[links[number].parent].subdirsEnd;
  }
  uint32_t start = 0;
  for (uint32_t number = 0; number < count; ++number) {
    Link& link = links[number];
    start += link.subdirsEnd;
    link.subdirsEnd = start - link.subdirsEnd;  // for now: where the group begins
  }
  // The records are read in the order in which they were made, which is mostly their order
  // in memory too.
  // Where the directories came in no order, their parents' links and the places of their
  // subdirectories lie anywhere: both are asked for some directories ahead.
  BaseObject** items = dirs.items;
  for (uint32_t number = 0; number < count; ++number) {
    if (number + 2 * LinksAhead < count) ReadParentLinkEarly(links, number + 2 * LinksAhead);
    if (number + LinksAhead < count) {
      const uint32_t parent = links[number + LinksAhead].parent;
      if (parent != NoParent) __builtin_prefetch(subdirs + links[parent].subdirsEnd, 1);
    }
    if (number == root) continue;
    auto* dir = static_cast<DirRecord*>(items[number]);
    Subdir& subdir = subdirs[links[links[number].parent].subdirsEnd++];
    ::new (&subdir) Subdir{{0, 0}, dir, number, 0};
    ReadOwnPart(dir->KeyBytes(), dir->KeyLength(), subdir.window);
  }
  const Link* all = links;
  const auto groupStart = [all](uint32_t number) {
    return number == 0 ? 0 : all[number - 1].subdirsEnd;
  };
  const auto groupEnd = [all](uint32_t number) { return all[number].subdirsEnd; };
  for (uint32_t number = 0; number < count; ++number) {
    std::sort(subdirs + groupStart(number), subdirs + groupEnd(number), SubdirLess);
  }
  for (uint32_t at = 0; at + 1 < count; ++at) {
    if (at + LinksAhead + 1 < count) __builtin_prefetch(all + subdirs[at + LinksAhead].first);
    Subdir& subdir = subdirs[at];
    subdir.end = groupEnd(subdir.first);
    subdir.first = groupStart(subdir.first);
  }
  // The walk: a key is longer than its parent's, so it goes at most ShortStrMax levels deep.
  Range path[ShortStrMax + 1];
  int depth = 0;
  uint32_t placed = 0;
  items[placed++] = items[root];
  path[0] = Range{groupStart(root), groupEnd(root)};
  while (depth >= 0) {
    Range& level = path[depth];
    if (level.next == level.end) {
      --depth;
      continue;
    }
    const Subdir& subdir = subdirs[level.next++];
    // The subdirectories of the next one beside it are read once this one's subtree is
    // walked: they are asked for now.
    if (level.next < level.end) __builtin_prefetch(subdirs + subdirs[level.next].first);
    items[placed++] = subdir.dir;
    path[++depth] = Range{subdir.first, subdir.end};
  }
}

size_t DirIndex::TableBytes() const {
  return slots == nullptr ? 0 : (size_t{slotMask} + 1) * sizeof(Slot);
}

// Directories in order need no sort.
void DirIndex::PrepareSort(const Collection& dirs) {
  if (!inOrder) TakeTreeRoom(dirs);
}

// Without the table, or without a whole tree, the directories are sorted in place by
// their keys.
void DirIndex::Sort(Collection& dirs) {
  if (!inOrder && treeRoom != nullptr) {
    SortAsTree(dirs);
  } else if (!inOrder) {
    std::sort(dirs.items, dirs.items + dirs.Count(), [](const BaseObject* a, const BaseObject* b) {
      return KeyLess(static_cast<const DirRecord*>(a), static_cast<const DirRecord*>(b));
    });
  }
}

bool DirIndex::SortPaysForThread(int32_t entryCount) const {
  const size_t keptBytes = TableBytes() + size_t{linkLimit} * sizeof(Link);
  return !inOrder && entered >= sortsOnThreadFrom.load(std::memory_order_relaxed) &&
         (!keptBytesCount.load(std::memory_order_relaxed) ||
          keptBytes <= static_cast<size_t>(entryCount) * KeptBytesPerEntryBeside);
}

void DirIndex::Finish() {
  MemRelease(ownTreeRoom);
  ownTreeRoom = nullptr;
  treeRoom = nullptr;
  treeRoot = NoParent;
  MemRelease(slots);
  slots = nullptr;
  slotMask = 0;
  MemRelease(nextSlots);
  nextSlots = nullptr;
  MemRelease(links);
  links = nullptr;
  linkLimit = 0;
  entered = 0;
  inOrder = true;
  deferred = true;
  failed = false;
  searchesLeft = searchesWithoutTable.load(std::memory_order_relaxed);
  collection = nullptr;
}

FetchingAheadFromHook::FetchingAheadFromHook(uint32_t slots)
    : saved(fetchingAheadFrom.exchange(slots, std::memory_order_relaxed)) {}

FetchingAheadFromHook::~FetchingAheadFromHook() {
  fetchingAheadFrom.store(saved, std::memory_order_relaxed);
}

SearchesWithoutTableHook::SearchesWithoutTableHook(uint32_t searches)
    : saved(searchesWithoutTable.exchange(searches, std::memory_order_relaxed)) {}

SearchesWithoutTableHook::~SearchesWithoutTableHook() {
  searchesWithoutTable.store(saved, std::memory_order_relaxed);
}

SortBesideFromHook::SortBesideFromHook(uint32_t dirs)
    : saved(sortsOnThreadFrom.exchange(dirs, std::memory_order_relaxed)),
      savedCount(keptBytesCount.exchange(false, std::memory_order_relaxed)) {}

SortBesideFromHook::~SortBesideFromHook() {
  sortsOnThreadFrom.store(saved, std::memory_order_relaxed);
  keptBytesCount.store(savedCount, std::memory_order_relaxed);
}
