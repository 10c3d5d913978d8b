// DirIndex: the directories of a listing while it loads, found by their keys through a hash
// table, and put in CompareDirs order once the listing has been read.
#pragma once

#include <cstdint>

#include "core/collection.h"
#include "core/shortstr.h"
#include "listing/records.h"

// Where the lookup of a key stands: the hash of the key and the slot of the table at which the
// lookup begins, or, after a lookup that failed, the free slot at which it ended.
struct DirProbe {
  uint32_t hash;
  uint32_t slot;
};

// The hashes of a directory key (a StrUpper'd path; the doubled root stands for the root) and
// of its parent's key, by which the index finds them. They are made where the line of the
// path is read, beside the loading thread.
struct DirKeyHashes {
  uint32_t key;
  uint32_t parent;
};
DirKeyHashes HashesOfKey(const ShortStr& key);

// Where the own part of the directory of a key's (or path's) first length bytes begins: past
// the backslash before its last character; 0 where there is none.
uint8_t OwnPartStart(const unsigned char* key, uint8_t length);
// The length of the key of the parent, which ends where the own part begins; a parent of two
// backslashes is the root (WithoutDoubledRoot).
uint8_t ParentKeyLength(const unsigned char* key, uint8_t ownPartStart);

// While a listing loads, each new directory is appended to the collection and entered in a
// hash table of the keys, where the directory of a line is looked up in a few steps however
// many there are; the loader tells the index the parent of each. Sort then puts the
// collection in key order. While the directories come in key order and every key looked up is
// greater than the last directory's (a new one's, as in a listing whose lines come in the
// order of their directories, where the loader finds the others above the directory of the
// line before), no lookup needs the table: it is made only once one does. A directory is made only
// where the lookup of its key fails, so no two keys are equal, and the sorted collection holds the
// directories in the order that one sorted insertion after another gives, in n log n time instead
// of n squared (dirindex.cpp gives the reasoning).
class DirIndex {
 public:
  DirIndex();
  ~DirIndex();
  DirIndex(const DirIndex&) = delete;
  DirIndex& operator=(const DirIndex&) = delete;

  // Enters the directories that the collection holds already (the root), which it then
  // reads until Finish; false when the room for them cannot be had.
  bool Begin(const Collection& dirs);
  // The probe of the key's bytes (a StrUpper'd path, the root "\"), whose slot is fetched
  // into the cache meanwhile: a lookup that will follow does not wait for it as long.
  DirProbe Start(const unsigned char* key, unsigned length) const;
  // The same of a key whose hash is known.
  DirProbe StartAt(uint32_t hash) const;
  // Whether fetching the slots of the keys ahead of their lookups pays for itself: where the
  // table is too large to stay in the processor's caches, and the directories come in no
  // order. In key order, a new directory's parent is mostly found without the table, and
  // the look ahead was measured to cost more than it saves. Once true, it stays true.
  bool FetchingAheadPays() const { return slotMask >= cachedSlots && !inOrder; }
  // Fetches into the cache the directory in the first slot of the probe where the hash is
  // its key's, and where a key of the length given lies in it: most lookups that succeed
  // find it there.
  void Prefetch(const DirProbe& probe, unsigned length) const;
  // The position in the collection of the directory of the key that the probe was started
  // for, and the directory; -1 and null when there is none, and the probe then holds the slot
  // where the key would go. Where the table is made for it and cannot be had, -1 and null as
  // well, and no directory can be added any more.
  int32_t Find(const unsigned char* key, unsigned length, DirProbe& probe, DirRecord*& found);
  // Appends the directory to dirs and enters it, at the probe of the failed lookup of its key
  // (which may have been followed by the additions of other directories): its position, or -1
  // when dirs or the index cannot grow, and the directory is then in neither and still the
  // caller's.
  int32_t Add(Collection& dirs, DirRecord* dir, const DirProbe& probe);
  // The directory at the position is in the one at parentPosition, whose key its own key
  // begins with up to the backslash before its last character.
  void SetParent(int32_t position, int32_t parentPosition);
  // The position of the parent of the directory at the position given; 0 where it has none
  // (the root).
  int32_t ParentOf(int32_t position) const;
  // Once the directories are all in, three steps put them in CompareDirs order, so that the
  // sort can run on another thread beside other work; none fails. PrepareSort takes what the
  // sort needs, on the thread that loads (which alone takes blocks); Sort puts the directories
  // in order, taking and giving back no block and reading nothing but the directories and the
  // index; Finish then gives everything back, and the index can take another load.
  void PrepareSort(const Collection& dirs);
  void Sort(Collection& dirs);
  void Finish();
  // Whether Sort has enough to do to pay for a thread of its own, beside the sort of the
  // entryCount entries of the load, which the blocks of the index then add to.
  bool SortPaysForThread(int32_t entryCount) const;

