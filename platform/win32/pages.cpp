// Address space for the block pool: VirtualAlloc's reservations and commits.
#include <windows.h>

#include "platform/platform.h"

void* PlatformReservePages(size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

// Where the room right after the reservation before is taken, the system's own choice.
void* PlatformReservePagesAfter(void* after, size_t bytes) {
  void* at = after != nullptr ? VirtualAlloc(after, bytes, MEM_RESERVE, PAGE_NOACCESS) : nullptr;
  return at != nullptr ? at : PlatformReservePages(bytes);
}

bool PlatformCommitPages(void* at, size_t bytes) {
  return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// Nothing is made ready ahead here: committed pages come one fault at a time.
void PlatformPreparePages(void*, size_t) {}

bool PlatformCommitPagesUnfilled(void* at, size_t bytes) {
  return PlatformCommitPages(at, bytes);
}

void PlatformDecommitPages(void* at, size_t bytes) {
  VirtualFree(at, bytes, MEM_DECOMMIT);
}

void PlatformReleasePages(void* reservation, size_t) {
  VirtualFree(reservation, 0, MEM_RELEASE);
}

void PlatformReleasePagesAside(void* reservation, size_t bytes) {
  PlatformReleasePages(reservation, bytes);
}
