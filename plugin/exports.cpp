// The entry points that the file manager calls. Each turns one host call into operations
// of ListingPlugin and converts between the host's NUL-terminated texts and ShortStr.
#include "plugin/exports.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/charset.h"
#include "core/memory.h"
#include "core/numtext.h"
#include "core/shortstr.h"
#include "listing/loader.h"
#include "platform/platform.h"

// The exports must have exactly the types under which the host calls them.
static_assert(std::is_same_v<decltype(&ClosePlugin), ClosePluginFn>);
static_assert(std::is_same_v<decltype(&FreeFindData), FreeFindDataFn>);
static_assert(std::is_same_v<decltype(&GetFindData), GetFindDataFn>);
static_assert(std::is_same_v<decltype(&GetOpenPluginInfo), GetOpenPluginInfoFn>);
static_assert(std::is_same_v<decltype(&OpenFilePlugin), OpenFilePluginFn>);
static_assert(std::is_same_v<decltype(&SetDirectory), SetDirectoryFn>);
static_assert(std::is_same_v<decltype(&SetStartupInfo), SetStartupInfoFn>);

namespace {

constexpr int HostTrue = 1;
constexpr int HostFalse = 0;

constexpr DWORD PanelFlags = OPIF_USEHIGHLIGHTING | OPIF_ADDDOTS | OPIF_COMPAREFATTIME;
constexpr char PanelFormat[] = "Comma Separated File";
constexpr char PanelTitlePrefix[] = " CSV:";
constexpr char ListingExtension[] = ".CSV";

constexpr unsigned NoMemoryStyle = MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST;
constexpr char NoMemoryCaption[] = "\xCE\xD8\xC8\xC1\xCA\xC0";  // "ОШИБКА" in code page 1251

constexpr uint8_t ShortBaseLength = 8;
constexpr uint8_t ShortExtLength = 3;

// Shared by every instance; each GetOpenPluginInfo call rewrites it.
char panelTitle[ShortStrMax + 1];

ListingPlugin* AsListing(HANDLE plugin) {
  return static_cast<ListingPlugin*>(plugin);
}

bool HasListingExtension(const ShortStr& name) {
  const ShortStr upper = StrUpper(name);
  const uint8_t position = StrFindLast(StrFromC(ListingExtension), upper);
  return position != 0 && position + 3 == StrLength(upper);
}

// Where a name's base and extension lie: the last path separator and the last dot after
// every backslash (0 when there is none), as positions from 1.
struct NameParts {
  unsigned separator = 0;
  unsigned dot = 0;
};

// One pass from the end of the name, for every item of every directory listed: it ends at
// the last backslash, before which no character changes the short name.
NameParts FindNameParts(const ShortStr& name) {
  NameParts parts;
  for (unsigned position = StrLength(name); position > 0; --position) {
    const unsigned char c = name.data[position];
    if (c == '.' && parts.dot == 0) parts.dot = position;
    if (parts.separator == 0 && InSet(c, PathSeparators)) parts.separator = position;
    if (c == '\\') break;
  }
  return parts;
}

// The 8.3 form of a name, made without upper-casing or replacing any character, written as
// NUL-terminated text: the first characters of NameWithoutExt(name), then a dot and the first
// characters of ExtPart(name) when that is not empty. Both are found as positions of the
// name, so that an item costs no copies of it.
void WriteShortName(const ShortStr& name, char* text) {
  const unsigned length = StrLength(name);
  const NameParts parts = FindNameParts(name);
  const unsigned separator = parts.separator;
  const unsigned dot = parts.dot;
  const unsigned baseEnd = dot > separator ? dot - 1 : length;  // NameWithoutExt
  const bool hasExt = dot > 0;  // HasExt, as ExtPart asks it: a dot after every backslash
  const unsigned extLength = hasExt ? length - dot : 0;
  const size_t baseKept =
      baseEnd - separator < ShortBaseLength ? baseEnd - separator : ShortBaseLength;
  const size_t extKept = extLength < ShortExtLength ? extLength : ShortExtLength;
  std::memcpy(text, name.data + separator + 1, baseKept);
  size_t written = baseKept;
  if (extKept > 0) {
    text[written++] = '.';
    std::memcpy(text + written, name.data + dot + 1, extKept);
    written += extKept;
  }
  text[written] = '\0';
}

void FillItem(PluginPanelItem& item, bool isFolder, uint32_t size, const ShortStr& name,
              const char* description) {
  FindDataA& data = item.FindData;
  data.dwFileAttributes =
      isFolder ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_ARCHIVE;
  data.ftCreationTime = FILETIME{0, 0};
  data.ftLastAccessTime = FILETIME{0, 0};
  data.ftLastWriteTime = FILETIME{0, 0};
  data.nFileSizeHigh = 0;
  data.nFileSizeLow = size;
  data.dwReserved0 = 0;
  data.dwReserved1 = 0;
  StrToC(name, data.cFileName);
  WriteShortName(name, data.cAlternateFileName);
  item.PackSizeHigh = 0;
  item.PackSize = 0;
  item.Flags = 0;
  item.NumberOfLinks = 0;
  // The host only reads it; the text lives in the entry until ClosePlugin.
  item.Description = const_cast<char*>(description);
  item.Owner = nullptr;
  item.CustomColumnData = nullptr;
  item.CustomColumnNumber = 0;
  item.UserData = 0;
  item.CRC32 = 0;
  item.Reserved[0] = 0;
  item.Reserved[1] = 0;
}

// One block for count items; null when it cannot be had. A count of 0 still gives a block,
// so that an empty directory is told apart from a failed allocation.
PluginPanelItem* AllocateItems(int32_t count) {
  const size_t items = count > 0 ? static_cast<size_t>(count) : 0;
  if (items > SIZE_MAX / sizeof(PluginPanelItem)) return nullptr;
  return static_cast<PluginPanelItem*>(MemAllocate(items * sizeof(PluginPanelItem)));
}

// Fills up to count items from the current directory; the number filled.
int32_t FillItems(ListingPlugin& listing, PluginPanelItem* items, int32_t count) {
  bool isFolder = false;
  uint32_t size = 0;
  ShortStr name;
  const char* description = nullptr;
  int32_t filled = 0;
  while (filled < count) {
    const bool found = filled == 0 ? listing.FirstEntry(isFolder, size, name, description)
                                   : listing.NextEntry(isFolder, size, name, description);
    if (!found) break;
    FillItem(items[filled], isFolder, size, name, description);
    ++filled;
  }
  return filled;
}

void ShowNoMemory(int opMode) {
  ShortStr text = StrFromC("GetFindData: OpMode: ");
  text = StrConcat(text, IntToStr(opMode));
  text = StrConcat(text, StrFromC(": Not enough memory!"));
  PlatformMessageBox(StrToCShared(text), NoMemoryCaption, NoMemoryStyle);
}

}  // namespace