  struct Slot;
  struct Link;

 private:
  bool HasRoom();
  uint32_t FreeSlot(uint32_t from) const;
  void Place(DirRecord* dir, uint32_t number, uint32_t hash, uint32_t slot);
  void Enter();
  bool MakeTable();
  bool GrowTable();
  void TakeNextTableAhead();
  bool GrowLinks();
  size_t TableBytes() const;
  bool TakeTreeRoom(const Collection& dirs);
  void SortAsTree(Collection& dirs);

  Slot* slots;
  uint32_t slotMask;  // the number of slots less 1; they are a power of two
  Slot* nextSlots;    // the table the next growth fills, taken ahead of it; or null
  Link* links;        // of each directory by its number (its position less 1)
  uint32_t linkLimit;
  uint32_t entered;
  bool inOrder;  // every directory added so far came after the one before in key order
  // No table yet: the directories are in order, and no key looked up was less than the last.
  bool deferred;
  bool failed;                   // the table could not be made: no directory is added any more
  uint32_t searchesLeft;         // lookups that may still be searched without the table
  const Collection* collection;  // the one of Begin
  uint32_t cachedSlots;          // the most slots that stay in the caches
  // Between PrepareSort and Finish: where the sort as a tree puts the subdirectories (null:
  // the directories are sorted by their keys alone), the block taken for them where the table
  // cannot hold them, and the root's number.
  void* treeRoom;
  void* ownTreeRoom;
  uint32_t treeRoot;
};

// Test hook: while one lives, an index made meanwhile counts as too large for the caches from
// the number of slots given on (0: always), in place of the size of the caches, which comes
// back when it ends. Tests make one to fetch the directories of small listings ahead.
class FetchingAheadFromHook {
 public:
  explicit FetchingAheadFromHook(uint32_t slots);
  ~FetchingAheadFromHook();
  FetchingAheadFromHook(const FetchingAheadFromHook&) = delete;
  FetchingAheadFromHook& operator=(const FetchingAheadFromHook&) = delete;

 private:
  uint32_t saved;
};

// Test hook: while one lives, an index made meanwhile searches the number of lookups given
// among the directories in order before it makes its table for them (0: it makes it at the
// first lookup of a key that is not greater than the last), in place of the number it
// searches otherwise, which comes back when it ends.
class SearchesWithoutTableHook {
 public:
  explicit SearchesWithoutTableHook(uint32_t searches);
  ~SearchesWithoutTableHook();
  SearchesWithoutTableHook(const SearchesWithoutTableHook&) = delete;
  SearchesWithoutTableHook& operator=(const SearchesWithoutTableHook&) = delete;

 private:
  uint32_t saved;
};

// Test hook: while one lives, the directories of a load out of order are sorted on a thread
// of their own from the number given on, whatever the blocks of the index add to the peak, in
// place of the number and the limit from which that pays, which come back when it ends. Tests
// make one to sort the directories of small listings beside the entries.
class SortBesideFromHook {
 public:
  explicit SortBesideFromHook(uint32_t dirs);
  ~SortBesideFromHook();
  SortBesideFromHook(const SortBesideFromHook&) = delete;
  SortBesideFromHook& operator=(const SortBesideFromHook&) = delete;

 private:
  uint32_t saved;
  bool savedCount;
};
