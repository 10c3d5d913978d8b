// The listing line grammar: the first data line and the splitting of data lines.
#include "listing/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listingtext.h"
#include "support.h"

namespace {

// Checks CheckFirstLine and ParseDataLine against hand-written results, first over whole listings
// and then line by line. For a listing, ReadLines turns the texts into one outcome per line and
// ExpectOutcomes compares these with the expected ones. For single lines, each row of lineCases
// goes to CheckFirstLine once and to ParseDataLine with both values of the path flag. That flag is
// the only state passed from one call to the other: the first data line sets it, and every later
// split of the listing depends on it. The last tests cover a refusal, a line stored inside its own
// result, and the agreement of the two functions.
enum class Kind { Comment, Blank, Refused, Accepted, Skipped };

// Holds the parts of a ListingLine as std::string, so that expected values can be written as plain
// literals. The size is signed because a negative size is accepted: "-5" gives -5.
struct Fields {
  std::string name;
  int32_t size;
  uint32_t checksum;
  std::string path;
  std::string tail;
};

struct Outcome {
  Kind kind;
  Fields fields;  // when accepted
};

// Reads the lines as the loader does: trimmed, blank and comment lines passed over, the
// first data line decides, every data line is split. Reading stops at a refusal.
std::vector<Outcome> ReadLines(const std::vector<std::string>& lines) {
  std::vector<Outcome> outcomes;
  bool first = true;
  // Not read before CheckFirstLine has accepted a line, since the first data line must pass that
  // check before any split. From then on the value stays the same for the whole listing.
  bool hasPathColumn = false;
  for (const std::string& raw : lines) {
    const ShortStr line = StrTrimBlank(S(raw));
    // Must come before the test for '#': in an empty text data[1] holds no character of the line.
    if (StrLength(line) == 0) {
      outcomes.push_back({Kind::Blank, {}});
      continue;
    }
    // Characters are counted from 1, so data[1] is the first one. The line is already trimmed,
    // which makes "  # indented comment" a comment as well.
    if (line.data[1] == '#') {
      outcomes.push_back({Kind::Comment, {}});
      continue;
    }
    // Blank and comment lines have been passed over above and leave this flag set, so the check
    // falls on the first data line wherever it stands.
    if (first) {
      if (!CheckFirstLine(line, hasPathColumn)) {
        outcomes.push_back({Kind::Refused, {}});
        // The refusal is the last outcome, so a listing refused at its first data line gives fewer
        // outcomes than it has lines. An expected list has to end at the refusal too.
        return outcomes;
      }
      // There is no continue here: the accepted first line also carries data and goes on to be
      // split like the others.
      first = false;
    }
    ListingLine result;
    if (!ParseDataLine(line, hasPathColumn, result)) {
      outcomes.push_back({Kind::Skipped, {}});
      continue;
    }
    outcomes.push_back(
        {Kind::Accepted,
         {Std(result.name), result.size, result.checksum, Std(result.path), Std(result.tail)}});
  }
  return outcomes;
}

// Compares by position. Outcomes never outnumber lines, so once the counts agree lines[i] exists
// for every expected outcome.
void ExpectOutcomes(const std::vector<std::string>& lines, const std::vector<Outcome>& expected) {
  const std::vector<Outcome> outcomes = ReadLines(lines);
  // Stops before the loop, which would otherwise index past the shorter list. ASSERT_EQ leaves
  // only this helper; the calling test goes on.
  ASSERT_EQ(outcomes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
    EXPECT_EQ(outcomes[i].kind, expected[i].kind);
    // Fields mean something only when both sides are accepted. A difference in kind has already
    // been reported above, so comparing empty fields would only add noise.
    if (expected[i].kind != Kind::Accepted || outcomes[i].kind != Kind::Accepted) continue;
    const Fields& got = outcomes[i].fields;
    const Fields& want = expected[i].fields;
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.checksum, want.checksum);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.tail, want.tail);
  }
}