extern "C" {

HANDLE WINAPI OpenFilePlugin(char* name, const unsigned char* /*data*/, int /*dataSize*/) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  const ShortStr fileName = StrFromC(name);
  if (!HasListingExtension(fileName)) return INVALID_HANDLE_VALUE;
  ListingPlugin* listing = new (std::nothrow) ListingPlugin;
  if (listing == nullptr) return INVALID_HANDLE_VALUE;
  if (!listing->Load(fileName)) {
    delete listing;
    return INVALID_HANDLE_VALUE;
  }
  return listing;
}

void WINAPI GetOpenPluginInfo(HANDLE plugin, OpenPluginInfo* info) {
  ListingPlugin* listing = AsListing(plugin);
  info->StructSize = OpenPluginInfoSize;
  info->Flags = PanelFlags;
  info->HostFile = listing->hostFileText;
  info->CurDir = listing->curDirText;
  info->Format = PanelFormat;
  info->InfoLines = nullptr;
  info->InfoLinesNumber = 0;
  info->DescrFiles = nullptr;
  info->DescrFilesNumber = 0;
  info->PanelModesArray = nullptr;
  info->PanelModesNumber = 0;
  info->StartPanelMode = 0;
  info->StartSortMode = 0;
  info->StartSortOrder = 0;
  info->KeyBar = nullptr;
  info->ShortcutData = nullptr;

  ShortStr title = StrConcat(StrFromC(PanelTitlePrefix), listing->PanelFileName());
  title = StrConcatChar(title, '\\');
  title = StrConcat(title, StrFromC(listing->curDirText));
  info->PanelTitle = StrToC(title, panelTitle);
}

int WINAPI GetFindData(HANDLE plugin, PluginPanelItem** items, int* count, int opMode) {
  if (opMode != 0 && (opMode & OPM_FIND) == 0) return HostFalse;
  ListingPlugin* listing = AsListing(plugin);
  const int32_t wanted = listing->DirEntryCount();
  PluginPanelItem* array = AllocateItems(wanted);
  if (array == nullptr) {
    ShowNoMemory(opMode);
    return HostFalse;
  }
  *count = FillItems(*listing, array, wanted);
  *items = array;
  return HostTrue;
}

void WINAPI FreeFindData(HANDLE /*plugin*/, PluginPanelItem* items, int /*count*/) {
  MemRelease(items);
}

int WINAPI SetDirectory(HANDLE plugin, const char* directory, int /*opMode*/) {
  return AsListing(plugin)->ChangeDir(StrFromC(directory)) ? HostTrue : HostFalse;
}

void WINAPI ClosePlugin(HANDLE plugin) {
  delete AsListing(plugin);
}

void WINAPI SetStartupInfo(const PluginStartupInfo* /*info*/) {}

}  // extern "C"
