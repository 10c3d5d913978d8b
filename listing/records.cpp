#include "listing/records.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/blockpool.h"
#include "core/charset.h"
#include "core/fewbytes.h"
#include "core/memory.h"
#include "core/numtext.h"

namespace {

const DirRecord& AsDir(const BaseObject* item) {
  return *static_cast<const DirRecord*>(item);
}

const ListEntry& AsEntry(const BaseObject* item) {
  return *static_cast<const ListEntry*>(item);
}

// The record's block: the fixed fields, then the name, the prefix, the tail and the
// description's NUL (the characters of the tail that the cut leaves out of the description
// lie behind the NUL).
static_assert(alignof(ListEntry) <= PoolSpaceAlignment, "an entry must fit its record space");
static_assert(alignof(DirRecord) <= PoolSpaceAlignment, "a directory must fit its record space");

// The record's block: the fixed fields, the path, and the key where it is not the path.
size_t DirBlockBytes(uint8_t length, bool keyIsPath) {
  return sizeof(DirRecord) + size_t{length} * (keyIsPath ? 1 : 2);
}

// The block of a record made above another: the fixed fields and the address of that one.
constexpr size_t DirAboveBlockBytes = sizeof(DirRecord) + sizeof(const DirRecord*);
// A directory made above another keeps a copy of a path shorter than this, with its key: the
// copy costs little, and a lookup that compares the key then reads one record, not two (in a
// listing in no order, the second read was a miss of the caches on most lines).
constexpr uint8_t TextsReadBelowFrom = 64;

size_t EntryBlockBytes(unsigned prefixLength, unsigned nameLength, unsigned tailLength) {
  return sizeof(ListEntry) + nameLength + prefixLength + tailLength + 1;
}

template <typename T>
int Order(const T& a, const T& b) {
  if (b < a) return CompareGreater;
  if (a < b) return CompareLess;
  return CompareEqual;
}

// The order of two texts (their bytes and lengths) by StrLess.
int OrderOfBytes(const unsigned char* a, unsigned lengthA, const unsigned char* b,
                 unsigned lengthB) {
  const int order = std::memcmp(a, b, lengthA < lengthB ? lengthA : lengthB);
  if (order != 0) return order < 0 ? CompareLess : CompareGreater;
  return Order(lengthA, lengthB);
}

bool SameBytes(const unsigned char* bytes, unsigned length, const ShortStr& text) {
  return length == StrLength(text) && std::memcmp(bytes, text.data + 1, length) == 0;
}

// The offset of the first byte in which two words read from memory differ; they differ.
unsigned FirstDifferentByte(uint64_t a, uint64_t b) {
  const uint64_t differs = a ^ b;
  const int bits = std::endian::native == std::endian::little ? std::countr_zero(differs)
                                                              : std::countl_zero(differs);
  return static_cast<unsigned>(bits) / 8;
}

// The order of the upper-cased texts a and b (their bytes and lengths) by StrLess, without
// making the two copies. Bytes that are equal are equal upper-cased too, so they are passed
// over eight at a time, and within eight that differ, up to the first byte that differs.
int OrderOfUpperCased(const unsigned char* a, unsigned lengthA, const unsigned char* b,
                      unsigned lengthB) {
  const unsigned common = lengthA < lengthB ? lengthA : lengthB;
  unsigned i = 0;
  while (i < common) {
    if (i + 8 <= common) {
      uint64_t wordA;
      uint64_t wordB;
      std::memcpy(&wordA, a + i, 8);
      std::memcpy(&wordB, b + i, 8);
      if (wordA == wordB) {
        i += 8;
        continue;
      }
      i += FirstDifferentByte(wordA, wordB);
    }
    const uint8_t upperA = UpperTable[a[i]];
    const uint8_t upperB = UpperTable[b[i]];
    if (upperA != upperB) return upperA < upperB ? CompareLess : CompareGreater;
    ++i;
  }
  return Order(lengthA, lengthB);
}

// Writes the tail behind the prefix of the description at text: the characters that the
// 255-character cut keeps, the NUL, then the rest; returns how many it kept.
unsigned WriteDescription(unsigned char* text, unsigned prefix, const unsigned char* tail,
                          unsigned tailLength) {
  const unsigned kept = tailLength < ShortStrMax - prefix ? tailLength : ShortStrMax - prefix;
  CopyBytes(text + prefix, tail, kept);
  text[prefix + kept] = '\0';
  CopyBytes(text + prefix + kept + 1, tail + kept, tailLength - kept);
  return kept;
}

// The tail of the description at text, whose prefix is prefix characters long.
ShortStr TailOfDescription(const unsigned char* text, unsigned prefix, uint8_t tailLength) {
  const unsigned kept = tailLength < ShortStrMax - prefix ? tailLength : ShortStrMax - prefix;
  ShortStr result;
  result.data[0] = tailLength;
  std::memcpy(result.data + 1, text + prefix, kept);
  std::memcpy(result.data + 1 + kept, text + prefix + kept + 1, tailLength - kept);
  return result;
}

}  // namespace

