#include "listing/records.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/charset.h"
#include "core/numtext.h"

namespace {

const DirRecord& AsDir(const BaseObject* item) {
  return *static_cast<const DirRecord*>(item);
}

const ListEntry& AsEntry(const BaseObject* item) {
  return *static_cast<const ListEntry*>(item);
}

// The description: for a file "[" + eight upper-case hexadecimal digits + "] " before the
// tail, for a folder the tail alone; cut to 255 characters and ended by a NUL. The same
// text as StrToC(StrConcat(prefix, tail)), written in place.
void WriteDescription(char* description, bool isFolder, uint32_t checksum, const ShortStr& tail) {
  size_t length = 0;
  if (!isFolder) {
    description[length++] = '[';
    WriteHexDword(checksum, description + length);
    length += 8;
    description[length++] = ']';
    description[length++] = ' ';
  }
  const size_t room = ShortStrMax - length;
  const size_t kept = StrLength(tail) < room ? StrLength(tail) : room;
  std::memcpy(description + length, tail.data + 1, kept);
  description[length + kept] = '\0';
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

// The offset of the first byte in which two words read from memory differ; they differ.
unsigned FirstDifferentByte(uint64_t a, uint64_t b) {
  const uint64_t differs = a ^ b;
  const int bits = std::endian::native == std::endian::little ? std::countr_zero(differs)
                                                              : std::countl_zero(differs);
  return static_cast<unsigned>(bits) / 8;
}

// The order of StrUpper(a) and StrUpper(b) by StrLess, without making the two copies. Bytes
// that are equal are equal upper-cased too, so they are passed over eight at a time, and
// within eight that differ, up to the first byte that differs.
int OrderOfUpperCased(const ShortStr& a, const ShortStr& b) {
  const unsigned common = StrLength(a) < StrLength(b) ? StrLength(a) : StrLength(b);
  unsigned i = 1;
  while (i <= common) {
    if (i + 8 <= common + 1) {
      uint64_t wordA;
      uint64_t wordB;
      std::memcpy(&wordA, a.data + i, 8);
      std::memcpy(&wordB, b.data + i, 8);
      if (wordA == wordB) {
        i += 8;
        continue;
      }
      i += FirstDifferentByte(wordA, wordB);
    }
    const uint8_t upperA = UpperTable[a.data[i]];
    const uint8_t upperB = UpperTable[b.data[i]];
    if (upperA != upperB) return upperA < upperB ? CompareLess : CompareGreater;
    ++i;
  }
  return Order(StrLength(a), StrLength(b));
}

}  // namespace

DirRecord::DirRecord() : path(EmptyStr), key(EmptyStr), entryCount(0) {}

DirRecord::DirRecord(const ShortStr& newPath) : path(WithoutDoubledRoot(newPath)), entryCount(0) {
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
  WriteDescription(description, isFolder, checksum, tail);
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
  return OrderOfUpperCased(first.name, second.name);
}

bool EntryInDir(const BaseObject* entry, const void* dir) {
  return AsEntry(entry).dir == dir;
}

// The folder flag in the top bit, then the first sixteen upper-cased bytes of the name (a
// shorter name filled with zeros) less the lowest bit of the last: a smaller key means an
// earlier entry, and equal keys leave the order to CompareEntries.
EntrySortKey SortKeyOf(const ListEntry& entry) {
  unsigned char bytes[16] = {};
  const unsigned length = StrLength(entry.name) < 16 ? StrLength(entry.name) : 16;
  for (unsigned i = 0; i < length; ++i) bytes[i] = UpperTable[entry.name.data[i + 1]];
  uint64_t high = 0;
  uint64_t low = 0;
  for (unsigned i = 0; i < 8; ++i) {
    high = (high << 8) | bytes[i];
    low = (low << 8) | bytes[i + 8];
  }
  const uint64_t folder = static_cast<uint64_t>(entry.isFolder) << 63;
  return EntrySortKey{folder | (high >> 1), (high << 63) | (low >> 1)};
}

const ShortStr& WithoutDoubledRoot(const ShortStr& pathOrKey) {
  return StrEqual(pathOrKey, StrRootDoubled) ? StrRoot : pathOrKey;
}

void SetSearchKey(DirRecord& searchKey, const ShortStr& key) {
  searchKey.key = WithoutDoubledRoot(key);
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
