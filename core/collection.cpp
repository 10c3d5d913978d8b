/*
 * Keeps pointers to items in one growable array, with positions counted from 1 by callers and
 * slots from 0 in memory. Insertions end in InsertAt or the short path of Append, and room comes
 * from SetCapacity, which alone allocates, resizes and frees the array. The sorted calls need an
 * array kept in order by the same compare function. A failed insertion leaves its reason in code.
 */
#include "core/collection.h"

#include <cstring>

#include "core/memory.h"

// BaseObject

BaseObject::~BaseObject() = default;

void BaseObject::Hook() {}

ShortStr BaseObject::Text() const {
  return EmptyStr;
}

ShortStr BaseObject::AltText() const {
  return EmptyStr;
}

// Being noexcept, it may return null when memory runs out; the new expression then yields null and
// no constructor runs.
void* BaseObject::operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return MemAllocate(bytes);
}

void BaseObject::operator delete(void* block) noexcept {
  MemRelease(block);
}

void BaseObject::operator delete(void* block, const std::nothrow_t&) noexcept {
  MemRelease(block);
}

// Collection

Collection::Collection(int32_t capacity, int32_t growthStep, bool owning)
    : items(nullptr), count(0), limit(0), delta(growthStep), ownsItems(owning) {
  SetStatus(SetCapacity(capacity) ? ErrNone : ErrNoMemory, EmptyStr);
}

Collection::~Collection() {
  Shutdown();
}

void Collection::Shutdown() {
  Clear();
}

void Collection::Clear() {
  if (ownsItems) {
    DisposeAll();
  } else {
    RemoveAll();
  }
  // This has to follow the emptying: SetCapacity does not go below count, so earlier the array
  // would stay.
  SetCapacity(0);
}

BaseObject* Collection::At(int32_t position) const {
  if (position < 1 || position > count) return nullptr;
  return items[position - 1];
}

int32_t Collection::IndexOf(const BaseObject* item) const {
  if (!item) return -1;
  for (int32_t slot = 0; slot < count; ++slot) {
    if (items[slot] == item) return slot + 1;
  }
  return -1;
}

int32_t Collection::Append(BaseObject* item) {
  if (count < limit) {  // what InsertAt does with room at the end, without its other steps
    items[count++] = item;
    SetStatus(ErrNone, EmptyStr);
    return count;
  }
  InsertAt(count + 1, item);
  return code != ErrNone ? -1 : count;
}

int32_t Collection::AppendBounded(BaseObject* item) {
  // A full collection drops its first item to make room: with limit 3 and items A B C, appending D
  // leaves B C D.
  if (count >= limit) DisposeAt(1);
  return Append(item);
}