DirRecord::DirRecord()
    : entryCount(0), pathLength(0), keyLength(0), keyIsPath(true), textsHeldBelow(false) {}

DirRecord* DirRecord::Make(const ShortStr& newPath) {
  const ShortStr& path = WithoutDoubledRoot(newPath);
  const ShortStr key = StrUpper(path);
  return Make(path.data + 1, key.data + 1, StrLength(path));
}

// The texts take the path and, where upper-casing changes it, the key.
DirRecord* DirRecord::Make(const unsigned char* newPath, const unsigned char* newKey,
                           uint8_t length) {
  if (length == 2 && newPath[0] == '\\' && newPath[1] == '\\') return Make(StrRootDoubled);
  const bool keyIsPath = std::memcmp(newKey, newPath, length) == 0;
  void* block = MemAllocateRecord(nullptr, DirBlockBytes(length, keyIsPath));
  if (block == nullptr) return nullptr;
  return ::new (block) DirRecord(newPath, newKey, length, keyIsPath);
}

DirRecord* DirRecord::MakeAbove(const DirRecord& below, uint8_t length) {
  if (length < TextsReadBelowFrom) return Make(below.PathBytes(), below.KeyBytes(), length);
  void* block = MemAllocateRecord(nullptr, DirAboveBlockBytes);
  if (block == nullptr) return nullptr;
  return ::new (block) DirRecord(below.TextHolder(), length);
}

void DirRecord::operator delete(DirRecord* dir, std::destroying_delete_t) {
  const size_t bytes = dir->BlockBytes();
  dir->~DirRecord();
  MemReleaseRecord(dir, bytes);
}

size_t DirRecord::BlockBytes() const {
  return textsHeldBelow ? DirAboveBlockBytes : DirBlockBytes(pathLength, keyIsPath);
}

DirRecord::DirRecord(const unsigned char* newPath, const unsigned char* newKey, uint8_t length,
                     bool newKeyIsPath)
    : entryCount(0),
      pathLength(length),
      keyLength(length),
      keyIsPath(newKeyIsPath),
      textsHeldBelow(false) {
  CopyBytes(OwnTexts(), newPath, pathLength);
  if (!keyIsPath) CopyBytes(OwnTexts() + pathLength, newKey, keyLength);
}

DirRecord::DirRecord(const DirRecord& holder, uint8_t length)
    : entryCount(0),
      pathLength(length),
      keyLength(length),
      keyIsPath(holder.keyIsPath),
      textsHeldBelow(true) {
  const DirRecord* held = &holder;
  std::memcpy(OwnTexts(), &held, sizeof held);
}

ShortStr DirRecord::path() const {
  return StrFromBytes(PathBytes(), pathLength);
}

ShortStr DirRecord::key() const {
  return StrFromBytes(KeyBytes(), keyLength);
}

