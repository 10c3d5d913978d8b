// csvpanel's texts: code pages 866 and 1251 and UTF-8 into code points, the visible
// stand-ins of control characters, JSON strings.
#include <gtest/gtest.h>

#include <string>

#include "core/charset.h"
#include "host/text.h"

namespace {

TEST(HostTextTest, CodePagesBecomeUtf8) {
  struct Case {
    std::string bytes;
    const char* codePage;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain ASCII", "866", "plain ASCII"},
      {"\x8F\xE0\xA8\xA2\xA5\xE2", "866", "Привет"},
      {"\xF0\xF1", "866", "Ёё"},
      {"\xB0\xC5\xDB", "866", "░┼█"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", "1251", "Привет"},
      {"\xA8\xB8", "1251", "Ёё"},
      {"\x98", "1251", "\xEF\xBF\xBD"},  // a byte that code page 1251 lacks
  };
  for (const Case& c : cases) {
    const std::u32string text =
        std::string(c.codePage) == "866" ? FromCp866(c.bytes) : FromCp1251(c.bytes);
    EXPECT_EQ(ToUtf8(text), c.utf8) << c.utf8;
    EXPECT_EQ(text.size(), c.bytes.size()) << "one character a byte";
  }
}

TEST(HostTextTest, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::u32string text;
  };
  const Case cases[] = {
      {"a\xD0\x9F", U"aП"},
      {"\xFF", U"\uFFFD"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // an overlong "/"
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xE2\x82", U"\uFFFD\uFFFD"},            // cut short
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.bytes), c.text);
}

TEST(HostTextTest, Utf8BackIntoCodePage866) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp866("Документы\\bin", out));
  EXPECT_EQ(out, "\x84\xAE\xAA\xE3\xAC\xA5\xAD\xE2\xEB\\bin");
  EXPECT_FALSE(Utf8ToCp866("日本", out));
  EXPECT_FALSE(Utf8ToCp866("\xFF", out));
  unsigned char byte = 0;
  EXPECT_TRUE(Cp866Byte(U'ё', byte));
  EXPECT_EQ(byte, 0xF1);
  EXPECT_FALSE(Cp866Byte(U'€', byte));
}

TEST(HostTextTest, UpperCaseFoldsLatinAndRussianLetters) {
  EXPECT_EQ(Cp866UpperText("abc XYZ 1"), "ABC XYZ 1");
  EXPECT_EQ(Cp866UpperText("\xA0\xAF\xE0\xEF\xF1"), "\x80\x8F\x90\x9F\xF0");  // а п р я ё
  EXPECT_EQ(Cp866UpperText("\xF3\xB0"), "\xF3\xB0");  // Ukrainian letters and frames stay
}

TEST(HostTextTest, ControlCharactersGetVisibleStandIns) {
  EXPECT_EQ(ToUtf8(Visible(FromCp866("a\x1b[31m\x07\x7f\t\n"))), "a␛[31m␇␡␉␊");
  EXPECT_EQ(ToUtf8(Visible(U"\u009b")), "\xEF\xBF\xBD");  // C1: CSI in one character
  EXPECT_EQ(ShowUtf8("x\xC2\x9B"
                     "2J"),
            "x\xEF\xBF\xBD"
            "2J");
  EXPECT_EQ(ShowCp866(std::string("\x00\x1f", 2)), "␀␟");
  for (char32_t c = 0; c < 0x100; ++c) {
    const std::string shown = ToUtf8(Visible(std::u32string(1, c)));
    for (unsigned char byte : shown) EXPECT_FALSE(byte < 32 || byte == 127) << int(c);
  }
}

TEST(HostTextTest, JsonStringsEscapeAsJsonDoes) {
  struct Case {
    std::u32string text;
    std::string json;
  };
  const Case cases[] = {
      {U"", "\"\""},
      {U"a\"b\\c", R"("a\"b\\c")"},
      {U"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {U"\x1b[0m\x01\x7f", R"("\u001b[0m\u0001\u007f")"},
      {U"\u0085\u2028", R"("\u0085\u2028")"},
      {U"Ёлка/€", "\"Ёлка/€\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

// The host's folding is a copy of its own (host/text.h says why): it must fold every byte as
// the module's table does.
TEST(HostTextTest, FoldingAgreesWithTheModulesTable) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(Cp866Upper(static_cast<unsigned char>(byte)), UpperTable[byte]) << byte;
  }
}

}  // namespace
