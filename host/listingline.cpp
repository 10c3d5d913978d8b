/*
 * Builds the lines of a listing and accepts one only if the module's own parser gives back what
 * was put in. Text goes from UTF-8 to the listing's code page, MakeListedFolder prepares the path
 * column once for a folder, and WriteDataLine joins it with a file's fields. Two tests follow: the
 * fields must read back byte for byte, and the names must come out in code page 866 as the module
 * would show them. A refusal always comes with a reason for the user.
 */
#include "host/listingline.h"

#include <array>
#include <cstdio>
#include <unordered_map>

#include "core/charset.h"
#include "core/shortstr.h"
#include "host/shortstrbytes.h"
#include "host/text.h"
#include "listing/format.h"

namespace {

// Code point to byte, for the bytes 128 to 255 of a code page.
using ReverseTable = std::unordered_map<char32_t, unsigned char>;

// Decodes each upper byte alone and stores the pair the other way round. U+FFFD stands for a byte
// without a character and is left out, so that this character counts as lacking. decode must
// return at least one code point for a byte.
ReverseTable BuildReverse(std::u32string (*decode)(std::string_view)) {
  ReverseTable table;
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    const char one = static_cast<char>(byte);
    const char32_t c = decode(std::string_view(&one, 1))[0];
    if (c != 0xFFFD) table.emplace(c, static_cast<unsigned char>(byte));
  }
  return table;
}

// Both tables are built on the first call, whichever page is asked for, and then kept; the
// language makes this start-up sound for several threads.
const ReverseTable& Reverse(ListingCodePage page) {
  static const ReverseTable cp866 = BuildReverse(FromCp866);
  static const ReverseTable cp1251 = BuildReverse(FromCp1251);
  return page == ListingCodePage::Cp866 ? cp866 : cp1251;
}

std::string QuotedUtf8(char32_t c) {
  // A control character would be invisible in a message, so a tab appears as U+0009.
  if (c < 0x20 || c == 0x7F) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return code;
  }
  return "\"" + ToUtf8(std::u32string(1, c)) + "\"";
}

// Encodes code points; false at the first one that the code page lacks.
bool EncodeCodePoints(std::u32string_view text, ListingCodePage page, std::string& bytes,
                      char32_t& lacking) {
  const ReverseTable& table = Reverse(page);
  bytes.clear();
  bytes.reserve(text.size());
  for (char32_t c : text) {
    // The lower half is the same in both code pages and needs no table.
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    const auto found = table.find(c);
    if (found == table.end()) {
      lacking = c;
      return false;
    }
    bytes.push_back(static_cast<char>(found->second));
  }
  return true;
}

// Malformed input does not survive the way to code points and back unchanged, so comparing the
// bytes is the whole test. text is filled even when the answer is false.
bool IsUtf8(std::string_view utf8, std::u32string& text) {
  text = FromUtf8(utf8);
  return ToUtf8(text) == utf8;
}

ShortStr Str(std::string_view bytes) {
  return StrFromBytes(bytes.data(), bytes.size());
}

// Text of a listing as the module keeps it: converted to code page 866 when its first
// telling byte says it is code page 1251.
std::string AsModuleReads(std::string_view bytes) {
  ShortStr s = Str(bytes);
  OemIfAnsi(s);
  return ShortStrBytes(s);
}

// The code page 866 form that the module must end up with for the UTF-8 text; false when
// code page 866 cannot show it at all.
bool ShownForm(std::string_view utf8, std::string& shown) {
  std::string ignored;
  return EncodeText(utf8, ListingCodePage::Cp866, shown, ignored);
}

