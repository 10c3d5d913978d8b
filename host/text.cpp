#include "host/text.h"

#include <iconv.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr char32_t Replacement = 0xFFFD;

using ByteTable = std::array<char32_t, 256>;

// Each byte converted on its own, so that one byte the code page lacks spoils nothing else.
ByteTable BuildTable(const char* codePage) {
  ByteTable table;
  table.fill(Replacement);
  iconv_t converter = iconv_open("UTF-32LE", codePage);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    for (unsigned byte = 0; byte < 128; ++byte) table[byte] = byte;
    return table;
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8];
    char* inPointer = in;
    size_t inLeft = 1;
    char* outPointer = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) ||
        sizeof out - outLeft != 4) {
      continue;
    }
    table[byte] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
  }
  iconv_close(converter);
  return table;
}

const ByteTable& Cp866Table() {
  static const ByteTable table = BuildTable("CP866");
  return table;
}

const ByteTable& Cp1251Table() {
  static const ByteTable table = BuildTable("CP1251");
  return table;
}

std::u32string FromTable(std::string_view bytes, const ByteTable& table) {
  std::u32string text;
  text.reserve(bytes.size());
  for (char byte : bytes) text.push_back(table[static_cast<unsigned char>(byte)]);
  return text;
}

// The length of the UTF-8 sequence that begins with lead and the bits that it carries;
// 0 for a byte that cannot begin one.
unsigned SequenceLength(unsigned char lead, char32_t& bits) {
  if (lead < 0x80) {
    bits = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    bits = lead & 0x1F;
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    bits = lead & 0x0F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    bits = lead & 0x07;
    return 4;
  }
  return 0;
}

constexpr char32_t MinimumOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};

