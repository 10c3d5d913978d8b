#include "core/pathname.h"

#include <bit>
#include <cstring>

#include "core/charset.h"
#include "core/fewbytes.h"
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
// (the extension's dot must follow it, and it is a separator itself). Eight characters are
// looked at a time, in a word: a name's length and the places of its dots vary from one to
// the next, and a test of each character costs a mispredicted branch or two per name more.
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

// What the pass from the end has found so far, at positions from 1 (0: nothing yet).
struct PartsFound {
  unsigned nameAfter = 0;  // the last separator
  unsigned extDot = 0;     // the last dot after the last backslash
  bool Done() const { return nameAfter != 0 && extDot != 0; }
};

// Looks at the characters at positions from 1 to end (fewer than a word's), one at a time.
// True when the pass has met a backslash.
bool LookAtEach(const unsigned char* chars, unsigned end, PartsFound& found) {
  const PartMarks& marks = PartMarksTable();
  for (unsigned position = end; position > 0; --position) {
    const unsigned char c = chars[position - 1];
    if (!marks.marked[c]) continue;
    if (c == '.') {
      if (found.extDot == 0) found.extDot = position;
      continue;
    }
    if (found.nameAfter == 0) found.nameAfter = position;
    if (c == '\\') return true;
  }
  return false;
}

// The byte of a word (0 to 7) that holds the highest of the marks (high bits of bytes, not
// all zero).
unsigned HighestMarkedByte(uint64_t marks) {
  return static_cast<unsigned>(63 - std::countl_zero(marks)) / 8;
}

// Looks at the eight characters of word, the first of them at position first, those whose
// high bit is in looked. True when the pass has met a backslash.
bool LookAtWord(uint64_t word, unsigned first, uint64_t looked, PartsFound& found) {
  const uint64_t backslashes = BytesEqualTo(word, '\\') & looked;
  // Named one by one, so that their patterns are constants.
  static_assert(sizeof PathSeparatorChars == 3);
  const uint64_t separators =
      (BytesEqualTo(word, PathSeparatorChars[0]) | BytesEqualTo(word, PathSeparatorChars[1]) |
       BytesEqualTo(word, PathSeparatorChars[2])) &
      looked;
  uint64_t dots = BytesEqualTo(word, '.') & looked;
  if (backslashes != 0) {
    // Only the dots after the last backslash.
    const unsigned last = HighestMarkedByte(backslashes);
    dots &= last == 7 ? 0 : ~uint64_t{0} << (8 * (last + 1));
  }
  if (found.nameAfter == 0 && separators != 0) {
    found.nameAfter = first + HighestMarkedByte(separators);
  }
  if (found.extDot == 0 && dots != 0) found.extDot = first + HighestMarkedByte(dots);
  return backslashes != 0;
}

}  // namespace

PathParts PartsOf(const unsigned char* chars, unsigned length) {
  static_assert(std::endian::native == std::endian::little);
  PartsFound found;
  if (length < 8) {
    LookAtEach(chars, length, found);
  } else {
    // Words from the end; the last one looked at is the first eight characters, of which
    // only those not looked at yet count.
    for (unsigned end = length; end > 0 && !found.Done();) {
      const unsigned first = end >= 8 ? end - 7 : 1;
      uint64_t word;
      std::memcpy(&word, chars + first - 1, 8);
      const uint64_t looked =
          end >= 8 ? HighBitsOfBytes : HighBitsOfBytes & ((uint64_t{1} << (8 * end)) - 1);
      if (LookAtWord(word, first, looked, found)) break;
      end = end >= 8 ? end - 8 : 0;
    }
  }
  PathParts parts{static_cast<uint8_t>(found.nameAfter), static_cast<uint8_t>(length),
                  static_cast<uint8_t>(found.extDot)};
  if (found.extDot > found.nameAfter) parts.nameEnd = static_cast<uint8_t>(found.extDot - 1);
  return parts;
}

PathParts PartsOf(const ShortStr& path) {
  return PartsOf(path.data + 1, StrLength(path));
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
