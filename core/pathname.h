// Windows path names: taking them apart and making them absolute. "\" is the only
// separator; a drive is a letter and ":" at the start.
#pragma once

#include <cstdint>

#include "core/shortstr.h"

bool HasExt(const ShortStr& path, uint16_t* dot = nullptr);
ShortStr ExtPart(const ShortStr& path);
ShortStr FileNamePart(const ShortStr& path);
ShortStr NameWithoutExt(const ShortStr& path);
ShortStr WithTrailingBackslash(const ShortStr& path);
bool IsRootedPath(const ShortStr& path);
ShortStr ExpandPath(const ShortStr& path);

// The two services that ExpandPath asks about the current drive and directories, in the
// form of the run-time library's _getdrive and _getdcwd (see platform/platform.h). They
// are the platform's unless a test puts others in their place.
struct PathServices {
  int (*currentDrive)();
  char* (*driveDirectory)(int drive, char* buffer, int size);
};

// Makes ExpandPath use these services (they must outlive that use); null restores the
// platform's.
void SetPathServices(const PathServices* services);
