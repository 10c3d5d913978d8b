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
// would not have appended are noted: keeping the entries that stand first and last in the
// sorted order tells which they are, by the insertion's own two comparisons. The appended
// entries are in their final order already. At the end the noted entries are sorted, the
// later of two equal ones first (notesort.cpp), and merged in, each in front of the first
// appended entry that is not less than it. When most entries are noted, the appended ones are
// made notes too, with sequences that put them behind their noted equals, and the sort and
// the merge are shared among several threads.

namespace {

// Notes come in steps of a quarter of those there, at least this many.
constexpr int32_t LeastNotedGrowth = 256;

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
    : first(nullptr), last(nullptr), noted(nullptr), notedCount(0), notedLimit(0) {}

EntryOrder::~EntryOrder() {
  MemRelease(noted);
}

bool EntryOrder::Add(Collection& entries, ListEntry* entry) {
  if (first == nullptr && entries.Count() > 0) {
    first = static_cast<const ListEntry*>(entries.At(1));
    last = static_cast<const ListEntry*>(entries.At(entries.Count()));
  }
  // An entry greater than the last is greater than the first too: entries that come in order
  // cost one comparison.
  const int byLast = first == nullptr ? CompareGreater : CompareEntries(entry, last);
  const bool atFront = first == nullptr ||
                       (byLast != CompareGreater && CompareEntries(entry, first) != CompareGreater);
  const bool appended = first == nullptr || (!atFront && byLast != CompareLess);
  if (!appended && !Note(entry)) return false;
  if (entries.Append(entry) < 0) {
    if (!appended) --notedCount;
    return false;
  }
  if (atFront) first = entry;
  if (appended) last = entry;
  return true;
}

bool EntryOrder::Note(ListEntry* entry) {
  if (notedCount == notedLimit) {
    const int32_t growth = std::max(LeastNotedGrowth, notedLimit / 4);
    if (notedLimit > CollectionMaxSlots - growth) return false;
    const auto limit = static_cast<size_t>(notedLimit + growth);
    if (limit > SIZE_MAX / sizeof(NotedEntry)) return false;  // a 32-bit size cannot hold it
    void* grown = MemReallocate(noted, limit * sizeof(NotedEntry));
    if (grown == nullptr) return false;
    noted = static_cast<NotedEntry*>(grown);
    notedLimit += growth;
  }
  noted[notedCount] = NoteOf(entry, NotedSequenceFrom + static_cast<uint32_t>(notedCount));
  ++notedCount;
  return true;
}

void EntryOrder::Finish(Collection& entries) {
  if (notedCount == 0) return;
  if (!MergeOnThreads(entries)) {
    KeepAppendedInFront(entries);
    SortNotes(noted, notedCount, entries.Count());
    MergeNoted(entries);
  }
  MemRelease(noted);
  noted = nullptr;
  notedCount = 0;
  notedLimit = 0;
}

// Calls take with each appended entry and its number among them (from 0), in their order:
// the entries that are not noted, since the notes stand in the order in which the entries
// came, as the entries do.
template <typename Take>
void EntryOrder::EachAppended(const Collection& entries, Take take) const {
  BaseObject* const* items = entries.items;
  int32_t appended = 0;
  int32_t next = 0;
  for (int32_t slot = 0; slot < entries.Count(); ++slot) {
    if (next < notedCount && items[slot] == noted[next].entry) {
      ++next;
    } else {
      take(items[slot], appended++);
    }
  }
}

// The appended entries move to the front of the array, in their order.
void EntryOrder::KeepAppendedInFront(Collection& entries) const {
  BaseObject** items = entries.items;
  EachAppended(entries, [items](BaseObject* item, int32_t appended) { items[appended] = item; });
}

// Many notes are sorted and merged with the appended entries, made notes too, on several
// threads; false, with the entries as they were, when that is not done.
bool EntryOrder::MergeOnThreads(Collection& entries) const {
  if (!SortsNotesOnThreads(notedCount, entries.Count())) return false;
  const int32_t appendedCount = entries.Count() - notedCount;
  auto* appended = static_cast<NotedEntry*>(
      MemAllocate(static_cast<size_t>(appendedCount > 0 ? appendedCount : 1) * sizeof(NotedEntry)));
  if (appended == nullptr) return false;
  EachAppended(entries, [appended](BaseObject* item, int32_t number) {
    appended[number].entry = static_cast<ListEntry*>(item);
    appended[number].sequence = NotedSequenceFrom - 1 - static_cast<uint32_t>(number);
  });
  const bool done =
      SortAndMergeOnThreads(noted, notedCount, appended, appendedCount, entries.items);
  MemRelease(appended);
  return done;
}

// From the back: the greatest noted entry goes behind the appended ones that are less than
// it, and every appended one that is not less moves behind it.
void EntryOrder::MergeNoted(Collection& entries) const {
  BaseObject** items = entries.items;
  int32_t appended = entries.Count() - notedCount;
  int32_t end = entries.Count();
  for (int32_t note = notedCount - 1; note >= 0; --note) {
    ListEntry* entry = noted[note].entry;
    const int32_t from = FirstNotLess(items, appended, noted[note]);
    const int32_t moved = appended - from;
    std::memmove(items + end - moved, items + from, static_cast<size_t>(moved) * sizeof *items);
    end -= moved;
    appended = from;
    items[--end] = entry;
  }
}