bool IsScalarValue(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Decodes the sequence at bytes[at]; returns its length, or 0 when it is malformed.
size_t DecodeOne(std::string_view bytes, size_t at, char32_t& c) {
  const unsigned length = SequenceLength(static_cast<unsigned char>(bytes[at]), c);
  if (length == 0 || at + length > bytes.size()) return 0;
  for (unsigned i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  if (c < MinimumOfLength[length] || !IsScalarValue(c)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalarValue(c)) c = Replacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char32_t ControlPictures = 0x2400;  // U+2400 stands for NUL, U+241B for ESC
constexpr char32_t DeletePicture = 0x2421;

}  // namespace

std::u32string FromCp866(std::string_view bytes) {
  return FromTable(bytes, Cp866Table());
}

std::u32string FromCp1251(std::string_view bytes) {
  return FromTable(bytes, Cp1251Table());
}

std::u32string FromUtf8(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    char32_t c;
    const size_t length = DecodeOne(bytes, at, c);
    if (length == 0) {
      text.push_back(Replacement);
      ++at;
    } else {
      text.push_back(c);
      at += length;
    }
  }
  return text;
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

bool Cp866Byte(char32_t c, unsigned char& byte) {
  if (c == Replacement) return false;
  if (c < 0x80) {
    byte = static_cast<unsigned char>(c);
    return true;
  }
  const ByteTable& table = Cp866Table();
  for (unsigned candidate = 0x80; candidate < 256; ++candidate) {
    if (table[candidate] == c) {
      byte = static_cast<unsigned char>(candidate);
      return true;
    }
  }
  return false;
}

bool Utf8ToCp866(std::string_view utf8, std::string& out) {
  out.clear();
  for (size_t at = 0; at < utf8.size();) {
    char32_t c;
    const size_t length = DecodeOne(utf8, at, c);
    unsigned char byte;
    if (length == 0 || !Cp866Byte(c, byte)) return false;
    out.push_back(static_cast<char>(byte));
    at += length;
  }
  return true;
}

unsigned char Cp866Upper(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 'A';
  if (byte >= 0xA0 && byte <= 0xAF) return byte - 0xA0 + 0x80;  // а to п
  if (byte >= 0xE0 && byte <= 0xEF) return byte - 0xE0 + 0x90;  // р to я
  if (byte == 0xF1) return 0xF0;                                // ё
  return byte;
}

bool BeginsWithFolded(std::string_view text, std::string_view prefix, size_t from) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = from; i < prefix.size(); ++i) {
    if (Cp866Upper(static_cast<unsigned char>(text[i])) !=
        Cp866Upper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string Cp866UpperText(std::string_view bytes) {
  std::string upper(bytes);
  for (char& byte : upper) byte = static_cast<char>(Cp866Upper(static_cast<unsigned char>(byte)));
  return upper;
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

namespace {

char32_t VisibleChar(char32_t c) {
  if (c < 0x20) return ControlPictures + c;
  if (c == 0x7F) return DeletePicture;
  return IsControl(c) ? Replacement : c;
}

}  // namespace

std::u32string Visible(std::u32string_view text) {
  std::u32string shown(text);
  for (char32_t& c : shown) c = VisibleChar(c);
  return shown;
}

std::string ShowCp866(std::string_view bytes) {
  return ToUtf8(Visible(FromCp866(bytes)));
}

std::string ShowUtf8(std::string_view bytes) {
  return ToUtf8(Visible(FromUtf8(bytes)));
}

bool AppendInLocale(char32_t c, std::string& out) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
  if (length == static_cast<size_t>(-1) || length == 0) return false;
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (MB_CUR_MAX == 1 && first >= 0x80 && first <= 0x9F) return false;
  out.append(bytes, length);
  return true;
}

std::string Utf8ToLocale(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    const unsigned char byte = static_cast<unsigned char>(utf8[at]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    char32_t c;
    const size_t length = DecodeOne(utf8, at, c);
    if (length == 0 || !AppendInLocale(c, out)) out.push_back('?');
    at += length == 0 ? 1 : length;
  }
  return out;
}

namespace {

void AppendJsonChar(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (IsControl(c) || c == 0x2028 || c == 0x2029) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        out += escape;
      } else {
        AppendUtf8(out, c);
      }
  }
}

}  // namespace

std::string JsonString(std::u32string_view text) {
  std::string out = "\"";
  for (char32_t c : text) AppendJsonChar(out, c);
  out += '"';
  return out;
}

namespace {

// What one byte of code page 866 becomes in some output: at most 6 bytes (a JSON escape).
struct ByteCode {
  char bytes[6];
  unsigned char length;
  bool same;  // the byte itself
};
static_assert(sizeof(ByteCode) == 8);
using ByteCodes = std::array<ByteCode, 256>;

template <typename Encode>
ByteCodes BuildCodes(Encode encode) {
  ByteCodes codes{};
  const ByteTable& table = Cp866Table();
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::string out;
    encode(out, table[byte]);
    ByteCode& code = codes[byte];
    code.length = static_cast<unsigned char>(out.copy(code.bytes, sizeof code.bytes));
    code.same = code.length == 1 && static_cast<unsigned char>(code.bytes[0]) == byte;
  }
  return codes;
}

// True when some byte of word is below 0x20, at or above 0x7F, or equal to one of the extra
// bytes (the word holds a zero byte where the xor is zero). Inlined: it runs for every
// eight bytes of every text printed.
[[gnu::always_inline]] inline bool NeedsCoding(uint64_t word, uint64_t extra1, uint64_t extra2) {
  constexpr uint64_t high = EveryByte(0x80);
  const auto hasZero = [](uint64_t w) { return ZeroBytes(w) != 0; };
  const bool outside = ((word | ((word & ~high) + EveryByte(0x01))) & high) != 0 ||
                       (((word - EveryByte(0x20)) & ~word & high) != 0);
  return outside || hasZero(word ^ extra1) || hasZero(word ^ extra2);
}

// The same test for the sixteen bytes at block, in one vector operation of each kind.
using Block = unsigned char __attribute__((vector_size(16)));
[[gnu::always_inline]] inline bool BlockNeedsCoding(const char* block, unsigned char extra1,
                                                    unsigned char extra2) {
  Block bytes;
  std::memcpy(&bytes, block, sizeof bytes);
  const auto coded = (bytes < 0x20) | (bytes >= 0x7F) | (bytes == extra1) | (bytes == extra2);
  uint64_t halves[2];
  std::memcpy(halves, &coded, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Many lines are written through these: eight bytes at a time where all of them stand for
// themselves (printable ASCII, but for extra1 and extra2, each repeated in every byte of a
// word), otherwise each byte's code copied whole (8 bytes) from the table. The caller makes
// room for 8 bytes a byte.
char* PutCodes(char* at, std::string_view bytes, const ByteCodes& codes, uint64_t extra1,
               uint64_t extra2) {
  const char* in = bytes.data();
  const char* end = in + bytes.size();
  // Sixteen bytes at a time first, while they all stand for themselves.
  while (end - in >= 16 && !BlockNeedsCoding(in, static_cast<unsigned char>(extra1),
                                             static_cast<unsigned char>(extra2))) {
    std::memcpy(at, in, 16);
    at += 16;
    in += 16;
  }
  while (in < end) {
    uint64_t word;
    if (end - in >= 8 && (std::memcpy(&word, in, 8), !NeedsCoding(word, extra1, extra2))) {
      std::memcpy(at, in, 8);
      at += 8;
      in += 8;
      continue;
    }
    // The last few bytes: the word that ends with them, when all of it stands for itself
    // (the bytes before them were then copied as they are, so they are written again alike).
    const size_t left = static_cast<size_t>(end - in);
    if (left < 8 && bytes.size() >= 8 &&
        (std::memcpy(&word, end - 8, 8), !NeedsCoding(word, extra1, extra2))) {
      std::memcpy(at - (8 - left), end - 8, 8);
      return at + left;
    }
    const ByteCode& code = codes[static_cast<unsigned char>(*in++)];
    std::memcpy(at, &code, sizeof code);
    at += code.length;
  }
  return at;
}

void AppendCodes(std::string& out, std::string_view bytes, const ByteCodes& codes, uint64_t extra1,
                 uint64_t extra2) {
  const size_t start = out.size();
  out.resize(start + bytes.size() * sizeof(ByteCode));
  char* end = PutCodes(out.data() + start, bytes, codes, extra1, extra2);
  out.resize(static_cast<size_t>(end - out.data()));
}

[[gnu::always_inline]] inline const ByteCodes& JsonCodes() {
  static const ByteCodes codes = BuildCodes(AppendJsonChar);
  return codes;
}

const ByteCodes& ShownCodes() {
  static const ByteCodes codes =
      BuildCodes([](std::string& code, char32_t c) { AppendUtf8(code, VisibleChar(c)); });
  return codes;
}

}  // namespace

void AppendShownCp866(std::string& out, std::string_view bytes) {
  AppendCodes(out, bytes, ShownCodes(), 0, 0);
}

char* PutShownCp866(char* at, std::string_view bytes) {
  return PutCodes(at, bytes, ShownCodes(), 0, 0);
}

void AppendJsonCp866(std::string& out, std::string_view bytes) {
  out += '"';
  AppendCodes(out, bytes, JsonCodes(), EveryByte('"'), EveryByte('\\'));
  out += '"';
}

char* PutJsonCp866(char* at, std::string_view bytes) {
  *at++ = '"';
  at = PutCodes(at, bytes, JsonCodes(), EveryByte('"'), EveryByte('\\'));
  *at++ = '"';
  return at;
}