// Passes the line on untrimmed, unlike ReadLines, so callers give lines that have no blanks around
// them.
bool FirstLineFlag(const std::string& line, bool& hasPathColumn) {
  return CheckFirstLine(S(line), hasPathColumn);
}

TEST(ListingFormatTest, ExampleWithoutPathColumn) {
  // Starts at the opposite of the expected value, so the check below shows that CheckFirstLine
  // really wrote the flag.
  bool hasPathColumn = true;
  ASSERT_TRUE(FirstLineFlag(FlatExample[2], hasPathColumn));
  EXPECT_FALSE(hasPathColumn);
  // Without a path column every path is the root "\" and a backslash-comma is ordinary text, which
  // is why the tail "a\,b" stays whole.
  ExpectOutcomes(FlatExample,
                 {
                     {Kind::Comment, {}},
                     {Kind::Blank, {}},
                     {Kind::Accepted, {"readme.txt", 1024, 0x1A2B3C4D, "\\", "first file"}},
                     {Kind::Accepted, {"my notes, old.txt", 20, 0xABCD, "\\", " kept for history"}},
                     {Kind::Skipped, {}},
                     {Kind::Accepted, {"big.bin", 256, 0x9F3C0A71, "\\", ""}},
                     {Kind::Accepted, {"odd name.txt", 7, 0, "\\", "a\\,b"}},
                     {Kind::Skipped, {}},
                 });
}

TEST(ListingFormatTest, ExampleWithPathColumn) {
  bool hasPathColumn = false;
  ASSERT_TRUE(FirstLineFlag(TreeExample[0], hasPathColumn));
  EXPECT_TRUE(hasPathColumn);
  // The last line is skipped here because the flag asks for a path that it does not have. The same
  // line is accepted in the next test, where the flag is false.
  ExpectOutcomes(
      TreeExample,
      {
          {Kind::Accepted, {"Read Me.txt", 512, 0, "\\", "top-level note"}},
          {Kind::Accepted, {"setup.exe", 900, 0x5E1F0C3A, "\\bin\\", "installer"}},
          {Kind::Accepted, {"lib.dll", 400, 0x7B2E90D4, "\\bin\\", ""}},
          {Kind::Accepted, {"data.csv", 100, 0x1234ABCD, "\\bin\\data\\", "sample, second part"}},
          {Kind::Skipped, {}},
      });
}

TEST(ListingFormatTest, VariantsOfTheFirstLineOfTheExampleWithPathColumn) {
  std::vector<std::string> spaceAfterQuote = TreeExample;
  spaceAfterQuote[0] = "\"Read Me.txt\" ,512,00000000,\\,top-level note";
  // One blank between the closing quote and the comma is enough for a refusal, and reading stops
  // there: one outcome for the whole listing.
  ExpectOutcomes(spaceAfterQuote, {{Kind::Refused, {}}});

  std::vector<std::string> relativePath = TreeExample;
  // The field still ends in backslash-comma but no longer begins with a backslash, so the first
  // line reports no path column. That changes every later line: "\bin\" moves from the path of
  // setup.exe into its tail, giving "\bin\,installer".
  relativePath[0] = "\"Read Me.txt\",512,00000000,bin\\,top-level note";
  bool hasPathColumn = true;
  ASSERT_TRUE(FirstLineFlag(relativePath[0], hasPathColumn));
  EXPECT_FALSE(hasPathColumn);
  ExpectOutcomes(relativePath,
                 {
                     {Kind::Accepted, {"Read Me.txt", 512, 0, "\\", "bin\\,top-level note"}},
                     {Kind::Accepted, {"setup.exe", 900, 0x5E1F0C3A, "\\", "\\bin\\,installer"}},
                     {Kind::Accepted, {"lib.dll", 400, 0x7B2E90D4, "\\", " bin\\,"}},
                     {Kind::Accepted,
                      {"data.csv", 100, 0x1234ABCD, "\\", "\\bin\\data\\,sample, second part"}},
                     {Kind::Accepted, {"orphan.txt", 7, 0xA, "\\", "no separator here"}},
                 });
}

