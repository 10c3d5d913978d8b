// TextFile: opening, the read window, lines across chunk and window boundaries, restarts.
#include "core/textfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "platform/platform.h"
#include "support.h"

namespace {

// Room for 1024 characters and the closing NUL, which is why long lines in these tests are
// expected as their first 1024 characters.
constexpr uint32_t LoaderCapacity = 1025;

// A kind that is neither CR nor LF gives CR LF.
const char* TerminatorText(LineEndKind kind) {
  return kind == LineEndCR ? "\r" : kind == LineEndLF ? "\n" : "\r\n";
}

// The lines of a text split plainly at each terminator, each cut to capacity - 1 bytes;
// a terminator at the very end is not followed by an empty line.
std::vector<std::string> PlainLines(const std::string& text, LineEndKind kind,
                                    uint32_t capacity = LoaderCapacity) {
  const std::string terminator = TerminatorText(kind);
  std::vector<std::string> lines;
  size_t start = 0;
  // The model that the reader is compared with; it sees the whole text at once and knows no chunks
  // or windows. For "a\r\n" the start moves to 3, the size, and the loop ends without an empty
  // line. For "a\r\n\r\nb" it stops at 0, 3 and 5 and gives "a", "" and "b". A last line without a
  // terminator puts the start past the size, which ends the loop as well.
  while (start < text.size()) {
    size_t end = text.find(terminator, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start).substr(0, capacity - 1));
    start = end + terminator.size();
  }
  return lines;
}

// Reads lines as the listing loader does: while AtEnd is false.
std::vector<std::string> ReadAllLines(TextFile& file, uint32_t capacity = LoaderCapacity) {
  std::vector<std::string> lines;
  // The filler is not NUL, so the end of each text has to come from ReadLine and not from a buffer
  // that happened to be zeroed.
  std::vector<char> line(capacity + 1, '\x7F');
  while (!file.AtEnd()) {
    const int32_t result = file.ReadLine(line.data(), capacity);
    EXPECT_EQ(result, 0);
    // An ASSERT cannot be used in a function that returns a value, so the loop is left by hand.
    // Without the break, a read that keeps failing before the end would loop forever.
    if (result != 0) break;
    // The text is taken up to its first NUL, so this helper suits only files without NUL bytes
    // inside lines.
    lines.emplace_back(line.data());
  }
  return lines;
}

std::vector<std::string> LinesOfFile(const std::string& bytes, LineEndKind kind,
                                     uint32_t capacity = LoaderCapacity) {
  TempFile temp(bytes);
  TextFile file;
  file.Bind(S(temp.Name()));
  EXPECT_EQ(file.OpenRead(kind), 0);
  std::vector<std::string> lines = ReadAllLines(file, capacity);
  // The position must reach the end of the file even when the last line was cut to the capacity:
  // the part that did not fit is skipped, not left for another line.
  EXPECT_EQ(file.position, file.size);
  file.Close();
  return lines;
}

// A text of lines of random lengths (many short, some longer than a chunk or a window),
// with the terminator of the kind and now and then the other line-end bytes inside lines.
std::string RandomText(size_t bytes, LineEndKind kind, unsigned seed) {
  // The standard fixes the sequence this generator gives for a seed, and taking remainders avoids
  // the library's distributions, which may differ between implementations. A failing seed
  // therefore gives the same text anywhere.
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < bytes) {
    const unsigned shape = random() % 100;
    // Of 100 shapes, 80 give lines under 120 characters, 17 lines under 3000, and 3 lines of 60000
    // to 79999, so some lines are longer than a whole window of 65535 bytes.
    const size_t length = shape < 80   ? random() % 120
                          : shape < 97 ? random() % 3000
                                       : 60000 + random() % 20000;
    for (size_t i = 0; i < length; ++i) {
      const unsigned r = random() % 200;
      // A stray byte may be the terminator itself and split the line. That does no harm, because
      // the expected lines are computed from the finished text and not from the lengths drawn
      // here.
      text += r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>('a' + r % 26);
    }
    text += TerminatorText(kind);
  }
  return text;
}

