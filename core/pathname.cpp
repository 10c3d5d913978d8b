#include "core/pathname.h"

#include "core/charset.h"
#include "platform/platform.h"

namespace {

const PathServices PlatformPathServices = {PlatformCurrentDrive, PlatformDriveDirectory};
const PathServices* services = &PlatformPathServices;

// The run-time library's buffer for a current directory.
constexpr int DirectoryBufferSize = 255;

unsigned char At(const ShortStr& s, unsigned position) {
  return s.data[position];
}

unsigned char LastChar(const ShortStr& s) {
  return s.data[StrLength(s)];
}

// The characters after the position (empty when it is the last one).
ShortStr After(const ShortStr& s, unsigned position) {
  if (position >= StrLength(s)) return EmptyStr;
  return StrMid(s, static_cast<uint8_t>(position + 1),
                static_cast<uint8_t>(StrLength(s) - position));
}

// The position of the last character of the path that is in PathSeparators, 0 when none.
uint8_t LastSeparator(const ShortStr& s) {
  unsigned position = StrLength(s);
  while (position > 0 && !InSet(At(s, position), PathSeparators)) --position;
  return static_cast<uint8_t>(position);
}

bool EndsWith(const ShortStr& s, const char* ending) {
  const ShortStr tail = StrFromC(ending);
  const unsigned length = StrLength(s);
  const unsigned tailLength = StrLength(tail);
  return length >= tailLength && StrEqual(StrMid(s, length - tailLength + 1, tailLength), tail);
}

// A network name, "\\server\share\...", is absolute without a drive.
bool IsNetworkName(const ShortStr& s) {
  return StrLength(s) >= 2 && At(s, 1) == '\\' && At(s, 2) == '\\';
}

// The current directory of a drive (0: the current one); empty when it can't be had.
ShortStr DriveDirectory(int drive) {
  char text[DirectoryBufferSize];
  return StrFromC(services->driveDirectory(drive, text, DirectoryBufferSize));
}

// Drive letters in either case stand for their drive; any other character names none.
ShortStr DirectoryOfDriveLetter(unsigned char letter) {
  const unsigned char upper = letter >= 'a' && letter <= 'z' ? letter - ('a' - 'A') : letter;
  if (upper < 'A' || upper > 'Z') return EmptyStr;
  return DriveDirectory(upper - '@');
}

// dir, then one "\" unless dir is empty or already ends with one, then rest.
ShortStr JoinDirectory(const ShortStr& dir, const ShortStr& rest) {
  if (StrLength(dir) == 0) return rest;
  const ShortStr withSeparator = LastChar(dir) == '\\' ? dir : StrConcatChar(dir, '\\');
  return StrConcat(withSeparator, rest);
}

// A path whose colon at position colon (2 or more) follows its drive.
ShortStr AbsoluteWithDrive(const ShortStr& path, uint8_t colon) {
  const unsigned length = StrLength(path);
  if (colon < length && At(path, colon + 1) == '\\') {
    return StrConcat(StrFromChar(At(path, 1)), StrMid(path, colon, length - colon + 1));
  }
  return JoinDirectory(DirectoryOfDriveLetter(At(path, 1)), After(path, colon));
}

// Makes the path absolute against the current drive and the current directories.
ShortStr AbsolutePath(ShortStr path) {
  if (IsNetworkName(path)) return path;
  for (;;) {
    const uint8_t colon = StrFindChar(':', path);
    if (colon >= 2) return AbsoluteWithDrive(path, colon);
    if (colon == 1) StrErase(path, 1, 1);
    if (StrLength(path) > 0 && At(path, 1) == '\\') {
      if (IsNetworkName(path)) return path;
      const unsigned char drive = static_cast<unsigned char>('@' + services->currentDrive());
      return StrConcat(StrConcatChar(StrFromChar(drive), ':'), path);
    }
    if (StrLength(path) < 2 || At(path, 2) != ':') {
      return JoinDirectory(DriveDirectory(0), path);
    }
  }
}

// Removes "." and ".." components.
ShortStr WithoutDotComponents(ShortStr path) {
  if (EndsWith(path, "\\.") || EndsWith(path, "\\..")) StrAddChar(path, '\\');
  while (uint8_t dot = StrFindC("\\.\\", path)) StrErase(path, dot, 2);
  while (uint8_t up = StrFindC("\\..\\", path)) {
    const uint8_t before = StrFindLastChar('\\', StrMid(path, 1, up - 1));
    const uint8_t from = before != 0 ? before : up;
    StrErase(path, from, up - from + 3);
  }
  return path;
}

}  // namespace

void SetPathServices(const PathServices* newServices) {
  services = newServices ? newServices : &PlatformPathServices;
}

bool HasExt(const ShortStr& path, uint16_t* dot) {
  const uint8_t lastDot = StrFindLastChar('.', path);
  if (dot) *dot = lastDot;
  return StrFindLastChar('\\', path) < lastDot;
}

ShortStr ExtPart(const ShortStr& path) {
  uint16_t dot = 0;
  return HasExt(path, &dot) ? After(path, dot) : EmptyStr;
}

ShortStr FileNamePart(const ShortStr& path) {
  return After(path, LastSeparator(path));
}

ShortStr NameWithoutExt(const ShortStr& path) {
  const PathParts parts = PartsOf(path);
  if (parts.nameAfter == parts.nameEnd) return EmptyStr;
  return StrMid(path, parts.nameAfter + 1, parts.nameEnd - parts.nameAfter);
}

// The last dot of the path ends NameWithoutExt when it lies in the file-name part. The parts
// of every name of a directory listing are taken here, so they are found in one pass from
// the end, which stops at the last backslash: no character before it changes any of them
// (the extension's dot must follow it, and it is a separator itself).
namespace {

// For each byte value, whether PartsOf looks at it: a path separator or a dot. Made on the
// first call, after the sets are made; most characters of a name are neither, and one
// look in this table passes each.
struct PartMarks {
  bool marked[256];
};

const PartMarks& PartMarksTable() {
  static const PartMarks table = [] {
    PartMarks made{};
    for (unsigned value = 0; value < 256; ++value) {
      made.marked[value] = value == '.' || InSet(static_cast<uint8_t>(value), PathSeparators);
    }
    return made;
  }();
  return table;
}

}  // namespace

PathParts PartsOf(const ShortStr& path) {
  const PartMarks& marks = PartMarksTable();
  unsigned nameAfter = 0;
  unsigned extDot = 0;
  for (unsigned position = StrLength(path); position > 0; --position) {
    const unsigned char c = At(path, position);
    if (!marks.marked[c]) continue;
    if (c == '.') {
      if (extDot == 0) extDot = position;
      continue;
    }
    if (nameAfter == 0) nameAfter = position;
    if (c == '\\') break;
  }
  PathParts parts{static_cast<uint8_t>(nameAfter), StrLength(path), static_cast<uint8_t>(extDot)};
  if (extDot > nameAfter) parts.nameEnd = static_cast<uint8_t>(extDot - 1);
  return parts;
}

ShortStr WithTrailingBackslash(const ShortStr& path) {
  if (StrLength(path) == 0 || InSet(LastChar(path), PathSeparators)) return path;
  return StrConcatChar(path, '\\');
}

bool IsRootedPath(const ShortStr& path) {
  return (StrLength(path) >= 1 && At(path, 1) == '\\') ||
         (StrLength(path) >= 2 && At(path, 2) == ':');
}

ShortStr ExpandPath(const ShortStr& path) {
  return WithoutDotComponents(AbsolutePath(path));
}
