// Address space for the block pool: a PROT_NONE mapping that is made readable and writable
// in parts. Committed parts are marked for transparent huge pages, so that a large listing
// fills its records with a few hundred faults instead of a few hundred thousand.
#include <sys/mman.h>

#include "platform/platform.h"

void* PlatformReservePages(size_t bytes) {
  void* at = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return at == MAP_FAILED ? nullptr : at;
}

bool PlatformCommitPages(void* at, size_t bytes) {
  if (mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) return false;
#ifdef MADV_HUGEPAGE
  madvise(at, bytes, MADV_HUGEPAGE);  // only a hint: without it the pages are small
#endif
  return true;
}

void PlatformDecommitPages(void* at, size_t bytes) {
  madvise(at, bytes, MADV_DONTNEED);
  mprotect(at, bytes, PROT_NONE);
}

void PlatformReleasePages(void* reservation, size_t bytes) {
  munmap(reservation, bytes);
}
