// The listing line grammar. A line is eaten from the front field by field; instead of
// erasing each field from a copy, a position moves along the line and fields are taken as
// ranges of it, so a line costs no more than one pass and the bytes of its results.
#include "listing/format.h"

#include <cstring>

#include "core/charset.h"
#include "core/numtext.h"

namespace {

constexpr char ListingExtension[] = ".CSV";

// A range of characters of the line: positions first to last (from 1); empty when
// last = first - 1, as every range made here is at its emptiest.
struct Range {
  unsigned first;
  unsigned last;
  unsigned Length() const { return last + 1 - first; }
};

// The range without blanks at either end (StrTrimBlank).
Range TrimBlank(const ShortStr& line, Range r) {
  unsigned begin = r.first;
  unsigned end = r.last + 1;
  TrimBlankBounds(line.data, begin, end);
  return Range{begin, end - 1};
}

// The range without spaces at its end (StrTrimSpacesRight).
Range TrimSpacesRight(const ShortStr& line, Range r) {
  unsigned end = r.last + 1;
  TrimSpacesEnd(line.data, r.first, end);
  return Range{r.first, end - 1};
}

// The steps below run for every field of every line: they are inline.

// Position of the first c at or after position from, 0 when there is none.
inline unsigned FindChar(const ShortStr& line, unsigned char c, unsigned from) {
  if (from > StrLength(line)) return 0;
  const void* found = std::memchr(line.data + from, c, StrLength(line) - from + 1);
  return found ? static_cast<unsigned>(static_cast<const unsigned char*>(found) - line.data) : 0;
}

// Position of the backslash of the first "\," at or after position from, 0 when none. It is
// looked for by its comma, the rarer of the two characters in a path.
inline unsigned FindPathEnd(const ShortStr& line, unsigned from) {
  for (unsigned at = FindChar(line, ',', from + 1); at != 0; at = FindChar(line, ',', at + 1)) {
    if (line.data[at - 1] == '\\') return at - 1;
  }
  return 0;
}

// Takes the field that starts at position from and ends before the next comma; moves from
// past that comma. False when there is no comma.
inline bool TakeField(const ShortStr& line, unsigned& from, Range& field) {
  const unsigned comma = FindChar(line, ',', from);
  if (comma == 0) return false;
  field = TrimBlank(line, Range{from, comma - 1});
  from = comma + 1;
  return true;
}

bool ParseSize(const ShortStr& line, Range field, int32_t& size) {
  return ParseIntBytes(line.data + field.first, field.Length(), size);
}

// Exactly 8 characters that, behind "0x", make a hexadecimal number.
bool ParseChecksum(const ShortStr& line, Range field, uint32_t& checksum) {
  return field.Length() == 8 && ParseHexDword(line.data + field.first, checksum);
}

void CopyRange(const ShortStr& line, Range r, ShortStr& out) {
  const unsigned length = r.Length();
  out.data[0] = static_cast<unsigned char>(length);
  std::memcpy(out.data + 1, line.data + r.first, length);
}

// The path text with a backslash put in front unless it begins with one, and one appended
// unless it ends with one (it always does: the text ends with the backslash of "\,").
void MakePath(const ShortStr& line, Range text, ShortStr& path) {
  unsigned length = 0;
  if (line.data[text.first] != '\\') path.data[++length] = '\\';
  const unsigned kept = text.Length() < ShortStrMax - length ? text.Length() : ShortStrMax - length;
  std::memcpy(path.data + length + 1, line.data + text.first, kept);
  length += kept;
  if (path.data[length] != '\\' && length < ShortStrMax) path.data[++length] = '\\';
  path.data[0] = static_cast<unsigned char>(length);
}

bool SplitLine(const ShortStr& line, bool hasPathColumn, ListingLine& result) {
  unsigned at = 1;
  Range name;
  if (StrLength(line) > 0 && line.data[1] == '"') {
    const unsigned closing = FindChar(line, '"', 2);
    if (closing == 0) return false;
    name = Range{2, closing - 1};
    const unsigned comma = FindChar(line, ',', closing + 1);
    if (comma == 0) return false;
    at = comma + 1;
  } else {
    const unsigned comma = FindChar(line, ',', 1);
    if (comma == 0) return false;
    name = TrimSpacesRight(line, Range{1, comma - 1});
    at = comma + 1;
  }
  Range size;
  Range checksum;
  if (!TakeField(line, at, size) || !TakeField(line, at, checksum)) return false;
  Range pathText{1, 0};
  if (hasPathColumn) {
    const unsigned pathEnd = FindPathEnd(line, at);
    if (pathEnd == 0) return false;
    pathText = TrimBlank(line, Range{at, pathEnd});
    at = pathEnd + 2;
  }
  const Range tail{at, StrLength(line)};
  if (!ParseSize(line, size, result.size)) return false;
  if (!ParseChecksum(line, checksum, result.checksum)) return false;
  CopyRange(line, name, result.name);
  if (hasPathColumn) {
    MakePath(line, pathText, result.path);
  } else {
    result.path.data[0] = 1;
    result.path.data[1] = '\\';
  }
  CopyRange(line, tail, result.tail);
  return true;
}

}  // namespace

bool HasListingExtension(const ShortStr& name) {
  const ShortStr upper = StrUpper(name);
  const uint8_t position = StrFindLast(StrFromC(ListingExtension), upper);
  return position != 0 && position + 3 == StrLength(upper);
}

bool CheckFirstLine(const ShortStr& line, bool& hasPathColumn) {
  unsigned at = 1;
  if (StrLength(line) > 0 && line.data[1] == '"') {
    const unsigned closing = FindChar(line, '"', 2);
    if (closing == 0) return false;
    // The closing quote must be followed directly by the comma that ends the name.
    if (closing + 1 > StrLength(line) || line.data[closing + 1] != ',') return false;
    at = closing;
  }
  Range name;
  Range size;
  Range checksum;
  if (!TakeField(line, at, name) || !TakeField(line, at, size) || !TakeField(line, at, checksum)) {
    return false;
  }
  int32_t sizeValue;
  uint32_t checksumValue;
  if (!ParseSize(line, size, sizeValue) || !ParseChecksum(line, checksum, checksumValue)) {
    return false;
  }
  const unsigned pathEnd = FindPathEnd(line, at);
  if (pathEnd == 0) {
    hasPathColumn = false;
    return true;
  }
  const Range pathText = TrimBlank(line, Range{at, pathEnd});
  hasPathColumn = pathText.Length() > 0 && line.data[pathText.first] == '\\' &&
                  line.data[pathText.last] == '\\';
  return true;
}

bool ParseDataLine(const ShortStr& line, bool hasPathColumn, ListingLine& result) {
  // The fields are written into result as they are found: a line that is one of them is
  // read from a copy.
  if (&line == &result.name || &line == &result.path || &line == &result.tail) {
    const ShortStr copy = line;
    return SplitLine(copy, hasPathColumn, result);
  }
  return SplitLine(line, hasPathColumn, result);
}