TEST(ListingFormatTest, NoDataLinesGiveNoFirstLine) {
  ExpectOutcomes({}, {});
  // Trimming comes first, so a line of blanks and tabs counts as blank. With no data line
  // CheckFirstLine is not called, and nothing is refused.
  ExpectOutcomes({"# only", "", "  \t ", "#", "  # indented comment"}, {{Kind::Comment, {}},
                                                                        {Kind::Blank, {}},
                                                                        {Kind::Blank, {}},
                                                                        {Kind::Comment, {}},
                                                                        {Kind::Comment, {}}});
}

// What CheckFirstLine says of a line.
enum class First { Refuses, NoPathColumn, PathColumn };

// The fields of a table case; the table holds only constant texts.
struct CaseFields {
  const char* name;
  int32_t size;
  uint32_t checksum;
  const char* path;
  const char* tail;
};

// What ParseDataLine makes of a line with one value of the flag.
struct Split {
  bool accepted;
  CaseFields fields;
};

// Stands for a line that is not split. Its empty fields are placeholders, as ExpectSplit returns
// before looking at them.
const Split skip = {false, {"", 0, 0, "", ""}};

// One line with three independent expectations. A line refused as the first may still be split
// later: "ab"cd with text after the quote is refused by CheckFirstLine, yet ParseDataLine gives
// the name ab with either flag.
struct LineCase {
  const char* what;
  const char* line;  // trimmed
  First first;
  Split withoutPath;
  Split withPath;
};

// Lines of 255 characters and more.
const std::string x300(300, 'x');
// These strings must stay above lineCases and unchanged, because the table keeps their c_str()
// pointers and objects of one source file are initialized in the order of their definition.
const std::string longTailLine = "a,1,00000000," + x300;
// The prefix "a,1,00000000," takes 13 of the 255 characters that are kept, leaving 255 - 13 = 242
// for the tail.
const std::string longTail(242, 'x');
// The first comma is character 301, so the cut text has no separator left and is refused.
const std::string farSeparatorsLine = x300 + ",1,00000000,";
// Exactly 255 characters: 13 of prefix, 240 of path and the closing backslash-comma. Nothing is
// cut, and the comma that ends the path is the last character.
const std::string fullPathLine = "a,1,00000000," + std::string(240, 'p') + "\\,";
const std::string fullPathTail = std::string(240, 'p') + "\\,";
// The path field has no leading backslash, and ParseDataLine puts one in front, so the result is
// 242 characters long for a field of 241.
const std::string fullPath = "\\" + std::string(240, 'p') + "\\";

