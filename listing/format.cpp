// The listing line grammar. A line is eaten from the front field by field; instead of
// erasing each field from a copy, a position moves along the line and fields are taken as
// ranges of it, so a line costs no more than one pass and the bytes of its results.
#include "listing/format.h"

#include <cstring>

#include "core/charset.h"
#include "core/numtext.h"
#include "core/textfile.h"

namespace {

constexpr char ListingExtension[] = ".CSV";

// A line's characters, counted from 0. A range of them runs from begin up to end.
struct Line {
  const unsigned char* chars;
  unsigned length;
};

struct Range {
  unsigned begin;
  unsigned end;
  unsigned Length() const { return end - begin; }
};

Line LineOf(const ShortStr& text) {
  return Line{text.data + 1, StrLength(text)};
}

// The steps below run for every field of every line: they are inline.

// The range without blanks at either end (StrTrimBlank).
inline Range TrimBlank(const Line& line, Range r) {
  TrimBlankBounds(line.chars, r.begin, r.end);
  return r;
}

// Position of the first c at or after position from, the line's length when there is none.
[[gnu::always_inline]] inline unsigned FindChar(const Line& line, unsigned char c, unsigned from) {
  return from >= line.length ? line.length : FindByte(line.chars, line.length, c, from);
}

// Position of the backslash of the first "\," whose comma lies after position from, the
// line's length when none. It is looked for by its comma, the rarer of the two characters
// in a path.
[[gnu::always_inline]] inline unsigned FindPathEnd(const Line& line, unsigned from) {
  for (unsigned at = FindChar(line, ',', from + 1); at < line.length;
       at = FindChar(line, ',', at + 1)) {
    if (line.chars[at - 1] == '\\') return at - 1;
  }
  return line.length;
}

// Takes the field that starts at position from and ends before the next comma; moves from
// past that comma. False when there is no comma.
[[gnu::always_inline]] inline bool TakeField(const Line& line, unsigned& from, Range& field) {
  const unsigned comma = FindChar(line, ',', from);
  if (comma == line.length) return false;
  field = TrimBlank(line, Range{from, comma});
  from = comma + 1;
  return true;
}

// TakeField for the checksum, which is nearly always eight characters and a comma: then
// those eight are taken as they are. Where one of them is a comma or a blank, the field
// that TakeField would take is shorter than eight, and the checksum is refused either way.
[[gnu::always_inline]] inline bool TakeChecksumField(const Line& line, unsigned& from,
                                                     Range& field) {
  if (from + 8 < line.length && line.chars[from + 8] == ',') {
    field = Range{from, from + 8};
    from += 9;
    return true;
  }
  return TakeField(line, from, field);
}

bool ParseSize(const Line& line, Range field, int32_t& size) {
  return ParseIntBytes(line.chars + field.begin, field.Length(), size);
}

// Exactly 8 characters that, behind "0x", make a hexadecimal number.
bool ParseChecksum(const Line& line, Range field, uint32_t& checksum) {
  return field.Length() == 8 && ParseHexDword(line.chars + field.begin, checksum);
}

unsigned char* PutRange(const Line& line, Range r, unsigned char* out) {
  const unsigned length = r.Length();
  out[0] = static_cast<unsigned char>(length);
  std::memcpy(out + 1, line.chars + r.begin, length);
  return out + 1 + length;
}

// The path text with a backslash put in front unless it begins with one, and one appended
// unless it ends with one (it always does: the text ends with the backslash of "\,").
unsigned char* MakePath(const unsigned char* chars, Range text, unsigned char* path) {
  unsigned length = 0;
  if (chars[text.begin] != '\\') path[++length] = '\\';
  const unsigned kept = text.Length() < ShortStrMax - length ? text.Length() : ShortStrMax - length;
  std::memcpy(path + length + 1, chars + text.begin, kept);
  length += kept;
  // The last character is read from the line: read back from the path just written, it
  // would wait for the copy.
  if (chars[text.begin + kept - 1] != '\\' && length < ShortStrMax) path[++length] = '\\';
  path[0] = static_cast<unsigned char>(length);
  return path + 1 + length;
}

bool SplitLine(const Line& line, bool hasPathColumn, LineFields& result) {
  unsigned at = 0;
  Range name;
  if (line.length > 0 && line.chars[0] == '"') {
    const unsigned closing = FindChar(line, '"', 1);
    if (closing == line.length) return false;
    name = Range{1, closing};
    const unsigned comma = FindChar(line, ',', closing + 1);
    if (comma == line.length) return false;
    at = comma + 1;
  } else {
    const unsigned comma = FindChar(line, ',', 0);
    if (comma == line.length) return false;
    name = Range{0, comma};
    TrimSpacesEnd(line.chars, name.begin, name.end);
    at = comma + 1;
  }
  Range size;
  Range checksum;
  if (!TakeField(line, at, size) || !TakeChecksumField(line, at, checksum)) return false;
  Range pathText{at, at};
  if (hasPathColumn) {
    const unsigned pathEnd = FindPathEnd(line, at);
    if (pathEnd == line.length) return false;
    pathText = TrimBlank(line, Range{at, pathEnd + 1});
    at = pathEnd + 2;
  }
  if (!ParseSize(line, size, result.size)) return false;
  if (!ParseChecksum(line, checksum, result.checksum)) return false;
  result.nameBegin = name.begin;
  result.nameEnd = name.end;
  result.pathBegin = pathText.begin;
  result.pathEnd = pathText.end;
  result.tailBegin = at;
  return true;
}

}  // namespace

