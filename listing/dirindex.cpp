#include "listing/dirindex.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"

// A slot of the table: a directory and 32 bits of the hash of its key, which tell most keys
// apart without reading the directory and give its place when the table grows. Slots are
// probed one after another from the place of the hash; the table is at most half full.
struct DirIndex::Slot {
  DirRecord* dir;  // null: a free slot
  uint32_t hash;
};

namespace {

constexpr uint32_t LeastSlots = 128;
constexpr uint32_t MostSlots = uint32_t{1} << 31;

uint64_t MixWord(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
  return hash ^ (hash >> 32);
}

// The key's bytes eight at a time, its length with them.
uint32_t KeyHash(const ShortStr& key) {
  const unsigned length = StrLength(key);
  uint64_t hash = length;
  unsigned at = 1;
  for (; at + 8 <= length + 1; at += 8) {
    uint64_t word;
    std::memcpy(&word, key.data + at, 8);
    hash = MixWord(hash, word);
  }
  if (at <= length) {
    uint64_t word = 0;
    std::memcpy(&word, key.data + at, length + 1 - at);
    hash = MixWord(hash, word);
  }
  hash = (hash ^ (hash >> 31)) * 0xBF58476D1CE4E5B9ULL;
  return static_cast<uint32_t>(hash ^ (hash >> 29));
}

bool KeyLess(const DirRecord* a, const DirRecord* b) {
  return StrLess(a->key, b->key);
}

}  // namespace

DirIndex::DirIndex() : slots(nullptr), slotMask(0), entered(0), inOrder(true) {}

DirIndex::~DirIndex() {
  MemRelease(slots);
}

bool DirIndex::Begin(const Collection& dirs) {
  for (int32_t position = 1; position <= dirs.Count(); ++position) {
    if (!HasRoom()) return false;
    Place(static_cast<DirRecord*>(dirs.At(position)));
  }
  return slots != nullptr || Grow();  // the table is made even for an empty collection
}

DirRecord* DirIndex::Find(const ShortStr& key) const {
  if (slots == nullptr) return nullptr;
  const uint32_t hash = KeyHash(key);
  for (uint32_t at = hash & slotMask; slots[at].dir != nullptr; at = (at + 1) & slotMask) {
    if (slots[at].hash == hash && StrEqual(slots[at].dir->key, key)) return slots[at].dir;
  }
  return nullptr;
}

// The table grows first, so that nothing needs to be undone when the collection cannot.
bool DirIndex::Add(Collection& dirs, DirRecord* dir) {
  const auto* last = static_cast<const DirRecord*>(dirs.At(dirs.Count()));
  if (!HasRoom() || dirs.Append(dir) < 0) return false;
  Place(dir);
  if (last != nullptr && !StrLess(last->key, dir->key)) inOrder = false;
  return true;
}

// Room for one more directory with the table at most half full; false when it cannot grow.
bool DirIndex::HasRoom() {
  const uint32_t half = slots == nullptr ? 0 : (slotMask + 1) / 2;
  return static_cast<uint32_t>(entered) < half || Grow();
}

void DirIndex::Place(DirRecord* dir) {
  const uint32_t hash = KeyHash(dir->key);
  uint32_t at = hash & slotMask;
  while (slots[at].dir != nullptr) at = (at + 1) & slotMask;
  slots[at] = Slot{dir, hash};
  ++entered;
}

// Twice the slots, each directory moved to the place of its hash in them.
bool DirIndex::Grow() {
  const uint32_t count = slots == nullptr ? 0 : slotMask + 1;
  if (count >= MostSlots) return false;
  const uint32_t grown = count == 0 ? LeastSlots : 2 * count;
  auto* fresh = static_cast<Slot*>(MemAllocate(static_cast<size_t>(grown) * sizeof(Slot)));
  if (fresh == nullptr) return false;
  std::fill(fresh, fresh + grown, Slot{nullptr, 0});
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

// ---- The sort of the directories by key ----
//
// The keys are compared sixteen bytes at a time, as two numbers read from a window of the key,
// the most significant byte first and zeros past the key's end: the directories are sorted by
// the window from the first byte on, then each run of directories with the same window by the
// next window, and so on. A run in which a key ends inside the window is sorted by whole keys.

namespace {

constexpr unsigned WindowBytes = 16;

struct WindowedDir {
  uint64_t window[2];
  DirRecord* dir;
};

uint64_t BigEndianWord(const unsigned char* bytes) {
  uint64_t word = 0;
  for (unsigned i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// The window of each key from its byte at the position given (from 1) on.
void ReadWindows(WindowedDir* dirs, int32_t count, unsigned from) {
  for (int32_t i = 0; i < count; ++i) {
    const ShortStr& key = dirs[i].dir->key;
    unsigned char bytes[WindowBytes] = {};
    const unsigned length = StrLength(key);
    if (length >= from)
      std::memcpy(bytes, key.data + from, std::min(WindowBytes, length + 1 - from));
    dirs[i].window[0] = BigEndianWord(bytes);
    dirs[i].window[1] = BigEndianWord(bytes + 8);
  }
}

bool WindowLess(const WindowedDir& a, const WindowedDir& b) {
  return a.window[0] != b.window[0] ? a.window[0] < b.window[0] : a.window[1] < b.window[1];
}

bool SameWindow(const WindowedDir& a, const WindowedDir& b) {
  return a.window[0] == b.window[0] && a.window[1] == b.window[1];
}

void SortByWindows(WindowedDir* dirs, int32_t count, unsigned from) {
  ReadWindows(dirs, count, from);
  std::sort(dirs, dirs + count, WindowLess);
  const unsigned next = from + WindowBytes;
  for (int32_t start = 0; start < count;) {
    int32_t end = start + 1;
    while (end < count && SameWindow(dirs[end], dirs[start])) ++end;
    const bool keyEnds = std::any_of(dirs + start, dirs + end, [next](const WindowedDir& dir) {
      return StrLength(dir.dir->key) < next - 1;
    });
    if (end - start > 1 && keyEnds) {
      std::sort(dirs + start, dirs + end,
                [](const WindowedDir& a, const WindowedDir& b) { return KeyLess(a.dir, b.dir); });
    } else if (end - start > 1) {
      SortByWindows(dirs + start, end - start, next);
    }
    start = end;
  }
}

}  // namespace

// Without room for the windows, the directories are sorted in place by their keys.
void DirIndex::Finish(Collection& dirs) {
  MemRelease(slots);
  slots = nullptr;
  slotMask = 0;
  entered = 0;
  if (inOrder) return;
  inOrder = true;
  const auto count = static_cast<size_t>(dirs.Count());
  BaseObject** items = dirs.items;
  auto* windowed = static_cast<WindowedDir*>(MemAllocate(count * sizeof(WindowedDir)));
  if (windowed == nullptr) {
    std::sort(items, items + count, [](const BaseObject* a, const BaseObject* b) {
      return KeyLess(static_cast<const DirRecord*>(a), static_cast<const DirRecord*>(b));
    });
    return;
  }
  for (size_t i = 0; i < count; ++i) windowed[i].dir = static_cast<DirRecord*>(items[i]);
  SortByWindows(windowed, static_cast<int32_t>(count), 1);
  for (size_t i = 0; i < count; ++i) items[i] = windowed[i].dir;
  MemRelease(windowed);
}
