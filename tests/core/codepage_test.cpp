// The conversion from code page 1251 to 866: the platform service itself (iconv table on
// Linux, CharToOemBuffA under Windows) and StrToOem on top of it.
#include <gtest/gtest.h>

#include <string>

#include "core/charset.h"
#include "platform/platform.h"
#include "support.h"

namespace {

struct LetterRun {
  const char* letters;
  unsigned ansiFirst;  // code page 1251
  unsigned oemFirst;   // code page 866
  unsigned count;
};

// Each Russian letter of 1251 and the letter of the same name in 866.
const LetterRun letterRuns[] = {
    {"А..П", 0xC0, 0x80, 16}, {"Р..Я", 0xD0, 0x90, 16}, {"а..п", 0xE0, 0xA0, 16},
    {"р..я", 0xF0, 0xE0, 16}, {"Ё", 0xA8, 0xF0, 1},     {"ё", 0xB8, 0xF1, 1},
};

TEST(CodePageTest, EveryRussianLetterBecomesTheSameLetterOf866) {
  unsigned letters = 0;
  for (const LetterRun& run : letterRuns) {
    for (unsigned i = 0; i < run.count; ++i) {
      unsigned char byte = static_cast<unsigned char>(run.ansiFirst + i);
      PlatformAnsiToOem(&byte, 1);
      EXPECT_EQ(byte, run.oemFirst + i) << run.letters << " letter " << i;
      ++letters;
    }
  }
  EXPECT_EQ(letters, 66u);
}

TEST(CodePageTest, AsciiStaysUnchanged) {
  unsigned char bytes[128];
  for (unsigned b = 0; b < 128; ++b) bytes[b] = static_cast<unsigned char>(b);
  PlatformAnsiToOem(bytes, sizeof bytes);
  for (unsigned b = 0; b < 128; ++b) EXPECT_EQ(bytes[b], b);
}

TEST(CodePageTest, ConvertsExactlyTheGivenCount) {
  unsigned char bytes[] = {0xC0, 0xC1, 0xC2, 0xC3};
  PlatformAnsiToOem(bytes + 1, 2);
  EXPECT_EQ(bytes[0], 0xC0);
  EXPECT_EQ(bytes[1], 0x81);
  EXPECT_EQ(bytes[2], 0x82);
  EXPECT_EQ(bytes[3], 0xC3);
  PlatformAnsiToOem(bytes, 0);
  EXPECT_EQ(bytes[0], 0xC0);
}

TEST(CodePageTest, NumberSignBecomesThe866NumberSign) {
  unsigned char byte = 0xB9;
  PlatformAnsiToOem(&byte, 1);
  EXPECT_EQ(byte, 0xFC);
}

TEST(CodePageTest, StrToOemConvertsEveryCharacterAndKeepsTheLength) {
  std::string ansi;
  std::string oem;
  for (const LetterRun& run : letterRuns) {
    for (unsigned i = 0; i < run.count; ++i) {
      ansi += static_cast<char>(run.ansiFirst + i);
      oem += static_cast<char>(run.oemFirst + i);
    }
  }
  ansi += std::string("a\0z", 3);
  oem += std::string("a\0z", 3);
  ShortStr s = S(ansi);
  StrToOem(s);
  EXPECT_EQ(Std(s), oem);

  // A full string: the last character is converted as well.
  ShortStr full = S(std::string(254, 'x') + "\xDF");
  StrToOem(full);
  ASSERT_EQ(StrLength(full), 255);
  EXPECT_EQ(full.data[254], 'x');
  EXPECT_EQ(full.data[255], 0x9F);

  ShortStr empty = EmptyStr;
  StrToOem(empty);
  EXPECT_EQ(StrLength(empty), 0);
}

}  // namespace
