#include "listing/entryorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "listing/notesort.h"

// ---- The order of the entries while a listing loads ----
//
// The sorted insertion compares a new entry with the first and the last item. It puts the
// entry at the end when it is greater than the first and not less than the last (it is
// "appended"), and in every other case in front of the first item that is not less than it,
// that is in front of all its equals. So at every moment the collection holds the entries in
// CompareEntries order, and among equal entries first the ones that were not appended, the
// latest first, then the appended ones in the order in which they came: an appended entry
// goes behind everything there, any other in front of all its equals.
//
// While a listing loads, every entry is appended at once, and the ones that the insertion
// would not have appended are noted, by a bit for each entry: keeping the entries that stand
// first and last in the sorted order tells which they are, by the insertion's own two
// comparisons. The appended entries are in their final order already. At the end the noted
// entries are made notes (notesort.h), sorted, the later of two equal ones first, and merged
// in, each in front of the first appended entry that is not less than it. When most entries
// are noted, the appended ones are made notes too, with sequences that put them behind their
// noted equals, and the notes, the sort and the merge are shared among several threads.

namespace {

constexpr int32_t LeastBitGrowth = 256;

// Whether the appended item goes before the noted entry: by directory and sort key, and by
// the entries themselves only when those are equal, so that the noted entry (whose place in
// memory follows no order by now) is seldom read.
bool IsLess(const BaseObject* item, const NotedEntry& note) {
  const auto* entry = static_cast<const ListEntry*>(item);
  const uint64_t dir = reinterpret_cast<uintptr_t>(entry->dir);
  if (dir != note.key[0]) return dir < note.key[0];
  const EntrySortKey key = SortKeyOf(*entry);
  const EntrySortKey notedKey{note.key[1], note.key[2]};
  if (!KeyEqual(key, notedKey)) return KeyLess(key, notedKey);
  return CompareEntries(item, note.entry) == CompareLess;
}

// The same for an appended entry made a note: its key is made once for all the noted entries
// that go behind it.
bool IsLess(const NotedEntry& appended, const NotedEntry& note) {
  for (int word = 0; word < NoteKeyWords; ++word) {
    if (appended.key[word] != note.key[word]) return appended.key[word] < note.key[word];
  }
  return CompareEntries(appended.entry, note.entry) == CompareLess;
}

// The first position (from 0) of the sorted items[0..end) whose item is not less than the
// noted entry, looked for from the end in growing steps: a noted entry usually belongs near it.
int32_t FirstNotLess(BaseObject* const* items, int32_t end, const NotedEntry& entry) {
  int32_t low = 0;     // items[0..low) are less
  int32_t high = end;  // items[high..end) are not less
  for (int32_t step = 1; high > low; step = step < (1 << 29) ? step * 2 : step) {
    const int32_t probe = high - low > step ? high - step : low;
    if (IsLess(items[probe], entry)) {
      low = probe + 1;
      break;
    }
    high = probe;
  }
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (IsLess(items[middle], entry)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return high;
}

}  // namespace

EntryOrder::EntryOrder()
    : first(nullptr),
      last(nullptr),
      notedBits(nullptr),
      bitWords(0),
      notedCount(0),
      noted(nullptr) {}

EntryOrder::~EntryOrder() {
  MemRelease(notedBits);
  MemRelease(noted);
}

bool EntryOrder::Add(Collection& entries, ListEntry* entry) {
  if (first == nullptr && entries.Count() > 0) {
    first = static_cast<const ListEntry*>(entries.At(1));
    last = static_cast<const ListEntry*>(entries.At(entries.Count()));
  }
  const int32_t slot = entries.Count();
  if (slot / 64 >= bitWords && !GrowBits()) return false;
  // An entry greater than the last is greater than the first too: entries that come in order
  // cost one comparison.
  const int byLast = first == nullptr ? CompareGreater : CompareEntries(entry, last);
  const bool atFront = first == nullptr ||
                       (byLast != CompareGreater && CompareEntries(entry, first) != CompareGreater);
  const bool appended = first == nullptr || (!atFront && byLast != CompareLess);
  if (entries.Append(entry) < 0) return false;
  if (atFront) first = entry;
  if (appended) {
    last = entry;
  } else {
    notedBits[slot / 64] |= uint64_t{1} << (slot % 64);
    ++notedCount;
  }
  return true;
}

// The bits grow by a quarter of those there, by LeastBitGrowth words at least, and start
// cleared.
bool EntryOrder::GrowBits() {
  const int32_t growth = std::max(LeastBitGrowth, bitWords / 4);
  void* grown = MemReallocate(notedBits, static_cast<size_t>(bitWords + growth) * sizeof(uint64_t));
  if (grown == nullptr) return false;
  notedBits = static_cast<uint64_t*>(grown);
  std::fill(notedBits + bitWords, notedBits + bitWords + growth, uint64_t{0});
  bitWords += growth;
  return true;
}

bool EntryOrder::Finish(Collection& entries) {
  const ArrivedEntries arrived{entries.items, entries.Count(), notedBits, notedCount};
  bool done = notedCount == 0;
  if (!done && SortsNotesOnThreads(arrived)) done = SortAndMergeOnThreads(arrived);
  if (!done) {
    noted = TakeNotes(notedCount);
    done = noted != nullptr;
  }
  if (noted != nullptr) {
    NoteArrived(arrived, 0, (entries.Count() + 63) / 64, noted, 0, nullptr, 0);
    KeepAppendedInFront(entries);
    SortNotes(noted, notedCount, entries.Count());
    MergeNoted(entries);
  }
  MemRelease(noted);
  MemRelease(notedBits);
  noted = nullptr;
  notedBits = nullptr;
  bitWords = 0;
  notedCount = 0;
  return done;
}

// The appended entries, the ones whose bits are clear, move to the front of the array, in
// their order.
void EntryOrder::KeepAppendedInFront(Collection& entries) const {
  BaseObject** items = entries.items;
  int32_t kept = 0;
  for (int32_t slot = 0; slot < entries.Count(); ++slot) {
    if ((notedBits[slot / 64] >> (slot % 64) & 1) == 0) items[kept++] = items[slot];
  }
}

// From the back: the greatest noted entry goes behind the appended ones that are less than
// it, and every appended one that is not less moves behind it.
void EntryOrder::MergeNoted(Collection& entries) const {
  BaseObject** items = entries.items;
  int32_t appended = entries.Count() - notedCount;
  int32_t end = entries.Count();
  NotedEntry lastAppended{};  // the note of the appended entry in front of the noted ones
  for (int32_t note = notedCount - 1; note >= 0; --note) {
    ListEntry* entry = noted[note].entry;
    if (appended > 0 && lastAppended.entry != items[appended - 1]) {
      lastAppended = NoteOf(static_cast<ListEntry*>(items[appended - 1]), 0);
    }
    // Mostly the noted entry goes right behind the appended ones before it.
    const int32_t from = appended == 0 || IsLess(lastAppended, noted[note])
                             ? appended
                             : FirstNotLess(items, appended, noted[note]);
    const int32_t moved = appended - from;
    std::memmove(items + end - moved, items + from, static_cast<size_t>(moved) * sizeof *items);
    end -= moved;
    appended = from;
    items[--end] = entry;
  }
}
