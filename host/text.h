// Texts as csvpanel meets them: the module's panel texts in code page 866, its error texts
// in code page 1251, file names in UTF-8. Everything is decoded into code points first and
// only then written out, as UTF-8 for the terminal and for JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A word of eight bytes, each of them byte.
constexpr uint64_t EveryByte(unsigned char byte) {
  return 0x0101010101010101ull * byte;
}

// The high bit set in the lowest byte of word that is zero (and maybe in bytes above it);
// no bit at all when no byte of word is zero.
constexpr uint64_t ZeroBytes(uint64_t word) {
  return (word - EveryByte(1)) & ~word & EveryByte(0x80);
}

// Code points of single-byte text. The tables behind them are built once with iconv; a
// byte that a code page lacks becomes U+FFFD.
std::u32string FromCp866(std::string_view bytes);
std::u32string FromCp1251(std::string_view bytes);
// Code points of UTF-8 text; every byte of a malformed sequence becomes U+FFFD.
std::u32string FromUtf8(std::string_view bytes);
std::string ToUtf8(std::u32string_view text);

// The code page 866 byte of a code point; false when code page 866 has no such character.
bool Cp866Byte(char32_t c, unsigned char& byte);
// UTF-8 text in code page 866; false when it is malformed or holds a character that code
// page 866 lacks.
bool Utf8ToCp866(std::string_view utf8, std::string& out);

// The folding for names compared without regard to case: Latin letters and the Russian
// letters of code page 866. The panel sorts and searches with it as the file manager does, by
// rules of its own instead of asking the plugin, and make foresees with it which names the
// module takes for one. So the host keeps a copy of its own, which a test holds to the
// module's table (core/charset): a change to either is seen.
unsigned char Cp866Upper(unsigned char byte);
std::string Cp866UpperText(std::string_view bytes);
// True when text begins with prefix by that folding, compared from byte from on (the bytes
// before it are known to match).
bool BeginsWithFolded(std::string_view text, std::string_view prefix, size_t from = 0);

// True for the characters that a terminal takes as commands: C0 controls, DEL and the C1
// controls.
bool IsControl(char32_t c);
// The text with every control character replaced by its visible stand-in (the Unicode
// control pictures, such as U+241B for ESC; U+FFFD for the C1 controls).
std::u32string Visible(std::u32string_view text);
// Terminal-safe UTF-8 of each kind of text.
std::string ShowCp866(std::string_view bytes);
std::string ShowUtf8(std::string_view bytes);
// ShowCp866 appended to out, without a text in between (for output of many lines).
void AppendShownCp866(std::string& out, std::string_view bytes);
// The same written at at, which has room for ShownRoom(bytes.size()) bytes; returns its end.
char* PutShownCp866(char* at, std::string_view bytes);
constexpr size_t ShownRoom(size_t bytes) {
  return 8 * bytes;
}

// The bytes of a character in the locale's character set (LC_CTYPE), appended to out; false
// when the locale cannot write it, or when it would be a byte 0x80 to 0x9F of a
// single-byte character set, which an 8-bit terminal takes as a C1 control.
bool AppendInLocale(char32_t c, std::string& out);
// UTF-8 text in the locale's character set; what it cannot write becomes "?".
std::string Utf8ToLocale(std::string_view utf8);

// A JSON string literal (with its quotes) of the text: quote, backslash and every control
// character escaped (\n, \u001b, ...), everything else as UTF-8.
std::string JsonString(std::u32string_view text);
// The JSON string literal of code page 866 text, appended to out.
void AppendJsonCp866(std::string& out, std::string_view bytes);
// The same written at at, which has room for JsonRoom(bytes.size()) bytes; returns its end.
char* PutJsonCp866(char* at, std::string_view bytes);
constexpr size_t JsonRoom(size_t bytes) {
  return 8 * bytes + 2;
}
