// Short strings: building, joining, comparing, searching, cutting, inserting, trimming.
#include "core/shortstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support.h"

namespace {

std::string Repeat(char c, size_t count) {
  return std::string(count, c);
}

// A string of the given length whose characters tell their position.
std::string Counting(size_t count) {
  std::string text;
  // The pattern repeats after 26 characters, so a piece of this text can occur many times in it.
  // The search cases further down depend on that.
  for (size_t i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

TEST(ShortStrTest, EmptyStrIsEmptyAndStrClearEmpties) {
  EXPECT_EQ(StrLength(EmptyStr), 0);
  ShortStr s = S("abc");
  EXPECT_EQ(&StrClear(s), &s);
  EXPECT_EQ(StrLength(s), 0);
}

// The two empty inputs, a null pointer and "", both give length 0. A text longer than 255
// characters is cut without any error being reported.
TEST(ShortStrTest, FromCTakesTextUpToItsNulCutAt255) {
  EXPECT_EQ(StrLength(StrFromC(nullptr)), 0);
  EXPECT_EQ(StrLength(StrFromC("")), 0);
  EXPECT_EQ(Std(StrFromC("ab\0cd")), "ab");
  const std::string long300 = Counting(300);
  EXPECT_EQ(Std(StrFromC(long300.c_str())), long300.substr(0, 255));
}

TEST(ShortStrTest, FromBytesKeepsNulAndTakesFirst255) {
  // The count, not a NUL, ends the input here, so the expected string is built with an explicit
  // length too. Built from the bare literal it would stop at "a".
  EXPECT_EQ(Std(StrFromBytes("a\0b", 3)), std::string("a\0b", 3));
  // A null pointer is accepted together with a count of 0.
  EXPECT_EQ(StrLength(StrFromBytes(nullptr, 0)), 0);
  const std::string long300 = Counting(300);
  EXPECT_EQ(Std(StrFromBytes(long300.data(), long300.size())), long300.substr(0, 255));
}

TEST(ShortStrTest, FromCharGivesOneCharacterNulIncluded) {
  EXPECT_EQ(Std(StrFromChar('x')), "x");
  // Character 0 gives a string of length 1, not an empty one. The expected value is built by count
  // because a literal "\0" would convert to an empty std::string.
  EXPECT_EQ(Std(StrFromChar(0)), std::string(1, '\0'));
  EXPECT_EQ(Std(StrFromChar(0xFF)), "\xFF");
}

// Appending to a string that already holds 255 characters leaves it as it was: nothing is
// overwritten and the length does not wrap to 0.
TEST(ShortStrTest, AddCharAppendsBelow255Only) {
  ShortStr s = S("ab");
  StrAddChar(s, 'c');
  EXPECT_EQ(Std(s), "abc");
  const std::string full = Counting(255);
  ShortStr f = S(full);
  StrAddChar(f, 'z');
  EXPECT_EQ(Std(f), full);
}

TEST(ShortStrTest, ToCWritesCharactersAndNul) {
  // The largest result needs all 256 bytes, 255 characters and the NUL.
  char buffer[256];
  // Filling the buffer with a visible character makes the comparison fail if StrToC leaves out the
  // NUL, since "abc" would then run on into the q's.
  std::memset(buffer, 'q', sizeof buffer);
  EXPECT_EQ(StrToC(S("abc"), buffer), buffer);
  EXPECT_STREQ(buffer, "abc");
  const std::string full = Counting(255);
  StrToC(S(full), buffer);
  EXPECT_EQ(std::string(buffer), full);
}

// Both calls return the same address, so the text behind the first pointer changes with the second
// call. A caller that needs two texts at once has to copy the first or use StrToC with its own
// buffer.
TEST(ShortStrTest, ToCSharedIsOneBufferRewrittenByEachCall) {
  char* first = StrToCShared(S("first"));
  EXPECT_STREQ(first, "first");
  char* second = StrToCShared(S("2nd"));
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "2nd");
}

struct ConcatCase {
  std::string a;
  std::string b;
  std::string joined;
};

// The left operand has precedence and the right one fills what room is left: 200 + 100 characters
// keep 55 of the second, 254 + 3 keep one, and a full left operand keeps none.
TEST(ShortStrTest, ConcatCutsAt255) {
  const std::string a200 = Repeat('a', 200);
  const std::string b100 = Counting(100);
  const std::string full = Counting(255);
  const ConcatCase cases[] = {
      {"", "", ""},
      {"ab", "", "ab"},
      {"", "cd", "cd"},
      {"ab", "cd", "abcd"},
      {a200, b100, a200 + b100.substr(0, 55)},
      {full, "xyz", full},
      {Repeat('a', 254), "xyz", Repeat('a', 254) + "x"},
  };
  for (const ConcatCase& c : cases) {
    EXPECT_EQ(Std(StrConcat(S(c.a), S(c.b))), c.joined) << c.a.size() << "+" << c.b.size();
  }
}

TEST(ShortStrTest, ConcatCharAndCharConcatAtTheLimit) {
  const std::string full = Counting(255);
  EXPECT_EQ(Std(StrConcatChar(S("ab"), 'c')), "abc");
  EXPECT_EQ(Std(StrConcatChar(S(full), 'c')), full);
  EXPECT_EQ(Std(CharConcatStr('x', S("ab"))), "xab");
  EXPECT_EQ(Std(CharConcatStr('x', S(""))), "x");
  // Putting a character in front of a full string drops the string's last character, not the new
  // one: 1 + 254 = 255.
  EXPECT_EQ(Std(CharConcatStr('x', S(full))), std::string("x").append(full, 0, 254));
}

// Each step assigns to a string that the same call reads, so a result must not depend on
// characters already overwritten. The values build on each other: "abcabc", then three characters
// from position 2 give "bca", then a bracket goes on at each end.
TEST(ShortStrTest, ResultsMayBeWrittenOverAnOperand) {
  ShortStr s = S("abc");
  s = StrConcat(s, s);
  EXPECT_EQ(Std(s), "abcabc");
  s = StrMid(s, 2, 3);
  EXPECT_EQ(Std(s), "bca");
  s = CharConcatStr('<', s);
  EXPECT_EQ(Std(s), "<bca");
  s = StrConcatChar(s, '>');
  EXPECT_EQ(Std(s), "<bca>");
}

struct CompareCase {
  std::string a;
  std::string b;
  bool equal;
  bool less;  // a sorts before b
};

// Bytes above 0x7F tell unsigned from signed comparison: 0xC8 is 200 and sorts after 'z' (122),
// but as a signed char it would be -56 and sort before it. When one string is the beginning of the
// other, the shorter is less, and a trailing NUL counts as a character, so "a" sorts before "a\0".
TEST(ShortStrTest, EqualAndLessCompareUnsignedBytesThenLengths) {
  const CompareCase cases[] = {
      {"", "", true, false},
      {"", "a", false, true},
      {"ab", "abc", false, true},
      {"abc", "ab", false, false},
      {"abc", "abc", true, false},
      {"B", "a", false, true},
      {"a", "B", false, false},
      {"z", "\xC8", false, true},
      {"\xC8", "z", false, false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false, true},
      {std::string("a\0", 2), "a", false, false},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
    EXPECT_EQ(StrEqual(S(c.a), S(c.b)), c.equal);
    EXPECT_EQ(StrNotEqual(S(c.a), S(c.b)), !c.equal);
    EXPECT_EQ(StrLess(S(c.a), S(c.b)), c.less);
  }
}

TEST(ShortStrTest, EqualCComparesWithTheFirst255CharactersOfTheText) {
  EXPECT_TRUE(StrEqualC(S("abc"), "abc"));
  EXPECT_FALSE(StrEqualC(S("abc"), "abcd"));
  EXPECT_FALSE(StrEqualC(S("abcd"), "abc"));
  EXPECT_TRUE(StrEqualC(S(""), ""));
  // The lengths differ, 2 against 1, although a C comparison would stop at the NUL and find the
  // texts equal.
  EXPECT_FALSE(StrEqualC(S(std::string("a\0", 2)), "a"));
  const std::string long300 = Counting(300);
  EXPECT_TRUE(StrEqualC(S(long300), long300.c_str()));
}

// Positions count from 1, and 0 means not found. An empty pattern also gives 0, even in an empty
// text.
struct FindCase {
  std::string pattern;
  std::string text;
  uint8_t first;
  uint8_t last;
};

// Matches may overlap, so "aa" is found in "aaa" at 1 and at 2. In the 255-character text, the
// pattern taken from index 250 starts with letter 250 % 26 = 16, so it is first found at index 16,
// position 17, and last at position 251. "A" is last found at index 234, position 235.
TEST(ShortStrTest, FindAndFindLast) {
  const std::string full = Counting(255);
  const FindCase cases[] = {
      {"", "", 0, 0},
      {"", "abc", 0, 0},
      {"abc", "abc", 1, 1},
      {"abcd", "abc", 0, 0},
      {"ab", "abab", 1, 3},
      {"aa", "aaa", 1, 2},
      {"x", "abc", 0, 0},
      {"c", "abc", 3, 3},
      {"bc", "abcbc", 2, 4},
      {"\\,", "a\\b\\,c\\,", 4, 7},
      {std::string("\0", 1), std::string("a\0b\0", 4), 2, 4},
      {full.substr(250), full, 17, 251},
      {"A", full, 1, 235},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE("'" + c.pattern + "' in '" + c.text + "'");
    EXPECT_EQ(StrFind(S(c.pattern), S(c.text)), c.first);
    EXPECT_EQ(StrFindLast(S(c.pattern), S(c.text)), c.last);
    // A NUL inside the pattern would end it early in the C string variant, so such patterns are
    // tried only with the calls that take a length or a single character.
    if (c.pattern.find('\0') == std::string::npos) {
      EXPECT_EQ(StrFindC(c.pattern.c_str(), S(c.text)), c.first);
    }
    if (c.pattern.size() == 1) {
      EXPECT_EQ(StrFindChar(c.pattern[0], S(c.text)), c.first);
      EXPECT_EQ(StrFindLastChar(c.pattern[0], S(c.text)), c.last);
    }
  }
}

struct MidCase {
  uint8_t pos;
  uint8_t count;
  std::string result;
};

// Positions count from 1. A count reaching past the end is cut to what is there, so 4,10 gives
// "def", and a position behind the last character gives an empty string.
TEST(ShortStrTest, MidOfAbcdef) {
  const MidCase cases[] = {
      {4, 10, "def"}, {7, 1, ""},  {1, 255, "abcdef"}, {2, 0, ""},
      {6, 1, "f"},    {1, 1, "a"}, {200, 5, ""},       {2, 3, "bcd"},
  };
  for (const MidCase& c : cases) {
    // The unary plus turns uint8_t into int, so a failure prints the numbers instead of raw
    // characters.
    EXPECT_EQ(Std(StrMid(S("abcdef"), c.pos, c.count)), c.result) << +c.pos << "," << +c.count;
  }
}

struct EraseCase {
  uint8_t pos;
  uint8_t count;
  std::string result;
};

// Position 0 and positions behind the end change nothing. A count beyond the end removes the whole
// tail: with 3,255 the sum is 258, more than a uint8_t holds, and the result must still be "ab".
TEST(ShortStrTest, EraseFromAbcdef) {
  const EraseCase cases[] = {
      {3, 2, "abef"},   {3, 4, "ab"}, {3, 255, "ab"},  {0, 2, "abcdef"}, {7, 1, "abcdef"},
      {3, 0, "abcdef"}, {1, 6, ""},   {6, 1, "abcde"}, {1, 1, "bcdef"},  {5, 1, "abcdf"},
  };
  for (const EraseCase& c : cases) {
    ShortStr s = S("abcdef");
    StrErase(s, c.pos, c.count);
    EXPECT_EQ(Std(s), c.result) << +c.pos << "," << +c.count;
  }
}

struct InsertCase {
  std::string src;
  std::string s;
  uint8_t pos;
  std::string result;
};

// Position 0 inserts nothing, while a position behind the end appends. The inserted text goes
// before the old tail when room is short: at 245 of 250 characters, 244 + 10 = 254 leaves room for
// one tail character; at 246 the sum is exactly 255 and the tail is gone; at 250 only 6 of the 10
// inserted characters fit after 249.
TEST(ShortStrTest, InsertAtKeepsWhatFitsBehindTheInsertedText) {
  const std::string full = Counting(255);
  const std::string s250 = Counting(250);
  const std::string ten = "0123456789";
  const InsertCase cases[] = {
      {"XY", "abc", 2, "aXYbc"},
      {"XY", "abc", 1, "XYabc"},
      {"XY", "abc", 3, "abXYc"},
      {"XY", "abc", 4, "abcXY"},
      {"XY", "abc", 200, "abcXY"},
      {"XY", "abc", 0, "abc"},
      {"", "abc", 2, "abc"},
      {"XY", "", 1, "XY"},
      {"XY", full, 1, "XY" + full.substr(0, 253)},
      {"XY", full, 255, full.substr(0, 254) + "X"},
      // Nothing of s from the position on fits: the inserted text itself is cut.
      {ten, s250, 250, s250.substr(0, 249) + ten.substr(0, 6)},
      {ten, s250, 246, s250.substr(0, 245) + ten},
      {ten, s250, 245, s250.substr(0, 244) + ten + s250.substr(244, 1)},
      {ten, full, 255, full.substr(0, 254) + "0"},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE("'" + c.src + "' into " + std::to_string(c.s.size()) + " at " +
                 std::to_string(c.pos));
    ShortStr s = S(c.s);
    StrInsertAt(S(c.src), s, c.pos);
    EXPECT_EQ(Std(s), c.result);
    // A second copy is needed because the first insertion has already changed s. None of the
    // sources holds a NUL, so both variants must agree.
    ShortStr t = S(c.s);
    StrInsertCAt(c.src.c_str(), t, c.pos);
    EXPECT_EQ(Std(t), c.result);
  }
}

// Source and target are one object, so the text to insert has to be the string as it was before
// the tail moves: "a" + "abc" + "bc". With 200 characters at position 101, the 100 in front leave
// room for 155 of the source and for nothing of the old tail.
TEST(ShortStrTest, InsertAtWithTheStringItselfAsSource) {
  ShortStr s = S("abc");
  StrInsertAt(s, s, 2);
  EXPECT_EQ(Std(s), "aabcbc");
  s = S("abc");
  StrInsertAt(s, s, 4);
  EXPECT_EQ(Std(s), "abcabc");
  const std::string s200 = Counting(200);
  s = S(s200);
  StrInsertAt(s, s, 101);
  EXPECT_EQ(Std(s), s200.substr(0, 100) + s200.substr(0, 155));
}

struct TrimCase {
  std::string text;
  std::string left;
  std::string right;
  std::string blank;
};

// The space trims take only ' ', so a tab at an end stops them. The blank trims take each tested
// byte up to 0x20, NUL included, but leave 0x7F, 0xA0 and 0xFF; compared as signed characters, the
// last two would be negative and vanish as well.
TEST(ShortStrTest, TrimsRemoveSpacesOrBlanksAtTheEnds) {
  const TrimCase cases[] = {
      {"", "", "", ""},
      {"\t a b\r", "\t a b\r", "\t a b\r", "a b"},
      {"  x  ", "x  ", "  x", "x"},
      {" \t x\t ", "\t x\t ", " \t x\t", "x"},
      {std::string("\0 a\0", 4), std::string("\0 a\0", 4), std::string("\0 a\0", 4), "a"},
      {"\xA0x\xFF", "\xA0x\xFF", "\xA0x\xFF", "\xA0x\xFF"},
      {" \x01\x1F x \x7F ", "\x01\x1F x \x7F ", " \x01\x1F x \x7F", "x \x7F"},
      {"a  b", "a  b", "a  b", "a  b"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(Std(StrTrimSpacesLeft(S(c.text))), c.left);
    EXPECT_EQ(Std(StrTrimSpacesRight(S(c.text))), c.right);
    EXPECT_EQ(Std(StrTrimBlank(S(c.text))), c.blank);
    ShortStr inPlace = S(c.text);
    StrTrimBlankInPlace(inPlace);
    EXPECT_EQ(Std(inPlace), c.blank);
    if (c.text.find('\0') == std::string::npos) {
      EXPECT_EQ(Std(StrTrimBlankC(c.text.c_str())), c.blank);
    }
  }
}

TEST(ShortStrTest, TrimsOfOnlyRemovableCharactersGiveEmptyAtEveryLength) {
  // Running through all lengths covers both ends of the length byte, 0 and 255. The counter is a
  // size_t because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (size_t length = 0; length <= 255; ++length) {
    const ShortStr spaces = S(Repeat(' ', length));
    EXPECT_EQ(StrLength(StrTrimSpacesLeft(spaces)), 0) << length;
    EXPECT_EQ(StrLength(StrTrimSpacesRight(spaces)), 0) << length;
    EXPECT_EQ(StrLength(StrTrimBlank(spaces)), 0) << length;
    EXPECT_EQ(StrLength(StrTrimBlank(S(Repeat('\t', length)))), 0) << length;
    ShortStr inPlace = spaces;
    StrTrimBlankInPlace(inPlace);
    EXPECT_EQ(StrLength(inPlace), 0) << length;
  }
}

TEST(ShortStrTest, TrimBlankCCutsTheTextAt255First) {
  // The order of steps shows in the result: cutting 258 characters at 255 leaves five letters
  // behind the 250 spaces, while trimming first would have kept all eight.
  const std::string text = Repeat(' ', 250) + "abcdefgh";
  EXPECT_EQ(Std(StrTrimBlankC(text.c_str())), "abcde");
}

}  // namespace
