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
