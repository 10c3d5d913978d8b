// The current drive and the current directories of the drives: the run-time library's own.
#include <direct.h>

#include "platform/platform.h"

int PlatformCurrentDrive() {
  return _getdrive();
}

char* PlatformDriveDirectory(int drive, char* buffer, int size) {
  return _getdcwd(drive, buffer, size);
}