bool HasListingExtension(const ShortStr& name) {
  const ShortStr upper = StrUpper(name);
  const uint8_t position = StrFindLast(StrFromC(ListingExtension), upper);
  return position != 0 && position + 3 == StrLength(upper);
}

bool CheckFirstLine(const ShortStr& text, bool& hasPathColumn) {
  const Line line = LineOf(text);
  unsigned at = 0;
  if (line.length > 0 && line.chars[0] == '"') {
    const unsigned closing = FindChar(line, '"', 1);
    if (closing == line.length) return false;
    // The closing quote must be followed directly by the comma that ends the name.
    if (closing + 1 >= line.length || line.chars[closing + 1] != ',') return false;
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
  if (pathEnd == line.length) {
    hasPathColumn = false;
    return true;
  }
  const Range pathText = TrimBlank(line, Range{at, pathEnd + 1});
  hasPathColumn = pathText.Length() > 0 && line.chars[pathText.begin] == '\\' &&
                  line.chars[pathText.end - 1] == '\\';
  return true;
}

bool SplitDataLine(const unsigned char* chars, unsigned length, bool hasPathColumn,
                   LineFields& fields) {
  return SplitLine(Line{chars, length}, hasPathColumn, fields);
}

unsigned char* PutPath(const unsigned char* chars, const LineFields& fields, bool hasPathColumn,
                       unsigned char* out) {
  if (!hasPathColumn) {
    out[0] = 1;
    out[1] = '\\';
    return out + 2;
  }
  return MakePath(chars, Range{fields.pathBegin, fields.pathEnd}, out);
}

bool ParseDataLine(const ShortStr& text, bool hasPathColumn, ListingLine& result) {
  // The fields are written into result from the line: a line that is one of them is read
  // from a copy.
  if (&text == &result.name || &text == &result.path || &text == &result.tail) {
    const ShortStr copy = text;
    return ParseDataLine(copy, hasPathColumn, result);
  }
  const Line line = LineOf(text);
  LineFields fields;
  if (!SplitLine(line, hasPathColumn, fields)) return false;
  result.size = fields.size;
  result.checksum = fields.checksum;
  PutRange(line, Range{fields.nameBegin, fields.nameEnd}, result.name.data);
  PutPath(line.chars, fields, hasPathColumn, result.path.data);
  PutRange(line, Range{fields.tailBegin, line.length}, result.tail.data);
  return true;
}