// Growing and shrinking both resize the block in place where the heap can; a failed resize
// leaves the old block as it was.
bool Collection::SetCapacity(int32_t slots) {
  // A negative request becomes a huge unsigned number, so this one test refuses it too.
  if (static_cast<uint32_t>(slots) > static_cast<uint32_t>(CollectionMaxSlots)) {
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
  // No item is cut off: with 5 items, a request for 2 slots becomes 5.
  if (slots < count) slots = count;
  if (slots == limit) return true;
  if (slots == 0) {
    MemRelease(items);
    items = nullptr;
    limit = 0;
    return true;
  }
  void* resized = MemReallocate(items, static_cast<size_t>(slots) * sizeof(BaseObject*));
  if (!resized) {
    // A shrink that fails still counts as done: the old block has room enough, and limit keeps its
    // true size.
    if (slots <= limit) return true;
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
  items = static_cast<BaseObject**>(resized);
  limit = slots;
  return true;
}

void Collection::DisposeItem(BaseObject* item) {
  delete item;
}

// A position without an item has no text: the empty string.
ShortStr Collection::ItemText(int32_t position) const {
  const BaseObject* item = At(position);
  return item ? item->Text() : EmptyStr;
}

void Collection::InsertAt(int32_t position, BaseObject* item) {
  if (position < 1 || position > count + 1) {
    SetStatus(ErrBadIndex, EmptyStr);
    return;
  }
  if (count == limit && !Grow()) {
    SetStatus(ErrNoMemory, EmptyStr);
    return;
  }
  BaseObject** slot = items + (position - 1);
  // Appending, the most common insertion, moves nothing.
  if (position <= count) {
    // With 5 items and position 2, the 4 pointers from slot 1 on move up one; the ranges overlap,
    // hence memmove.
    std::memmove(slot + 1, slot, static_cast<size_t>(count - (position - 1)) * sizeof(BaseObject*));
  }
  *slot = item;
  ++count;
  SetStatus(ErrNone, EmptyStr);
}

bool Collection::Grow() {
  if (delta <= 0) return false;
  const int64_t wanted = static_cast<int64_t>(count) + delta;
  // A step past the largest capacity is refused by SetCapacity like any oversize request.
  return SetCapacity(wanted > CollectionMaxSlots ? -1 : static_cast<int32_t>(wanted));
}

void Collection::RemoveAt(int32_t position) {
  if (position < 1 || position > count) {
    SetStatus(ErrBadIndex, EmptyStr);
    return;
  }
  BaseObject** slot = items + (position - 1);
  std::memmove(slot, slot + 1, static_cast<size_t>(count - position) * sizeof(BaseObject*));
  --count;
}

void Collection::DisposeAt(int32_t position) {
  BaseObject* item = At(position);
  if (!item) {
    SetStatus(ErrBadIndex, EmptyStr);
    return;
  }
  // Out of the array first, so that it holds no pointer to a deleted item while the destructor
  // runs.
  RemoveAt(position);
  DisposeItem(item);
}

void Collection::RemoveAll() {
  count = 0;
}

// The items of a large collection lie all over memory, and each one's release waits for the
// item to be read: the item some way ahead, and the bytes before it (where the allocation
// seam keeps its size), are fetched meanwhile.
void Collection::DisposeAll() {
  constexpr int32_t Ahead = 16;
  // count keeps its value until the loop is over, because At answers null for a position beyond
  // it.
  for (int32_t position = count; position >= 1; --position) {
    if (position > Ahead) {
      const char* ahead = reinterpret_cast<const char*>(items[position - 1 - Ahead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead - 16);
    }
    DisposeItem(At(position));
  }
  count = 0;
}

int32_t Collection::FindFirst(MatchFn match, const void* argument, int32_t start) const {
  for (int32_t position = start < 1 ? 1 : start; position <= count; ++position) {
    if (match(items[position - 1], argument)) return position;
  }
  return -1;
}

int32_t Collection::ReportDuplicate(int32_t position, int32_t* duplicatePosition) {
  if (duplicatePosition) *duplicatePosition = position;
  SetStatus(ErrDuplicateKey, EmptyStr);
  return -1;
}

int32_t Collection::SortedPosition(const BaseObject* item, CompareFn compare, bool rejectDuplicates,
                                   int32_t* duplicatePosition) {
  // The two ends are tried first, so items that arrive in order are placed after at most two
  // comparisons.
  if (count == 0) return 1;
  int result = compare(item, items[0]);
  if (rejectDuplicates && result == CompareEqual) return ReportDuplicate(1, duplicatePosition);
  if (result != CompareGreater) return 1;
  result = compare(item, items[count - 1]);
  if (rejectDuplicates && result == CompareEqual) {
    return ReportDuplicate(count, duplicatePosition);
  }
  if (result != CompareLess) return count + 1;
  // Here the item sorts between the first and the last. The search finds the first stored item not
  // less than it: for 20 among 10 20 20 30, middle 2 is equal, so high becomes 2; middle 1 is
  // less, so low becomes 2, and the new 20 goes before the others.
  int32_t low = 1;
  int32_t high = count;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    result = compare(items[middle - 1], item);
    if (rejectDuplicates && result == CompareEqual) {
      return ReportDuplicate(middle, duplicatePosition);
    }
    if (result == CompareLess) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

int32_t Collection::InsertSorted(BaseObject* item, CompareFn compare, bool rejectDuplicates,
                                 int32_t* duplicatePosition) {
  const int32_t position = SortedPosition(item, compare, rejectDuplicates, duplicatePosition);
  // A duplicate was refused: nothing has moved, and the item stays with the caller.
  if (position < 0) return -1;
  InsertAt(position, item);
  return code != ErrNone ? -1 : position;
}

// Among equal keys the first one hit is returned, not necessarily the lowest: in 10 20 20 20 30, a
// search for 20 tries middle 3 and returns 3.
int32_t Collection::FindSorted(const BaseObject* key, CompareFn compare) const {
  if (count == 0) return -1;
  int result = compare(key, items[0]);
  if (result == CompareEqual) return 1;
  if (result == CompareLess) return -1;
  result = compare(key, items[count - 1]);
  if (result == CompareEqual) return count;
  if (result == CompareGreater) return -1;
  int32_t low = 1;
  int32_t high = count;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    result = compare(items[middle - 1], key);
    if (result == CompareEqual) return middle;
    if (result == CompareLess) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return -1;
}