// The rows fix where the two functions differ on paths. CheckFirstLine reports a path column only
// if the text after the checksum, blanks aside, begins with a backslash and a backslash-comma
// follows; ParseDataLine with the flag set needs just the backslash-comma. So "bin\,t" reports no
// path column, yet splits into "\bin\" and "t" when the flag is true. The path ends at the first
// backslash-comma: "\x,y\,t" gives "\x,y\" and "t". A size above 32 bits is accepted as -1, while
// an empty size or "-0" is refused.
const LineCase lineCases[] = {
    {"plain line",
     "a.txt,1,00000001,t",
     First::NoPathColumn,
     {true, {"a.txt", 1, 1, "\\", "t"}},
     skip},
    {"quoted name keeps blanks and commas",
     "\" a, b \",1,00000000,t",
     First::NoPathColumn,
     {true, {" a, b ", 1, 0, "\\", "t"}},
     skip},
    {"quoted name, text before the comma",
     "\"ab\"cd ,1,00000000,\\,t",
     First::Refuses,
     {true, {"ab", 1, 0, "\\", "\\,t"}},
     {true, {"ab", 1, 0, "\\", "t"}}},
    {"empty quoted name",
     "\"\",1,00000000,t",
     First::NoPathColumn,
     {true, {"", 1, 0, "\\", "t"}},
     skip},
    {"quoted name with a comma after the quote only", "\"ab\",", First::Refuses, skip, skip},
    {"quoted name without closing quote", "\"abc,1,00000000,t", First::Refuses, skip, skip},
    {"quote closes at the end", "\"abc\"", First::Refuses, skip, skip},
    {"lone quote", "\"", First::Refuses, skip, skip},
    {"quote inside an unquoted name",
     "a\"b,1,00000000,",
     First::NoPathColumn,
     {true, {"a\"b", 1, 0, "\\", ""}},
     skip},
    {"unquoted name keeps inner blanks and a trailing tab",
     "a b\t,1,00000000,t",
     First::NoPathColumn,
     {true, {"a b\t", 1, 0, "\\", "t"}},
     skip},
    {"unquoted name loses trailing spaces only",
     "a b\t  ,1,00000000,t",
     First::NoPathColumn,
     {true, {"a b\t", 1, 0, "\\", "t"}},
     skip},
    {"empty unquoted name",
     ",1,00000000,t",
     First::NoPathColumn,
     {true, {"", 1, 0, "\\", "t"}},
     skip},
    {"number sign inside",
     "a#b,1,00000000,#",
     First::NoPathColumn,
     {true, {"a#b", 1, 0, "\\", "#"}},
     skip},
    {"no comma", "broken line", First::Refuses, skip, skip},
    {"no comma after the size", "a,1", First::Refuses, skip, skip},
    {"no comma after the checksum", "a,1,00000000", First::Refuses, skip, skip},
    {"checksum of eight zeros",
     "a,1,00000000,",
     First::NoPathColumn,
     {true, {"a", 1, 0, "\\", ""}},
     skip},
    {"lower-case checksum",
     "a,1,abcdef12,",
     First::NoPathColumn,
     {true, {"a", 1, 0xABCDEF12, "\\", ""}},
     skip},
    {"upper-case checksum",
     "a,1,ABCDEF12,",
     First::NoPathColumn,
     {true, {"a", 1, 0xABCDEF12, "\\", ""}},
     skip},
    {"checksum with blanks around it",
     "a,1, \tFFFFFFFF ,t",
     First::NoPathColumn,
     {true, {"a", 1, 0xFFFFFFFF, "\\", "t"}},
     skip},
    {"checksum of seven characters", "a,1,0000000,t", First::Refuses, skip, skip},
    {"checksum of nine characters", "a,1,000000000,t", First::Refuses, skip, skip},
    {"checksum with a non-hex character", "a,1,0000000g,t", First::Refuses, skip, skip},
    {"checksum with a blank inside", "a,1,0000 000,t", First::Refuses, skip, skip},
    {"checksum with its own 0x", "a,1,0x123456,t", First::Refuses, skip, skip},
    {"checksum with a sign", "a,1,-1234567,t", First::Refuses, skip, skip},
    {"empty checksum", "a,1,,t", First::Refuses, skip, skip},
    {"size zero", "a,0,00000000,", First::NoPathColumn, {true, {"a", 0, 0, "\\", ""}}, skip},
    {"hexadecimal size",
     "a,0x1F,00000000,",
     First::NoPathColumn,
     {true, {"a", 31, 0, "\\", ""}},
     skip},
    {"size with leading zeros",
     "a,007,00000000,",
     First::NoPathColumn,
     {true, {"a", 7, 0, "\\", ""}},
     skip},
    {"size with blanks around it",
     "a, 12\t,00000000,",
     First::NoPathColumn,
     {true, {"a", 12, 0, "\\", ""}},
     skip},
    {"negative size", "a,-5,00000000,", First::NoPathColumn, {true, {"a", -5, 0, "\\", ""}}, skip},
    {"size above 32 bits",
     "a,4294967296,00000000,",
     First::NoPathColumn,
     {true, {"a", -1, 0, "\\", ""}},
     skip},
    {"empty size", "a,,00000000,", First::Refuses, skip, skip},
    {"size minus zero", "a,-0,00000000,", First::Refuses, skip, skip},
    {"size that is not a number", "a,12a,00000000,", First::Refuses, skip, skip},
    {"tail keeps its leading blanks and commas",
     "a,1,00000000,  t, u",
     First::NoPathColumn,
     {true, {"a", 1, 0, "\\", "  t, u"}},
     skip},
    {"root path",
     "a,1,00000000,\\,t",
     First::PathColumn,
     {true, {"a", 1, 0, "\\", "\\,t"}},
     {true, {"a", 1, 0, "\\", "t"}}},
    {"doubled root path",
     "a,1,00000000,\\\\,t",
     First::PathColumn,
     {true, {"a", 1, 0, "\\", "\\\\,t"}},
     {true, {"a", 1, 0, "\\\\", "t"}}},
    {"path ends at the first backslash-comma",
     "a,1,00000000,\\x,y\\,t",
     First::PathColumn,
     {true, {"a", 1, 0, "\\", "\\x,y\\,t"}},
     {true, {"a", 1, 0, "\\x,y\\", "t"}}},
    {"tail with another backslash-comma",
     "a,1,00000000,\\d\\,t\\,u",
     First::PathColumn,
     {true, {"a", 1, 0, "\\", "\\d\\,t\\,u"}},
     {true, {"a", 1, 0, "\\d\\", "t\\,u"}}},
    {"path after blanks",
     "a,1,00000000, \t\\bin\\ ,t",
     First::NoPathColumn,
     {true, {"a", 1, 0, "\\", " \t\\bin\\ ,t"}},
     skip},
    {"path after blanks, backslash-comma",
     "a,1,00000000, \t\\bin\\,t",
     First::PathColumn,
     {true, {"a", 1, 0, "\\", " \t\\bin\\,t"}},
     {true, {"a", 1, 0, "\\bin\\", "t"}}},
    {"relative path",
     "a,1,00000000,bin\\,t",
     First::NoPathColumn,
     {true, {"a", 1, 0, "\\", "bin\\,t"}},
     {true, {"a", 1, 0, "\\bin\\", "t"}}},
    {"path in the name does not count",
     "\"a\\,b\",1,00000000,t",
     First::NoPathColumn,
     {true, {"a\\,b", 1, 0, "\\", "t"}},
     skip},
    {"backslash-comma in the size", "a,1\\,00000000,t", First::Refuses, skip, skip},
    {"path keeps its letter case",
     "a,1,00000000,\\Bin\\Sub\\,",
     First::PathColumn,
     {true, {"a", 1, 0, "\\", "\\Bin\\Sub\\,"}},
     {true, {"a", 1, 0, "\\Bin\\Sub\\", ""}}},
    {"bytes above 127",
     "\xC0\xE1,1,00000000,\xFF",
     First::NoPathColumn,
     {true, {"\xC0\xE1", 1, 0, "\\", "\xFF"}},
     skip},
    {"long tail is cut at 255",
     longTailLine.c_str(),
     First::NoPathColumn,
     {true, {"a", 1, 0, "\\", longTail.c_str()}},
     skip},
    {"separators past 255", farSeparatorsLine.c_str(), First::Refuses, skip, skip},
    {"path ends at the last character",
     fullPathLine.c_str(),
     First::NoPathColumn,
     {true, {"a", 1, 0, "\\", fullPathTail.c_str()}},
     {true, {"a", 1, 0, fullPath.c_str(), ""}}},
};