std::string Quoted(std::string_view utf8) {
  return "\"" + ShowUtf8(utf8) + "\"";
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A name field that the grammar reads back as the name: plain where it can be, in double
// quotes where a comma, a blank (the module's IsBlank) at the start, a space at the end or a
// leading "#" (a comment line) needs them. False when neither form carries it.
bool NameField(const std::string& name, std::string& field, std::string& why) {
  // The name must not be empty, since its first and last characters are looked at below. For
  // example, "a,b" is put in quotes, a quote inside an otherwise plain name stays as it is, and a
  // name with both a comma and a quote is refused.
  if (name.find('\\') != std::string::npos) {
    why = "its name holds a \"\\\", which a listing cannot carry in a name";
    return false;
  }
  const unsigned char first = static_cast<unsigned char>(name.front());
  const bool quoted = name.find(',') != std::string::npos || IsBlank(first) || name.back() == ' ' ||
                      first == '#' || first == '"';
  if (!quoted) {
    field = name;
    return true;
  }
  // A leading quote was counted as needing quotes only to reach this refusal: written plainly, it
  // would be read as the start of a quoted name.
  if (first == '"') {
    why = "its name begins with a double quote, which a listing cannot carry";
    return false;
  }
  if (name.find('"') != std::string::npos) {
    why =
        "its name needs quotes (for a comma or blanks at an end) and holds a double quote, "
        "which a quoted name cannot carry";
    return false;
  }
  field = "\"" + name + "\"";
  return true;
}

std::string LineOf(const std::string& nameField, uint64_t size, uint32_t checksum,
                   const ListingForm& form, const ListedFolder& folder, std::string_view tail) {
  // 20 digits, 8 hexadecimal ones, 3 commas and the closing zero make 32 characters at most. A
  // file "a" of 5 bytes with checksum 1F in the folder "docs" gives "a,5,0000001F,\docs\," and
  // then the tail.
  char numbers[40];
  std::snprintf(numbers, sizeof numbers, ",%llu,%08X,", static_cast<unsigned long long>(size),
                static_cast<unsigned>(checksum));
  std::string line = nameField + numbers;
  if (form.hasPathColumn) line += folder.column + ",";
  line.append(tail);
  return line;
}

// The line read as the module reads it, as whichever line of the file: false with the
// reason when any field comes back other than written.
bool ReadsBack(const std::string& line, const ListingForm& form, const std::string& name,
               uint64_t size, uint32_t checksum, const ListedFolder& folder, std::string_view tail,
               std::string& why) {
  // Tested before the conversion to a ShortStr, so that the parser below sees the whole line.
  if (line.size() > ShortStrMax) {
    why = "its line would be " + std::to_string(line.size()) + " characters long, and a line " +
          "holds " + std::to_string(ShortStrMax);
    return false;
  }
  if (line.find("\r\n") != std::string::npos) {
    why = "its line would hold a line end (CR LF)";
    return false;
  }
  ShortStr text = Str(line);
  // Should the trimming take a blank that belongs to a field, such as one at the end of the tail,
  // the comparison of the fields below refuses the line.
  StrTrimBlankInPlace(text);
  if (StrLength(text) == 0 || text.data[1] == '#') {
    why = "the module would take its line for a comment";
    return false;
  }
  bool firstHasPath = false;
  ListingLine fields;
  // Any line may turn out to be the first of the file, from which the presence of a path column is
  // told. So each line must, taken alone, lead to the same form as the listing's.
  if (!CheckFirstLine(text, firstHasPath) || firstHasPath != form.hasPathColumn ||
      !ParseDataLine(text, form.hasPathColumn, fields)) {
    why = "the module would not read its line as written";
    return false;
  }
  // Without a path column the parser is expected to report the top folder.
  const std::string path = form.hasPathColumn ? folder.column : "\\";
  if (ShortStrBytes(fields.name) != name || static_cast<uint32_t>(fields.size) != size ||
      fields.checksum != checksum || ShortStrBytes(fields.path) != path ||
      ShortStrBytes(fields.tail) != tail) {
    why = "the module would read other fields from its line than those written";
    return false;
  }
  return true;
}

}  // namespace

const char* CodePageName(ListingCodePage page) {
  return page == ListingCodePage::Cp866 ? "866" : "1251";
}

bool EncodeText(std::string_view utf8, ListingCodePage page, std::string& bytes, std::string& why) {
  if (IsAscii(utf8)) {  // the same bytes in UTF-8 and in both code pages
    bytes.assign(utf8);
    return true;
  }
  std::u32string text;
  // Needed before encoding: otherwise a malformed name would be reported as holding a character
  // that it does not have.
  if (!IsUtf8(utf8, text)) {
    why = "it is not UTF-8 text";
    return false;
  }
  char32_t lacking = 0;
  if (!EncodeCodePoints(text, page, bytes, lacking)) {
    why = "it holds the character " + QuotedUtf8(lacking) + ", which code page " +
          CodePageName(page) + " lacks";
    return false;
  }
  return true;
}

// For text that may lose characters: each code point gives exactly one byte, and "?" replaces
// control characters and those the code page lacks.
std::string EncodeLossy(std::string_view utf8, ListingCodePage page) {
  std::string bytes;
  for (char32_t c : FromUtf8(utf8)) {
    std::string one;
    char32_t lacking;
    const bool control = c < 0x20 || c == 0x7F;
    bytes += !control && EncodeCodePoints(std::u32string(1, c), page, one, lacking) ? one : "?";
  }
  return bytes;
}

std::string ModuleSortKey(std::string_view utf8Name) {
  std::string shown;
  // The empty key tells the sort in disktree.cpp that the name cannot be shown.
  if (!ShownForm(utf8Name, shown)) return std::string();
  return Cp866UpperText(shown);
}

