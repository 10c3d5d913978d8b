// Low-level file input: the run-time library's own calls.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

const int PlatformErrNoEntry = ENOENT;
const int PlatformErrAccess = EACCES;

int PlatformOpen(const char* name, int openFlags, int shareFlags, int permission) {
  return _sopen(name, openFlags, shareFlags, permission);
}

int32_t PlatformSeek(int handle, int32_t offset) {
  return static_cast<int32_t>(_lseek(handle, offset, SEEK_SET));
}

int PlatformRead(int handle, void* buffer, unsigned count) {
  return _read(handle, buffer, count);
}

int32_t PlatformFileLength(int handle) {
  return static_cast<int32_t>(_filelength(handle));
}

int PlatformClose(int handle) {
  return _close(handle);
}

int PlatformErrno() {
  return errno;
}
