// Moving about the loaded tree and enumerating the entries of the current directory.
#include <cstdint>
#include <cstring>

#include "core/charset.h"
#include "core/pathname.h"
#include "listing/loader.h"

namespace {

// The entry at a position of the entries, or null past either end: what entries.At gives,
// read in place, since the entries of a directory are read one call after another.
const ListEntry* EntryAt(const Collection& entries, int32_t position) {
  if (position < 1 || position > entries.Count()) return nullptr;
  return static_cast<const ListEntry*>(entries.items[position - 1]);
}

uintptr_t AddressOf(const DirRecord* dir) {
  return reinterpret_cast<uintptr_t>(dir);
}

// The position of the first entry of dir, or -1: the first position whose entry is in dir,
// as a scan with EntryInDir finds it. Entries are ordered by the address of their
// directory first, so halving finds the start of the run without reading the ones before.
int32_t FirstPositionIn(const Collection& entries, const DirRecord* dir) {
  int32_t low = 1;
  int32_t high = entries.Count() + 1;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    const ListEntry* entry = EntryAt(entries, middle);
    if (AddressOf(entry->dir) < AddressOf(dir)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const ListEntry* found = EntryAt(entries, low);
  return found != nullptr && EntryInDir(found, dir) ? low : -1;
}

// The records of a directory lie apart in memory, and each is read once, to be copied out:
// the record this many positions ahead is fetched while the current one is copied.
constexpr int32_t EntriesFetchedAhead = 8;

// The record's head and the start of its texts, the name, which TakeEntry reads first. Read
// through At: with the slot read in place, GCC 12 dropped both fetches.
void FetchAhead(const Collection& entries, int32_t position) {
  const BaseObject* ahead = entries.At(position + EntriesFetchedAhead);
  if (ahead == nullptr) return;
  __builtin_prefetch(ahead);
  __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
}

}  // namespace

bool ListingPlugin::ChangeDir(const ShortStr& request) {
  DirRecord& searchKey = ChangeDirSearchKey();
  if (currentDir == nullptr) return false;
  if (StrLength(request) == 0 || StrEqual(request, StrDot)) return true;
  const ShortStr current = currentDir->path();
  ShortStr target;
  if (request.data[1] == '\\') {
    target = WithTrailingBackslash(request);
  } else if (StrEqual(request, StrDotDot)) {
    const uint8_t parentEnd = StrFindLastChar('\\', StrMid(current, 1, StrLength(current) - 1));
    if (parentEnd == 0) return false;
    target = StrMid(current, 1, parentEnd);
  } else {
    target = WithTrailingBackslash(StrConcat(current, request));
  }
  SetSearchKey(searchKey, StrUpper(target));
  const int32_t found = dirs.FindSorted(&searchKey, CompareDirs);
  if (found < 0) return false;
  currentDir = static_cast<DirRecord*>(dirs.At(found));
  UpdateCurDirText();
  return true;
}

int32_t ListingPlugin::DirEntryCount() const {
  return currentDir == nullptr ? 0 : currentDir->entryCount;
}

bool ListingPlugin::FirstEntry(bool& isFolder, uint32_t& size, ShortStr& name,
                               const char*& description) {
  if (FirstRecord() == nullptr) return false;
  TakeEntry(isFolder, size, name, description);
  return true;
}

bool ListingPlugin::NextEntry(bool& isFolder, uint32_t& size, ShortStr& name,
                              const char*& description) {
  if (NextRecord() == nullptr) return false;
  TakeEntry(isFolder, size, name, description);
  return true;
}

const ListEntry* ListingPlugin::FirstRecord() {
  cursor = FirstPositionIn(entries, currentDir);
  return cursor < 0 ? nullptr : EntryAt(entries, cursor);
}

const ListEntry* ListingPlugin::NextRecord() {
  if (cursor < 0) return nullptr;
  const ListEntry* next = EntryAt(entries, cursor + 1);
  if (next == nullptr || next->dir != currentDir) return nullptr;
  ++cursor;
  FetchAhead(entries, cursor);
  return next;
}

void ListingPlugin::TakeEntry(bool& isFolder, uint32_t& size, ShortStr& name,
                              const char*& description) const {
  const ListEntry* entry = EntryAt(entries, cursor);
  isFolder = entry->isFolder;
  size = entry->size;
  // Straight from the record into the caller's string: one copy of the characters.
  const uint8_t length = entry->NameLength();
  name.data[0] = length;
  std::memcpy(name.data + 1, entry->NameBytes(), length);
  description = entry->description();
}

ShortStr ListingPlugin::PanelFileName() const {
  return FileNamePart(fileName);
}
