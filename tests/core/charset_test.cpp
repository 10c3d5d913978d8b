// Character sets, the predefined sets and strings, the case tables of code page 866 and the
// decision whether a name is in code page 1251.
#include "core/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

// Both ends belong to the span; a single value is written as {v, v}.
struct Span {
  unsigned lowest;
  unsigned highest;
};

// True exactly for the values of the spans.
bool InSpans(unsigned value, const std::vector<Span>& spans) {
  // Spans may overlap or stand in any order, and an empty list holds no value.
  for (const Span& span : spans) {
    if (value >= span.lowest && value <= span.highest) return true;
  }
  return false;
}

// Goes through the whole byte range, so a surplus member fails as well as a missing one; an empty
// span list demands the empty set. The counter is unsigned because a uint8_t would wrap from 255
// to 0 and the loop would never end.
void ExpectMembers(const CharSet& set, const std::vector<Span>& spans) {
  for (unsigned v = 0; v < 256; ++v) {
    EXPECT_EQ(InSet(static_cast<uint8_t>(v), set), InSpans(v, spans)) << "value " << v;
  }
}

struct RangeCase {
  uint8_t lowest;
  uint8_t highest;
  // Value v is bit v % 8 of byte v / 8, the lowest bit first.
  std::vector<uint8_t> bits;  // the 32 bytes, missing ones are 0
};

// For 3..12, values 3 to 7 are bits 3 to 7 of byte 0, which is 248, and values 8 to 12 are bits 0
// to 4 of byte 1, which is 31. A range with its ends reversed, 5..3, must give the empty set.
TEST(CharSetTest, RangeHoldsExactlyTheClosedRange) {
  const RangeCase cases[] = {
      {5, 3, {}},
      {7, 7, {0x80}},
      {0, 255, std::vector<uint8_t>(32, 0xFF)},
      {8, 15, {0, 0xFF}},
      {3, 12, {248, 31}},
      {0, 0, {1}},
      {255, 255,
       [] {
         std::vector<uint8_t> b(32, 0);
         b[31] = 0x80;
         return b;
       }()},
      {250, 255,
       [] {
         std::vector<uint8_t> b(32, 0);
         // 250 is 31 * 8 + 2, so bits 2 to 7 of the last byte are set: 0xFC.
         b[31] = 0xFC;
         return b;
       }()},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.lowest) + ".." + std::to_string(c.highest));
    const CharSet set = SetRange(c.lowest, c.highest);
    for (unsigned i = 0; i < 32; ++i) {
      EXPECT_EQ(set.bits[i], i < c.bits.size() ? c.bits[i] : 0) << "byte " << i;
    }
    if (c.lowest <= c.highest) ExpectMembers(set, {{c.lowest, c.highest}});
  }
}

TEST(CharSetTest, ClearCopyWithUnionAndOfChars) {
  CharSet set = SetRange(0, 255);
  // Comparing addresses shows that the call returns its own argument and not a copy.
  EXPECT_EQ(&SetClear(set), &set);
  ExpectMembers(set, {});

  const CharSet withTwo = SetWith(SetWith(set, 'a'), 200);
  ExpectMembers(withTwo, {{'a', 'a'}, {200, 200}});
  ExpectMembers(set, {});  // the operand is unchanged

  ExpectMembers(SetUnion(SetRange(10, 20), SetRange(15, 30)), {{10, 30}});
  ExpectMembers(SetUnion(withTwo, SetRange(0, 3)), {{0, 3}, {'a', 'a'}, {200, 200}});

  CharSet copy;
  EXPECT_EQ(&SetCopy(copy, withTwo), &copy);
  ExpectMembers(copy, {{'a', 'a'}, {200, 200}});

  // The set starts full, so the old members must be gone after SetOfChars. The characters are out
  // of order, and \xF0 is negative where char is signed but must still count as 240.
  CharSet chars = SetRange(0, 255);
  EXPECT_EQ(&SetOfChars(chars, "ca\xF0"), &chars);
  ExpectMembers(chars, {{'a', 'a'}, {'c', 'c'}, {0xF0, 0xF0}});
  SetOfChars(chars, "");
  ExpectMembers(chars, {});

  // The result goes back into a set that is also an operand, and the old members 1 and 2 must
  // survive that.
  CharSet self = SetRange(1, 2);
  self = SetUnion(self, SetWith(self, 9));
  ExpectMembers(self, {{1, 2}, {9, 9}});
}

TEST(CharSetTest, PredefinedSetsHoldTheirMembers) {
  ExpectMembers(CommentChars, {{'#', '#'}});
  ExpectMembers(AnsiMarkers, {{184, 184}, {192, 223}, {242, 255}});
  ExpectMembers(OemMarkers, {{128, 167}, {169, 175}});
  ExpectMembers(PathSeparators, {{0, 0}, {':', ':'}, {'\\', '\\'}});
}

