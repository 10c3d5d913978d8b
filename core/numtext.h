// Integers from text and text from integers: strict decimal or "0x" hexadecimal reading,
// upper-case hexadecimal of fixed width, and plain decimal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/shortstr.h"

// Brings s into its normal form in place; false when it is not a clean integer text.
bool NormalizeIntText(ShortStr& s, bool* negative = nullptr);
// The 32 bits of the text's value; value is written only on success.
bool ParseInt(const ShortStr& text, int32_t& value);
// ParseInt of the string made of the first 255 of the length bytes; no 256-byte copy.
bool ParseIntBytesOfAnyForm(const void* bytes, size_t length, int32_t& value);
// The same, inline for the form of nearly every size in a listing: up to nine decimal digits
// alone, whose value is the digits' own. Any other text takes the general way.
inline bool ParseIntBytes(const void* bytes, size_t length, int32_t& value) {
  if (length - 1 < 9) {
    const auto* digits = static_cast<const unsigned char*>(bytes);
    uint32_t number = 0;
    bool bad = false;
    for (size_t i = 0; i < length; ++i) {
      const unsigned digit = digits[i] - unsigned{'0'};
      bad |= digit > 9;
      number = number * 10 + digit;
    }
    if (!bad) {
      value = static_cast<int32_t>(number);
      return true;
    }
  }
  return ParseIntBytesOfAnyForm(bytes, length, value);
}
ShortStr IntToStr(int32_t value);
ShortStr HexWord(uint32_t value);   // 4 digits of the lower 16 bits
ShortStr HexDword(uint32_t value);  // 8 digits
// Eight hexadecimal digits of either case: for eight characters that do not end in a blank,
// the value that ParseInt gives them behind "0x", and false where ParseInt refuses them. value
// is written only on success.
bool ParseHexDword(const void* digits, uint32_t& value);
// HexDword's 8 digits written to out, without a length or a terminator.
void WriteHexDword(uint32_t value, char* out);
