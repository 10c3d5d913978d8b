#include "listing/loader.h"

#include <cstdint>
#include <new>

#include "core/charset.h"
#include "core/memory.h"
#include "core/pathname.h"
#include "listing/entryorder.h"
#include "listing/format.h"
#include "listing/reader.h"

namespace {

constexpr int32_t DirsCapacity = 50;
constexpr int32_t DirsGrowth = 50;
constexpr int32_t EntriesCapacity = 1000;
constexpr int32_t EntriesGrowth = 1000;
// "\\" is the root, also in front of a longer path: "\\docs\" names "\docs\". Kept as
// written, such a path would give the root a folder "docs" whose directory its name does not
// reach.
void KeepOneLeadingBackslash(ShortStr& path) {
  uint8_t doubled = 0;
  while (doubled + 2 <= StrLength(path) && path.data[doubled + 2] == '\\') ++doubled;
  if (doubled > 0) StrErase(path, 1, doubled);
}

}  // namespace

void* ListingPlugin::operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return MemAllocate(bytes);
}

void ListingPlugin::operator delete(void* block) noexcept {
  MemRelease(block);
}

void ListingPlugin::operator delete(void* block, const std::nothrow_t&) noexcept {
  MemRelease(block);
}

ListingPlugin::ListingPlugin()
    : fileName(EmptyStr),
      hostFileText{},
      dirs(DirsCapacity, DirsGrowth, true),
      entries(EntriesCapacity, EntriesGrowth, true),
      hasPathColumn(false),
      lastDirKey(EmptyStr),
      lastDir(nullptr),
      currentDir(nullptr),
      curDirText{},
      cursor(-1),
      loadingOrder(nullptr) {}

// The entries (which point to the directories) go before the directories, each collection's
// from the last to the first, as the collections themselves would dispose of them; their
// records go back to the pool as one run of releases.
ListingPlugin::~ListingPlugin() {
  MemBeginReleases();
  entries.DisposeAll();
  dirs.DisposeAll();
  MemEndReleases();
}

bool ListingPlugin::Load(const ShortStr& name) {
  ListingReader reader;
  if (!AddDirectory(StrRoot, currentDir)) return false;
  UpdateCurDirText();
  fileName = ExpandPath(name);
  const int32_t opened = reader.Open(fileName);
  if (opened != 0) {
    SetStatus(opened, fileName);
    return false;
  }
  lastDirKey = EmptyStr;
  lastDir = nullptr;
  EntryOrder order;
  loadingOrder = &order;
  ReadLines(reader);
  order.Finish(entries);
  loadingOrder = nullptr;
  reader.Close();
  if (code == ErrNone) StrToC(fileName, hostFileText);
  return code == ErrNone;
}

void ListingPlugin::ReadLines(ListingReader& reader) {
  if (!reader.Start()) {
    SetStatus(ErrNoMemory, EmptyStr);
    return;
  }
  DataLine line;
  bool added = true;
  while (added && reader.Next(line)) added = AddLine(line);
  reader.Stop();
  hasPathColumn = reader.HasPathColumn();
  if (!added) return;  // the status says why
  const int32_t ended = reader.EndCode();
  SetStatus(ended, ended == ErrNone ? EmptyStr : fileName);
}

bool ListingPlugin::AddDataLine(const ShortStr& line) {
  ListingLine fields;
  if (!ParseDataLine(line, hasPathColumn, fields)) return true;
  return AddLine(DataLine{&fields.name, &fields.tail, &fields.path, fields.size, fields.checksum});
}

