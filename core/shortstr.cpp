// ShortStr operations. Results are built in a local value (the return slot or a temporary
// buffer) and copied out at the end, so a destination may alias an operand. Only the bytes
// that carry the value are touched; nothing is allocated.
#include "core/shortstr.h"

#include <cstring>

// Works on strings held as a length byte and up to 255 characters, none of which needs a
// terminating zero. Most functions that return a string compute a start and a count, then hand
// them to Make, which copies just those bytes; the joins fill their result directly. Whatever
// doesn't fit in 255 characters is dropped from the end. Searches over characters share two byte
// scanners that count positions from 1, so a result can be passed straight to StrMid, StrErase or
// StrInsertAt, which treat 0 as nothing to do.
const ShortStr EmptyStr = {};

namespace {

// Written only by StrToCShared.
char sharedBuffer[256];

inline const unsigned char* Chars(const ShortStr& s) {
  return s.data + 1;
}

// A string made of count bytes; count is at most 255.
inline ShortStr Make(const unsigned char* bytes, unsigned count) {
  // The bytes behind the last character stay unset, so nothing may read past the length.
  ShortStr r;
  r.data[0] = static_cast<unsigned char>(count);
  std::memcpy(r.data + 1, bytes, count);
  return r;
}

}  // namespace

ShortStr& StrClear(ShortStr& s) {
  s.data[0] = 0;
  return s;
}

ShortStr StrFromC(const char* text) {
  if (!text) return EmptyStr;
  // strnlen stops after 255 bytes, so a longer text is cut and its terminator is never looked for.
  return Make(reinterpret_cast<const unsigned char*>(text), strnlen(text, ShortStrMax));
}

ShortStr StrFromBytes(const void* bytes, size_t length) {
  // The cut comes before the narrowing to unsigned, which could otherwise turn a huge length into
  // a small one. A length of 0 returns before bytes is used.
  if (length > ShortStrMax) length = ShortStrMax;
  if (length == 0) return EmptyStr;
  return Make(static_cast<const unsigned char*>(bytes), static_cast<unsigned>(length));
}

ShortStr StrFromChar(unsigned char c) {
  ShortStr r;
  r.data[0] = 1;
  r.data[1] = c;
  return r;
}

void StrAddChar(ShortStr& s, unsigned char c) {
  // A full string stays as it is. At length 254 the length becomes 255 and c goes into data[255],
  // the last byte of the array.
  if (s.data[0] < ShortStrMax) s.data[++s.data[0]] = c;
}

// A zero byte among the characters is copied too, so a reader of the result as C text stops there.
char* StrToC(const ShortStr& s, char* buffer) {
  std::memmove(buffer, Chars(s), StrLength(s));
  buffer[StrLength(s)] = '\0';
  return buffer;
}

char* StrToCShared(const ShortStr& s) {
  // The longest string takes 255 characters and the terminator, exactly the size of the buffer.
  return StrToC(s, sharedBuffer);
}

ShortStr StrConcat(const ShortStr& a, const ShortStr& b) {
  const unsigned lengthA = StrLength(a);
  unsigned lengthB = StrLength(b);
  // The first operand is kept whole and the second gives way: lengths 200 and 100 leave room for
  // 55 characters of b.
  if (lengthB > ShortStrMax - lengthA) lengthB = ShortStrMax - lengthA;
  ShortStr r;
  r.data[0] = static_cast<unsigned char>(lengthA + lengthB);
  std::memcpy(r.data + 1, Chars(a), lengthA);
  std::memcpy(r.data + 1 + lengthA, Chars(b), lengthB);
  return r;
}

ShortStr StrConcatChar(const ShortStr& a, unsigned char c) {
  ShortStr r = a;
  StrAddChar(r, c);
  return r;
}

ShortStr CharConcatStr(unsigned char c, const ShortStr& b) {
  // The new character always gets its place; a b of 255 characters loses its last one instead.
  const unsigned lengthB = StrLength(b) < ShortStrMax ? StrLength(b) : ShortStrMax - 1;
  ShortStr r;
  r.data[0] = static_cast<unsigned char>(lengthB + 1);
  r.data[1] = c;
  std::memcpy(r.data + 2, Chars(b), lengthB);
  return r;
}

bool StrEqual(const ShortStr& a, const ShortStr& b) {
  // The length byte is compared along with the characters, so different lengths decide the result
  // at the first byte.
  return std::memcmp(a.data, b.data, StrLength(a) + 1u) == 0;
}

