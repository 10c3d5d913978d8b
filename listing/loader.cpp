#include "listing/loader.h"

#include <cstdint>
#include <new>

#include "core/charset.h"
#include "core/memory.h"
#include "core/pathname.h"
#include "listing/dirindex.h"
#include "listing/entryorder.h"
#include "listing/format.h"
#include "listing/reader.h"

namespace {

constexpr int32_t DirsCapacity = 50;
constexpr int32_t DirsGrowth = 50;
constexpr int32_t EntriesCapacity = 1000;
constexpr int32_t EntriesGrowth = 1000;
// The doubled root names the root also in front of a longer path: "\\docs\" names "\docs\",
// and so does a longer run of backslashes. Kept as written, such a path would give the root a
// folder "docs" whose directory its name does not reach. The run is cut to the one backslash
// of the root; what is left of a path of backslashes alone is the doubled root, which the
// records take for the root (WithoutDoubledRoot).
void KeepOneLeadingBackslash(ShortStr& path) {
  uint8_t extra = 0;
  while (extra + 3u <= StrLength(path) && path.data[extra + 2] == '\\') ++extra;
  if (extra > 0) StrErase(path, 1, extra);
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
      loadingOrder(nullptr),
      loadingDirs(nullptr) {}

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
  DirIndex index;
  loadingOrder = &order;
  if (index.Begin(dirs)) {
    loadingDirs = &index;
    ReadLines(reader);
  } else {
    SetStatus(ErrNoMemory, EmptyStr);
  }
  index.Finish(dirs);
  if (!order.Finish(entries) && code == ErrNone) SetStatus(ErrNoMemory, EmptyStr);
  loadingOrder = nullptr;
  loadingDirs = nullptr;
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
  if (lastDir != nullptr && lastDir->PathIs(path)) return true;
  const ShortStr key = StrUpper(path);
  return StrEqual(key, lastDirKey) || FindOrAddDirectory(path, key);
}

// The directory of a data line whose key differs from lastDirKey: looked up, or made.
bool ListingPlugin::FindOrAddDirectory(const ShortStr& path, const ShortStr& key) {
  DirRecord& searchKey = AddDataLineSearchKey();
  SetSearchKey(searchKey, key);
  const int32_t found = FindDirectory(searchKey);
  if (found > 0) {
    lastDir = static_cast<DirRecord*>(dirs.At(found));
  } else if (!AddDirectory(path, lastDir)) {
    return false;
  }
  lastDirKey = key;
  return true;
}

bool ListingPlugin::AddDirectory(const ShortStr& dirPath, DirRecord*& out) {
  int32_t position = -1;
  return MakeDirectory(dirPath, out, position);
}

// Creates the directory, then its parent if that is missing (recursively), then the folder
// entry that shows it in the parent. The path is in code page 866 already. Sets position to
// where the directory went in dirs.
bool ListingPlugin::MakeDirectory(const ShortStr& dirPath, DirRecord*& out, int32_t& position) {
  DirRecord& searchKey = AddDirectorySearchKey();
  out = DirRecord::Make(dirPath);
  if (out == nullptr) {
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
  position = InsertDirectory(out);
  if (position < 0) {
    delete out;
    out = nullptr;
    return false;
  }
  if (out->PathIs(StrRoot)) return true;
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
  int32_t parentPosition = FindDirectory(searchKey);
  DirRecord* parent = static_cast<DirRecord*>(dirs.At(parentPosition));
  if (parent == nullptr && !MakeDirectory(parentPath, parent, parentPosition)) return false;
  if (loadingDirs != nullptr) loadingDirs->SetParent(position, parentPosition);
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

int32_t ListingPlugin::FindDirectory(const DirRecord& searchKey) const {
  return loadingDirs != nullptr ? loadingDirs->Find(searchKey.key())
                                : dirs.FindSorted(&searchKey, CompareDirs);
}

int32_t ListingPlugin::InsertDirectory(DirRecord* dir) {
  const int32_t position =
      loadingDirs != nullptr ? loadingDirs->Add(dirs, dir) : dirs.InsertSorted(dir, CompareDirs);
  if (position < 0) TakeFailureOf(dirs);
  return position;
}

bool ListingPlugin::InsertEntry(ListEntry* entry) {
  const bool inserted = loadingOrder != nullptr ? loadingOrder->Add(entries, entry)
                                                : entries.InsertSorted(entry, CompareEntries) > 0;
  if (!inserted) TakeFailureOf(entries);
  return inserted;
}

// The collection's failure, or, where it has none (its helper could not grow), no memory.
void ListingPlugin::TakeFailureOf(const Collection& collection) {
  if (collection.code != ErrNone) {
    TakeStatus(collection);
  } else {
    SetStatus(ErrNoMemory, EmptyStr);
  }
}

void ListingPlugin::UpdateCurDirText() {
  if (currentDir == nullptr || currentDir->PathIs(StrRoot)) {
    curDirText[0] = '\0';
    return;
  }
  const ShortStr path = currentDir->path();
  StrToC(StrMid(path, 2, StrLength(path) - 2), curDirText);
}