// The path is converted here, once; the records made from it take it as it is. A line with
// the path text of the line before is in the same directory, which is found without
// converting.
bool ListingPlugin::AddLine(const DataLine& line) {
  if (line.path != nullptr) {
    ShortStr path = *line.path;
    if (!TakeDirectoryOf(path)) return false;
  }
  ListEntry* entry = ListEntry::Make(lastDir, false, static_cast<uint32_t>(line.size),
                                     line.checksum, *line.name, *line.tail);
  if (entry == nullptr) {
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
  if (!InsertEntry(entry)) {
    delete entry;
    return false;
  }
  ++lastDir->entryCount;
  return true;
}

// Makes lastDir the directory of the path of a data line, converted here.
bool ListingPlugin::TakeDirectoryOf(ShortStr& path) {
  OemIfAnsi(path);
  KeepOneLeadingBackslash(path);
  // The same path as the directory of the line before has that directory's key, which is
  // lastDirKey: the upper-casing can be left out.
  if (lastDir != nullptr && StrEqual(path, lastDir->path)) return true;
  const ShortStr key = StrUpper(path);
  return StrEqual(key, lastDirKey) || FindOrAddDirectory(path, key);
}

// The directory of a data line whose key differs from lastDirKey: looked up, or made.
bool ListingPlugin::FindOrAddDirectory(const ShortStr& path, const ShortStr& key) {
  DirRecord& searchKey = AddDataLineSearchKey();
  SetSearchKey(searchKey, key);
  const int32_t found = dirs.FindSorted(&searchKey, CompareDirs);
  if (found > 0) {
    lastDir = static_cast<DirRecord*>(dirs.At(found));
  } else if (!AddDirectory(path, lastDir)) {
    return false;
  }
  lastDirKey = key;
  return true;
}

// Creates the directory, then its parent if that is missing (recursively), then the folder
// entry that shows it in the parent. The path is in code page 866 already.
bool ListingPlugin::AddDirectory(const ShortStr& dirPath, DirRecord*& out) {
  DirRecord& searchKey = AddDirectorySearchKey();
  out = new (std::nothrow) DirRecord(dirPath);
  if (out == nullptr) {
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
  if (dirs.InsertSorted(out, CompareDirs) < 0) {
    delete out;
    out = nullptr;
    TakeStatus(dirs);
    return false;
  }
  if (StrEqual(out->path, StrRoot)) return true;
  const uint8_t length = StrLength(dirPath);
  if (length < 3) {
    SetStatus(ErrProgrammer, EmptyStr);
    return false;
  }
  const uint8_t parentEnd = StrFindLastChar('\\', StrMid(dirPath, 1, length - 1));
  if (parentEnd == 0) {
    SetStatus(ErrProgrammer, EmptyStr);
    return false;
  }
  const ShortStr parentPath = StrMid(dirPath, 1, parentEnd);
  const ShortStr folderName = StrMid(dirPath, parentEnd + 1, length - parentEnd - 1);
  SetSearchKey(searchKey, StrUpper(parentPath));
  DirRecord* parent = nullptr;
  const int32_t found = dirs.FindSorted(&searchKey, CompareDirs);
  if (found > 0) {
    parent = static_cast<DirRecord*>(dirs.At(found));
  } else if (!AddDirectory(parentPath, parent)) {
    return false;
  }
  ListEntry* folder = ListEntry::Make(parent, true, 0, 0, folderName, EmptyStr);
  if (folder == nullptr) {
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
  if (!InsertEntry(folder)) {
    delete folder;
    return false;
  }
  ++parent->entryCount;
  return true;
}

bool ListingPlugin::InsertEntry(ListEntry* entry) {
  const bool inserted = loadingOrder != nullptr ? loadingOrder->Add(entries, entry)
                                                : entries.InsertSorted(entry, CompareEntries) > 0;
  if (inserted) return true;
  if (entries.code != ErrNone) {
    TakeStatus(entries);
  } else {
    SetStatus(ErrNoMemory, EmptyStr);
  }
  return false;
}

void ListingPlugin::UpdateCurDirText() {
  if (currentDir == nullptr || StrEqual(currentDir->path, StrRoot)) {
    curDirText[0] = '\0';
    return;
  }
  const ShortStr& path = currentDir->path;
  StrToC(StrMid(path, 2, StrLength(path) - 2), curDirText);
}
