// EntryOrder: the order of the entries while a listing loads, and the merge of the entries
// that came out of order once they are sorted (notesort.h).
#pragma once

#include <cstdint>

#include "core/collection.h"
#include "listing/records.h"

struct NotedEntry;  // what is kept of a noted entry (notesort.h)

// The order of the entries while a listing loads. Each entry is appended as it is made, and
// one that the sorted insertion of the collection would have put anywhere but at the end is
// noted; Finish then puts the noted ones in their places. The result is the order that one
// sorted insertion after another gives, equal entries included, in n log n time instead of
// n squared (entryorder.cpp gives the reasoning).
class EntryOrder {
 public:
  EntryOrder();
  ~EntryOrder();
  EntryOrder(const EntryOrder&) = delete;
  EntryOrder& operator=(const EntryOrder&) = delete;

  // Appends the entry to entries; false when entries or the notes cannot grow, and the
  // entry is then still the caller's.
  bool Add(Collection& entries, ListEntry* entry);
  // Puts the entries in their final order; it does not fail.
  void Finish(Collection& entries);

 private:
  bool Note(ListEntry* entry);
  template <typename Take>
  void EachAppended(const Collection& entries, Take take) const;
  void KeepAppendedInFront(Collection& entries) const;
  bool MergeOnThreads(Collection& entries) const;
  void MergeNoted(Collection& entries) const;

  const ListEntry* first;  // the entries that the collection would hold at its first
  const ListEntry* last;   // and at its last position
  NotedEntry* noted;       // the entries that were noted, in the order in which they came
  int32_t notedCount;
  int32_t notedLimit;
};
