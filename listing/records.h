// The records of a loaded listing: DirRecord, one virtual directory, and ListEntry, one
// item of a directory (a file or a folder), with the orderings that keep them sorted.
#pragma once

#include <cstdint>

#include "core/collection.h"
#include "core/shortstr.h"

class DirRecord : public BaseObject {
 public:
  DirRecord();  // a search key: empty path and key
  explicit DirRecord(const ShortStr& newPath);

  ShortStr path;  // code page 866, "\" for the root, else like "\docs\old\"
  ShortStr key;  // StrUpper(path)
  int32_t entryCount;
};

class ListEntry : public BaseObject {
 public:
  ListEntry(DirRecord* newDir, bool newIsFolder, uint32_t newSize, uint32_t newChecksum,
            const ShortStr& newName, const ShortStr& newTail);

  DirRecord* dir;
  bool isFolder;
  uint32_t size;
  uint32_t checksum;
  ShortStr name;
  ShortStr tail;
  char description[256];
};

int CompareDirs(const BaseObject* a, const BaseObject* b);
int CompareEntries(const BaseObject* a, const BaseObject* b);
bool EntryInDir(const BaseObject* entry, const void* dir);
