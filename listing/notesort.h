// The sort of the entries that a load noted because they came out of order (entryorder.h).
#pragma once

#include <cstdint>

#include "listing/records.h"

// The words of a note that are compared first, one after another.
constexpr int NoteKeyWords = 3;

struct NotedEntry {
  uint64_t key[NoteKeyWords];  // the address of the entry's directory, then its sort key
  ListEntry* entry;
  uint32_t sequence;  // counts the notes; of two equal entries the later comes first
};

// Sorts the notes by CompareEntries, the later of two equal ones first. The room it takes is
// weighed against the entryCount entries of the load; without room it sorts in place, so it
// does not fail.
void SortNotes(NotedEntry* notes, int32_t count, int32_t entryCount);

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