// Turns "a/b/" into the column "\a\b\"; empty parts give "\", the top folder. No part may be
// empty, as its first byte is looked at. Each early return leaves the reason in why, and writable
// is set only after the last test.
ListedFolder MakeListedFolder(std::string_view parts, ListingCodePage page) {
  ListedFolder folder;
  folder.column = "\\";
  std::string shownPath = "\\";
  for (size_t begin = 0; begin < parts.size();) {
    const size_t end = parts.find('/', begin);
    const std::string_view part = parts.substr(begin, end - begin);
    begin = end == std::string_view::npos ? parts.size() : end + 1;
    std::string bytes;
    std::string why;
    if (!EncodeText(part, page, bytes, why)) {
      folder.why = "the name of its folder " + Quoted(part) + " cannot be written: " + why;
      return folder;
    }
    if (bytes.find('\\') != std::string::npos) {
      folder.why = "the name of its folder " + Quoted(part) + " holds a \"\\\"";
      return folder;
    }
    // The column ends at a backslash followed by a comma. A folder ",b" inside "a" would give
    // "\a\,b\", which would be read as "\a\" with the rest as tail.
    if (bytes.front() == ',') {
      folder.why = "the name of its folder " + Quoted(part) +
                   " begins with a comma, which would end the path column";
      return folder;
    }
    std::string shown;
    // The result is not tested here: a character that code page 866 lacks leaves shown cut short,
    // and the comparison with asShown below decides.
    ShownForm(part, shown);
    folder.column += bytes + "\\";
    shownPath += shown + "\\";
  }
  if (folder.column.size() > ShortStrMax) {
    folder.why = "the path of its folder is longer than a line can hold";
    return folder;
  }
  // Converted as a whole, because the first telling byte in the column decides for all the folders
  // in it. Testing the names one by one could pass a column that comes out wrong.
  folder.asShown = AsModuleReads(folder.column);
  if (folder.asShown != shownPath) {
    folder.why = "the module would show its folder as \\" +
                 ShowCp866(folder.asShown.substr(1, folder.asShown.size() - 2));
    return folder;
  }
  folder.writable = true;
  return folder;
}

// The line may be used only when this returns true; after a late refusal it already holds the
// rejected text.
bool WriteDataLine(const ListingForm& form, const ListedFolder& folder, const ListedFile& file,
                   std::string& line, std::string& why) {
  // A folder that cannot be written matters only where the line carries its path.
  if (form.hasPathColumn && !folder.writable) {
    why = folder.why;
    return false;
  }
  // 4294967295 bytes is the largest size accepted. The test must precede ReadsBack, which compares
  // sizes in 32 bits.
  if (file.size > UINT32_MAX) {
    why = "it is 4 GiB or larger, and the size column holds 32 bits";
    return false;
  }
  std::string name;
  std::string encodeWhy;
  if (!EncodeText(file.name, form.page, name, encodeWhy)) {
    why = "its name cannot be written: " + encodeWhy;
    return false;
  }
  std::string field;
  if (!NameField(name, field, why)) return false;
  line = LineOf(field, file.size, file.checksum, form, folder, file.tail);
  if (!ReadsBack(line, form, name, file.size, file.checksum, folder, file.tail, why)) return false;
  std::string shown;
  // The right bytes are not enough, since the module guesses the code page from them. A name in
  // code page 1251 may be taken for 866, or may hold a character such as the euro sign, which 866
  // lacks; both are refused here.
  const std::string read = AsModuleReads(name);
  if (!ShownForm(file.name, shown) || read != shown) {
    why = "the module would show its name as " + Quoted(ShowCp866(read));
    return false;
  }
  return true;
}

bool CheckTail(const ListingForm& form, std::string_view utf8Tail, std::string& tail,
               std::string& why) {
  std::string encodeWhy;
  if (!EncodeText(utf8Tail, form.page, tail, encodeWhy)) {
    why = "the text cannot be written: " + encodeWhy;
    return false;
  }
  // Tries the tail in a line for a file "a" in the top folder, so that an unusable text is refused
  // before any file is listed. Passing does not promise room beside a longer name or path;
  // WriteDataLine tests the length again for each file.
  const ListedFolder top = MakeListedFolder("", form.page);
  ListedFile probe;
  probe.name = "a";
  probe.tail = tail;
  std::string line;
  if (!WriteDataLine(form, top, probe, line, why)) return false;
  std::string shown;
  const std::string read = AsModuleReads(tail);
  // WriteDataLine compares the tail's bytes but only the name's shown form, so the shown form of
  // the tail is tested here.
  if (!ShownForm(utf8Tail, shown) || read != shown) {
    why = "the module would show the text as " + Quoted(ShowCp866(read));
    return false;
  }
  return true;
}
