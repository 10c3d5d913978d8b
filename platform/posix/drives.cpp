// The current drive and directory in Windows form. The whole file system is drive C:, so
// C: is always the current drive and its current directory is the process's, with "\" for
// "/". No other drive exists.
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int CurrentDriveNumber = 0;
constexpr int DriveC = 3;

}  // namespace

int PlatformCurrentDrive() {
  return DriveC;
}

char* PlatformDriveDirectory(int drive, char* buffer, int size) {
  if (drive != CurrentDriveNumber && drive != DriveC) return nullptr;
  char directory[PATH_MAX];
  if (!getcwd(directory, sizeof directory)) return nullptr;
  const size_t length = std::strlen(directory);
  if (size < 0 || length + 3 > static_cast<size_t>(size)) return nullptr;  // "C:" and NUL
  buffer[0] = 'C';
  buffer[1] = ':';
  for (size_t i = 0; i <= length; ++i) {
    buffer[i + 2] = directory[i] == '/' ? '\\' : directory[i];
  }
  return buffer;
}