bool DirRecord::PathIs(const ShortStr& text) const {
  return SameBytes(PathBytes(), pathLength, text);
}

bool DirRecord::KeyIs(const ShortStr& text) const {
  return SameBytes(KeyBytes(), keyLength, text);
}

ListEntry* ListEntry::Make(DirRecord* newDir, bool newIsFolder, uint32_t newSize,
                           uint32_t newChecksum, const ShortStr& newName, const ShortStr& newTail,
                           PoolSpace* space) {
  const size_t bytes =
      EntryBlockBytes(newIsFolder ? 0 : FilePrefixLength, StrLength(newName), StrLength(newTail));
  void* block = MemAllocateRecord(space, bytes);
  if (block == nullptr) return nullptr;
  return ::new (block) ListEntry(newDir, newIsFolder, newSize, newChecksum, newName, newTail);
}

void ListEntry::operator delete(ListEntry* entry, std::destroying_delete_t) {
  const size_t bytes = entry->BlockBytes();
  entry->~ListEntry();
  MemReleaseRecord(entry, bytes);
}

size_t ListEntry::BlockBytes() const {
  return EntryBlockBytes(PrefixLength(), nameLength, tailLength);
}

ListEntry::ListEntry(DirRecord* newDir, bool newIsFolder, uint32_t newSize, uint32_t newChecksum,
                     const ShortStr& newName, const ShortStr& newTail)
    : dir(newDir),
      size(newSize),
      isFolder(newIsFolder),
      nameLength(StrLength(newName)),
      tailLength(StrLength(newTail)) {
  if (!isFolder) {
    FormFileTexts(Texts(), newName.data + 1, nameLength, newChecksum, newTail.data + 1, tailLength);
    return;
  }
  CopyBytes(Texts(), newName.data + 1, nameLength);
  WriteDescription(Texts() + nameLength, 0, newTail.data + 1, tailLength);
}

ListEntry::ListEntry(DirRecord* newDir, uint32_t newSize, const FileTexts& texts)
    : dir(newDir),
      size(newSize),
      isFolder(false),
      nameLength(texts.nameLength),
      tailLength(texts.tailLength) {
  CopyBytes(Texts(), texts.bytes, FileTextsLength(nameLength, tailLength));
}

ListEntry* ListEntry::MakeFile(DirRecord* newDir, uint32_t newSize, const FileTexts& texts,
                               PoolSpace* space) {
  void* block = MemAllocateRecord(
      space, EntryBlockBytes(FilePrefixLength, texts.nameLength, texts.tailLength));
  if (block == nullptr) return nullptr;
  return ::new (block) ListEntry(newDir, newSize, texts);
}

// The same text as StrToC(StrConcat(prefix, tail)), written in place.
unsigned FormFileTexts(unsigned char* out, const unsigned char* name, uint8_t nameLength,
                       uint32_t checksum, const unsigned char* tail, uint8_t tailLength) {
  CopyBytes(out, name, nameLength);
  // The code page is told from the given texts, which were written long before: reading the
  // bytes just stored would wait for the stores.
  if (WrittenInAnsi(name, nameLength)) BytesToOem(out, nameLength);
  unsigned char* text = out + nameLength;
  text[0] = '[';
  WriteHexDword(checksum, reinterpret_cast<char*>(text + 1));
  text[9] = ']';
  text[10] = ' ';
  const unsigned kept = WriteDescription(text, FilePrefixLength, tail, tailLength);
  if (WrittenInAnsi(tail, tailLength)) {
    BytesToOem(text + FilePrefixLength, kept);
    if (tailLength > kept) BytesToOem(text + FilePrefixLength + kept + 1, tailLength - kept);
  }
  return FileTextsLength(nameLength, tailLength);
}

ShortStr NameOf(const FileTexts& texts) {
  return StrFromBytes(texts.bytes, texts.nameLength);
}

ShortStr TailOf(const FileTexts& texts) {
  return TailOfDescription(texts.bytes + texts.nameLength, FilePrefixLength, texts.tailLength);
}

