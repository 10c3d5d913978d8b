// csvpanel under a limit of address space (ulimit -v in a child shell): a listing opens
// whenever its records fit, small ones in little room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;  // the sanitizer's own maps take terabytes
#else
constexpr bool Sanitized = false;
#endif

// csvpanel ls LISTING, run by a shell that first limits the address space to kilobytes.
RunResult LsWithin(size_t kilobytes, const std::string& listing) {
  return RunProgram(
      "/bin/sh",
      {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" ls \"$1\" | tail -n 1",
       CSVPANEL, listing});
}

// Files in a thousand folders of ten folders each, with a text on every line.
std::vector<std::string> ManyLines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    lines.push_back("file" + number + ".dat," + number + ",0000ABCD,\\group" +
                    std::to_string(i % 10) + "\\folder" + std::to_string(i % 1000) +
                    "\\,copy of the file " + number);
  }
  return lines;
}

TEST(AddressSpaceLimitTest, ListingsOpenWhenTheirRecordsFit) {
  if (Sanitized) GTEST_SKIP() << "a sanitizer needs more address space than any limit here";
  ScratchDir dir;
  const struct {
    std::string listing;
    size_t kilobytes;
    const char* lastLine;  // of ls at the root
  } cases[] = {
      {CSV_SOURCE_DIR "/examples/floppy.csv", 64 * 1024,
       "\xD0\xA1\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA"},
      {dir.Listing("many.csv", ManyLines(100000)), 300 * 1024, "group9"},
  };
  for (const auto& c : cases) {
    const RunResult run = LsWithin(c.kilobytes, c.listing);
    EXPECT_EQ(run.err, "") << c.listing;
    EXPECT_NE(run.out.find(c.lastLine), std::string::npos) << c.listing << ": " << run.out;
  }
}

// The limit holds in the child: a listing far larger than it is refused for want of memory.
TEST(AddressSpaceLimitTest, AListingThatDoesNotFitIsRefused) {
  if (Sanitized) GTEST_SKIP() << "a sanitizer needs more address space than any limit here";
  ScratchDir dir;
  const RunResult run = LsWithin(64 * 1024, dir.Listing("many.csv", ManyLines(1000000)));
  EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
}

// A load runs threads of its own (readers of a large file, the sort of names out of order,
// the worker that makes pages ready); where none can be had, the loading thread does their
// work and the listing is the same. Stacks larger than the address space left make every
// thread start fail, while the main thread's stack grows as it always does.
TEST(AddressSpaceLimitTest, WithoutThreadsAListingLoadsTheSame) {
  if (Sanitized) GTEST_SKIP() << "a sanitizer needs more address space than any limit here";
  ScratchDir dir;
  std::vector<std::string> lines = ManyLines(200000);
  std::reverse(lines.begin(), lines.end());  // directories and names in no order
  const std::string listing = dir.Listing("reversed.csv", lines);
  const RunResult plain = RunCsvpanel({"tree", listing});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const RunResult threadless = RunProgram(
      "/bin/sh",
      {"-c",
       "export LC_ALL=C.UTF-8 && ulimit -v 2000000 && ulimit -s 4000000 && exec \"$0\" tree \"$1\"",
       CSVPANEL, listing});
  EXPECT_EQ(threadless.status, 0);
  EXPECT_EQ(threadless.err, "");
  EXPECT_TRUE(threadless.out == plain.out) << "the listing differs without threads";
  EXPECT_NE(plain.out.find("file199999.dat"), std::string::npos);
}

}  // namespace
