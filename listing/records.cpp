#include "listing/records.h"

#include <cstdint>

#include "core/charset.h"
#include "core/numtext.h"

namespace {

const DirRecord& AsDir(const BaseObject* item) {
  return *static_cast<const DirRecord*>(item);
}

const ListEntry& AsEntry(const BaseObject* item) {
  return *static_cast<const ListEntry*>(item);
}

// "[" + eight upper-case hexadecimal digits + "] ": what a file's description begins with.
ShortStr ChecksumPrefix(uint32_t checksum) {
  ShortStr prefix = StrConcat(StrFromChar('['), HexDword(checksum));
  StrAddChar(prefix, ']');
  StrAddChar(prefix, ' ');
  return prefix;
}

template <typename T>
int Order(const T& a, const T& b) {
  if (b < a) return CompareGreater;
  if (a < b) return CompareLess;
  return CompareEqual;
}

int OrderOfStrings(const ShortStr& a, const ShortStr& b) {
  if (StrLess(b, a)) return CompareGreater;
  if (StrLess(a, b)) return CompareLess;
  return CompareEqual;
}

}  // namespace

DirRecord::DirRecord() : path(EmptyStr), key(EmptyStr), entryCount(0) {}

DirRecord::DirRecord(const ShortStr& newPath) : path(newPath), entryCount(0) {
  if (StrEqual(path, StrRootDoubled)) path = StrRoot;
  key = StrUpper(path);
}

ListEntry::ListEntry(DirRecord* newDir, bool newIsFolder, uint32_t newSize, uint32_t newChecksum,
                     const ShortStr& newName, const ShortStr& newTail)
    : dir(newDir),
      isFolder(newIsFolder),
      size(newSize),
      checksum(newChecksum),
      name(newName),
      tail(newTail) {
  if (!isFolder) {
    OemIfAnsi(name);
    OemIfAnsi(tail);
  }
  const ShortStr prefix = isFolder ? EmptyStr : ChecksumPrefix(checksum);
  StrToC(StrConcat(prefix, tail), description);
}

int CompareDirs(const BaseObject* a, const BaseObject* b) {
  return OrderOfStrings(AsDir(a).key, AsDir(b).key);
}

// By directory (its address), then files before folders, then by upper-cased name; the
// names are upper-cased only when the first two are equal.
int CompareEntries(const BaseObject* a, const BaseObject* b) {
  const ListEntry& first = AsEntry(a);
  const ListEntry& second = AsEntry(b);
  const int byDir =
      Order(reinterpret_cast<uintptr_t>(first.dir), reinterpret_cast<uintptr_t>(second.dir));
  if (byDir != CompareEqual) return byDir;
  const int byKind = Order<uint8_t>(first.isFolder, second.isFolder);
  if (byKind != CompareEqual) return byKind;
  return OrderOfStrings(StrUpper(first.name), StrUpper(second.name));
}

bool EntryInDir(const BaseObject* entry, const void* dir) {
  return AsEntry(entry).dir == dir;
}

void SetSearchKey(DirRecord& searchKey, const ShortStr& key) {
  searchKey.key = StrEqual(key, StrRootDoubled) ? StrRoot : key;
}

// Function-local statics: made on the first call, destroyed through the exit list when the
// module is unloaded.
DirRecord& AddDirectorySearchKey() {
  static DirRecord searchKey;
  return searchKey;
}

DirRecord& AddDataLineSearchKey() {
  static DirRecord searchKey;
  return searchKey;
}

DirRecord& ChangeDirSearchKey() {
  static DirRecord searchKey;
  return searchKey;
}
