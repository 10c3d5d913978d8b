// The plain forms of integer text (decimal digits alone, "0x" or "0X" and hexadecimal digits
// alone) are read without building the normal form; the value must be the one that the
// normal form gives, and texts that are nearly plain must still go the general way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "core/numtext.h"
#include "core/shortstr.h"
#include "support.h"

namespace {

// What ParseInt gives by the rules: the normal form, 0 for "0" and "0x0", else strtoul with
// base 0 on 32 bits (a magnitude above 4294967295 gives 4294967295, "-" negates modulo
// 2^32), where 0 is refused.
bool ByNormalForm(const std::string& text, int32_t& value) {
  ShortStr normal = S(text);
  if (!NormalizeIntText(normal)) return false;
  const std::string form = Std(normal);
  if (form == "0" || form == "0x0") {
    value = 0;
    return true;
  }
  const bool signed_ = form[0] == '+' || form[0] == '-';
  errno = 0;
  const unsigned long long magnitude = std::strtoull(form.c_str() + signed_, nullptr, 0);
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (errno == ERANGE || magnitude > UINT32_MAX) {
    bits = UINT32_MAX;
  } else if (form[0] == '-') {
    bits = 0u - bits;
  }
  if (bits == 0) return false;
  value = static_cast<int32_t>(bits);
  return true;
}

std::string RandomText(std::mt19937& random) {
  static const std::string decimal = "00000123456789";
  static const std::string hex = "000123456789abcdefABCDEF";
  static const std::string odd = "xX+- \tgG.";
  const bool isHex = random() % 2 == 0;
  std::string text = isHex ? (random() % 2 ? "0x" : "0X") : "";
  const std::string& digits = isHex ? hex : decimal;
  for (size_t length = random() % 24; length > 0; --length)
    text += digits[random() % digits.size()];
  if (random() % 4 == 0) text.insert(random() % (text.size() + 1), 1, odd[random() % odd.size()]);
  return text;
}

TEST(NumTextTest, PlainDigitsGiveTheValueOfTheirNormalForm) {
  std::mt19937 random(7);
  unsigned accepted = 0;
  unsigned refused = 0;
  for (int round = 0; round < 200000; ++round) {
    const std::string text = RandomText(random);
    int32_t want = 555;
    int32_t got = 555;
    const bool wanted = ByNormalForm(text, want);
    ASSERT_EQ(ParseIntBytes(text.data(), text.size(), got), wanted) << "'" << text << "'";
    ASSERT_EQ(got, want) << "'" << text << "'";
    ++(wanted ? accepted : refused);
  }
  EXPECT_GT(accepted, 50000u);
  EXPECT_GT(refused, 10000u);
}

// Eight characters read as a checksum (a trimmed field, so not ending in a blank) give what
// ParseInt gives them behind "0x": every byte value in every position among hexadecimal
// digits, and random mixes of digits and others.
TEST(NumTextTest, HexDwordReadsAsParseIntBehind0x) {
  std::mt19937 random(11);
  static const std::string digits = "0123456789abcdefABCDEF";
  static const std::string others("xX+- gG\0\xff", 9);
  unsigned accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(8, '0');
    for (char& c : text) {
      c = random() % 8 ? digits[random() % digits.size()] : others[random() % others.size()];
    }
    if (round < 8 * 256) text[round / 256] = static_cast<char>(round % 256);
    if (static_cast<unsigned char>(text[7]) <= ' ') continue;
    int32_t want = 555;
    const bool wanted = ParseInt(S("0x" + text), want);
    uint32_t got = 555;
    ASSERT_EQ(ParseHexDword(text.data(), got), wanted) << "'" << text << "'";
    ASSERT_EQ(got, wanted ? static_cast<uint32_t>(want) : 555u) << "'" << text << "'";
    accepted += wanted;
  }
  EXPECT_GT(accepted, 5000u);
}

}  // namespace
