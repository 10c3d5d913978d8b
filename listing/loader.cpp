#include "listing/loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/charset.h"
#include "core/memory.h"
#include "core/pathname.h"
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

// ---- The order of the entries while a listing loads ----
//
// The sorted insertion compares a new entry with the first and the last item. It puts the
// entry at the end when it is greater than the first and not less than the last (it is
// "appended"), and in every other case in front of the first item that is not less than it,
// that is in front of all its equals. So at every moment the collection holds the entries in
// CompareEntries order, and among equal entries first the ones that were not appended, the
// latest first, then the appended ones in the order in which they came: an appended entry
// goes behind everything there, any other in front of all its equals.
//
// While a listing loads, every entry is appended at once, and the ones that the insertion
// would not have appended are noted: keeping the entries that stand first and last in the
// sorted order tells which they are, by the insertion's own two comparisons. The appended
// entries are in their final order already. At the end the noted entries are sorted, the
// later of two equal ones first, and merged in, each in front of the first appended entry
// that is not less than it.

struct EntryOrder::Noted {
  uintptr_t dir;
  EntrySortKey nameKey;
  ListEntry* entry;
  uint32_t sequence;  // counts the notes; of two equal entries the later comes first
};

namespace {

// Notes come in steps of a quarter of those there, at least this many.
constexpr int32_t LeastNotedGrowth = 256;

// Whether the appended item goes before the noted entry: by directory and sort key, and by
// the entries themselves only when those are equal, so that the noted entry (whose place in
// memory follows no order by now) is seldom read.
bool IsLess(const BaseObject* item, const EntryOrder::Noted& note) {
  const auto* entry = static_cast<const ListEntry*>(item);
  const auto dir = reinterpret_cast<uintptr_t>(entry->dir);
  if (dir != note.dir) return dir < note.dir;
  const EntrySortKey key = SortKeyOf(*entry);
  if (!KeyEqual(key, note.nameKey)) return KeyLess(key, note.nameKey);
  return CompareEntries(item, note.entry) == CompareLess;
}

// The first position (from 0) of the sorted items[0..end) whose item is not less than the
// noted entry, looked for from the end in growing steps: a noted entry usually belongs near it.
int32_t FirstNotLess(BaseObject* const* items, int32_t end, const EntryOrder::Noted& entry) {
  int32_t low = 0;     // items[0..low) are less
  int32_t high = end;  // items[high..end) are not less
  for (int32_t step = 1; high > low; step = step < (1 << 29) ? step * 2 : step) {
    const int32_t probe = high - low > step ? high - step : low;
    if (IsLess(items[probe], entry)) {
      low = probe + 1;
      break;
    }
    high = probe;
  }
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (IsLess(items[middle], entry)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return high;
}

}  // namespace

EntryOrder::EntryOrder()
    : first(nullptr), last(nullptr), noted(nullptr), notedCount(0), notedLimit(0) {}

EntryOrder::~EntryOrder() {
  MemRelease(noted);
}

bool EntryOrder::Add(Collection& entries, ListEntry* entry) {
  if (first == nullptr && entries.Count() > 0) {
    first = static_cast<const ListEntry*>(entries.At(1));
    last = static_cast<const ListEntry*>(entries.At(entries.Count()));
  }
  // An entry greater than the last is greater than the first too: entries that come in order
  // cost one comparison.
  const int byLast = first == nullptr ? CompareGreater : CompareEntries(entry, last);
  const bool atFront = first == nullptr ||
                       (byLast != CompareGreater && CompareEntries(entry, first) != CompareGreater);
  const bool appended = first == nullptr || (!atFront && byLast != CompareLess);
  if (!appended && !Note(entry)) return false;
  if (entries.Append(entry) < 0) {
    if (!appended) --notedCount;
    return false;
  }
  if (atFront) first = entry;
  if (appended) last = entry;
  return true;
}

bool EntryOrder::Note(ListEntry* entry) {
  if (notedCount == notedLimit) {
    const int32_t growth = std::max(LeastNotedGrowth, notedLimit / 4);
    if (notedLimit > CollectionMaxSlots - growth) return false;
    const auto limit = static_cast<size_t>(notedLimit + growth);
    if (limit > SIZE_MAX / sizeof(Noted)) return false;  // a 32-bit size cannot hold it
    void* grown = MemReallocate(noted, limit * sizeof(Noted));
    if (grown == nullptr) return false;
    noted = static_cast<Noted*>(grown);
    notedLimit += growth;
  }
  noted[notedCount] = Noted{reinterpret_cast<uintptr_t>(entry->dir), SortKeyOf(*entry), entry,
                            static_cast<uint32_t>(notedCount)};
  ++notedCount;
  return true;
}

void EntryOrder::Finish(Collection& entries) {
  if (notedCount == 0) return;
  KeepAppendedInFront(entries);
  SortNoted(entries.Count());
  MergeNoted(entries);
  MemRelease(noted);
  noted = nullptr;
  notedCount = 0;
  notedLimit = 0;
}

namespace {

bool NotedBefore(const EntryOrder::Noted& a, const EntryOrder::Noted& b) {
  if (a.dir != b.dir) return a.dir < b.dir;
  if (!KeyEqual(a.nameKey, b.nameKey)) return KeyLess(a.nameKey, b.nameKey);
  const int order = CompareEntries(a.entry, b.entry);
  if (order != CompareEqual) return order == CompareLess;
  return a.sequence > b.sequence;
}

// A merge sort that passes over halves already in order, with room for half of the notes.
void MergeSort(EntryOrder::Noted* notes, int32_t count, EntryOrder::Noted* room) {
  if (count <= 16) {
    for (int32_t i = 1; i < count; ++i) {
      const EntryOrder::Noted note = notes[i];
      int32_t at = i;
      for (; at > 0 && NotedBefore(note, notes[at - 1]); --at) notes[at] = notes[at - 1];
      notes[at] = note;
    }
    return;
  }
  const int32_t half = count / 2;
  MergeSort(notes, half, room);
  MergeSort(notes + half, count - half, room);
  if (!NotedBefore(notes[half], notes[half - 1])) return;
  std::copy(notes, notes + half, room);
  int32_t left = 0;
  int32_t right = half;
  int32_t to = 0;
  while (left < half && right < count) {
    notes[to++] = NotedBefore(notes[right], room[left]) ? notes[right++] : room[left++];
  }
  while (left < half) notes[to++] = room[left++];
}

}  // namespace

// Notes mostly come in rising runs (the files of a directory between folder entries), which
// the merge sort takes nearly for free, while a quicksort does badly on them; it needs room,
// taken when the notes are few beside the entries. Many notes come in no order and are sorted
// in place, with no room at all.
void EntryOrder::SortNoted(int32_t entryCount) {
  const int32_t half = notedCount - notedCount / 2;
  Noted* room = notedCount <= entryCount / 8
                    ? static_cast<Noted*>(MemAllocate(static_cast<size_t>(half) * sizeof(Noted)))
                    : nullptr;
  if (room == nullptr) {
    std::sort(noted, noted + notedCount,
              [](const Noted& a, const Noted& b) { return NotedBefore(a, b); });
    return;
  }
  MergeSort(noted, notedCount, room);
  MemRelease(room);
}

// The appended entries move to the front of the array, in their order; the notes stand in
// the order in which the entries came, as the entries do.
void EntryOrder::KeepAppendedInFront(Collection& entries) const {
  BaseObject** items = entries.items;
  int32_t kept = 0;
  int32_t next = 0;
  for (int32_t slot = 0; slot < entries.Count(); ++slot) {
    if (next < notedCount && items[slot] == noted[next].entry) {
      ++next;
    } else {
      items[kept++] = items[slot];
    }
  }
}

// From the back: the greatest noted entry goes behind the appended ones that are less than
// it, and every appended one that is not less moves behind it.
void EntryOrder::MergeNoted(Collection& entries) const {
  BaseObject** items = entries.items;
  int32_t appended = entries.Count() - notedCount;
  int32_t end = entries.Count();
  for (int32_t note = notedCount - 1; note >= 0; --note) {
    ListEntry* entry = noted[note].entry;
    const int32_t from = FirstNotLess(items, appended, noted[note]);
    const int32_t moved = appended - from;
    std::memmove(items + end - moved, items + from, static_cast<size_t>(moved) * sizeof *items);
    end -= moved;
    appended = from;
    items[--end] = entry;
  }
}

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

// Members go in reverse order: entries (which point to the directories) before dirs.
ListingPlugin::~ListingPlugin() = default;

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
  ListEntry* entry = new (std::nothrow) ListEntry(lastDir, false, static_cast<uint32_t>(line.size),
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
  ListEntry* folder = new (std::nothrow) ListEntry(parent, true, 0, 0, folderName, EmptyStr);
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
