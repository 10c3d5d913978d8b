// The services of Windows and of its run-time library that the module needs, one small
// function each. platform/win32 makes the real calls; platform/posix stands in for them on
// Linux. This header declares plain C++ only, so that core/ and listing/ never see a
// Windows or POSIX header.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts count bytes in place from the ANSI code page (1251) to the OEM code page (866),
// as CharToOemBuffA does with the same buffer as source and destination.
void PlatformAnsiToOem(unsigned char* bytes, uint32_t count);

// The number of the current drive, 1 for A: (_getdrive).
int PlatformCurrentDrive();

// The current directory of a drive (0: the current drive, 1: A:, ...) as NUL-terminated
// text with drive letter and colon, such as "C:\work" or "C:\" (_getdcwd). Null when the
// drive is invalid or the text does not fit into size bytes with its NUL.
char* PlatformDriveDirectory(int drive, char* buffer, int size);

// The run-time library's values of the flags of PlatformOpen: the module passes them, and
// the posix stand-in reads them.
constexpr uint32_t OpenAccessMask = 0x3;   // _O_RDONLY 0, _O_WRONLY 1, _O_RDWR 2
constexpr uint32_t OpenWriteOnly = 0x1;    // _O_WRONLY
constexpr uint32_t OpenReadWrite = 0x2;    // _O_RDWR
constexpr uint32_t OpenAppend = 0x8;       // _O_APPEND
constexpr uint32_t OpenCreate = 0x100;     // _O_CREAT
constexpr uint32_t OpenTruncate = 0x200;   // _O_TRUNC
constexpr uint32_t OpenExclusive = 0x400;  // _O_EXCL
constexpr uint32_t OpenBinary = 0x8000;    // _O_BINARY
constexpr uint32_t OpenReadOnlyBinary = OpenBinary;
constexpr uint32_t OpenReadWriteBinary = OpenReadWrite | OpenBinary;
constexpr uint32_t ShareDenyReadWrite = 0x10;  // _SH_DENYRW
constexpr uint32_t ShareDenyWrite = 0x20;      // _SH_DENYWR
constexpr uint32_t ShareDenyRead = 0x30;       // _SH_DENYRD
constexpr uint32_t ShareDenyNone = 0x40;       // _SH_DENYNO
constexpr uint32_t PermissionRead = 0x100;     // _S_IREAD
constexpr uint32_t PermissionWrite = 0x80;     // _S_IWRITE
constexpr uint32_t PermissionReadWrite = PermissionRead | PermissionWrite;

// Low-level file input of the run-time library. Each returns a negative value on failure
// and leaves the reason in PlatformErrno().
int PlatformOpen(const char* name, int openFlags, int shareFlags, int permission);  // _sopen
int32_t PlatformSeek(int handle, int32_t offset);            // _lseek from the start of the file
int PlatformRead(int handle, void* buffer, unsigned count);  // _read
// Reads from the offset given, in one call, so that threads sharing the handle can read their
// own parts of the file at once. Where the handle's position is left afterwards is not
// defined: a PlatformRead after it seeks first.
int PlatformReadAt(int handle, int32_t offset, void* buffer, unsigned count);
int32_t PlatformFileLength(int handle);  // _filelength
int PlatformClose(int handle);           // _close
int PlatformErrno();                     // errno after the last failing call

// Error numbers of the run-time library that the core compares with.
extern const int PlatformErrNoEntry;  // ENOENT
extern const int PlatformErrAccess;   // EACCES

// Shows a message to the user: MessageBoxA without an owner window on Windows, one line on
// standard error elsewhere. text and caption are code page 1251 texts.
void PlatformMessageBox(const char* text, const char* caption, unsigned style);

// Address space for the block pool. A reservation holds no memory; parts of it are made
// usable (committed) and given back (decommitted) at multiples of the page size, and the
// whole is released at once. Where the system offers large pages for committed memory, it
// is asked for them while they come cheap: filling a large page costs one fault instead of
// hundreds, unless the system must first assemble it.
void* PlatformReservePages(size_t bytes);  // null on failure
// A reservation that more are to follow at rising addresses: right after the end of the one
// before (after) where that room is free, and the first one (after null) where there is room
// above it for those that follow. Anywhere else when there is no such room; null on failure.
void* PlatformReservePagesAfter(void* after, size_t bytes);
bool PlatformCommitPages(void* at, size_t bytes);
// A hint that the pages will be committed and written soon: where the system allows, they
// are made ready in the background. Committing them is still asked for as usual.
void PlatformPreparePages(void* at, size_t bytes);
// Commits the pages without making them ready on the caller's thread: their first writes
// fault them in, several threads' side by side, unless PlatformPreparePages has them made
// ready in the background before (for pages that are written some time later).
bool PlatformCommitPagesUnfilled(void* at, size_t bytes);
void PlatformDecommitPages(void* at, size_t bytes);
void PlatformReleasePages(void* reservation, size_t bytes);
// The same for a reservation whose room is not wanted again soon (a block of its own, not the
// pool's regions, which follow each other): given back in the background where the system
// allows, its room stays taken until then.
void PlatformReleasePagesAside(void* reservation, size_t bytes);

// A thread of the module's own, for work beside the thread that called it, and the
// semaphores that hand the work across. Both records are the caller's storage for the
// system's objects, so that starting a thread takes no block of the module's. A thread
// takes no signals: those are the host's business.
struct PlatformThread {
  void (*run)(void* argument);
  void* argument;
  alignas(8) unsigned char system[16];
};
struct PlatformSemaphore {
  alignas(8) unsigned char system[32];
};
bool PlatformStartThread(PlatformThread& thread, void (*run)(void*), void* argument);
void PlatformJoinThread(PlatformThread& thread);  // waits until run has returned
// A number of the calling thread that no other thread alive has.
uintptr_t PlatformCurrentThread();
bool PlatformCreateSemaphore(PlatformSemaphore& semaphore, unsigned count);
void PlatformDestroySemaphore(PlatformSemaphore& semaphore);
void PlatformWaitSemaphore(PlatformSemaphore& semaphore);  // takes one count, waiting for it
void PlatformPostSemaphore(PlatformSemaphore& semaphore);  // gives one count back
