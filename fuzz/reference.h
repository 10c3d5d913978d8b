// Plain reimplementations of the number and line rules, written from the rules themselves on
// std::string, so that the fuzz targets and the reference-load test of the listing tests can
// compare the module's results with them. They are deliberately simple: clarity over speed,
// no ShortStr, no shared code with the module.
#pragma once

#include <cstdint>
#include <string>

namespace ref {

constexpr size_t MaxLength = 255;

// Control characters and NUL count as blank, not only the space. The parameter is unsigned so that
// bytes from 128 up do not turn negative and pass as blanks.
inline bool IsBlank(unsigned char c) {
  return c <= 32;
}

inline std::string TrimBlank(const std::string& s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

inline std::string TrimSpacesRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline void Cut(std::string& s) {
  // Without the test, resize would pad a shorter text with NULs.
  if (s.size() > MaxLength) s.resize(MaxLength);
}

// The text the loader makes of a raw line: up to the first NUL, the first 255 characters,
// blanks removed at both ends.
inline std::string LoaderLine(const std::string& raw) {
  // With no NUL, find returns npos and substr takes the whole line. The cut comes before the trim,
  // so leading blanks use up some of the 255 characters.
  std::string s = raw.substr(0, raw.find('\0'));
  Cut(s);
  return TrimBlank(s);
}

// Positions below are 1-based, as in the rules; 0 means "none".
inline bool NormalizeIntText(std::string& s, bool* negative) {
  s = TrimBlank(s);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Number of sign characters, 0 or 1, which is also the index where the digits or the hex prefix
  // begin.
  const size_t sign = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  const size_t found = s.find('x');
  size_t x = found == std::string::npos ? 0 : found + 1;
  if (x > 0) {
    // Only zeros may stand between the sign and the x: "00x1f" passes, "1x2" is refused.
    for (size_t pos = sign + 1; pos <= x - 1; ++pos) {
      if (s[pos - 1] != '0') return false;
    }
    const size_t zeros = x - sign - 1;
    // Brings the prefix to exactly "0x" and keeps x on its letter. "000x1f" has three zeros, loses
    // two and x goes from 4 to 2; "x1f" gains a zero and x goes from 1 to 2. The insertion can
    // push a full text past 255 characters, hence the cut.
    if (zeros >= 2) {
      s.erase(sign, zeros - 1);
      x -= zeros - 1;
    } else if (zeros == 0) {
      s.insert(sign, "0");
      Cut(s);
      x += 1;
    }
  }
  const size_t end = x > 0 ? x : sign;
  // At least one digit must follow the sign or prefix, so "", "-" and "0x" are refused.
  if (end + 1 > s.size()) return false;
  size_t leadingZeros = 0;
  bool digitSeen = false;
  for (size_t pos = end + 1; pos <= s.size(); ++pos) {
    const char c = s[pos - 1];
    // Zeros after the first other digit are part of the number: "0010" counts two leading zeros
    // and becomes "10".
    if (c == '0') {
      if (!digitSeen) ++leadingZeros;
      continue;
    }
    const bool allowed = (c >= '1' && c <= '9') || (x > 0 && c >= 'a' && c <= 'f');
    if (!allowed) return false;
    digitSeen = true;
  }
  s.erase(end, leadingZeros);
  // Puts one zero back when all digits were zeros: "0x00" shrinks to "0x" and becomes "0x0", and
  // "00" shrinks to an empty text, where x and the size are both 0, and becomes "0". After a bare
  // sign the sizes differ, so "-0" stays "-".
  if (x == s.size() && s.size() < MaxLength) s.push_back('0');
  if (negative) *negative = sign == 1 && s[0] == '-';
  return true;
}

inline int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base used here, so it ends a run of digits.
  return 99;
}

// strtoul with base 0 where unsigned long has 32 bits: a magnitude above 4294967295 gives
// 4294967295 whatever the sign; a "-" negates modulo 2 to the power 32.
inline uint32_t StrToUl32(const std::string& s) {
  size_t i = 0;
  bool minus = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    minus = s[i] == '-';
    ++i;
  }
  int base = 10;
  // The prefix counts only with a hex digit after it; otherwise the "0" is read as an octal number
  // that stops at the x.
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      DigitValue(s[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (i < s.size() && s[i] == '0') {
    base = 8;
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < s.size() && DigitValue(s[i]) < base; ++i) {
    // The sum is held at 32 bits after each digit, so the 64-bit product cannot overflow however
    // long the text is.
    magnitude = magnitude * base + DigitValue(s[i]);
    if (magnitude > 0xFFFFFFFFull) {
      overflow = true;
      magnitude = 0xFFFFFFFFull;
    }
  }
  // Decided before the sign: "-4294967296" gives 4294967295 as well, while "-1" reaches the
  // negation and gives the same value by wrapping.
  if (overflow) return 0xFFFFFFFFu;
  const uint32_t value = static_cast<uint32_t>(magnitude);
  return minus ? 0u - value : value;
}

inline bool ParseInt(const std::string& text, int32_t& value) {
  std::string s = text;
  if (!NormalizeIntText(s, nullptr)) return false;
  // Zero has to be recognised before the conversion, because a result of 0 from StrToUl32 counts
  // as failure. Signed zeros such as "-0" or "-0x0" do not match here and are refused below. The
  // caller's value changes only on success.
  if (s == "0" || s == "0x0") {
    value = 0;
    return true;
  }
  const uint32_t result = StrToUl32(s);
  if (result == 0) return false;
  // Values above 2147483647 wrap to negative ones: "4294967295" gives -1.
  value = static_cast<int32_t>(result);
  return true;
}

inline bool ChecksumText(const std::string& text, uint32_t& value) {
  int32_t parsed = 0;
  // The length is tested before ParseInt trims, so "1F" followed by six spaces is accepted as
  // 0x1F, while a leading space lands after the "0x" and is refused.
  if (text.size() != 8 || !ParseInt("0x" + text, parsed)) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

struct Line {
  std::string name;
  int32_t size = 0;
  uint32_t checksum = 0;
  std::string path;
  std::string tail;
};

// Takes the text before the first comma (blanks trimmed) and removes it with the comma.
inline bool TakeField(std::string& rest, std::string& field) {
  const size_t comma = rest.find(',');
  if (comma == std::string::npos) return false;
  field = TrimBlank(rest.substr(0, comma));
  rest.erase(0, comma + 1);
  return true;
}

inline bool CheckFirstLine(const std::string& line, bool& hasPathColumn) {
  std::string rest = line;
  if (!rest.empty() && rest[0] == '"') {
    const size_t closing = rest.find('"', 1);
    if (closing == std::string::npos) return false;
    // The closing quote stays in rest, so the next TakeField takes it as the name field and
    // removes the comma after it.
    rest.erase(0, closing);
    if (rest.size() < 2 || rest[1] != ',') return false;
  }
  std::string field;
  if (!TakeField(rest, field)) return false;
  int32_t size = 0;
  if (!TakeField(rest, field) || !ParseInt(field, size)) return false;
  uint32_t checksum = 0;
  if (!TakeField(rest, field) || !ChecksumText(field, checksum)) return false;
  // The path column is recognised by a backslash followed by a comma. A line without one is still
  // a good first line, only without that column.
  const size_t separator = rest.find("\\,");
  if (separator == std::string::npos) {
    hasPathColumn = false;
    return true;
  }
  const std::string path = TrimBlank(rest.substr(0, separator + 1));
  // "\DOS\," sets the flag; "see C:\," does not, as its text does not begin with a backslash.
  hasPathColumn = !path.empty() && path.front() == '\\' && path.back() == '\\';
  return true;
}

inline bool ParseDataLine(const std::string& line, bool hasPathColumn, Line& out) {
  std::string rest = line;
  // Filled in first and copied to out at the very end, so a refused line leaves out unchanged.
  Line result;
  if (!rest.empty() && rest[0] == '"') {
    const size_t closing = rest.find('"', 1);
    if (closing == std::string::npos) return false;
    // A quoted name keeps its commas and blanks, and anything between the closing quote and the
    // next comma is dropped. An unquoted name loses only its trailing spaces.
    result.name = rest.substr(1, closing - 1);
    rest.erase(0, closing + 1);
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) return false;
    rest.erase(0, comma + 1);
  } else {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) return false;
    result.name = TrimSpacesRight(rest.substr(0, comma));
    rest.erase(0, comma + 1);
  }
  std::string sizeText;
  std::string checksumText;
  std::string pathText;
  if (!TakeField(rest, sizeText) || !TakeField(rest, checksumText)) return false;
  if (hasPathColumn) {
    const size_t separator = rest.find("\\,");
    if (separator == std::string::npos) return false;
    pathText = TrimBlank(rest.substr(0, separator + 1));
    rest.erase(0, separator + 2);
  }
  // Everything after the last field, commas and blanks included.
  result.tail = rest;
  if (!ParseInt(sizeText, result.size)) return false;
  if (!ChecksumText(checksumText, result.checksum)) return false;
  if (hasPathColumn) {
    result.path = pathText;
    // A missing leading backslash is added before the cut. A path of 255 characters thus grows to
    // 256 and loses its closing backslash, which is not put back because the text is already full.
    if (result.path.empty() || result.path.front() != '\\') result.path.insert(0, "\\");
    Cut(result.path);
    if (result.path.back() != '\\' && result.path.size() < MaxLength) result.path += '\\';
  } else {
    result.path = "\\";
  }
  out = result;
  return true;
}

// Upper case of code page 866 as the module's table maps it.
inline unsigned char Upper866(unsigned char c) {
  // The lower-case Cyrillic letters lie in two separate blocks, hence two distances: 160 becomes
  // 128, but 224 becomes 144.
  if (c >= 97 && c <= 122) return c - 32;
  if (c >= 160 && c <= 175) return c - 32;
  if (c >= 224 && c <= 239) return c - 80;
  if (c == 241) return 240;
  return c;
}

inline std::string Upper866(std::string s) {
  for (char& c : s) c = static_cast<char>(Upper866(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace ref
