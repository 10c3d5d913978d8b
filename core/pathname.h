// Windows path names: taking them apart and making them absolute. "\" is the only
// separator; a drive is a letter and ":" at the start.
#pragma once

#include <cstdint>

#include "core/shortstr.h"

bool HasExt(const ShortStr& path, uint16_t* dot = nullptr);
ShortStr ExtPart(const ShortStr& path);
ShortStr FileNamePart(const ShortStr& path);
ShortStr NameWithoutExt(const ShortStr& path);

// Where the parts of a path lie, as positions (from 1), for a caller that takes them
// without copies.
struct PathParts {
  uint8_t nameAfter;  // FileNamePart: the characters after it (0: the whole path)
  uint8_t nameEnd;    // NameWithoutExt: the characters after nameAfter, up to this one
  uint8_t extDot;     // ExtPart: the characters after it; 0 when HasExt is false
};
PathParts PartsOf(const ShortStr& path);
// The same of the length characters at chars (the character at position 1 first).
PathParts PartsOf(const unsigned char* chars, unsigned length);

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
