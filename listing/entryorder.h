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

  // Appends the entry to entries; false when entries or the bits that tell the noted
  // entries cannot grow, and the entry is then still the caller's.
  bool Add(Collection& entries, ListEntry* entry);
  // Puts the entries in their final order; false, with the entries in the order in which
  // they came, when the room for that cannot be had.
  bool Finish(Collection& entries);

 private:
  bool GrowBits();
  void KeepAppendedInFront(Collection& entries) const;
  void MergeNoted(Collection& entries) const;

  const ListEntry* first;  // the entries that the collection would hold at its first
  const ListEntry* last;   // and at its last position
  uint64_t* notedBits;     // a bit for each entry, set for the noted ones (notesort.h)
  int32_t bitWords;
  int32_t notedCount;
  NotedEntry* noted;  // while Finish runs: the noted entries, in the order in which they came
};
