#include "listing/loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/charset.h"
#include "core/memory.h"
#include "core/pathname.h"
#include "listing/dirindex.h"
#include "listing/entryorder.h"
#include "listing/format.h"
#include "listing/reader.h"
#include "platform/platform.h"

namespace {

constexpr int32_t DirsCapacity = 50;
constexpr int32_t DirsGrowth = 50;
constexpr int32_t EntriesCapacity = 1000;
constexpr int32_t EntriesGrowth = 1000;
// The directories of the lines ahead, fetched in two steps: their slots in the index (and
// their parents') when a line is LinesAhead before the loader, the records that those slots
// hold when it is RecordsAhead before it, once the slots are at hand.
constexpr uint32_t LinesAhead = 12;
constexpr uint32_t RecordsAhead = 6;

// How many of the first bytes of a and b, at most length, are the same: eight at a time while
// they can be.
uint8_t CommonPrefixLength(const unsigned char* a, const unsigned char* b, uint8_t length) {
  uint8_t same = 0;
  for (; same + 8 <= length; same += 8) {
    uint64_t wordA;
    uint64_t wordB;
    std::memcpy(&wordA, a + same, 8);
    std::memcpy(&wordB, b + same, 8);
    if (wordA != wordB) break;
  }
  while (same < length && a[same] == b[same]) ++same;
  return same;
}

struct DirSort {
  DirIndex* index;
  Collection* dirs;
};

void SortDirs(void* sort) {
  const auto* self = static_cast<const DirSort*>(sort);
  self->index->Sort(*self->dirs);
}

}  // namespace

// The probes of the directories of the lines ahead, in the order of the lines, the line that
// Next gives next first; a line with the path text of the line before has none.
struct ListingPlugin::LinesAheadRing {
  struct Line {
    DirProbe dir;
    DirProbe parent;
    uint8_t length;
    uint8_t parentLength;
    bool hasPath;
  };
  Line lines[LinesAhead];
  uint32_t first = 0;
  uint32_t count = 0;

  Line& At(uint32_t ahead) { return lines[(first + ahead) % LinesAhead]; }
};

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
      records(nullptr),
      loadingOrder(nullptr),
      loadingDirs(nullptr),
      lastDirPosition(0) {}

// The entries (which point to the directories) go before the directories, each collection's
// from the last to the first, as the collections themselves would dispose of them; their
// records go back to the pool as one run of releases. The entries of the record space are
// not read at all: they go with the space, at once. Every record of the space is an entry
// (each one made is inserted or given back), so when there are as many entries as records,
// none was made elsewhere, and the entries need not be looked at either.
ListingPlugin::~ListingPlugin() {
  MemBeginReleases();
  const bool allInSpace =
      records != nullptr && MemRecordCount(records) == static_cast<size_t>(entries.Count());
  for (int32_t slot = allInSpace ? 0 : entries.Count(); slot-- > 0;) {
    BaseObject* entry = entries.items[slot];
    if (records == nullptr || !MemRecordIn(records, entry)) entries.DisposeItem(entry);
  }
  entries.RemoveAll();
  dirs.DisposeAll();
  MemReleaseRecordSpace(records);
  MemEndReleases();
}

