// DirIndex: the directories of a listing while it loads, found by their keys through a hash
// table, and put in CompareDirs order once the listing has been read.
#pragma once

#include <cstdint>

#include "core/collection.h"
#include "core/shortstr.h"
#include "listing/records.h"

// While a listing loads, each new directory is appended to the collection and entered in a
// hash table of the keys, where the directory of a line is looked up in a few steps however
// many there are. Finish then sorts the collection by key. A directory is made only where the
// lookup of its key fails, so no two keys are equal, and the sorted collection holds the
// directories in the order that one sorted insertion after another gives, in n log n time
// instead of n squared.
class DirIndex {
 public:
  DirIndex();
  ~DirIndex();
  DirIndex(const DirIndex&) = delete;
  DirIndex& operator=(const DirIndex&) = delete;

  // Enters the directories that the collection holds already; false when the table cannot
  // be had.
  bool Begin(const Collection& dirs);
  // The directory of the key (a StrUpper'd path, the root "\"); null when there is none.
  DirRecord* Find(const ShortStr& key) const;
  // Appends the directory to dirs and enters it; false when dirs or the table cannot grow,
  // and the directory is then in neither and still the caller's.
  bool Add(Collection& dirs, DirRecord* dir);
  // Puts the directories in CompareDirs order; it does not fail.
  void Finish(Collection& dirs);

  struct Slot;

 private:
  bool HasRoom();
  void Place(DirRecord* dir);
  bool Grow();

  Slot* slots;
  uint32_t slotMask;  // the number of slots less 1; they are a power of two
  int32_t entered;
  bool inOrder;  // every directory added so far came after the one before in key order
};
