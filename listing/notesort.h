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

// Room for count notes (at least one) from the allocation seam, for the threads to fill where
// byThreads; null when it cannot be had.
NotedEntry* TakeNotes(int32_t count, bool byThreads = false);

// The entries of a load in the order in which they came, with a bit for each one that was
// noted: bit slot % 64 of word slot / 64, a word for every 64 entries begun.
struct ArrivedEntries {
  BaseObject** items;
  int32_t count;
  const uint64_t* notedBits;
  int32_t notedCount;
};

// Notes for the entries of words [fromWord, toWord) of the bits, in their order: the noted
// ones into notes, the notesBefore-th of them first, with their sequences, and when appended
// is not null the others themselves into appended, the appendedBefore-th of them first.
void NoteArrived(const ArrivedEntries& arrived, int32_t fromWord, int32_t toWord, NotedEntry* notes,
                 int32_t notesBefore, ListEntry** appended, int32_t appendedBefore);

// Sorts the notes by CompareEntries, the later of two equal ones first. The room it takes is
// weighed against the entryCount entries of the load; without room it sorts in place, so it
// does not fail.
void SortNotes(NotedEntry* notes, int32_t count, int32_t entryCount);

// Whether the noted entries are put in their places by SortAndMergeOnThreads rather than by
// SortNotes and a merge on the loading thread.
bool SortsNotesOnThreads(const ArrivedEntries& arrived);

// Makes the notes of the arrived entries, noted and appended, sorts the noted ones and merges
// them with the others into the entries; the work is shared among several threads. False,
// with the entries as they were, when the room for it cannot be had.
bool SortAndMergeOnThreads(const ArrivedEntries& arrived);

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
