// Moving about the loaded tree and enumerating the entries of the current directory.
#include "core/charset.h"
#include "core/pathname.h"
#include "listing/loader.h"

bool ListingPlugin::ChangeDir(const ShortStr& request) {
  DirRecord& searchKey = ChangeDirSearchKey();
  if (currentDir == nullptr) return false;
  if (StrLength(request) == 0 || StrEqual(request, StrDot)) return true;
  const ShortStr& current = currentDir->path;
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
  cursor = entries.FindFirst(EntryInDir, currentDir, 1);
  if (cursor < 0) return false;
  TakeEntry(isFolder, size, name, description);
  return true;
}

bool ListingPlugin::NextEntry(bool& isFolder, uint32_t& size, ShortStr& name,
                              const char*& description) {
  if (cursor < 0) return false;
  const auto* next = static_cast<const ListEntry*>(entries.At(cursor + 1));
  if (next == nullptr || next->dir != currentDir) return false;
  ++cursor;
  TakeEntry(isFolder, size, name, description);
  return true;
}

void ListingPlugin::TakeEntry(bool& isFolder, uint32_t& size, ShortStr& name,
                              const char*& description) const {
  const auto* entry = static_cast<const ListEntry*>(entries.At(cursor));
  isFolder = entry->isFolder;
  size = entry->size;
  name = entry->name;
  description = entry->description;
}

ShortStr ListingPlugin::PanelFileName() const {
  return FileNamePart(fileName);
}
