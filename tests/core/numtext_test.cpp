// Integer text: the normal form, reading with 32-bit strtoul results on every platform, and
// writing decimal and fixed-width hexadecimal.
#include "core/numtext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "support.h"

namespace {

// Checks the conversion between text and 32-bit integers in both directions. Fixed tables pin the
// normal form, the values read from text and the texts written from values. A random run with a
// fixed seed then compares ParseInt with a model that applies strtoull to whatever
// NormalizeIntText leaves. Outputs start at sentinels such as 12345, so a refused text that still
// wrote something shows up.
struct NormalizeCase {
  std::string text;
  bool ok;
  std::string normal;  // when ok
  bool negative;       // when ok
};

TEST(NumTextTest, NormalizeIntText) {
  const NormalizeCase cases[] = {
      {"0", true, "0", false},          {"000", true, "0", false},
      {"  0 ", true, "0", false},       {"007", true, "7", false},
      {" +42 ", true, "+42", false},    {"-42", true, "-42", true},
      {"\t-0042\r", true, "-42", true}, {"x1F", true, "0x1f", false},
      {"0X00FF", true, "0xff", false},  {"000x1", true, "0x1", false},
      {"-x5", true, "-0x5", true},      {"+0x5", true, "+0x5", false},
      {"-00x0A", true, "-0xa", true},   {"0x000", true, "0x0", false},
      {"-0", true, "-", true},          {"+0", true, "+", false},
      {"-0x0", true, "-0x0", true},     {"100", true, "100", false},
      {"0x100", true, "0x100", false},  {"", false, "", false},
      {"   ", false, "", false},        {"+", false, "", false},
      {"-", false, "", false},          {"0x", false, "", false},
      {"-0x", false, "", false},        {"x", false, "", false},
      {"1x5", false, "", false},        {"-1x5", false, "", false},
      {"12a", false, "", false},        {"0x1g", false, "", false},
      {"4 2", false, "", false},        {"0x5x", false, "", false},
      {"5-", false, "", false},         {"+-5", false, "", false},
      {"--5", false, "", false},        {"0x-5", false, "", false},
      {"1.5", false, "", false},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    ShortStr s = S(c.text);
    // Starts as the opposite of the expected flag, so success has to write it: "007" starts with
    // true and must end with false.
    bool negative = !c.negative;
    ASSERT_EQ(NormalizeIntText(s, &negative), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(Std(s), c.normal);
    EXPECT_EQ(negative, c.negative);
    // NormalizeIntText rewrites its argument in place, so the second call needs a fresh copy of
    // the original text.
    ShortStr again = S(c.text);
    EXPECT_TRUE(NormalizeIntText(again));  // the flag may be absent
    EXPECT_EQ(Std(again), c.normal);
  }
}

// In "-12a" the sign comes before the bad letter. The flag starts false, so setting it on sight of
// the "-" instead of after the whole text is accepted would show here.
TEST(NumTextTest, NormalizeLeavesTheFlagAloneOnFailure) {
  ShortStr s = S("-12a");
  bool negative = false;
  EXPECT_FALSE(NormalizeIntText(s, &negative));
  EXPECT_FALSE(negative);
}

// The lowest value is written as -2147483647 - 1 because 2147483648 doesn't fit a 32-bit int
// before the minus is applied.
struct ParseCase {
  std::string text;
  bool ok;
  int32_t value;  // when ok
};

// Values above 2147483647 wrap into the negative range: "4294967295" has all bits set and reads as
// -1. Larger magnitudes stop at 4294967295 and are then not negated, so "-4294967296" gives -1
// while "-4294967295" gives 1. Zero is accepted only without a sign.
TEST(NumTextTest, ParseIntGivesThe32BitsOfStrtoul) {
  const ParseCase cases[] = {
      {"0", true, 0},
      {"000", true, 0},
      {"  0 ", true, 0},
      {"007", true, 7},
      {" +42 ", true, 42},
      {"-42", true, -42},
      {"x1F", true, 31},
      {"0X00FF", true, 255},
      {"000x1", true, 1},
      {"-x5", true, -5},
      {"0x000", true, 0},
      {"-5", true, -5},
      {"2147483647", true, 2147483647},
      {"2147483648", true, -2147483647 - 1},
      {"-2147483648", true, -2147483647 - 1},
      {"4294967295", true, -1},
      {"0xffffffff", true, -1},
      {"0xFFFFFFFE", true, -2},
      {"4294967296", true, -1},
      {"99999999999999999999999", true, -1},
      {"0x100000000", true, -1},
      {"-4294967295", true, 1},
      {"-4294967296", true, -1},
      {"-0x80000000", true, -2147483647 - 1},
      {"-0xffffffff", true, 1},
      {"-99999999999", true, -1},
      {"+0x10", true, 16},
      {"-0", false, 0},
      {"+0", false, 0},
      {"-0x0", false, 0},
      {"+0x000", false, 0},
      {"-000", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"-0x", false, 0},
      {"1x5", false, 0},
      {"12a", false, 0},
      {"0x1g", false, 0},
      {"4 2", false, 0},
      {"0x5x", false, 0},
      {"5-", false, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    const ShortStr text = S(c.text);
    int32_t value = 12345;
    ASSERT_EQ(ParseInt(text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 12345);  // untouched on failure
    EXPECT_EQ(Std(text), c.text);
    int32_t fromBytes = 12345;
    EXPECT_EQ(ParseIntBytes(c.text.data(), c.text.size(), fromBytes), c.ok);
    // Compared with value and not with c.value, so both entry points must also agree on leaving
    // 12345 in place after a refusal.
    EXPECT_EQ(fromBytes, value);
  }
}

TEST(NumTextTest, NormalFormOfAFullTextIsCutWhenTheHexZeroIsInserted) {
  // "x" and 254 characters: putting "0" in front of the "x" drops the last character.
  const std::string text = "x" + std::string(253, '0') + "1";
  ShortStr s = S(text);
  ASSERT_TRUE(NormalizeIntText(s));
  // The 255 characters grow to 256 and the "1" falls off; the remaining zeros collapse to one.
  EXPECT_EQ(Std(s), "0x0");
  int32_t value = 12345;
  EXPECT_TRUE(ParseInt(S(text), value));
  EXPECT_EQ(value, 0);
  // One zero fewer makes 254 characters, so the inserted "0" just fits and the final "1" survives.
  const std::string shorter = "x" + std::string(252, '0') + "1";
  EXPECT_TRUE(ParseInt(S(shorter), value));
  EXPECT_EQ(value, 1);
  int32_t bad = 12345;
  // The bad "g" is the character that is cut off, so the text is accepted as 0 instead of refused.
  EXPECT_TRUE(ParseInt(S("x" + std::string(253, '0') + "g"), bad));
  EXPECT_EQ(bad, 0);
}

// strtoul on 32-bit numbers, whatever the width of unsigned long here: the magnitude
// saturates at 4294967295, a "-" negates modulo 2^32.
uint32_t Strtoul32(const std::string& normal) {
  // The sign is taken off by hand so that strtoull sees the magnitude alone. For "-", the normal
  // form of "-0", it then sees an empty text and gives 0.
  size_t at = 0;
  bool negative = false;
  if (at < normal.size() && (normal[at] == '+' || normal[at] == '-')) {
    negative = normal[at] == '-';
    ++at;
  }
  // strtoull sets errno on overflow but doesn't clear it on success, so an older ERANGE would pass
  // for a new one.
  errno = 0;
  const unsigned long long magnitude = std::strtoull(normal.c_str() + at, nullptr, 0);
  // Saturation has to come before the negation: "-4294967296" must give 0xFFFFFFFF, not 1.
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  return negative ? 0u - bits : bits;
}

TEST(NumTextTest, ParseIntAgreesWithStrtoulOnTheNormalFormOfRandomTexts) {
  // The repeated zeros make leading zeros and "0x" prefixes frequent; the signs, blanks and stray
  // "x" yield texts to refuse.
  const std::string alphabet = "0000123456789abcdefxX+- \t";
  std::mt19937 random(20240601);
  unsigned accepted = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    const size_t length = random() % 14;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    ShortStr normal = S(text);
    const bool normalized = NormalizeIntText(normal);
    int32_t value = 777;
    const bool parsed = ParseInt(S(text), value);
    if (!normalized) {
      ASSERT_FALSE(parsed) << "'" << text << "'";
      continue;
    }
    const uint32_t expected =
        StrEqualC(normal, "0") || StrEqualC(normal, "0x0") ? 0 : Strtoul32(Std(normal));
    // A zero from any other normal form, such as "-" or "+0x0", must be refused, although the
    // model computes a value for it.
    const bool zeroRefused = expected == 0 && !StrEqualC(normal, "0") && !StrEqualC(normal, "0x0");
    ASSERT_EQ(parsed, !zeroRefused) << "'" << text << "'";
    if (parsed) {
      ASSERT_EQ(static_cast<uint32_t>(value), expected) << "'" << text << "'";
      ++accepted;
    }
  }
  // Guards against a run that passes because nearly every text was refused.
  EXPECT_GT(accepted, 1000u);
}

struct WriteCase {
  uint32_t value;
  std::string word;
  std::string dword;
  std::string decimal;  // of the value as a signed integer
};

// HexWord keeps the low 16 bits, so 65536 gives "0000". The decimal column reads the same bits as
// signed: 0xFFFFFF03 is -253.
TEST(NumTextTest, HexWordHexDwordAndIntToStr) {
  const WriteCase cases[] = {
      {0, "0000", "00000000", "0"},
      {255, "00FF", "000000FF", "255"},
      {65536, "0000", "00010000", "65536"},
      {0xFFFFFFFFu, "FFFF", "FFFFFFFF", "-1"},
      {0x1A2B3C4Du, "3C4D", "1A2B3C4D", "439041101"},
      {0x80000000u, "0000", "80000000", "-2147483648"},
      {0x7FFFFFFFu, "FFFF", "7FFFFFFF", "2147483647"},
      {0xABCDEF01u, "EF01", "ABCDEF01", "-1412567295"},
      {10, "000A", "0000000A", "10"},
      {static_cast<uint32_t>(-253), "FF03", "FFFFFF03", "-253"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Std(HexWord(c.value)), c.word);
    EXPECT_EQ(Std(HexDword(c.value)), c.dword);
    // Eight dashes and a NUL: a digit left unwritten stays visible as a dash, and the text ends
    // correctly only if the NUL is still there.
    char written[9] = "--------";
    WriteHexDword(c.value, written);
    EXPECT_EQ(std::string(written), c.dword);
    EXPECT_EQ(Std(IntToStr(static_cast<int32_t>(c.value))), c.decimal);
  }
}

}  // namespace
