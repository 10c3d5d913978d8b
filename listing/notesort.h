// The sort of the entries that a load noted because they came out of order (entryorder.h).
#pragma once

#include <cstdint>

#include "core/collection.h"
#include "listing/records.h"

// The words of a note that are compared first, one after another.
constexpr int NoteKeyWords = 3;

struct NotedEntry {
  uint64_t key[NoteKeyWords];  // the address of the entry's directory, then its sort key
  ListEntry* entry;
  uint32_t sequence;  // of two equal entries the one with the greater comes first
};

// The noted entries count their sequences up from here. The appended entries, made notes to
// be merged with them, count theirs down from below it: of equal entries the noted ones
// come first, the later first, then the appended ones in the order in which they came.
constexpr uint32_t NotedSequenceFrom = CollectionMaxSlots;

// The note of an entry: its directory and sort key, and the sequence given.
NotedEntry NoteOf(ListEntry* entry, uint32_t sequence);

// Sorts the notes by CompareEntries, the later of two equal ones first. The room it takes is
// weighed against the entryCount entries of the load; without room it sorts in place, so it
// does not fail.
void SortNotes(NotedEntry* notes, int32_t count, int32_t entryCount);

// Whether the count notes of a load of entryCount entries are sorted and merged on several
// threads (SortAndMergeOnThreads) rather than by SortNotes.
bool SortsNotesOnThreads(int32_t count, int32_t entryCount);

// Sorts the notes and merges them with the appended entries into entries, which has room for
// both; the work is shared among several threads. The appended entries come in their order,
// each with its sequence; their keys are made here. False, with the notes and the entries as
// they were, when the room for it cannot be had.
bool SortAndMergeOnThreads(NotedEntry* notes, int32_t count, NotedEntry* appended,
                           int32_t appendedCount, BaseObject** entries);

// Test hook: while one lives, the noted entries of a load are sorted on several threads
// from the number given on, in place of the number from which the threads pay for
// themselves; the number before comes back when it ends. Tests make one to sort a few notes
// on the threads (0) or many without them (INT32_MAX), while no load runs.
class SharedNoteSortFromHook {
 public:
  explicit SharedNoteSortFromHook(int32_t notes);
  ~SharedNoteSortFromHook();
  SharedNoteSortFromHook(const SharedNoteSortFromHook&) = delete;
  SharedNoteSortFromHook& operator=(const SharedNoteSortFromHook&) = delete;

 private:
  int32_t saved;
};