struct MemberCase {
  const char* set;
  const CharSet& members;
  uint8_t value;
  bool member;
};

// Takes values on both sides of the edges, where an off-by-one in a range would show.
TEST(CharSetTest, MarkerBoundaries) {
  const MemberCase cases[] = {
      {"OemMarkers", OemMarkers, 127, false},   {"OemMarkers", OemMarkers, 128, true},
      {"OemMarkers", OemMarkers, 167, true},    {"OemMarkers", OemMarkers, 168, false},
      {"OemMarkers", OemMarkers, 169, true},    {"OemMarkers", OemMarkers, 175, true},
      {"OemMarkers", OemMarkers, 176, false},   {"AnsiMarkers", AnsiMarkers, 184, true},
      {"AnsiMarkers", AnsiMarkers, 191, false}, {"AnsiMarkers", AnsiMarkers, 192, true},
      {"AnsiMarkers", AnsiMarkers, 223, true},  {"AnsiMarkers", AnsiMarkers, 224, false},
      {"AnsiMarkers", AnsiMarkers, 241, false}, {"AnsiMarkers", AnsiMarkers, 242, true},
      {"AnsiMarkers", AnsiMarkers, 255, true},  {"PathSeparators", PathSeparators, 0, true},
  };
  for (const MemberCase& c : cases) {
    // The unary plus turns the uint8_t into an int, so that a failure prints a number and not a
    // character.
    EXPECT_EQ(InSet(c.value, c.members), c.member) << c.set << " " << +c.value;
  }
  // These bytes are letters in both code pages (224 is "а" in 1251 and "р" in 866), so neither set
  // may claim them.
  for (unsigned v = 224; v <= 241; ++v) {
    EXPECT_FALSE(InSet(static_cast<uint8_t>(v), AnsiMarkers)) << v;
    EXPECT_FALSE(InSet(static_cast<uint8_t>(v), OemMarkers)) << v;
  }
}

TEST(CharSetTest, PredefinedStrings) {
  EXPECT_EQ(Std(StrDotDot), "..");
  EXPECT_EQ(Std(StrDot), ".");
  EXPECT_EQ(Std(StrRoot), "\\");
  EXPECT_EQ(Std(StrRootDoubled), "\\\\");
}

// With {160, 175, 128}, byte 163 is 3 past the start and becomes 128 + 3 = 131.
struct CaseMapping {
  unsigned from;
  unsigned to;
  unsigned onto;  // from + i becomes onto + i
};

// Every byte not in a mapping maps to itself.
unsigned Mapped(unsigned b, const std::vector<CaseMapping>& mappings) {
  for (const CaseMapping& m : mappings) {
    if (b >= m.from && b <= m.to) return m.onto + (b - m.from);
  }
  return b;
}

// The small Russian letters of 866 lie in two runs, 160..175 and 224..239, with the frame
// characters between them, while the capitals are one run from 128. Hence two mappings, and a
// separate one for the pair 241 and 240.
const std::vector<CaseMapping> upperMappings = {
    {97, 122, 65}, {160, 175, 128}, {224, 239, 144}, {241, 241, 240}};
const std::vector<CaseMapping> lowerMappings = {
    {65, 90, 97}, {128, 143, 160}, {144, 159, 224}, {240, 240, 241}};

TEST(CharSetTest, CaseTablesMapLatinAndRussian866Letters) {
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_EQ(UpperTable[b], Mapped(b, upperMappings)) << "upper of " << b;
    EXPECT_EQ(LowerTable[b], Mapped(b, lowerMappings)) << "lower of " << b;
  }
}

TEST(CharSetTest, UpperAndLowerOfStrings) {
  EXPECT_EQ(Std(StrUpper(S("abc XYZ 09\xA0\xAF\xE0\xEF"))), "ABC XYZ 09\x80\x8F\x90\x9F");
  EXPECT_EQ(Std(StrLower(S("abc XYZ 09\x80\x8F\x90\x9F"))), "abc xyz 09\xA0\xAF\xE0\xEF");
  // Only the pair F0 and F1 changes case; the bytes from F2 up must come back as they were.
  EXPECT_EQ(Std(StrUpper(S("\xF1\xF0\xF2\xF7\xFF"))), "\xF0\xF0\xF2\xF7\xFF");
  EXPECT_EQ(Std(StrLower(S("\xF0\xF1\xF2\xF7\xFF"))), "\xF1\xF1\xF2\xF7\xFF");
  std::string frames;
  // 176 to 223 are the frame characters between the two runs of small letters, and neither
  // direction may touch them.
  for (unsigned b = 176; b <= 223; ++b) frames += static_cast<char>(b);
  EXPECT_EQ(Std(StrUpper(S(frames))), frames);
  EXPECT_EQ(Std(StrLower(S(frames))), frames);
  // The length is given because a plain literal would end at the zero byte. The letter after that
  // byte must be converted too.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(Std(StrUpper(S(withNul))), std::string("A\0B", 3));
  EXPECT_EQ(StrLength(StrUpper(EmptyStr)), 0);
  // The result is assigned to the string it was made from.
  ShortStr s = S("abc");
  s = StrUpper(s);
  EXPECT_EQ(Std(s), "ABC");
}