uint8_t ListEntry::PrefixLength() const {
  return isFolder ? 0 : FilePrefixLength;
}

ShortStr ListEntry::name() const {
  return StrFromBytes(NameBytes(), nameLength);
}

uint32_t ListEntry::checksum() const {
  uint32_t value = 0;
  if (!isFolder) ParseHexDword(description() + 1, value);
  return value;
}

ShortStr ListEntry::tail() const {
  return TailOfDescription(reinterpret_cast<const unsigned char*>(description()), PrefixLength(),
                           tailLength);
}

int CompareKeyToDir(const unsigned char* key, unsigned length, const DirRecord& dir) {
  return OrderOfBytes(key, length, dir.KeyBytes(), dir.KeyLength());
}

int CompareDirs(const BaseObject* a, const BaseObject* b) {
  const DirRecord& first = AsDir(a);
  return CompareKeyToDir(first.KeyBytes(), first.KeyLength(), AsDir(b));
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
  return OrderOfUpperCased(first.NameBytes(), first.NameLength(), second.NameBytes(),
                           second.NameLength());
}

bool EntryInDir(const BaseObject* entry, const void* dir) {
  return AsEntry(entry).dir == dir;
}

// The folder flag in the top bit, then the first sixteen upper-cased bytes of the name (a
// shorter name filled with zeros) less the lowest bit of the last: a smaller key means an
// earlier entry, and equal keys leave the order to CompareEntries.
EntrySortKey SortKeyOf(const ListEntry& entry) {
  unsigned char bytes[16] = {};
  const unsigned length = entry.NameLength() < 16 ? entry.NameLength() : 16;
  const unsigned char* name = entry.NameBytes();
  for (unsigned i = 0; i < length; ++i) bytes[i] = UpperTable[name[i]];
  uint64_t high = 0;
  uint64_t low = 0;
  for (unsigned i = 0; i < 8; ++i) {
    high = (high << 8) | bytes[i];
    low = (low << 8) | bytes[i + 8];
  }
  const uint64_t folder = static_cast<uint64_t>(entry.isFolder) << 63;
  return EntrySortKey{folder | (high >> 1), (high << 63) | (low >> 1)};
}

// The doubled root names the root also in front of a longer path: "\\docs\" names "\docs\",
// and so does a longer run of backslashes. Kept as written, such a path would give the root a
// folder "docs" whose directory its name does not reach. The run is cut to the one backslash
// of the root; what is left of a path of backslashes alone is the doubled root, which the
// records take for the root (WithoutDoubledRoot).
void ConvertDirPath(ShortStr& path) {
  OemIfAnsi(path);
  uint8_t extra = 0;
  while (extra + 3u <= StrLength(path) && path.data[extra + 2] == '\\') ++extra;
  if (extra > 0) StrErase(path, 1, extra);
}

const ShortStr& WithoutDoubledRoot(const ShortStr& pathOrKey) {
  // The length alone tells nearly every path apart, without a call.
  const bool doubled =
      StrLength(pathOrKey) == StrLength(StrRootDoubled) && StrEqual(pathOrKey, StrRootDoubled);
  return doubled ? StrRoot : pathOrKey;
}

void SetSearchKey(DirRecord& searchKey, const ShortStr& key) {
  const ShortStr& kept = WithoutDoubledRoot(key);
  searchKey.keyIsPath = false;
  searchKey.keyLength = StrLength(kept);
  std::memcpy(searchKey.OwnTexts(), kept.data + 1, searchKey.keyLength);
}

// Function-local statics: made on the first call, destroyed through the exit list when the
// module is unloaded.
DirRecord& AddDirectorySearchKey() {
  static DirSearchKey searchKey;
  return searchKey.record;
}

DirRecord& AddDataLineSearchKey() {
  static DirSearchKey searchKey;
  return searchKey.record;
}

DirRecord& ChangeDirSearchKey() {
  static DirSearchKey searchKey;
  return searchKey.record;
}