class TextFileTest : public ::testing::Test {
 protected:
  // Runs after each test, even one that a failed ASSERT left early, so that an allocation failure
  // armed with MemFailNth(1) does not reach the next test.
  void TearDown() override { MemFailNth(0); }
};

TEST_F(TextFileTest, ANewFileHoldsNothing) {
  TextFile file;
  EXPECT_EQ(StrLength(file.name), 0);
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(file.buffer, nullptr);
  EXPECT_EQ(file.bufferSize, 0);
  EXPECT_TRUE(file.closed);
  // Close is allowed on a file that was not opened, and more than once.
  file.Close();
  file.Close();
  EXPECT_EQ(file.handle, -1);
}

// Only the chosen terminator ends a line; other line-end bytes stay in the text. Read with CR,
// "a\r\nb\r\n" gives "a", "\nb" and "\n", since the LF behind the last CR is an unterminated line
// of its own. A lone "\r" read as CR LF is likewise a line of one character.
TEST_F(TextFileTest, ShortFilesGiveTheirLines) {
  struct Case {
    std::string bytes;
    LineEndKind kind;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", LineEndCRLF, {"a", "b"}},
      {"a\r\n\r\nb", LineEndCRLF, {"a", "", "b"}},
      {"\r\n", LineEndCRLF, {""}},
      {"last", LineEndCRLF, {"last"}},
      {"x", LineEndCRLF, {"x"}},
      {"\r", LineEndCRLF, {"\r"}},
      {"a\rb\r\n\nc\r\n", LineEndCRLF, {"a\rb", "\nc"}},
      {"x\ny\n", LineEndCRLF, {"x\ny\n"}},  // LF line ends read as CR LF: one line
      {"a\nb\n\nc", LineEndLF, {"a", "b", "", "c"}},
      {"a\r\nb", LineEndLF, {"a\r", "b"}},
      {"a\rb\r\r", LineEndCR, {"a", "b", ""}},
      {"a\r\nb\r\n", LineEndCR, {"a", "\nb", "\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinesOfFile(c.bytes, c.kind), c.lines) << c.kind << " " << c.bytes.size();
  }
}

// Opening an empty file succeeds but leaves it closed and without a window, so a result of 0 from
// OpenRead does not promise a valid handle. AtEnd, ReadLine and Close must still work in this
// state.
TEST_F(TextFileTest, AnEmptyFileIsAtItsEndAndHoldsNoHandle) {
  TempFile temp("");
  TextFile file;
  file.Bind(S(temp.Name()));
  EXPECT_EQ(file.OpenRead(LineEndCRLF), 0);
  EXPECT_EQ(file.handle, -1);
  EXPECT_TRUE(file.closed);
  EXPECT_EQ(file.buffer, nullptr);
  EXPECT_EQ(file.size, 0);
  EXPECT_TRUE(file.AtEnd());
  // The old content shows that ReadLine stores an empty text at the end and does not merely leave
  // the buffer alone.
  char line[8] = "junk";
  EXPECT_EQ(file.ReadLine(line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  file.Close();
}

TEST_F(TextFileTest, AMissingFileGivesThePositiveErrorNumber) {
  TempFile temp("x");
  TextFile file;
  // A suffix on the name of an existing temporary file gives a path in the same directory that
  // should not exist.
  file.Bind(S(temp.Name() + "-missing"));
  const int32_t result = file.OpenRead(LineEndCRLF);
  EXPECT_EQ(result, PlatformErrNoEntry);
  EXPECT_GT(result, 0);
  EXPECT_EQ(file.handle, -1);
  EXPECT_TRUE(file.closed);
  file.Close();
}

TEST_F(TextFileTest, AtTheEndReadLineGivesEmptyTextAndTheEndStays) {
  TempFile temp("one\r\ntwo\r\n");
  TextFile file;
  file.Bind(S(temp.Name()));
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  EXPECT_EQ(ReadAllLines(file), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(file.position, 10);
  char line[8] = "junk";
  EXPECT_EQ(file.ReadLine(line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(file.position, 10);
  file.Close();
}

TEST_F(TextFileTest, PositionMovesPastEachTerminator) {
  TempFile temp("ab\r\n\r\ncde");
  TextFile file;
  file.Bind(S(temp.Name()));
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  char line[16];
  // The terminator counts as read together with its line: "ab" and CR LF end at 4, the empty line
  // at 6, and "cde", which has no terminator, at 9.
  for (int32_t expected : {4, 6, 9}) {
    ASSERT_EQ(file.ReadLine(line, sizeof line), 0);
    EXPECT_EQ(file.position, expected);
  }
  file.Close();
}

// Each long line is followed by a short one, which must arrive intact whatever the long
// line's length is relative to the chunk of 1024 bytes.
TEST_F(TextFileTest, LongLinesAreCutAndTheLinesAfterThemArriveIntact) {
  // The lengths lie around one and two chunks and around the window size. With 1023 the CR is the
  // last byte of the first chunk and the LF the first of the next; with 65534 the same happens at
  // the end of the first window. A reader that lost track there would hand part of the terminator
  // or of the cut line to "short".
  for (size_t length : {0u, 1u, 1021u, 1022u, 1023u, 1024u, 1025u, 1026u, 2046u, 2047u, 2048u,
                        2049u, 3000u, 65533u, 65534u, 65535u, 65536u, 140000u}) {
    const std::string longLine(length, 'x');
    const std::string text = longLine + "\r\nshort\r\n" + longLine + "\r\nend";
    const std::string cut = longLine.substr(0, 1024);
    EXPECT_EQ(LinesOfFile(text, LineEndCRLF), (std::vector<std::string>{cut, "short", cut, "end"}))
        << length;
  }
}

TEST_F(TextFileTest, TheLoadersCaseOfLinesOf1023And3000Characters) {
  const std::string a(1023, 'a');
  const std::string b(3000, 'b');
  const std::string text = a + "\r\nshort1\r\n" + b + "\r\nshort2\r\n";
  EXPECT_EQ(LinesOfFile(text, LineEndCRLF),
            (std::vector<std::string>{a, "short1", b.substr(0, 1024), "short2"}));
}

TEST_F(TextFileTest, SmallCapacitiesCutEveryLine) {
  const std::string text = "abc\r\n\r\nabcdefgh\r\nx\r\nlast one";
  // With capacity 2 only one character fits beside the NUL, so "abcdefgh" gives "a", and the rest
  // of the line must still be skipped before the next one is read.
  for (uint32_t capacity : {2u, 3u, 4u, 5u, 9u, 100u, 65536u}) {
    EXPECT_EQ(LinesOfFile(text, LineEndCRLF, capacity), PlainLines(text, LineEndCRLF, capacity))
        << capacity;
  }
}

// No CR LF occurs in the file, so the search for a terminator runs to its end. One call delivers
// the first 1024 characters and uses up the other lines with them.
TEST_F(TextFileTest, ALineOfLfEndsReadAsCrLfIsOneCutLine) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
  TempFile temp(text);
  TextFile file;
  file.Bind(S(temp.Name()));
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  std::vector<char> line(LoaderCapacity);
  ASSERT_EQ(file.ReadLine(line.data(), LoaderCapacity), 0);
  EXPECT_EQ(std::string(line.data()), text.substr(0, 1024));
  EXPECT_EQ(file.position, file.size);
  EXPECT_TRUE(file.AtEnd());
  file.Close();
}

// The first window ends after byte 65534. A CR there and an LF after the window end one
// line; a CR there followed by something else belongs to the line. The second case moves
// the window twice: once inside a line longer than the window, once between CR and LF.
TEST_F(TextFileTest, ATerminatorSplitByTheWindowEndStillEndsTheLine) {
  // "first\r\n" takes 7 bytes, so the 65527 characters after it put the CR at offset 65534 again.
  // In the fourth case the CR of the second line is at 70002 + 61066 = 131068. The last two cases
  // put the CR just behind the window and at the very end of the file, where no LF follows and it
  // belongs to the line.
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {std::string(65534, 'a') + "\r\nnext\r\n", {std::string(1024, 'a'), "next"}},
      {std::string(65534, 'a') + "\rX\r\nnext", {std::string(1024, 'a'), "next"}},
      {"first\r\n" + std::string(65527, 'a') + "\r\nnext\r\n",
       {"first", std::string(1024, 'a'), "next"}},
      {std::string(70000, 'a') + "\r\n" + std::string(61066, 'b') + "\r\nend\r\n",
       {std::string(1024, 'a'), std::string(1024, 'b'), "end"}},
      {std::string(65535, 'a') + "\r\n", {std::string(1024, 'a')}},
      {std::string(65534, 'a') + "\r", {std::string(1024, 'a')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinesOfFile(c.text, LineEndCRLF), c.lines) << c.text.size();
    // The hand-written lines are checked against the plain split as well, because other tests rely
    // on it as their only source of expected lines.
    EXPECT_EQ(PlainLines(c.text, LineEndCRLF), c.lines) << c.text.size();
  }
}

TEST_F(TextFileTest, LargeFilesGiveTheLinesOfAPlainSplit) {
  struct Case {
    size_t bytes;
    LineEndKind kind;
    unsigned seed;
  } cases[] = {
      {65536, LineEndCRLF, 1}, {65600, LineEndCRLF, 2},   {200000, LineEndLF, 3},
      {300000, LineEndCR, 4},  {5000000, LineEndCRLF, 5},
  };
  // RandomText gives at least the size asked for, so even the smallest text is larger than the
  // window of 65535 bytes.
  for (const Case& c : cases) {
    const std::string text = RandomText(c.bytes, c.kind, c.seed);
    const std::vector<std::string> lines = LinesOfFile(text, c.kind);
    EXPECT_EQ(lines.size(), PlainLines(text, c.kind).size()) << c.bytes;
    // EXPECT_TRUE on the comparison keeps a failure from printing two lists that may hold
    // megabytes of text. The sizes compared before it give a readable first hint.
    EXPECT_TRUE(lines == PlainLines(text, c.kind)) << c.bytes;
  }
}

// Read into a ShortStr, or where it lies, a line is its first 255 bytes, NULs and all, with
// or without a window.
TEST_F(TextFileTest, LinesReadIntoAShortStrAreTheirFirst255Bytes) {
  struct Case {
    size_t bytes;
    LineEndKind kind;
    unsigned seed;
    bool window;
  } cases[] = {
      {200000, LineEndCRLF, 6, true},
      {150000, LineEndLF, 7, true},
      {150000, LineEndCR, 8, true},
      {100000, LineEndCRLF, 10, false},
  };
  for (const Case& c : cases) {
    std::string text = RandomText(c.bytes, c.kind, c.seed);
    for (size_t at = 5; at < text.size(); at += 97) {
      // Line-end bytes are left alone, so the NULs fall inside lines and do not change where lines
      // end.
      if (text[at] != '\r' && text[at] != '\n') text[at] = '\0';
    }
    TempFile temp(text);
    for (const bool inPlace : {false, true}) {
      TextFile file;
      file.Bind(S(temp.Name()));
      // Armed right before OpenRead, so that the allocation to fail is that of the window. The
      // file still opens and is then read without one. It has to be armed again for each opening.
      if (!c.window) MemFailNth(1);
      ASSERT_EQ(file.OpenRead(c.kind), 0);
      EXPECT_EQ(file.buffer != nullptr, c.window);
      std::vector<std::string> lines;
      ShortStr line;
      while (!file.AtEnd()) {
        // The characters of a ShortStr begin behind its first byte, so this is where ReadLine
        // leaves them. ReadLineInPlace sets the pointer and the length itself, and the bytes may
        // then lie outside the ShortStr.
        const unsigned char* bytes = line.data + 1;
        uint32_t length = 0;
        if (inPlace) {
          ASSERT_EQ(file.ReadLineInPlace(line, bytes, length), 0);
        } else {
          ASSERT_EQ(file.ReadLine(line), 0);
          length = StrLength(line);
        }
        // The bytes are copied before the next read, since a later call may reuse the place they
        // lie in. Passing the length keeps the NULs inside the line.
        lines.emplace_back(reinterpret_cast<const char*>(bytes), length);
      }
      file.Close();
      EXPECT_TRUE(lines == PlainLines(text, c.kind, ShortStrMax + 1))
          << c.seed << (inPlace ? " in place" : " into a ShortStr");
    }
  }
}

TEST_F(TextFileTest, AFileJustAboveTheWindowIsReadThroughAMovingWindow) {
  std::string text;
  // Lines are added until the text no longer fits the largest window, 65535 bytes, by at most one
  // line.
  for (int i = 0; text.size() <= 65535; ++i) text += "line number " + std::to_string(i) + "\r\n";
  TempFile temp(text);
  TextFile file;
  file.Bind(S(temp.Name()));
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  EXPECT_EQ(file.bufferSize, 65535);
  EXPECT_EQ(file.size, static_cast<int32_t>(text.size()));
  EXPECT_EQ(ReadAllLines(file), PlainLines(text, LineEndCRLF));
  // A window start above 0 shows that the window really moved, and that the lines did not come
  // from a single filling.
  EXPECT_GT(file.bufferPos, 0);
  file.Close();
}

TEST_F(TextFileTest, ASmallFileIsHeldWholeInAWindowOfItsSize) {
  TempFile temp("abc\r\ndef\r\n");
  TextFile file;
  file.Bind(S(temp.Name()));
  const uint64_t before = MemAllocationCount();
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  // Opening takes exactly one allocation, the window. Tests that make the first allocation fail
  // depend on this.
  EXPECT_EQ(MemAllocationCount(), before + 1);
  EXPECT_NE(file.buffer, nullptr);
  EXPECT_EQ(file.bufferSize, 10);
  EXPECT_EQ(file.bufferPos, 0);
  EXPECT_FALSE(file.closed);
  EXPECT_GE(file.handle, 0);
  // The window has the size of the file and no NUL behind it, so the length is given.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.buffer), 10), "abc\r\ndef\r\n");
  file.Close();
  EXPECT_EQ(file.buffer, nullptr);
  EXPECT_EQ(file.bufferSize, 0);
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(file.size, 10);  // Close leaves size and position
  EXPECT_EQ(file.position, 0);
}

TEST_F(TextFileTest, WithoutAWindowTheFileGivesTheSameLines) {
  // The third text puts line ends on smaller block bounds too: its first CR is at 511 with the LF
  // at 512, and its second CR is at 513 + 510 = 1023 with the LF at 1024.
  const std::string texts[] = {
      "a\r\nb\r\n\r\nlast",
      std::string(1023, 'a') + "\r\nshort\r\n" + std::string(3000, 'b') + "\r\nx",
      std::string(511, 'a') + "\r\n" + std::string(510, 'b') + "\r\n" + std::string(512, 'c'),
      RandomText(400000, LineEndCRLF, 9),
  };
  for (const std::string& text : texts) {
    TempFile temp(text);
    TextFile file;
    file.Bind(S(temp.Name()));
    // Without memory for the window, opening still succeeds, and the file stays open with a valid
    // handle. Only the buffer fields show the difference.
    MemFailNth(1);
    ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
    EXPECT_EQ(file.buffer, nullptr);
    EXPECT_EQ(file.bufferSize, 0);
    EXPECT_FALSE(file.closed);
    EXPECT_GE(file.handle, 0);
    EXPECT_TRUE(ReadAllLines(file) == PlainLines(text, LineEndCRLF)) << text.size();
    file.Close();
    EXPECT_EQ(file.handle, -1);
  }
}

TEST_F(TextFileTest, BindingTheSameNameKeepsTheFileAndOpenStartsItOver) {
  TempFile temp("first\r\nsecond\r\n");
  TextFile file;
  file.Bind(S(temp.Name()));
  ASSERT_EQ(file.OpenRead(LineEndLF), 0);
  EXPECT_EQ(file.lineEnd, LineEndLF);
  char line[32];
  // One line is read so that the position is no longer 0 and starting over can be seen.
  ASSERT_EQ(file.ReadLine(line, sizeof line), 0);
  const int handle = file.handle;
  unsigned char* window = file.buffer;

  file.Bind(S(temp.Name()));
  // Binding the same name again keeps the handle and the window but sets the line end back to CR
  // LF, so the kind given to an earlier OpenRead does not survive it.
  EXPECT_EQ(file.lineEnd, LineEndCRLF);
  EXPECT_EQ(file.handle, handle);
  EXPECT_FALSE(file.closed);
#ifndef _WIN32
  std::remove(temp.Name().c_str());  // a new open would fail now; starting over does not
#endif
  const uint64_t before = MemAllocationCount();
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  EXPECT_EQ(MemAllocationCount(), before);  // the window is reused
  EXPECT_EQ(file.handle, handle);
  EXPECT_EQ(file.buffer, window);
  EXPECT_EQ(file.position, 0);
  EXPECT_EQ(ReadAllLines(file), (std::vector<std::string>{"first", "second"}));
  file.Close();
}

TEST_F(TextFileTest, BindingAnotherNameClosesTheFile) {
  TempFile one("one\r\n");
  TempFile two("two\r\n");
  TextFile file;
  file.Bind(S(one.Name()));
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  file.Bind(S(two.Name()));
  // The old file is closed and its window released by Bind itself, not first by the next opening.
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(file.buffer, nullptr);
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  EXPECT_EQ(ReadAllLines(file), std::vector<std::string>{"two"});
  file.Close();
}

TEST_F(TextFileTest, OpenWithOtherValuesOpensTheFileAnew) {
  TempFile temp("text\r\n");
  TextFile file;
  file.Bind(S(temp.Name()));
  // Zeros are replaced by default values: read and write, others may not write. OpenRead then asks
  // for other open and share flags, so the handle cannot simply be kept as it is when the same
  // opening is repeated.
  ASSERT_EQ(file.Open(0, 0, 0), 0);
  EXPECT_EQ(file.openFlags, OpenReadWriteBinary);
  EXPECT_EQ(file.shareFlags, ShareDenyWrite);
  EXPECT_EQ(file.permission, PermissionReadWrite);
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  EXPECT_EQ(file.openFlags, OpenReadOnlyBinary);
  EXPECT_EQ(file.shareFlags, ShareDenyReadWrite);
  EXPECT_EQ(file.permission, PermissionReadWrite);
  EXPECT_EQ(ReadAllLines(file), std::vector<std::string>{"text"});
  // The file is now held exclusively.
  EXPECT_EQ(PlatformOpen(temp.Name().c_str(), static_cast<int>(OpenReadOnlyBinary),
                         static_cast<int>(ShareDenyWrite), 0),
            -1);
  EXPECT_EQ(PlatformErrno(), PlatformErrAccess);
  file.Close();
  // The same call succeeds once the file is closed, which shows that the refusal before came from
  // the way it was held and not from the path or the flags.
  const int handle = PlatformOpen(temp.Name().c_str(), static_cast<int>(OpenReadOnlyBinary),
                                  static_cast<int>(ShareDenyWrite), 0);
  EXPECT_GE(handle, 0);
  PlatformClose(handle);
}

#ifndef _WIN32
// The window of the first opening is reused when the file starts over; when the file has
// meanwhile become shorter than the window, the first read falls short.
TEST_F(TextFileTest, AShortFirstReadFailsAndReleasesTheWindow) {
  TempFile temp("0123456789\r\n");
  TextFile file;
  file.Bind(S(temp.Name()));
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  // The window was made for 12 bytes and the file now has 6. OpenRead reports the short read as an
  // error instead of delivering lines from a partly old window, and gives up the handle and the
  // window.
  temp.Write("0123\r\n");
  EXPECT_EQ(file.OpenRead(LineEndCRLF), ErrFileRead);
  EXPECT_EQ(file.buffer, nullptr);
  EXPECT_EQ(file.handle, -1);
  EXPECT_TRUE(file.closed);
  file.Close();
}
#endif

// Bytes whose value tells their offset, for checking what ReadAt delivers.
std::string Pattern(size_t bytes) {
  std::string text(bytes, '\0');
  // The product alone repeats after 256 bytes. The added i / 251 shifts it, so a block read from
  // an offset wrong by 256 still differs: byte 0 is 0, byte 256 is 1.
  for (size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return text;
}

// Reaching the end is not an error: the call returns 0 and delivers fewer bytes, or none. In the
// first large case, 65535 + 10 + 65535 + 65535 = 196615 bytes are read before the request for
// 5000, so 3385 remain. Blocks that cross the window's end must come out whole, and the steps of
// one case run on the same open file.
TEST_F(TextFileTest, ReadAtDeliversTheFileBytesInsideAndOutsideTheWindow) {
  struct Step {
    uint16_t count;
    uint16_t delivered;
  };
  struct Case {
    size_t bytes;
    bool window;
    std::vector<Step> steps;
  } cases[] = {
      {1000, true, {{10, 10}, {990, 990}, {5, 0}}},
      {1000, true, {{1500, 1000}}},  // more than the window: straight from the file
      {1000, false, {{300, 300}, {800, 700}}},
      {200000,
       true,
       {{65535, 65535}, {10, 10}, {65535, 65535}, {65535, 65535}, {5000, 3385}, {1, 0}}},
      {200000, true, {{60000, 60000}, {60000, 60000}, {60000, 60000}, {60000, 20000}}},
      {200000, false, {{60000, 60000}, {65535, 65535}, {65535, 65535}, {65535, 8930}}},
  };
  for (const Case& c : cases) {
    const std::string text = Pattern(c.bytes);
    TempFile temp(text);
    TextFile file;
    file.Bind(S(temp.Name()));
    if (!c.window) MemFailNth(1);
    ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
    ASSERT_EQ(file.buffer != nullptr, c.window);
    // One byte more than the largest count a uint16_t can ask for.
    std::vector<char> block(65536);
    size_t offset = 0;
    for (const Step& step : c.steps) {
      // A value that no step expects, so a call that leaves the count unset is noticed.
      uint16_t delivered = 12345;
      ASSERT_EQ(file.ReadAt(block.data(), step.count, delivered), 0);
      ASSERT_EQ(delivered, step.delivered) << c.bytes << " at " << offset;
      EXPECT_EQ(std::string(block.data(), delivered), text.substr(offset, delivered));
      offset += delivered;
      // The position moves by the bytes delivered, not by those asked for, with or without a
      // window.
      EXPECT_EQ(file.position, static_cast<int32_t>(offset));
    }
    file.Close();
  }
}

// Offsets count from 0, unlike the positions in a ShortStr, so a failed search needs a value of
// its own. In "aaab" the attempt at 0 fails only on its third byte, and the match at 1 overlaps
// it, so the search may not skip what it has already compared.
TEST_F(TextFileTest, FindBytesGivesTheFirstOccurrence) {
  struct Case {
    std::string block;
    std::string pattern;
    uint16_t offset;
  } cases[] = {
      {"abc\r\ndef\r\n", "\r\n", 3},
      {"abc\r", "\r\n", NotFound16},
      {"\r\n", "\r\n", 0},
      {"aaab", "aab", 1},
      {"ab", "abc", NotFound16},
      {"abc", "abc", 0},
      {"abd", "abc", NotFound16},
      {"", "x", NotFound16},
      {"xyz", "z", 2},
      {std::string("a\0b", 3), std::string("\0b", 2), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindBytes(c.block.data(), static_cast<uint16_t>(c.block.size()), c.pattern.data(),
                        static_cast<uint16_t>(c.pattern.size())),
              c.offset)
        << c.block << " / " << c.pattern;
  }
  // Only the block's length counts, not the bytes after it.
  EXPECT_EQ(FindBytes("abcabc", 4, "bc", 2), 1);
  // The "c" of the match lies at index 5, just outside a block of 5 bytes, so a match must fit the
  // block entirely. With 6 bytes it is found at 4.
  EXPECT_EQ(FindBytes("xxxabc", 5, "bc", 2), NotFound16);
  EXPECT_EQ(FindBytes("xxxabc", 6, "bc", 2), 4);
}

}  // namespace