struct OemIfAnsiCase {
  const char* what;
  std::string text;
  std::string result;
};

// Needs the real code pages: the conversion of the platform layer.
TEST(CharSetTest, OemIfAnsiConvertsTextsWhoseFirstTellingByteIs1251) {
  // The first byte in either marker set decides. In the third case 8F is an 866 marker, so the
  // later C0 changes nothing; E0 E1 A8 EF has no marker at all and stays; CF is a 1251 marker, so
  // that whole name is converted.
  const OemIfAnsiCase cases[] = {
      {"empty", "", ""},
      {"ASCII", "readme.txt", "readme.txt"},
      {"866 first, 1251 capital later", "\x8F\xE0\xA8\xA2\xA5\xE2 \xC0\xDF",
       "\x8F\xE0\xA8\xA2\xA5\xE2 \xC0\xDF"},
      {"only letters of both code pages", "\xE0\xE1\xA8\xEF", "\xE0\xE1\xA8\xEF"},
      {"1251 capital first", "\xCF\xF0\xE8\xE2\xE5\xF2.txt", "\x8F\xE0\xA8\xA2\xA5\xE2.txt"},
      {"1251 capital after ASCII", "1-\xC0\xFF", "1-\x80\xEF"},
      {"1251 small letter first", "\xB8\xEB\xEA\xE0", "\xF1\xAB\xAA\xA0"},
      // The conversion makes 866 bytes that are 1251 letters (FC "№", F2 "Є"); the text
      // is converted once all the same.
      {"ты №1", "\xF2\xFB\x20\xB9\x31", "\xE2\xEB\x20\xFC\x31"},
      {"т Є", "\xF2 \xAA", "\xE2 \xF2"},
  };
  for (const OemIfAnsiCase& c : cases) {
    // OemIfAnsi changes its argument in place, so each case works on a fresh string.
    ShortStr s = S(c.text);
    OemIfAnsi(s);
    EXPECT_EQ(Std(s), c.result) << c.what;
  }
}

// Wherever the first byte above ASCII stands in a text of any length, the first telling byte
// decides: a 1251 capital converts, an 866-only letter before it keeps the text, and a byte
// of both code pages (0xE0) is passed over.
TEST(CharSetTest, OemIfAnsiFindsTheTellingByteAtEveryPosition) {
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(at));
      std::string text(length, 'a');
      text[at] = '\xC0';
      ShortStr s = S(text);
      OemIfAnsi(s);
      // The characters of a ShortStr start at index 1, so text[at] is data[at + 1]. C0, the 1251
      // "А", becomes 80 in 866.
      EXPECT_EQ(s.data[at + 1], 0x80);
      text[at] = '\x8F';
      // When at is already the last position, both writes hit the same byte, and it must remain 8F
      // for the text to be kept.
      text[length - 1] = at + 1 < length ? '\xC0' : '\x8F';
      s = S(text);
      OemIfAnsi(s);
      EXPECT_EQ(Std(s), text);
      text[at] = '\xE0';
      // If at is the last position, this replaces the E0 and leaves a lone C0. Either way the last
      // byte is the telling one and must become 80.
      text[length - 1] = '\xC0';
      s = S(text);
      OemIfAnsi(s);
      EXPECT_EQ(s.data[length], 0x80);
    }
  }
}

// The 32 capitals C0..DF of 1251 correspond to 80..9F in 866, which is 128..159.
TEST(CharSetTest, OemIfAnsiOfA1251CapitalStartsWithAn866Capital) {
  for (unsigned capital = 0xC0; capital <= 0xDF; ++capital) {
    ShortStr s = S(std::string(1, static_cast<char>(capital)) + "\xEE\xE9");
    OemIfAnsi(s);
    // Both code pages use one byte per character, so the length must not change. It is asserted
    // first because data[1] is read next.
    ASSERT_EQ(StrLength(s), 3);
    EXPECT_GE(s.data[1], 128) << capital;
    EXPECT_LE(s.data[1], 159) << capital;
  }
}

}  // namespace
