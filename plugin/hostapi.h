// The records and entry points of the file manager's 1.x plugin interface (single-byte
// texts) that this module uses, declared from their documented layout. Shared by the
// module and by csvpanel, which plays the file manager's part on Linux.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// A __stdcall function removes its own arguments from the stack, so host and module must agree on
// it. Elsewhere the macro is empty and the default convention applies.
#define WINAPI __stdcall
#else
#define WINAPI
#endif

using HANDLE = void*;
// The -1 passes through intptr_t to get the width of a pointer before the cast. It stays a macro
// because a reinterpret_cast cannot initialize a constexpr.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

using DWORD = uint32_t;
using DWORD_PTR = uintptr_t;

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;

constexpr DWORD OPIF_USEHIGHLIGHTING = 0x4;
constexpr DWORD OPIF_ADDDOTS = 0x8;
constexpr DWORD OPIF_COMPAREFATTIME = 0x400;

// Bits of the opMode argument, which can arrive together: a silent search is 0x1 | 0x2 = 0x3, so
// test them with & and not with ==.
constexpr int OPM_SILENT = 0x1;
constexpr int OPM_FIND = 0x2;
constexpr int OPM_VIEW = 0x4;
constexpr int OPM_EDIT = 0x8;
constexpr int OPM_TOPLEVEL = 0x10;

// MB_OK is zero and cannot be tested with &. The others combine by or: 0x10 | 0x2000 | 0x40000 =
// 0x42010.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_TASKMODAL = 0x2000;
constexpr unsigned MB_TOPMOST = 0x40000;

// Records the module only passes through or points at.
struct PluginStartupInfo;
struct InfoPanelLine;
struct PanelMode;
struct KeyBarTitles;

#pragma pack(push, 2)

// Two halves of one 64-bit count of 100-nanosecond steps since 1601: the value is high * 2^32 +
// low.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// 44 bytes of numbers and 260 + 14 bytes of names make 318. With the usual alignment of 4 the
// record would be padded to 320, which would shift the fields after it in PluginPanelItem.
struct FindDataA {  // the ANSI WIN32_FIND_DATA
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The high half comes first here, unlike in FILETIME: a file of 5 GiB has 1 in this field and
  // 0x40000000 in nFileSizeLow.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[260];
  char cAlternateFileName[14];
};

struct PluginPanelItem {
  FindDataA FindData;
  DWORD PackSizeHigh;
  DWORD PackSize;
  DWORD Flags;
  DWORD NumberOfLinks;
  char* Description;
  char* Owner;
  char** CustomColumnData;
  int CustomColumnNumber;
  // As wide as a pointer on either target, so it can carry one: 4 bytes in a 32-bit build, 8 in a
  // 64-bit build.
  DWORD_PTR UserData;
  DWORD CRC32;
  DWORD_PTR Reserved[2];
};

struct OpenPluginInfo {
  int StructSize;
  DWORD Flags;
  // The record stores addresses and no text, so whatever the pointers name must stay valid after
  // GetOpenPluginInfo has returned.
  const char* HostFile;
  const char* CurDir;
  const char* Format;
  const char* PanelTitle;
  const InfoPanelLine* InfoLines;
  int InfoLinesNumber;
  const char* const* DescrFiles;
  int DescrFilesNumber;
  const PanelMode* PanelModesArray;
  int PanelModesNumber;
  int StartPanelMode;
  int StartSortMode;
  int StartSortOrder;
  const KeyBarTitles* KeyBar;
  const char* ShortcutData;
};

#pragma pack(pop)

// 17 fields of 4 bytes when pointers have 32 bits. With 64-bit pointers nine of the fields take 8
// bytes and sizeof gives 104, so the two must not be exchanged there.
constexpr int OpenPluginInfoSize = 68;  // StructSize in this version of the interface

