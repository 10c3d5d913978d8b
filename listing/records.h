// The records of a loaded listing: DirRecord, one virtual directory, and ListEntry, one
// item of a directory (a file or a folder), with the orderings that keep them sorted and
// the search keys through which directories are looked up.
//
// Text from the listing file is converted from code page 1251 to 866 exactly once, on its
// way in: a file's texts are formed converted (FormFileTexts), and a directory path is
// converted where its line is read (ConvertDirPath), before any record is made from it. A
// DirRecord and a folder entry (whose name is a component of such a path) therefore take
// their text as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/collection.h"
#include "core/shortstr.h"

struct PoolSpace;  // a record space of the allocation seam (core/memory.h)

// A directory record keeps its texts behind its fixed fields, in the same block and in the
// bytes they need: the path, then the key, which is left out where it is the path itself (a
// path without a letter that upper-casing changes). A directory of a long path made with one
// below it (the loader makes the missing directories above a line's directory with it) keeps
// there only where the texts of that one lie: its own path and key are their first bytes. A
// listing of deep paths would otherwise keep each path once in every directory above its end.
// The record never changes after it is made, except for entryCount. Its block is a record of
// the allocation seam, without a header, as an entry's is: the record knows its size.
class DirRecord : public BaseObject {
 public:
  // A search key: empty path and key. Only a DirSearchKey has room for the key that
  // SetSearchKey writes behind it.
  DirRecord();
  // The record in a block of the module's allocation seam, sized to its texts, in the shared
  // record space: the records of one listing's directories lie there at rising addresses in
  // the order in which they are made, which the order of the entries and the sorted
  // insertions want. Null when the block cannot be had. newPath: in code page 866 already;
  // the doubled root "\\" becomes "\" (WithoutDoubledRoot).
  static DirRecord* Make(const ShortStr& newPath);
  // The same of a path and its key (StrUpper of it) given as their first length bytes, which
  // the loader has at hand: the key is not made again.
  static DirRecord* Make(const unsigned char* newPath, const unsigned char* newKey, uint8_t length);
  // The record of the directory whose path and key are the first length bytes of those of
  // below: a long path is read where below's record keeps it, and the record must then not
  // outlive that one (the directories of a listing are destroyed together); a short one is
  // copied. length: less than below's.
  static DirRecord* MakeAbove(const DirRecord& below, uint8_t length);
  // Gives the block back with its size, which the record tells before it is destroyed.
  static void operator delete(DirRecord* dir, std::destroying_delete_t);

  ShortStr path() const;  // code page 866, "\" for the root, else like "\docs\old\"
  ShortStr key() const;   // StrUpper(path)
  bool PathIs(const ShortStr& text) const;
  bool KeyIs(const ShortStr& text) const;
  // The key's characters where they are kept, for the comparisons and the directory index.
  const unsigned char* KeyBytes() const {
    const DirRecord& holder = TextHolder();
    return holder.OwnTexts() + (holder.keyIsPath ? 0 : holder.pathLength);
  }
  uint8_t KeyLength() const { return keyLength; }

  int32_t entryCount;

 private:
  // Only Make constructs a record with a path, in a block with room for the texts behind it.
  DirRecord(const unsigned char* newPath, const unsigned char* newKey, uint8_t length,
            bool newKeyIsPath);
  DirRecord(const DirRecord& holder, uint8_t length);
  // What lies behind the fixed fields: the texts, or, of a record made above another, the
  // address of the record that keeps them.
  const unsigned char* OwnTexts() const { return reinterpret_cast<const unsigned char*>(this + 1); }
  unsigned char* OwnTexts() { return reinterpret_cast<unsigned char*>(this + 1); }
  // The record whose block holds the texts: this one, or the one it was made above.
  const DirRecord& TextHolder() const {
    if (!textsHeldBelow) return *this;
    const DirRecord* holder;
    std::memcpy(&holder, OwnTexts(), sizeof holder);
    return *holder;
  }
  const unsigned char* PathBytes() const { return TextHolder().OwnTexts(); }
  friend void SetSearchKey(DirRecord& searchKey, const ShortStr& key);
  size_t BlockBytes() const;

  uint8_t pathLength;
  uint8_t keyLength;
  bool keyIsPath;
  bool textsHeldBelow;  // the texts are the first bytes of those of the record below
};

// A record for lookups only, never inserted into a collection, with room behind it for the
// longest key.
struct DirSearchKey {
  DirRecord record;
  unsigned char room[ShortStrMax];
};

// A file's texts as its record keeps them, one after another: the name, then the
// description ("[" + checksum + "] " + tail, cut to 255 characters) with its NUL, then the
// characters of the tail that the cut leaves out; name and tail converted to code page 866
// where written in 1251. FormFileTexts writes them wherever the line is split, so that the
// entry made of them only copies them.
struct FileTexts {
  const unsigned char* bytes;
  uint8_t nameLength;
  uint8_t tailLength;
};
// A file's description begins with "[" + eight upper-case hexadecimal digits + "] ".
constexpr uint8_t FilePrefixLength = 11;
constexpr unsigned FileTextsLongest = 2 * ShortStrMax + FilePrefixLength + 1;
// Writes the texts of a file's name and tail (given as they stand in the listing) at out;
// returns their length.
unsigned FormFileTexts(unsigned char* out, const unsigned char* name, uint8_t nameLength,
                       uint32_t checksum, const unsigned char* tail, uint8_t tailLength);