bool StrEqualC(const ShortStr& a, const char* text) {
  // Only the first 255 characters of text count, so a longer text equals a full string that
  // matches them. Unlike in StrFromC, text must not be null.
  const size_t length = strnlen(text, ShortStrMax);
  return length == StrLength(a) && std::memcmp(Chars(a), text, length) == 0;
}

bool StrNotEqual(const ShortStr& a, const ShortStr& b) {
  return !StrEqual(a, b);
}

// Orders by unsigned byte values, without regard to language or case. When one string begins with
// the other, the shorter is less: "AB" comes before "ABC".
bool StrLess(const ShortStr& a, const ShortStr& b) {
  const unsigned common = StrLength(a) < StrLength(b) ? StrLength(a) : StrLength(b);
  const int order = std::memcmp(Chars(a), Chars(b), common);
  if (order != 0) return order < 0;
  return StrLength(a) < StrLength(b);
}

namespace {

// The position (from 1) where the first match of pattern in text starts, 0 when none. Unlike
// TextFile's FindBytes, which gives an offset from 0 and NotFound16, this counts as ShortStr
// positions do.
uint8_t FirstPositionOfBytes(const unsigned char* pattern, unsigned patternLength,
                             const unsigned char* text, unsigned textLength) {
  if (patternLength == 0 || patternLength > textLength) return 0;
  // The last start at which the whole pattern still fits. Looking for "ab" in "aab" it is offset
  // 1: offset 0 fails on the second byte, offset 1 matches, and the result is 2.
  const unsigned char* last = text + (textLength - patternLength);
  for (const unsigned char* p = text; p <= last; ++p) {
    // The search for the first byte ends at last, so the comparison below can't run past the text.
    p = static_cast<const unsigned char*>(std::memchr(p, pattern[0], last - p + 1));
    if (!p) return 0;
    if (std::memcmp(p + 1, pattern + 1, patternLength - 1) == 0) {
      return static_cast<uint8_t>(p - text + 1);
    }
  }
  return 0;
}

// The position (from 1) where the last match starts, 0 when none.
uint8_t LastPositionOfBytes(const unsigned char* pattern, unsigned patternLength,
                            const unsigned char* text, unsigned textLength) {
  if (patternLength == 0 || patternLength > textLength) return 0;
  // Starts are tried from the highest that fits, 4 for a pattern of 2 in a text of 5. Counting
  // from 1 lets the unsigned counter end the loop at 0 without wrapping.
  for (unsigned start = textLength - patternLength + 1; start >= 1; --start) {
    if (std::memcmp(text + start - 1, pattern, patternLength) == 0) {
      return static_cast<uint8_t>(start);
    }
  }
  return 0;
}

}  // namespace

uint8_t StrFind(const ShortStr& pattern, const ShortStr& text) {
  return FirstPositionOfBytes(Chars(pattern), StrLength(pattern), Chars(text), StrLength(text));
}

uint8_t StrFindC(const char* pattern, const ShortStr& text) {
  return FirstPositionOfBytes(reinterpret_cast<const unsigned char*>(pattern),
                              static_cast<unsigned>(strnlen(pattern, ShortStrMax)), Chars(text),
                              StrLength(text));
}

uint8_t StrFindChar(unsigned char c, const ShortStr& text) {
  const void* found = std::memchr(Chars(text), c, StrLength(text));
  // The distance is taken from the length byte, not from the first character, which gives a
  // position from 1 directly.
  return found ? static_cast<uint8_t>(static_cast<const unsigned char*>(found) - text.data) : 0;
}

uint8_t StrFindLast(const ShortStr& pattern, const ShortStr& text) {
  return LastPositionOfBytes(Chars(pattern), StrLength(pattern), Chars(text), StrLength(text));
}

uint8_t StrFindLastChar(unsigned char c, const ShortStr& text) {
  for (unsigned i = StrLength(text); i >= 1; --i) {
    if (text.data[i] == c) return static_cast<uint8_t>(i);
  }
  return 0;
}

ShortStr StrMid(const ShortStr& s, uint8_t pos, uint8_t count) {
  const unsigned length = StrLength(s);
  if (pos == 0 || pos > length) return EmptyStr;
  // A count beyond the end is cut: position 4 of 5 characters leaves 2, whatever larger count is
  // asked for.
  const unsigned available = length - pos + 1;
  return Make(s.data + pos, count < available ? count : available);
}

