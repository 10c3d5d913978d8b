#include "listing/loader.h"

#include <new>

#include "core/charset.h"
#include "core/memory.h"
#include "core/pathname.h"
#include "core/textfile.h"
#include "listing/format.h"

namespace {

constexpr int32_t DirsCapacity = 50;
constexpr int32_t DirsGrowth = 50;
constexpr int32_t EntriesCapacity = 1000;
constexpr int32_t EntriesGrowth = 1000;
constexpr uint32_t LineCapacity = 1025;

bool IsSkippedLine(const ShortStr& line) {
  return StrLength(line) == 0 || InSet(line.data[1], CommentChars);
}

// "\\" is the root, also in front of a longer path: "\\docs\" names "\docs\". Kept as
// written, such a path would give the root a folder "docs" whose directory its name does not
// reach.
ShortStr WithOneLeadingBackslash(ShortStr path) {
  uint8_t doubled = 0;
  while (doubled + 2 <= StrLength(path) && path.data[doubled + 2] == '\\') ++doubled;
  StrErase(path, 1, doubled);
  return path;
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
      cursor(-1) {}

// Members go in reverse order: entries (which point to the directories) before dirs.
ListingPlugin::~ListingPlugin() = default;

bool ListingPlugin::Load(const ShortStr& name) {
  TextFile file;
  if (!AddDirectory(StrRoot, currentDir)) return false;
  UpdateCurDirText();
  fileName = ExpandPath(name);
  file.Bind(fileName);
  const int32_t opened = file.OpenRead(LineEndCRLF);
  if (opened != 0) {
    SetStatus(opened, fileName);
    return false;
  }
  lastDirKey = EmptyStr;
  lastDir = nullptr;
  ReadLines(file);
  file.Close();
  if (code == ErrNone) StrToC(fileName, hostFileText);
  return code == ErrNone;
}

void ListingPlugin::ReadLines(TextFile& file) {
  char buffer[LineCapacity];
  bool seenDataLine = false;
  for (;;) {
    if (file.AtEnd()) {
      SetStatus(ErrNone, EmptyStr);
      return;
    }
    if (file.ReadLine(buffer, LineCapacity) != 0) {
      SetStatus(ErrFileRead, fileName);
      return;
    }
    const ShortStr line = StrTrimBlankC(buffer);
    if (IsSkippedLine(line)) continue;
    if (!seenDataLine) {
      seenDataLine = true;
      bool withPaths = false;
      if (!CheckFirstLine(line, withPaths)) {
        SetStatus(ErrBadFileFormat, fileName);
        return;
      }
      hasPathColumn = withPaths;
    }
    if (!AddDataLine(line)) return;
  }
}

// The path is converted here, once; the records made from it take it as it is.
bool ListingPlugin::AddDataLine(const ShortStr& line) {
  DirRecord& searchKey = AddDataLineSearchKey();
  ListingLine fields;
  if (!ParseDataLine(line, hasPathColumn, fields)) return true;
  OemIfAnsi(fields.path);
  fields.path = WithOneLeadingBackslash(fields.path);
  const ShortStr key = StrUpper(fields.path);
  if (StrNotEqual(key, lastDirKey)) {
    SetSearchKey(searchKey, key);
    const int32_t found = dirs.FindSorted(&searchKey, CompareDirs);
    if (found > 0) {
      lastDir = static_cast<DirRecord*>(dirs.At(found));
    } else if (!AddDirectory(fields.path, lastDir)) {
      return false;
    }
    lastDirKey = key;
  }
  ListEntry* entry =
      new (std::nothrow) ListEntry(lastDir, false, static_cast<uint32_t>(fields.size),
                                   fields.checksum, fields.name, fields.tail);
  if (entry == nullptr) {
    SetStatus(ErrNoMemory, EmptyStr);
    return false;
  }
  if (entries.InsertSorted(entry, CompareEntries) < 0) {
    delete entry;
    TakeStatus(entries);
    return false;
  }
  ++lastDir->entryCount;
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
  if (entries.InsertSorted(folder, CompareEntries) < 0) {
    delete folder;
    TakeStatus(entries);
    return false;
  }
  ++parent->entryCount;
  return true;
}

void ListingPlugin::UpdateCurDirText() {
  if (currentDir == nullptr || StrEqual(currentDir->path, StrRoot)) {
    curDirText[0] = '\0';
    return;
  }
  const ShortStr& path = currentDir->path;
  StrToC(StrMid(path, 2, StrLength(path) - 2), curDirText);
}
