// The reader hands over the same data lines, and ends the same way, whether it reads in the
// caller's thread or in chunks on threads of its own; reading threads stop when told,
// wherever they are.
#include "listing/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/memory.h"
#include "core/status.h"
#include "fixtures/listings.h"
#include "support.h"

namespace {

using fixtures::Ansi;

constexpr int32_t Never = INT32_MAX;

// Where a file is read: in the caller's thread, or in chunks on threads, however small it is.
enum class Reading { InCaller, InChunks };
constexpr Reading BothWays[] = {Reading::InCaller, Reading::InChunks};
constexpr int32_t ChunkBytesOfTests = 50000;

const char* Label(Reading reading) {
  return reading == Reading::InCaller ? "in the caller's thread" : "in chunks on threads";
}

// While one lives, loads read their files the way given, in chunks of the bytes given.
class ReadingHook {
 public:
  explicit ReadingHook(Reading reading, int32_t chunkBytes = ChunkBytesOfTests)
      : chunks(reading == Reading::InChunks ? 0 : Never, chunkBytes) {}

 private:
  const ChunkedReadingHook chunks;
};

struct Outcome {
  std::vector<std::string> lines;  // each line's fields, "=" for the path of the line before
  int32_t endCode = ErrProgrammer;
  bool hasPathColumn = false;
};

std::string Describe(const DataLine& line) {
  return Std(NameOf(line.texts)) + "|" + std::to_string(line.size) + "|" +
         std::to_string(line.checksum) + "|" + (line.dir.path ? Std(*line.dir.path) : "=") + "|" +
         Std(TailOf(line.texts));
}

// A line's directory comes with the key of its path and the key's hashes.
void ExpectKeyOfPath(const LinePath& dir) {
  if (dir.path == nullptr) return;
  const ShortStr key = StrUpper(*dir.path);
  ASSERT_NE(dir.key, nullptr);
  EXPECT_EQ(Std(*dir.key), Std(key));
  const DirKeyHashes hashes = HashesOfKey(key);
  EXPECT_EQ(dir.hashes.key, hashes.key);
  EXPECT_EQ(dir.hashes.parent, hashes.parent);
}

// between: run after the file is opened and before the reading starts.
template <typename Between>
Outcome ReadAll(const TempFile& file, Reading reading, Between between,
                int32_t chunkBytes = ChunkBytesOfTests) {
  const ReadingHook mode(reading, chunkBytes);
  Outcome outcome;
  ListingReader reader;
  EXPECT_EQ(reader.Open(S(fixtures::ModuleName(file))), 0);
  between();
  if (!reader.Start()) return outcome;
  DataLine line;
  while (reader.Next(line)) {
    outcome.lines.push_back(Describe(line));
    ExpectKeyOfPath(line.dir);
  }
  outcome.endCode = reader.EndCode();
  outcome.hasPathColumn = reader.HasPathColumn();
  return outcome;
}

Outcome ReadAll(const TempFile& file, Reading reading) {
  return ReadAll(file, reading, [] {});
}

// The lines with the path of each written out: where a file is read in chunks, the path of a
// chunk's first line is handed over again.
std::vector<std::string> WithPaths(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  std::string path;
  for (const std::string& line : lines) {
    const size_t begin = line.find('|', line.find('|', line.find('|') + 1) + 1) + 1;
    const size_t end = line.find('|', begin);
    std::string field = line.substr(begin, end - begin);
    if (field != "=") path = field;
    result.push_back(line.substr(0, begin) + path + line.substr(end));
  }
  return result;
}

// Lines enough for many batches: directories met in runs, skipped and broken lines, long
// tails, names in code page 1251 (handed over converted, as the entries keep them).
std::string ManyLines(size_t count) {
  std::vector<std::string> lines = {"# many lines", ""};
  for (size_t i = 0; i < count; ++i) {
    const std::string path = "\\dir" + std::to_string(i / 37 % 11) + "\\";
    std::string line = (i % 5 ? "file" : Ansi("Файл")) + std::to_string(i) + ".txt," +
                       std::to_string(i * 7) + ",0000ABCD," + path + "," +
                       std::string(i % 200, 'x');
    lines.push_back(line);
    if (i % 97 == 0) lines.push_back("broken line");
    if (i % 89 == 0) lines.push_back("# comment");
  }
  return fixtures::Lines(lines);
}

TEST(ListingReaderTest, HandsOverTheLinesAndTheirFields) {
  TempFile file(fixtures::Lines({"# c", "", "a.txt, 12 ,0000000A,\\docs\\,first", "broken",
                                 "b.txt,0x10,000000FF,\\docs\\,", "c,1,00000001,sub\\,x,y"}));
  for (const Reading reading : BothWays) {
    SCOPED_TRACE(Label(reading));
    const Outcome outcome = ReadAll(file, reading);
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"a.txt|12|10|\\docs\\|first",
                                                       "b.txt|16|255|=|", "c|1|1|\\sub\\|x,y"}));
    EXPECT_EQ(outcome.endCode, ErrNone);
    EXPECT_TRUE(outcome.hasPathColumn);
  }
}