void StrErase(ShortStr& s, uint8_t pos, uint8_t count) {
  const unsigned length = StrLength(s);
  if (pos == 0 || count == 0 || pos > length) return;
  // When the erased range reaches the end, shortening the length is enough. The sum is wider than
  // 8 bits, so position 200 with count 100 doesn't wrap.
  if (pos + count - 1u >= length) {
    s.data[0] = static_cast<unsigned char>(pos - 1);
    return;
  }
  // The tail moves down over the gap, and the two ranges may overlap. Erasing 4 characters at
  // position 3 of 10 moves the 4 from position 7 on, leaving 6.
  std::memmove(s.data + pos, s.data + pos + count, length - (pos + count) + 1);
  s.data[0] = static_cast<unsigned char>(length - count);
}

namespace {

// Inserts srcLength bytes at pos of s (1 <= pos <= length of s). src may point into s.
void InsertBytes(const unsigned char* src, unsigned srcLength, ShortStr& s, unsigned pos) {
  const unsigned length = StrLength(s);
  const unsigned total = length + srcLength;
  const unsigned newLength = total < ShortStrMax ? total : ShortStrMax;
  // How many characters from pos on still fit behind the inserted ones. With length 250, 10 bytes
  // and pos 3 it is 255 - 13 + 1 = 243, so the last 5 are lost. It is signed because a long
  // insertion near the end makes it negative, and then none are kept.
  const int keep = static_cast<int>(newLength) - static_cast<int>(srcLength + pos) + 1;
  const unsigned before = pos - 1;
  unsigned srcKept = srcLength;
  if (srcKept > ShortStrMax - before) srcKept = ShortStrMax - before;
  // The new tail is put together here before s is written, because src or the old tail may lie in
  // the bytes being replaced.
  unsigned char built[ShortStrMax];
  std::memcpy(built, src, srcKept);
  if (keep > 0) std::memcpy(built + srcKept, s.data + pos, static_cast<unsigned>(keep));
  const unsigned builtLength = srcKept + (keep > 0 ? static_cast<unsigned>(keep) : 0);
  std::memcpy(s.data + pos, built, builtLength);
  s.data[0] = static_cast<unsigned char>(before + builtLength);
}

}  // namespace

void StrInsertAt(const ShortStr& src, ShortStr& s, uint8_t pos) {
  if (pos == 0) return;
  // A position past the end appends directly behind the last character, without filling a gap.
  if (pos > StrLength(s)) {
    s = StrConcat(s, src);
    return;
  }
  InsertBytes(Chars(src), StrLength(src), s, pos);
}

void StrInsertCAt(const char* src, ShortStr& s, uint8_t pos) {
  StrInsertAt(StrFromC(src), s, pos);
}

ShortStr StrTrimSpacesLeft(const ShortStr& s) {
  unsigned first = 1;
  const unsigned length = StrLength(s);
  while (first <= length && s.data[first] == ' ') ++first;
  // Only spaces are removed, not other blanks. For a string of spaces first ends at length + 1 and
  // the count is 0.
  return Make(s.data + first, length - first + 1);
}

ShortStr StrTrimSpacesRight(const ShortStr& s) {
  unsigned end = StrLength(s) + 1u;
  // The lower bound of 1 keeps the length byte out of the test; a length of 32 would look like a
  // space.
  TrimSpacesEnd(s.data, 1, end);
  return Make(Chars(s), end - 1);
}

ShortStr StrTrimBlank(const ShortStr& s) {
  unsigned begin = 1;
  unsigned end = StrLength(s) + 1u;
  TrimBlankBounds(s.data, begin, end);
  return Make(s.data + begin, end - begin);
}

// StrTrimBlank(StrFromC(text)), trimmed on the text itself so that its characters are
// copied once.
ShortStr StrTrimBlankC(const char* text) {
  if (!text) return EmptyStr;
  const auto* chars = reinterpret_cast<const unsigned char*>(text);
  unsigned begin = 0;
  // The limit of 255 applies before trimming, so leading blanks use it up: 10 blanks and 250
  // characters give 245 characters.
  auto end = static_cast<unsigned>(strnlen(text, ShortStrMax));
  TrimBlankBounds(chars, begin, end);
  return Make(chars + begin, end - begin);
}

void StrTrimBlankInPlace(ShortStr& s) {
  unsigned begin = 1;
  unsigned end = StrLength(s) + 1u;
  TrimBlankBounds(s.data, begin, end);
  // The length is written only after the move. "  ab " has begin 3 and end 5, so 2 characters move
  // to the front and the length becomes 2.
  if (begin > 1) std::memmove(s.data + 1, s.data + begin, end - begin);
  s.data[0] = static_cast<unsigned char>(end - begin);
}
