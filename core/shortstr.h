// ShortStr: the one string type of the module. A 256-byte value: a length byte (0 to 255)
// and up to 255 characters. Positions count from 1; a search that finds nothing gives 0;
// a result longer than 255 characters is cut silently. Every operation that returns a
// string builds it in a temporary, so the destination may be one of the operands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies the length byte at from and the characters behind it to to, in blocks of 16 bytes:
// a short text, the usual one, takes a move or two instead of the start of a string
// instruction. Up to 15 bytes more are read and written, never past 256 bytes from either.
inline void CopyStrBytes(unsigned char* to, const unsigned char* from) {
  const unsigned count = from[0] + 1u;
  for (unsigned at = 0; at < count; at += 16) std::memcpy(to + at, from + at, 16);
}

struct ShortStr {
  ShortStr() = default;
  // The bytes after the length carry no meaning, so a copy takes the length byte and the
  // characters only.
  ShortStr(const ShortStr& other) { CopyStrBytes(data, other.data); }
  ShortStr& operator=(const ShortStr& other) {
    std::memmove(data, other.data, other.data[0] + 1u);
    return *this;
  }

  unsigned char data[256];  // data[0]: the length; data[1] to data[length]: the characters
};

constexpr unsigned ShortStrMax = 255;

// The shared empty value, there before any entry point runs.
extern const ShortStr EmptyStr;

inline uint8_t StrLength(const ShortStr& s) {
  return s.data[0];
}

// Building and converting.
ShortStr& StrClear(ShortStr& s);
ShortStr StrFromC(const char* text);                      // null gives the empty string
ShortStr StrFromBytes(const void* bytes, size_t length);  // the first 255 bytes
ShortStr StrFromChar(unsigned char c);
void StrAddChar(ShortStr& s, unsigned char c);
char* StrToC(const ShortStr& s, char* buffer);  // buffer of at least length + 1 bytes
char* StrToCShared(const ShortStr& s);          // valid until the next call anywhere

// Joining and comparing.
ShortStr StrConcat(const ShortStr& a, const ShortStr& b);
ShortStr StrConcatChar(const ShortStr& a, unsigned char c);
ShortStr CharConcatStr(unsigned char c, const ShortStr& b);
bool StrEqual(const ShortStr& a, const ShortStr& b);
bool StrEqualC(const ShortStr& a, const char* text);
bool StrNotEqual(const ShortStr& a, const ShortStr& b);
bool StrLess(const ShortStr& a, const ShortStr& b);

// Searching: the pattern or character first, the searched text second.
uint8_t StrFind(const ShortStr& pattern, const ShortStr& text);
uint8_t StrFindC(const char* pattern, const ShortStr& text);
uint8_t StrFindChar(unsigned char c, const ShortStr& text);
uint8_t StrFindLast(const ShortStr& pattern, const ShortStr& text);
uint8_t StrFindLastChar(unsigned char c, const ShortStr& text);

// Cutting, inserting and trimming. A blank is a space or any byte below it. The trims below,
// and the fields of a listing line, find what they keep through the two bounds functions.
inline bool IsBlank(unsigned char c) {
  return c <= ' ';
}
// Moves begin forward and end back over blanks, so that bytes[begin, end) is the text
// without blanks at either end.
inline void TrimBlankBounds(const unsigned char* bytes, unsigned& begin, unsigned& end) {
  while (begin < end && IsBlank(bytes[begin])) ++begin;
  while (end > begin && IsBlank(bytes[end - 1])) --end;
}
// Moves end back over spaces: bytes[begin, end) without spaces at its end.
inline void TrimSpacesEnd(const unsigned char* bytes, unsigned begin, unsigned& end) {
  while (end > begin && bytes[end - 1] == ' ') --end;
}

ShortStr StrMid(const ShortStr& s, uint8_t pos, uint8_t count);
void StrErase(ShortStr& s, uint8_t pos, uint8_t count);
void StrInsertAt(const ShortStr& src, ShortStr& s, uint8_t pos);
void StrInsertCAt(const char* src, ShortStr& s, uint8_t pos);
ShortStr StrTrimSpacesLeft(const ShortStr& s);
ShortStr StrTrimSpacesRight(const ShortStr& s);
ShortStr StrTrimBlank(const ShortStr& s);
ShortStr StrTrimBlankC(const char* text);
void StrTrimBlankInPlace(ShortStr& s);  // s = StrTrimBlank(s), moving only what is kept
