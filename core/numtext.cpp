// Integer text. ParseInt normalises its own copy of the text and converts the normal form
// as the run-time library's strtoul with base 0 does on 32-bit unsigned numbers, on every
// platform alike (a 64-bit strtoul would give other results for large magnitudes).
#include "core/numtext.h"

#include <cstring>

namespace {

// StrTrimBlank and the lower-casing of A-Z, in place.
void TrimAndLower(ShortStr& s) {
  StrTrimBlankInPlace(s);
  for (unsigned i = 1; i <= StrLength(s); ++i) {
    if (s.data[i] >= 'A' && s.data[i] <= 'Z')
      s.data[i] = static_cast<unsigned char>(s.data[i] + 32);
  }
}

inline bool IsAllowedDigit(unsigned char c, bool hex) {
  return (c >= '1' && c <= '9') || (hex && c >= 'a' && c <= 'f');
}

inline unsigned DigitValue(unsigned char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

// The 32 bits that strtoul(text, nullptr, 0) gives for a normal form, where strtoul works on
// 32-bit numbers: a magnitude above 4294967295 gives 4294967295 whatever the sign, and "-"
// negates modulo 2^32.
uint32_t ConvertNormalForm(const ShortStr& s) {
  const unsigned length = StrLength(s);
  unsigned i = 1;
  bool negative = false;
  if (i <= length && (s.data[i] == '+' || s.data[i] == '-')) {
    negative = s.data[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i + 1 <= length && s.data[i] == '0' && s.data[i + 1] == 'x') {
    base = 16;
    i += 2;
  }
  uint64_t magnitude = 0;
  for (; i <= length; ++i) {
    magnitude = magnitude * base + DigitValue(s.data[i]);
    if (magnitude > UINT32_MAX) return UINT32_MAX;
  }
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  return negative ? 0u - bits : bits;
}

bool ParseNormalized(ShortStr& s, int32_t& value) {
  if (!NormalizeIntText(s)) return false;
  const bool zero = (StrLength(s) == 1 && s.data[1] == '0') ||
                    (StrLength(s) == 3 && s.data[1] == '0' && s.data[2] == 'x' && s.data[3] == '0');
  if (zero) {
    value = 0;
    return true;
  }
  // A sign followed only by zeros converts to 0, which is refused.
  const uint32_t bits = ConvertNormalForm(s);
  if (bits == 0) return false;
  value = static_cast<int32_t>(bits);
  return true;
}

}  // namespace

bool NormalizeIntText(ShortStr& s, bool* negative) {
  TrimAndLower(s);
  const unsigned sign = StrLength(s) > 0 && (s.data[1] == '+' || s.data[1] == '-') ? 1 : 0;
  unsigned x = 0;
  while (x < StrLength(s) && s.data[x + 1] != 'x') ++x;
  x = x < StrLength(s) ? x + 1 : 0;  // StrFindChar('x', s)
  if (x > 0) {
    for (unsigned i = sign + 1; i < x; ++i) {
      if (s.data[i] != '0') return false;
    }
    const unsigned zeros = x - sign - 1;
    if (zeros >= 2) {
      StrErase(s, static_cast<uint8_t>(sign + 1), static_cast<uint8_t>(zeros - 1));
      x -= zeros - 1;
    } else if (zeros == 0) {
      StrInsertCAt("0", s, static_cast<uint8_t>(sign + 1));
      ++x;
    }
  }
  const unsigned end = x > 0 ? x : sign;
  if (end + 1 > StrLength(s)) return false;
  const bool hex = x > 0;
  unsigned leadingZeros = 0;
  bool digitSeen = false;
  for (unsigned i = end + 1; i <= StrLength(s); ++i) {
    const unsigned char c = s.data[i];
    if (c == '0') {
      if (!digitSeen) ++leadingZeros;
    } else if (IsAllowedDigit(c, hex)) {
      digitSeen = true;
    } else {
      return false;
    }
  }
  StrErase(s, static_cast<uint8_t>(end + 1), static_cast<uint8_t>(leadingZeros));
  if (x == StrLength(s)) StrAddChar(s, '0');
  if (negative) *negative = sign == 1 && s.data[1] == '-';
  return true;
}

bool ParseInt(const ShortStr& text, int32_t& value) {
  return ParseIntBytes(text.data + 1, StrLength(text), value);
}

namespace {

// The value of each byte as a hexadecimal digit in either case, 16 for any other byte.
struct DigitValues {
  unsigned char of[256];
  constexpr DigitValues() : of() {
    for (unsigned c = 0; c < 256; ++c) {
      of[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
              : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
              : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                                     : 16;
    }
  }
};

constexpr DigitValues digitValues;

// The forms that listings use: decimal digits alone, or "0x" (or "0X") followed by
// hexadecimal digits alone. Such a text is its own normal form but for letter case and
// leading zeros, so its value can be read straight off it: the value of the digits, or
// 4294967295 above that. False for any other text, which takes the general way.
bool ReadPlainDigits(const unsigned char* text, size_t length, uint32_t& bits) {
  unsigned base = 10;
  size_t i = 0;
  if (length > 2 && text[0] == '0' && (text[1] | 0x20u) == 'x') {
    base = 16;
    i = 2;
  }
  if (i >= length) return false;
  if (length - i <= (base == 10 ? 9u : 8u)) {
    // Nine decimal or eight hexadecimal digits fit 32 bits: the digits are checked once, at
    // the end.
    uint32_t value = 0;
    bool bad = false;
    for (; i < length; ++i) {
      const unsigned digit = digitValues.of[text[i]];
      bad |= digit >= base;
      value = value * base + digit;
    }
    bits = value;
    return !bad;
  }
  uint64_t magnitude = 0;
  for (; i < length; ++i) {
    const unsigned digit = digitValues.of[text[i]];
    if (digit >= base) return false;
    if (magnitude <= UINT32_MAX) magnitude = magnitude * base + digit;
  }
  bits = magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(magnitude);
  return true;
}

}  // namespace

bool ParseHexDword(const void* digits, uint32_t& value) {
  const auto* text = static_cast<const unsigned char*>(digits);
  uint32_t bits = 0;
  unsigned bad = 0;
  // A fixed run of eight loads and no loop: this reads the checksum of every listing line.
#pragma GCC unroll 8
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned digit = digitValues.of[text[i]];
    bad |= digit;
    bits = bits << 4 | digit;
  }
  if (bad & 16) return false;
  value = bits;
  return true;
}

bool ParseIntBytesOfAnyForm(const void* bytes, size_t length, int32_t& value) {
  if (length > ShortStrMax) length = ShortStrMax;
  uint32_t bits;
  if (ReadPlainDigits(static_cast<const unsigned char*>(bytes), length, bits)) {
    value = static_cast<int32_t>(bits);
    return true;
  }
  ShortStr copy;
  copy.data[0] = static_cast<unsigned char>(length);
  std::memcpy(copy.data + 1, bytes, length);
  return ParseNormalized(copy, value);
}

ShortStr IntToStr(int32_t value) {
  char digits[12];
  unsigned count = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  ShortStr r;
  r.data[0] = 0;
  if (value < 0) StrAddChar(r, '-');
  while (count > 0) StrAddChar(r, static_cast<unsigned char>(digits[--count]));
  return r;
}

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// The two digits of each byte value, so that a byte is written with one look-up.
struct HexPairs {
  unsigned char of[256][2];
  constexpr HexPairs() : of() {
    for (unsigned b = 0; b < 256; ++b) {
      of[b][0] = static_cast<unsigned char>(hexDigits[b >> 4]);
      of[b][1] = static_cast<unsigned char>(hexDigits[b & 0xF]);
    }
  }
};

constexpr HexPairs hexPairs;

// The lowest digits (an even number) hexadecimal digits of value, the most significant first.
void WriteHexDigits(uint32_t value, unsigned digits, unsigned char* out) {
#pragma GCC unroll 4
  for (unsigned i = digits; i >= 2; i -= 2, value >>= 8) {
    std::memcpy(out + i - 2, hexPairs.of[value & 0xFF], 2);
  }
}

ShortStr HexDigits(uint32_t value, unsigned digits) {
  ShortStr r;
  r.data[0] = static_cast<unsigned char>(digits);
  WriteHexDigits(value, digits, r.data + 1);
  return r;
}

}  // namespace

ShortStr HexWord(uint32_t value) {
  return HexDigits(value, 4);
}

ShortStr HexDword(uint32_t value) {
  return HexDigits(value, 8);
}

void WriteHexDword(uint32_t value, char* out) {
  WriteHexDigits(value, 8, reinterpret_cast<unsigned char*>(out));
}