void ExpectSplit(const ShortStr& line, bool hasPathColumn, const Split& expected) {
  SCOPED_TRACE(hasPathColumn ? "with path column" : "without path column");
  ListingLine result;
  // A wrong verdict ends the helper here, as the fields of a line that was not split have nothing
  // to be compared with.
  ASSERT_EQ(ParseDataLine(line, hasPathColumn, result), expected.accepted);
  if (!expected.accepted) return;
  EXPECT_EQ(Std(result.name), expected.fields.name);
  EXPECT_EQ(result.size, expected.fields.size);
  EXPECT_EQ(result.checksum, expected.fields.checksum);
  EXPECT_EQ(Std(result.path), expected.fields.path);
  EXPECT_EQ(Std(result.tail), expected.fields.tail);
}

TEST(ListingFormatTest, EdgeCases) {
  for (const LineCase& c : lineCases) {
    SCOPED_TRACE(c.what);
    // Not trimmed here, so a new row must be written without blanks at its ends.
    const ShortStr line = S(c.line);
    bool hasPathColumn = false;
    const bool accepted = CheckFirstLine(line, hasPathColumn);
    EXPECT_EQ(accepted, c.first != First::Refuses);
    // The flag is compared only after acceptance; what a refusal does to it is tested on its own
    // below.
    if (accepted) {
      EXPECT_EQ(hasPathColumn, c.first == First::PathColumn);
    }
    // Both splits run whatever CheckFirstLine said, since a later line of a listing is split with
    // a flag that another line has set.
    ExpectSplit(line, false, c.withoutPath);
    ExpectSplit(line, true, c.withPath);
  }
}