// Inline: the reader's taking side steps over the texts of every line with it.
inline unsigned FileTextsLength(unsigned nameLength, unsigned tailLength) {
  return nameLength + FilePrefixLength + tailLength + 1;
}
ShortStr NameOf(const FileTexts& texts);
ShortStr TailOf(const FileTexts& texts);

// A list entry keeps its texts behind its fixed fields, in the same block and in the bytes
// they need: the name, then the description with its NUL. A file's tail is the end of its
// description and is not kept twice; only the characters that the 255-character cut leaves
// out of the description follow its NUL. A file's checksum is the one its description
// shows. The record never changes after it is made, and the address of the description
// stays valid as long as the record lives. Its block is a record of the allocation seam,
// without a header: the record knows its size.
class ListEntry : public BaseObject {
 public:
  // The record in a block of the module's allocation seam, sized to its texts, in the record
  // space given (null: the shared one); null when the block cannot be had. A file's name and
  // tail are converted to code page 866 when written in 1251; a folder's name is taken as it
  // is (see above).
  static ListEntry* Make(DirRecord* newDir, bool newIsFolder, uint32_t newSize,
                         uint32_t newChecksum, const ShortStr& newName, const ShortStr& newTail,
                         PoolSpace* space = nullptr);
  // The same of a file whose texts are formed already.
  static ListEntry* MakeFile(DirRecord* newDir, uint32_t newSize, const FileTexts& texts,
                             PoolSpace* space);
  // Gives the block back with its size, which the record tells before it is destroyed.
  static void operator delete(ListEntry* entry, std::destroying_delete_t);

  ShortStr name() const;
  ShortStr tail() const;
  uint32_t checksum() const;  // 0 for a folder
  const char* description() const { return reinterpret_cast<const char*>(Texts() + nameLength); }
  char* description() { return reinterpret_cast<char*>(Texts() + nameLength); }
  // The name's characters where they are kept, for the comparisons.
  const unsigned char* NameBytes() const { return Texts(); }
  uint8_t NameLength() const { return nameLength; }

  DirRecord* dir;
  uint32_t size;
  bool isFolder;

 private:
  // Only Make constructs, in a block with room for the texts behind the record.
  ListEntry(DirRecord* newDir, bool newIsFolder, uint32_t newSize, uint32_t newChecksum,
            const ShortStr& newName, const ShortStr& newTail);
  ListEntry(DirRecord* newDir, uint32_t newSize, const FileTexts& texts);
  const unsigned char* Texts() const { return reinterpret_cast<const unsigned char*>(this + 1); }
  unsigned char* Texts() { return reinterpret_cast<unsigned char*>(this + 1); }
  uint8_t PrefixLength() const;
  size_t BlockBytes() const;

  uint8_t nameLength;
  uint8_t tailLength;
};

int CompareDirs(const BaseObject* a, const BaseObject* b);
// The order of a directory key given as its bytes against the key of the directory, as
// CompareDirs tells it of two directories.
int CompareKeyToDir(const unsigned char* key, unsigned length, const DirRecord& dir);
int CompareEntries(const BaseObject* a, const BaseObject* b);
bool EntryInDir(const BaseObject* entry, const void* dir);

// The folder flag and the first bytes of the upper-cased name of an entry as two numbers, the
// first before the second: of two entries of one directory whose keys differ, the one with the
// smaller key comes first in CompareEntries order; equal keys tell nothing.
struct EntrySortKey {
  uint64_t high;
  uint64_t low;
};
EntrySortKey SortKeyOf(const ListEntry& entry);
// Inline: the merge of the noted entries calls them in its inner loop.
inline bool KeyLess(const EntrySortKey& a, const EntrySortKey& b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}

inline bool KeyEqual(const EntrySortKey& a, const EntrySortKey& b) {
  return a.high == b.high && a.low == b.low;
}

// A directory path as the records take it: in code page 866, led by one backslash. It is
// converted where its line is read, beside the loading thread.
void ConvertDirPath(ShortStr& path);

// "\\" is the root: a path or a key of two backslashes stands for "\", which is given in its
// place; any other is given as it is. Records and search keys take paths and keys through it.
const ShortStr& WithoutDoubledRoot(const ShortStr& pathOrKey);

// Makes the search key (the record of a DirSearchKey) stand for the directory key given (a
// StrUpper'd path), through WithoutDoubledRoot.
void SetSearchKey(DirRecord& searchKey, const ShortStr& key);

// The module-wide search keys, one for each operation that looks directories up. Each is
// made on its first use and destroyed when the module is unloaded; all instances share it.
DirRecord& AddDirectorySearchKey();
DirRecord& AddDataLineSearchKey();
DirRecord& ChangeDirSearchKey();
