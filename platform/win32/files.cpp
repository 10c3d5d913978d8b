// Low-level file input: the run-time library's own calls.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

const int PlatformErrNoEntry = ENOENT;
const int PlatformErrAccess = EACCES;

namespace {

// The longest name that the file functions take in a single-byte code page, with its NUL.
constexpr int LongestName = MAX_PATH;

}  // namespace

// A name is read in the code page that the file functions are set to (SetFileApisToOEM),
// as CreateFileA reads it, and opened by its UTF-16 form: the run-time library's _sopen reads
// it as ANSI under Wine even where the file manager has set them to OEM. The wide open takes
// the same flags and share modes and fails with the same error numbers. A name too long for
// the file functions fails as it does there, as a missing file.
int PlatformOpen(const char* name, int openFlags, int shareFlags, int permission) {
  const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  wchar_t wide[LongestName];
  if (MultiByteToWideChar(codePage, 0, name, -1, wide, LongestName) == 0) {
    errno = ENOENT;
    return -1;
  }
  return _wsopen(wide, openFlags, shareFlags, permission);
}

int32_t PlatformSeek(int handle, int32_t offset) {
  return static_cast<int32_t>(_lseek(handle, offset, SEEK_SET));
}

int PlatformRead(int handle, void* buffer, unsigned count) {
  return _read(handle, buffer, count);
}

// ReadFile with an offset reads there on a handle opened for synchronous use; the end of the
// file is a read of 0 bytes, as it is for _read.
int PlatformReadAt(int handle, int32_t offset, void* buffer, unsigned count) {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  DWORD got = 0;
  if (ReadFile(file, buffer, count, &got, &at)) return static_cast<int>(got);
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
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