TEST(ListingFormatTest, RefusalLeavesTheFlagAlone) {
  // Starts at true, so that a call which cleared the flag before refusing would be noticed.
  bool hasPathColumn = true;
  EXPECT_FALSE(CheckFirstLine(S("broken line"), hasPathColumn));
  EXPECT_TRUE(hasPathColumn);
}

TEST(ListingFormatTest, LineMayBeAFieldOfTheResult) {
  ListingLine result;
  // The source line lies inside the result that the call overwrites. ParseDataLine therefore has
  // to take what it needs from the line before it writes over that field; the second call repeats
  // this with the name as the source.
  result.tail = S("a,1,00000002,\\p\\,rest");
  ASSERT_TRUE(ParseDataLine(result.tail, true, result));
  EXPECT_EQ(Std(result.name), "a");
  EXPECT_EQ(result.checksum, 2u);
  EXPECT_EQ(Std(result.path), "\\p\\");
  EXPECT_EQ(Std(result.tail), "rest");
  result.name = S("b,2,00000003,\\q\\,more");
  ASSERT_TRUE(ParseDataLine(result.name, true, result));
  EXPECT_EQ(Std(result.name), "b");
  EXPECT_EQ(Std(result.path), "\\q\\");
  EXPECT_EQ(Std(result.tail), "more");
}

// Every line of the tables and examples: a line that CheckFirstLine accepts is accepted by
// ParseDataLine with the flag it reported.
TEST(ListingFormatTest, AcceptedFirstLineIsAcceptedByParseDataLine) {
  std::vector<std::string> lines;
  for (const LineCase& c : lineCases) lines.push_back(c.line);
  for (const std::string& line : FlatExample) lines.push_back(line);
  for (const std::string& line : TreeExample) lines.push_back(line);
  // The two changed first lines from the variants test: this one is refused and passed over below,
  // the next is accepted without a path column.
  lines.push_back("\"Read Me.txt\" ,512,00000000,\\,top-level note");
  lines.push_back("\"Read Me.txt\",512,00000000,bin\\,top-level note");
  unsigned accepted = 0;
  for (const std::string& raw : lines) {
    const ShortStr line = StrTrimBlank(S(raw));
    // Blank and comment lines are left out because a reader passes over them before
    // CheckFirstLine.
    if (StrLength(line) == 0 || line.data[1] == '#') continue;
    bool hasPathColumn = false;
    if (!CheckFirstLine(line, hasPathColumn)) continue;
    ListingLine result;
    EXPECT_TRUE(ParseDataLine(line, hasPathColumn, result)) << raw;
    ++accepted;
  }
  // Without this bound the test would pass with nothing checked if CheckFirstLine refused
  // everything. The table supplies 31 accepted lines and the examples and the relative-path
  // variant the rest, so removing accepted rows may require a lower bound.
  EXPECT_GT(accepted, 40u);
}

}  // namespace