bool ListingPlugin::Load(const ShortStr& name) {
  ListingReader reader;
  if (records == nullptr) records = MemMakeRecordSpace();
  if (records == nullptr) {
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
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
  lastDirPosition = 0;
  EntryOrder order;
  DirIndex index;
  loadingOrder = &order;
  if (index.Begin(dirs)) {
    loadingDirs = &index;
    ReadLines(reader);
  } else {
    SetStatus(ErrNoMemory, EmptyStr);
  }
  FinishOrders(index, order);
  loadingOrder = nullptr;
  loadingDirs = nullptr;
  reader.Close();
  if (code == ErrNone) StrToC(fileName, hostFileText);
  return code == ErrNone;
}

// The directories are sorted on a thread of their own where that pays, while the entries are
// put in order here: the two sorts share nothing, since the entries go by the addresses of
// their directories, not by their places. Otherwise the index is done with first, so that its
// blocks are given back before the sort of the entries takes its own.
void ListingPlugin::FinishOrders(DirIndex& index, EntryOrder& order) {
  index.PrepareSort(dirs);
  DirSort sort{&index, &dirs};
  PlatformThread sorting{};
  const bool beside =
      index.SortPaysForThread(entries.Count()) && PlatformStartThread(sorting, SortDirs, &sort);
  if (!beside) {
    index.Sort(dirs);
    index.Finish();
  }
  if (!order.Finish(entries) && code == ErrNone) SetStatus(ErrNoMemory, EmptyStr);
  if (!beside) return;
  PlatformJoinThread(sorting);
  index.Finish();
}

void ListingPlugin::ReadLines(ListingReader& reader) {
  if (!reader.Start()) {
    SetStatus(ErrNoMemory, EmptyStr);
    return;
  }
  DataLine line;
  bool added = true;
  LinesAheadRing ahead;
  while (added && reader.Next(line)) {
    if (loadingDirs != nullptr && loadingDirs->FetchingAheadPays()) {
      FetchDirectoriesAhead(reader, ahead);
    }
    added = AddLine(line);
  }
  reader.Stop();
  hasPathColumn = reader.HasPathColumn();
  if (!added) return;  // the status says why
  const int32_t ended = reader.EndCode();
  SetStatus(ended, ended == ErrNone ? EmptyStr : fileName);
}

bool ListingPlugin::AddDataLine(const ShortStr& line) {
  ListingLine fields;
  if (!ParseDataLine(line, hasPathColumn, fields)) return true;
  const uint8_t nameLength = StrLength(fields.name);
  const uint8_t tailLength = StrLength(fields.tail);
  unsigned char texts[FileTextsLongest];
  FormFileTexts(texts, fields.name.data + 1, nameLength, fields.checksum, fields.tail.data + 1,
                tailLength);
  ShortStr& path = fields.path;
  ConvertDirPath(path);
  const ShortStr key = StrUpper(path);
  return AddLine(DataLine{FileTexts{texts, nameLength, tailLength},
                          LinePath{&path, &key, HashesOfKey(key)}, fields.size, fields.checksum});
}

// A line with the path text of the line before is in the same directory, which is found
// without looking at the path.
bool ListingPlugin::AddLine(const DataLine& line) {
  if (line.dir.path != nullptr && !TakeDirectoryOf(line.dir)) return false;
  ListEntry* entry =
      ListEntry::MakeFile(lastDir, static_cast<uint32_t>(line.size), line.texts, records);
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

// The lines ahead that the reader holds already: the slots of their directories, and of
// the parents of these, are asked for now, so that a lookup of one of them, or the making
// of a new one, does not wait as long for them.
// The lines that the reader looks at ahead are those after the one that Next gave last, so
// the ring's first line is that one while the ring holds any.
void ListingPlugin::FetchDirectoriesAhead(ListingReader& reader, LinesAheadRing& ahead) const {
  if (ahead.count > 0) {
    ahead.first = (ahead.first + 1) % LinesAhead;
    --ahead.count;
  }
  LinePath dir{};
  while (reader.LookAhead(LinesAhead, dir)) {
    LinesAheadRing::Line& line = ahead.At(ahead.count++);
    line.hasPath = dir.path != nullptr;
    if (!line.hasPath) continue;
    const ShortStr& key = WithoutDoubledRoot(*dir.key);
    const unsigned char* bytes = key.data + 1;
    line.length = StrLength(key);
    line.parentLength = ParentKeyLength(bytes, OwnPartStart(bytes, line.length));
    line.dir = loadingDirs->StartAt(dir.hashes.key);
    line.parent = loadingDirs->StartAt(dir.hashes.parent);
  }
  if (ahead.count <= RecordsAhead) return;
  const LinesAheadRing::Line& line = ahead.At(RecordsAhead);
  if (!line.hasPath) return;
  loadingDirs->Prefetch(line.dir, line.length);
  loadingDirs->Prefetch(line.parent, line.parentLength);
}

// Makes lastDir the directory of a data line. The same path as the directory of the line
// before has that directory's key, which is lastDirKey.
bool ListingPlugin::TakeDirectoryOf(const LinePath& dir) {
  if (lastDir != nullptr && lastDir->PathIs(*dir.path)) return true;
  return StrEqual(*dir.key, lastDirKey) || FindOrAddDirectory(*dir.path, *dir.key, dir.hashes);
}

// The directory of a data line whose key differs from lastDirKey: looked up, or made.
bool ListingPlugin::FindOrAddDirectory(const ShortStr& path, const ShortStr& key,
                                       const DirKeyHashes& hashes) {
  const ShortStr& keptPath = WithoutDoubledRoot(path);
  const ShortStr& keptKey = WithoutDoubledRoot(key);
  const uint8_t length = StrLength(keptKey);
  const unsigned char* keyBytes = keptKey.data + 1;
  // The slot of the key is fetched while the directories above lastDir are looked at.
  DirProbe probe = StartLookupAt(hashes.key);
  const DirLead lead = LeadFromLastDir(keyBytes, length);
  if (lead.dir != nullptr && lead.length == length) {
    lastDir = lead.dir;
    lastDirPosition = lead.position;
    lastDirKey = key;
    return true;
  }
  // A new directory looks its parent up next: both slots are fetched at once.
  const uint8_t parentLength = ParentKeyLength(keyBytes, OwnPartStart(keyBytes, length));
  const bool parentIsLead = lead.dir != nullptr && lead.length == parentLength;
  const DirProbe parentProbe = parentIsLead ? DirProbe{0, 0} : StartLookupAt(hashes.parent);
  DirRecord* found = nullptr;
  int32_t position = FindDirectory(keyBytes, length, probe, found);
  if (found != nullptr) {
    lastDir = found;
  } else if (!MakeDirectory(keptPath, keptKey, length, probe, lead, &parentProbe, nullptr, lastDir,
                            position)) {
    return false;
  }
  lastDirPosition = position;
  lastDirKey = key;
  return true;
}

// Lines of a directory often follow those of one within it, or of another beside it: where
// the key, or the key of its parent, begins the key of lastDir, that directory is found by
// walking up from lastDir, without the index's table; none where Load does not run, where
// neither begins lastDir's key (the directories above lastDir are then not read at all), or
// where that key is only the one of a directory not yet made.
ListingPlugin::DirLead ListingPlugin::LeadFromLastDir(const unsigned char* key,
                                                      uint8_t length) const {
  const DirLead none{nullptr, 0, 0};
  if (loadingDirs == nullptr || lastDir == nullptr || lastDirPosition <= 0) return none;
  const ShortStr& lastKey = WithoutDoubledRoot(lastDirKey);
  const uint8_t most = std::min(length, StrLength(lastKey));
  const uint8_t common = CommonPrefixLength(key, lastKey.data + 1, most);
  const uint8_t wanted =
      common == length ? length : ParentKeyLength(key, OwnPartStart(key, length));
  if (wanted > common) return none;
  const DirRecord* dir = lastDir;
  int32_t position = lastDirPosition;
  while (dir->KeyLength() > wanted) {
    position = loadingDirs->ParentOf(position);
    if (position <= 0) return none;
    dir = static_cast<const DirRecord*>(dirs.At(position));
  }
  // Each key begins with its parent's, so the key is the one of the first bytes; it is
  // compared all the same, as it costs little and keeps a wrong lead out.
  if (std::memcmp(dir->KeyBytes(), key, dir->KeyLength()) != 0) return none;
  return DirLead{const_cast<DirRecord*>(dir), position, dir->KeyLength()};
}

bool ListingPlugin::AddDirectory(const ShortStr& dirPath, DirRecord*& out) {
  const ShortStr& path = WithoutDoubledRoot(dirPath);
  const ShortStr key = StrUpper(path);
  const uint8_t length = StrLength(path);
  int32_t position = 0;
  const DirLead none{nullptr, 0, 0};
  return MakeDirectory(path, key, length, StartLookup(key.data + 1, length), none, nullptr, nullptr,
                       out, position);
}

// Creates the directory of the first length characters of path, whose key is the same
// characters of key, then its parent if that is missing (recursively), then the folder entry
// that shows it in the parent. The path is in code page 866 already; probe: the lookup of the
// key, which failed; lead: a directory whose key the key begins with, if one is known, taken
// for the parent where it is that one; parentProbe: the lookup of the parent's key, where it
// was started already; below: the directory made just before, whose texts the record then
// reads (those of a line's directory begin with the path and key of each one above it). Sets
// position to where the directory went in dirs.
bool ListingPlugin::MakeDirectory(const ShortStr& path, const ShortStr& key, uint8_t length,
                                  const DirProbe& probe, const DirLead& lead,
                                  const DirProbe* parentProbe, const DirRecord* below,
                                  DirRecord*& out, int32_t& position) {
  const unsigned char* pathBytes = path.data + 1;
  const unsigned char* keyBytes = key.data + 1;
  const bool isRoot = length == 1 && pathBytes[0] == '\\';
  const uint8_t nameStart = OwnPartStart(keyBytes, length);
  const uint8_t parentLength = ParentKeyLength(keyBytes, nameStart);
  const bool parentIsLead = lead.dir != nullptr && lead.length == parentLength;
  // Looked up after this directory is made: its slot, and the record it holds, are fetched
  // meanwhile.
  DirProbe parentLookup{0, 0};
  if (!parentIsLead) {
    parentLookup = parentProbe != nullptr ? *parentProbe : StartLookup(keyBytes, parentLength);
    if (loadingDirs != nullptr) loadingDirs->Prefetch(parentLookup, parentLength);
  }
  out = below != nullptr ? DirRecord::MakeAbove(*below, length)
                         : DirRecord::Make(pathBytes, keyBytes, length);
  if (out == nullptr) {
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
  position = InsertDirectory(out, probe);
  if (position < 0) {
    delete out;
    out = nullptr;
    return false;
  }
  if (isRoot) return true;
  if (length < 3 || nameStart == 0) {
    SetStatus(ErrProgrammer, EmptyStr);
    return false;
  }
  DirRecord* parent = parentIsLead ? lead.dir : nullptr;
  int32_t parentPosition =
      parentIsLead ? lead.position : FindDirectory(keyBytes, parentLength, parentLookup, parent);
  if (parent == nullptr) {
    if (!MakeDirectory(path, key, parentLength, parentLookup, lead, nullptr, out, parent,
                       parentPosition)) {
      return false;
    }
  }
  if (loadingDirs != nullptr) loadingDirs->SetParent(position, parentPosition);
  const ShortStr folderName = StrFromBytes(pathBytes + nameStart, length - nameStart - 1);
  ListEntry* folder = ListEntry::Make(parent, true, 0, 0, folderName, EmptyStr, records);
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

DirProbe ListingPlugin::StartLookup(const unsigned char* key, uint8_t length) const {
  return loadingDirs != nullptr ? loadingDirs->Start(key, length) : DirProbe{0, 0};
}

DirProbe ListingPlugin::StartLookupAt(uint32_t hash) const {
  return loadingDirs != nullptr ? loadingDirs->StartAt(hash) : DirProbe{0, 0};
}

int32_t ListingPlugin::FindDirectory(const unsigned char* key, uint8_t length, DirProbe& probe,
                                     DirRecord*& found) const {
  if (loadingDirs != nullptr) return loadingDirs->Find(key, length, probe, found);
  DirRecord& searchKey = AddDirectorySearchKey();
  SetSearchKey(searchKey, StrFromBytes(key, length));
  const int32_t position = dirs.FindSorted(&searchKey, CompareDirs);
  found = static_cast<DirRecord*>(dirs.At(position));
  return position;
}

int32_t ListingPlugin::InsertDirectory(DirRecord* dir, const DirProbe& probe) {
  const int32_t position = loadingDirs != nullptr ? loadingDirs->Add(dirs, dir, probe)
                                                  : dirs.InsertSorted(dir, CompareDirs);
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
