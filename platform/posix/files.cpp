// Low-level file input in the manner of the Windows run-time library, on POSIX calls.
// Names come in Windows form: "C:\x\y" stands for "/x/y" (C: is the drive of "/"), a name
// without a drive has its "\" turned into "/", and any other drive does not exist. The
// share modes become advisory flock locks, so two users of these services exclude each
// other as two programs on Windows do.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

const int PlatformErrNoEntry = ENOENT;
const int PlatformErrAccess = EACCES;

namespace {

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The POSIX path of a Windows name; false (errno set) when there is none.
bool PosixPathOf(const char* name, char* path, size_t size) {
  if (IsDriveLetter(name[0]) && name[1] == ':') {
    if (name[0] != 'C' && name[0] != 'c') {
      errno = ENOENT;
      return false;
    }
    name += 2;
  }
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length + 1 >= size) {
      errno = ENAMETOOLONG;
      return false;
    }
    path[length] = name[length] == '\\' ? '/' : name[length];
  }
  path[length] = '\0';
  return true;
}

int PosixOpenFlags(int openFlags) {
  const auto given = static_cast<uint32_t>(openFlags);
  int flags = O_RDONLY;
  if ((given & OpenAccessMask) == OpenWriteOnly) flags = O_WRONLY;
  if ((given & OpenAccessMask) == OpenReadWrite) flags = O_RDWR;
  if (given & OpenAppend) flags |= O_APPEND;
  if (given & OpenCreate) flags |= O_CREAT;
  if (given & OpenTruncate) flags |= O_TRUNC;
  if (given & OpenExclusive) flags |= O_EXCL;
  // Opening must never wait, not even for the writer of a FIFO.
  return flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

// The mode of a created file: Windows knows no owner, so the bits hold for everyone (the
// umask still applies).
mode_t PosixMode(int permission) {
  const auto given = static_cast<uint32_t>(permission);
  mode_t mode = 0;
  if (given & PermissionRead) mode |= S_IRUSR | S_IRGRP | S_IROTH;
  if (given & PermissionWrite) mode |= S_IWUSR | S_IWGRP | S_IWOTH;
  return mode;
}

// The flock operation that stands for a share mode; 0 for one that denies nothing.
int LockFor(int shareFlags) {
  const auto given = static_cast<uint32_t>(shareFlags);
  if (given == ShareDenyReadWrite || given == ShareDenyRead) return LOCK_EX | LOCK_NB;
  if (given == ShareDenyWrite) return LOCK_SH | LOCK_NB;
  return 0;
}

// Only regular files of at most 2147483647 bytes can be read through these services.
int CheckOpenedFile(int handle) {
  struct stat status;
  if (fstat(handle, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return EACCES;
  if (status.st_size > INT32_MAX) return EFBIG;
  return 0;
}

// Refuses a name that is not a regular file before opening it, as opening some of them
// (a FIFO for writing, a directory for writing) would fail with another error number.
bool IsOtherThanRegularFile(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && !S_ISREG(status.st_mode);
}

int FailClosing(int handle, int error) {
  close(handle);
  errno = error;
  return -1;
}

}  // namespace

int PlatformOpen(const char* name, int openFlags, int shareFlags, int permission) {
  char path[PATH_MAX];
  if (!PosixPathOf(name, path, sizeof path)) return -1;
  if (IsOtherThanRegularFile(path)) {
    errno = EACCES;
    return -1;
  }
  const int handle = open(path, PosixOpenFlags(openFlags), PosixMode(permission));
  if (handle < 0) {
    if (errno == EISDIR) errno = EACCES;
    return -1;
  }
  const int error = CheckOpenedFile(handle);
  if (error != 0) return FailClosing(handle, error);
  const int lock = LockFor(shareFlags);
  if (lock != 0 && flock(handle, lock) != 0) {
    return FailClosing(handle, errno == EWOULDBLOCK ? EACCES : errno);
  }
  return handle;
}

int32_t PlatformSeek(int handle, int32_t offset) {
  const off_t result = lseek(handle, offset, SEEK_SET);
  return result < 0 ? -1 : static_cast<int32_t>(result);
}

int PlatformRead(int handle, void* buffer, unsigned count) {
  return static_cast<int>(read(handle, buffer, count));
}

int PlatformReadAt(int handle, int32_t offset, void* buffer, unsigned count) {
  return static_cast<int>(pread(handle, buffer, count, offset));
}

int32_t PlatformFileLength(int handle) {
  struct stat status;
  if (fstat(handle, &status) != 0) return -1;
  if (status.st_size > INT32_MAX) {
    errno = EFBIG;
    return -1;
  }
  return static_cast<int32_t>(status.st_size);
}

int PlatformClose(int handle) {
  return close(handle);
}

int PlatformErrno() {
  return errno;
}
