// The entry points that the file manager calls. Each turns one host call into operations
// of ListingPlugin and converts between the host's NUL-terminated texts and ShortStr.
#include "plugin/exports.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/fewbytes.h"
#include "core/memory.h"
#include "core/numtext.h"
#include "core/pathname.h"
#include "core/shortstr.h"
#include "listing/format.h"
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

constexpr unsigned NoMemoryStyle = MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST;
constexpr char NoMemoryCaption[] = "\xCE\xD8\xC8\xC1\xCA\xC0";  // "ОШИБКА" in code page 1251

constexpr uint8_t ShortBaseLength = 8;
constexpr uint8_t ShortExtLength = 3;

// Shared by every instance; each GetOpenPluginInfo call rewrites it.
char panelTitle[ShortStrMax + 1];

ListingPlugin* AsListing(HANDLE plugin) {
  return static_cast<ListingPlugin*>(plugin);
}

// The 8.3 form of a name, made without upper-casing or replacing any character, written as
// NUL-terminated text: the first characters of NameWithoutExt(name), then a dot and the first
// characters of ExtPart(name) when that is not empty. Both are taken at their positions in
// the name, so that an item costs no copies of it.
void WriteShortName(const unsigned char* name, unsigned length, char* text) {
  const PathParts parts = PartsOf(name, length);
  const unsigned baseLength = parts.nameEnd - parts.nameAfter;
  const unsigned extLength = parts.extDot != 0 ? length - parts.extDot : 0;
  const size_t baseKept = baseLength < ShortBaseLength ? baseLength : ShortBaseLength;
  const size_t extKept = extLength < ShortExtLength ? extLength : ShortExtLength;
  std::memcpy(text, name + parts.nameAfter, baseKept);
  size_t written = baseKept;
  if (extKept > 0) {
    text[written++] = '.';
    std::memcpy(text + written, name + parts.extDot, extKept);
    written += extKept;
  }
  text[written] = '\0';
}

// The name and the description are read where the entry's record keeps them: the name's
// characters are copied once, straight into the item.
void FillItem(PluginPanelItem& item, const ListEntry& entry) {
  FindDataA& data = item.FindData;
  data.dwFileAttributes =
      entry.isFolder ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_ARCHIVE;
  data.ftCreationTime = FILETIME{0, 0};
  data.ftLastAccessTime = FILETIME{0, 0};
  data.ftLastWriteTime = FILETIME{0, 0};
  data.nFileSizeHigh = 0;
  data.nFileSizeLow = entry.size;
  data.dwReserved0 = 0;
  data.dwReserved1 = 0;
  const unsigned char* name = entry.NameBytes();
  const unsigned length = entry.NameLength();
  CopyBytes(reinterpret_cast<unsigned char*>(data.cFileName), name, length);
  data.cFileName[length] = '\0';
  WriteShortName(name, length, data.cAlternateFileName);
  item.PackSizeHigh = 0;
  item.PackSize = 0;
  item.Flags = 0;
  item.NumberOfLinks = 0;
  // The host only reads it; the text lives in the entry until ClosePlugin.
  item.Description = const_cast<char*>(entry.description());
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
  int32_t filled = 0;
  const ListEntry* entry = count > 0 ? listing.FirstRecord() : nullptr;
  while (entry != nullptr) {
    FillItem(items[filled], *entry);
    ++filled;
    entry = filled < count ? listing.NextRecord() : nullptr;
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
