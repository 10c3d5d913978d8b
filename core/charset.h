// CharSet, a set of byte values in 32 bytes, the module-wide sets and strings made at load,
// the code page 866 case tables, and the conversion of code page 1251 text into 866.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/shortstr.h"

// The characters that end the parts of a path name: NUL, ":" and "\".
constexpr unsigned char PathSeparatorChars[] = {'\0', ':', '\\'};

struct CharSet {
  uint8_t bits[32];  // value v is a member when bit v % 8 of bits[v / 8] is set
};

extern CharSet CommentChars;    // "#"
extern CharSet AnsiMarkers;     // Russian letters of code page 1251 that 866 lacks
extern CharSet OemMarkers;      // Russian letters of code page 866 that 1251 lacks
extern CharSet PathSeparators;  // PathSeparatorChars

extern ShortStr StrDotDot;       // ".."
extern ShortStr StrDot;          // "."
extern ShortStr StrRoot;         // "\"
extern ShortStr StrRootDoubled;  // "\\"

extern const uint8_t UpperTable[256];
extern const uint8_t LowerTable[256];

CharSet& SetClear(CharSet& set);
CharSet& SetCopy(CharSet& set, const CharSet& source);
CharSet& SetOfChars(CharSet& set, const char* text);
CharSet SetWith(const CharSet& set, uint8_t value);
CharSet SetUnion(const CharSet& a, const CharSet& b);
CharSet SetRange(uint8_t lowest, uint8_t highest);
inline bool InSet(uint8_t value, const CharSet& set) {
  return (set.bits[value >> 3] >> (value & 7)) & 1;
}

ShortStr StrUpper(const ShortStr& s);
ShortStr StrLower(const ShortStr& s);

// Converts every character from code page 1251 to code page 866, in place.
void StrToOem(ShortStr& s);
// Converts s to code page 866 when its first telling byte (a Russian letter of only one of
// the two code pages) says it is written in 1251; a text is converted at most once.
void OemIfAnsi(ShortStr& s);
// The top bit of each of the eight bytes of a word.
constexpr uint64_t HighBitsOfBytes = 0x8080808080808080ull;

// Whether any byte is 128 or above. Inline and without an early way out: most texts are
// plain ASCII, and are read as a few words, the last eight bytes as one word.
inline bool HasHighByte(const unsigned char* bytes, unsigned length) {
  if (length < 8) {
    unsigned seen = 0;
    for (unsigned i = 0; i < length; ++i) seen |= bytes[i];
    return (seen & 0x80u) != 0;
  }
  uint64_t seen = 0;
  for (unsigned i = 0; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    seen |= word;
  }
  uint64_t last;
  std::memcpy(&last, bytes + length - 8, 8);
  return ((seen | last) & HighBitsOfBytes) != 0;
}

// Whether the first telling byte of a text with a byte of 128 or above says 1251.
bool FirstTellingByteIsAnsi(const unsigned char* bytes, unsigned length);
// The same for text kept outside a ShortStr: whether its first telling byte says 1251, and
// the conversion of bytes in place.
inline bool WrittenInAnsi(const unsigned char* bytes, unsigned length) {
  return HasHighByte(bytes, length) && FirstTellingByteIsAnsi(bytes, length);
}
void BytesToOem(unsigned char* bytes, unsigned length);