// A path is handed over once for a run of lines in its directory, however its text is
// written: texts that make the same path as the line before stand for it.
TEST(ListingReaderTest, APathIsHandedOverWhereItChanges) {
  TempFile file(fixtures::Lines({"a,1,00000001,\\docs\\,x", "b,2,00000002,docs\\,x",
                                 "c,3,00000003,  \\docs\\,x", "d,4,00000004,\\old\\,x",
                                 "e,5,00000005,\\old\\,x", "f,6,00000006,\\docs\\,x"}));
  for (const Reading reading : BothWays) {
    SCOPED_TRACE(Label(reading));
    EXPECT_EQ(ReadAll(file, reading).lines,
              (std::vector<std::string>{"a|1|1|\\docs\\|x", "b|2|2|=|x", "c|3|3|=|x",
                                        "d|4|4|\\old\\|x", "e|5|5|=|x", "f|6|6|\\docs\\|x"}));
  }
}

// Each listing read both ways gives the same lines and the same end.
TEST(ListingReaderTest, ThreadsReadWhatTheCallersThreadReads) {
  const struct {
    const char* label;
    std::string bytes;
    int32_t endCode;
  } cases[] = {
      {"many lines", ManyLines(20000), ErrNone},
      {"empty file", "", ErrNone},
      {"comments only", fixtures::Lines({"# a", "", "  # b"}), ErrNone},
      {"refused first data line", fixtures::Lines({"# a", "not a listing", "a,1,00000001,x"}),
       ErrBadFileFormat},
      {"flat", fixtures::Lines({"a,1,00000001,x", "b,2,00000002,\\not\\,a path"}), ErrNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFile file(c.bytes);
    const Outcome inCaller = ReadAll(file, Reading::InCaller);
    const Outcome onThreads = ReadAll(file, Reading::InChunks);
    EXPECT_EQ(inCaller.endCode, c.endCode);
    EXPECT_EQ(onThreads.endCode, c.endCode);
    EXPECT_EQ(WithPaths(onThreads.lines), WithPaths(inCaller.lines));
    EXPECT_EQ(onThreads.hasPathColumn, inCaller.hasPathColumn);
  }
}

Outcome ReadInChunks(const TempFile& file, int32_t chunkBytes) {
  return ReadAll(
      file, Reading::InChunks, [] {}, chunkBytes);
}

// A file read in chunks by threads gives the lines of a file read in one piece, whatever
// the chunk boundaries cut: line ends split between chunks, CRs without an LF, lines longer
// than the read window, a last line without an end, leading comments longer than a chunk.
TEST(ListingReaderTest, ChunksGiveTheLinesOfTheWholeFile) {
  const std::string longTail(70000, 'y');
  const struct {
    const char* label;
    std::string bytes;
    int32_t endCode;
  } cases[] = {
      {"many lines", ManyLines(3000), ErrNone},
      {"line ends of every kind",
       fixtures::Lines({"a,1,00000001,\\x\\,t\rt", "b,2,00000002,\\x\\,\r", "\r",
                        "c,3,00000003,\\y\\," + longTail, "d,4,00000004,\\y\\,\r\r"}) +
           "e,5,00000005,\\z\\,no end",
       ErrNone},
      {"long comments first",
       fixtures::Lines(
           {"# " + std::string(5000, 'c'), "# again", "", "a,1,00000001,x", "b,2,00000002,y"}),
       ErrNone},
      {"comments only", fixtures::Lines({"# a", "", "  # b"}), ErrNone},
      {"refused first data line", fixtures::Lines({"# a", "not a listing", "a,1,00000001,x"}),
       ErrBadFileFormat},
      {"empty file", "", ErrNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFile file(c.bytes);
    const Outcome whole = ReadAll(file, Reading::InCaller);
    EXPECT_EQ(whole.endCode, c.endCode);
    for (const int32_t bytes : {1, 2, 3, 7, 64, 1000, 65536, 1 << 20}) {
      SCOPED_TRACE(bytes);
      // Chunks of a few bytes cut every place of the short files; of the long ones, many.
      if (bytes < 64 && c.bytes.size() > 20000) continue;
      const Outcome chunked = ReadInChunks(file, bytes);
      EXPECT_EQ(chunked.endCode, c.endCode);
      EXPECT_EQ(WithPaths(chunked.lines), WithPaths(whole.lines));
      EXPECT_EQ(chunked.hasPathColumn, whole.hasPathColumn);
    }
  }
}

#ifndef _WIN32
// A file cut short after it has been opened ends the lines with a read error, after lines
// that are the first ones of the whole file, read either way.
TEST(ListingReaderTest, AReadErrorEndsTheLinesAfterTheLinesBefore) {
  TempFile file(ManyLines(20000));
  const std::vector<std::string> all = WithPaths(ReadAll(file, Reading::InCaller).lines);
  for (const Reading reading : BothWays) {
    SCOPED_TRACE(Label(reading));
    file.Write(ManyLines(20000));
    const Outcome cut =
        ReadAll(file, reading, [&file] { std::filesystem::resize_file(file.Path(), 300000); });
    EXPECT_EQ(cut.endCode, ErrFileRead);
    const std::vector<std::string> lines = WithPaths(cut.lines);
    EXPECT_GT(lines.size(), 1000u);
    ASSERT_LT(lines.size(), all.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), all.begin()));
  }
}
#endif