#if defined(_WIN32) && !defined(_WIN64)
// The layout the host reads on 32-bit Windows, offset by offset.
#include <cstddef>
// A field that is added, resized or moved stops the build here, before a host could read the wrong
// bytes. The numbers hold for 4-byte pointers, hence the condition around them.
static_assert(sizeof(FILETIME) == 8);
static_assert(sizeof(FindDataA) == 318);
static_assert(offsetof(FindDataA, dwFileAttributes) == 0);
static_assert(offsetof(FindDataA, ftCreationTime) == 4);
static_assert(offsetof(FindDataA, ftLastAccessTime) == 12);
static_assert(offsetof(FindDataA, ftLastWriteTime) == 20);
static_assert(offsetof(FindDataA, nFileSizeHigh) == 28);
static_assert(offsetof(FindDataA, nFileSizeLow) == 32);
static_assert(offsetof(FindDataA, dwReserved0) == 36);
static_assert(offsetof(FindDataA, dwReserved1) == 40);
static_assert(offsetof(FindDataA, cFileName) == 44);
static_assert(offsetof(FindDataA, cAlternateFileName) == 304);

static_assert(sizeof(PluginPanelItem) == 366);
static_assert(offsetof(PluginPanelItem, FindData) == 0);
static_assert(offsetof(PluginPanelItem, PackSizeHigh) == 318);
static_assert(offsetof(PluginPanelItem, PackSize) == 322);
static_assert(offsetof(PluginPanelItem, Flags) == 326);
static_assert(offsetof(PluginPanelItem, NumberOfLinks) == 330);
static_assert(offsetof(PluginPanelItem, Description) == 334);
static_assert(offsetof(PluginPanelItem, Owner) == 338);
static_assert(offsetof(PluginPanelItem, CustomColumnData) == 342);
static_assert(offsetof(PluginPanelItem, CustomColumnNumber) == 346);
static_assert(offsetof(PluginPanelItem, UserData) == 350);
static_assert(offsetof(PluginPanelItem, CRC32) == 354);
static_assert(offsetof(PluginPanelItem, Reserved) == 358);
static_assert(sizeof(PluginPanelItem::Reserved) == 8);  // the words at 358 and 362

static_assert(sizeof(OpenPluginInfo) == OpenPluginInfoSize);
static_assert(offsetof(OpenPluginInfo, StructSize) == 0);
static_assert(offsetof(OpenPluginInfo, Flags) == 4);
static_assert(offsetof(OpenPluginInfo, HostFile) == 8);
static_assert(offsetof(OpenPluginInfo, CurDir) == 12);
static_assert(offsetof(OpenPluginInfo, Format) == 16);
static_assert(offsetof(OpenPluginInfo, PanelTitle) == 20);
static_assert(offsetof(OpenPluginInfo, InfoLines) == 24);
static_assert(offsetof(OpenPluginInfo, InfoLinesNumber) == 28);
static_assert(offsetof(OpenPluginInfo, DescrFiles) == 32);
static_assert(offsetof(OpenPluginInfo, DescrFilesNumber) == 36);
static_assert(offsetof(OpenPluginInfo, PanelModesArray) == 40);
static_assert(offsetof(OpenPluginInfo, PanelModesNumber) == 44);
static_assert(offsetof(OpenPluginInfo, StartPanelMode) == 48);
static_assert(offsetof(OpenPluginInfo, StartSortMode) == 52);
static_assert(offsetof(OpenPluginInfo, StartSortOrder) == 56);
static_assert(offsetof(OpenPluginInfo, KeyBar) == 60);
static_assert(offsetof(OpenPluginInfo, ShortcutData) == 64);
#endif

// The seven exports, as the host sees them.
extern "C" {
using ClosePluginFn = void(WINAPI*)(HANDLE plugin);
using FreeFindDataFn = void(WINAPI*)(HANDLE plugin, PluginPanelItem* items, int count);
using GetFindDataFn = int(WINAPI*)(HANDLE plugin, PluginPanelItem** items, int* count, int opMode);
using GetOpenPluginInfoFn = void(WINAPI*)(HANDLE plugin, OpenPluginInfo* info);
using OpenFilePluginFn = HANDLE(WINAPI*)(char* name, const unsigned char* data, int dataSize);
using SetDirectoryFn = int(WINAPI*)(HANDLE plugin, const char* directory, int opMode);
using SetStartupInfoFn = void(WINAPI*)(const PluginStartupInfo* info);
}
