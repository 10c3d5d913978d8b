// Listing files as the tests of every layer write them: lines joined with CR LF, Russian
// text written in UTF-8 in a test and put into one of the two code pages of a listing, and
// the two example listings. Plain C++, so that it serves under Wine as well.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Lines joined with CR LF, the line end of a listing file; the last one is ended too.
inline std::string ListingText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The letters, Ё, ё and № in code page 1251 or 866; ASCII stays, anything else becomes "?".
enum class CodePage { Ansi1251, Oem866 };

inline unsigned char RussianByte(char32_t c, CodePage page) {
  const bool ansi = page == CodePage::Ansi1251;
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (c >= 0x410 && c <= 0x42F)
    return static_cast<unsigned char>((ansi ? 0xC0 : 0x80) + (c - 0x410));
  if (c >= 0x430 && c <= 0x44F) {
    const unsigned i = static_cast<unsigned>(c - 0x430);
    if (ansi) return static_cast<unsigned char>(0xE0 + i);
    return static_cast<unsigned char>(i < 16 ? 0xA0 + i : 0xE0 + (i - 16));
  }
  if (c == 0x401) return ansi ? 0xA8 : 0xF0;
  if (c == 0x451) return ansi ? 0xB8 : 0xF1;
  if (c == 0x2116) return ansi ? 0xB9 : 0xFC;
  return '?';
}

inline std::string InCodePage(const std::string& utf8, CodePage page) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    bytes += static_cast<char>(RussianByte(c, page));
    i += static_cast<size_t>(length);
  }
  return bytes;
}

inline std::string Ansi(const std::string& utf8) {
  return InCodePage(utf8, CodePage::Ansi1251);
}

inline std::string Oem(const std::string& utf8) {
  return InCodePage(utf8, CodePage::Oem866);
}

// A scanner's listing without a path column: a comment, a blank line, a quoted name, a
// line without fields and a checksum of three characters (both skipped).
inline const std::vector<std::string> FlatExample = {
    "#made by the scanner",
    "",
    "readme.txt,1024,1A2B3C4D,first file",
    "\"my notes, old.txt\",20,0000abcd, kept for history",
    "broken line",
    "big.bin,0x100,9F3C0A71,",
    "odd name.txt ,7,00000000,a\\,b",
    "short.txt,3,ABC,three",
};

// An installer's listing with a path column: the folders bin and bin\data, and a last line
// without the end of a path (skipped).
inline const std::vector<std::string> TreeExample = {
    "\"Read Me.txt\",512,00000000,\\,top-level note",
    "setup.exe,900,5E1F0C3A,\\bin\\,installer",
    "lib.dll,400,7B2E90D4, bin\\,",
    "data.csv,100,1234ABCD,\\bin\\data\\,sample, second part",
    "orphan.txt,7,0000000A,no separator here",
};