// The bytes that Start takes for the batches of a small file.
size_t BatchBytesOfStart(const TempFile& file) {
  ListingReader reader;
  EXPECT_EQ(reader.Open(S(fixtures::ModuleName(file))), 0);
  const size_t before = MemBytesInUse();
  EXPECT_TRUE(reader.Start());
  return MemBytesInUse() - before;
}

// The hook moves the reading of a small file onto the threads, whose rings take several
// batches, and back when it ends.
TEST(ListingReaderTest, TheHookDecidesWhereTheLinesAreRead) {
  TempFile file(ManyLines(10));
  const size_t byDefault = BatchBytesOfStart(file);
  size_t onThreads = 0;
  {
    const ReadingHook inChunks(Reading::InChunks);
    onThreads = BatchBytesOfStart(file);
    {
      const ReadingHook inCaller(Reading::InCaller);
      EXPECT_EQ(BatchBytesOfStart(file), byDefault);
    }
    EXPECT_EQ(BatchBytesOfStart(file), onThreads);
  }
  EXPECT_GT(onThreads, 4 * byDefault);
  EXPECT_EQ(BatchBytesOfStart(file), byDefault);
}

// Looking ahead gives the paths of the lines that Next gives next, in their order, as many as
// asked for and no more than the batch at hand holds; the lines are handed over as they are
// without it. The paths ahead at each line are checked against those Next gives later.
TEST(ListingReaderTest, LooksAheadAtTheLinesThatComeNext) {
  TempFile file(ManyLines(30000));
  for (const Reading reading : BothWays) {
    SCOPED_TRACE(Label(reading));
    const Outcome plain = ReadAll(file, reading);
    const ReadingHook mode(reading);
    ListingReader reader;
    ASSERT_EQ(reader.Open(S(fixtures::ModuleName(file))), 0);
    ASSERT_TRUE(reader.Start());
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> seenAhead;  // by the line after which they were seen
    size_t shortViews = 0;
    DataLine line;
    while (reader.Next(line)) {
      lines.push_back(Describe(line));
      const uint32_t most = 1 + lines.size() % 9;
      seenAhead.emplace_back();
      LinePath dir{};
      while (reader.LookAhead(most, dir)) {
        seenAhead.back().push_back(dir.path ? Std(*dir.path) : "=");
        ExpectKeyOfPath(dir);
      }
      ASSERT_LE(seenAhead.back().size(), most);
      if (seenAhead.back().size() < most) ++shortViews;
    }
    EXPECT_EQ(lines, plain.lines);
    EXPECT_EQ(reader.EndCode(), ErrNone);
    // Lines ahead seen once stay seen: after a line, only those not seen before are given.
    size_t ahead = 0;  // lines ahead already seen after the current one
    size_t seen = 0;
    for (size_t at = 0; at < lines.size(); ++at) {
      if (ahead > 0) --ahead;
      for (size_t k = 0; k < seenAhead[at].size(); ++k) {
        const size_t other = at + 1 + ahead + k;
        ASSERT_LT(other, lines.size());
        const std::string& described = lines[other];
        const size_t end = described.rfind('|');
        const size_t begin = described.rfind('|', end - 1) + 1;
        EXPECT_EQ(seenAhead[at][k], described.substr(begin, end - begin)) << "line " << other;
      }
      ahead += seenAhead[at].size();
      seen += seenAhead[at].size();
    }
    EXPECT_GT(shortViews, 1u);               // the ends of the batches, where the view stops
    EXPECT_GT(seen, lines.size() * 9 / 10);  // the other lines were all seen ahead once
  }
}

// Takes lines, as many as given, stops the reader, and checks that nothing more comes.
void TakeThenStop(const TempFile& file, size_t taken) {
  ListingReader reader;
  ASSERT_EQ(reader.Open(S(fixtures::ModuleName(file))), 0);
  ASSERT_TRUE(reader.Start());
  DataLine line;
  size_t count = 0;
  while (count < taken && reader.Next(line)) ++count;
  EXPECT_EQ(count, taken);
  reader.Stop();
  EXPECT_FALSE(reader.Next(line));
}

// A reader stopped after any number of lines, before or after its threads have handed over
// their chunks, or never started, ends without waiting for the rest of the file.
TEST(ListingReaderTest, StopsWhereverTheTakingEnds) {
  TempFile file(ManyLines(30000));
  const ReadingHook inChunks(Reading::InChunks, 20000);
  for (const size_t taken : {0u, 1u, 500u, 2999u, 29000u}) {
    SCOPED_TRACE(taken);
    TakeThenStop(file, taken);
  }
  ListingReader opened;
  EXPECT_EQ(opened.Open(S(fixtures::ModuleName(file))), 0);
}

}  // namespace
