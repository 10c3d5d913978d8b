// Listing lines: CheckFirstLine and ParseDataLine on arbitrary lines, made as the loader
// makes them (up to a NUL, the first 255 characters, blanks trimmed), compared with the
// plain reference; and a first line that CheckFirstLine accepts must be accepted by
// ParseDataLine with the flag that it reported.
#include <cstdint>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "fuzz/reference.h"
#include "listing/format.h"

namespace {

// Both overloads word a line in the same layout, so that the given and the expected fields can be
// compared by eye in a failure message.
std::string Described(const ListingLine& line) {
  return "name " + Shown(ToStd(line.name)) + ", size " + std::to_string(line.size) + ", checksum " +
         std::to_string(line.checksum) + ", path " + Shown(ToStd(line.path)) + ", tail " +
         Shown(ToStd(line.tail));
}

std::string Described(const ref::Line& line) {
  return "name " + Shown(line.name) + ", size " + std::to_string(line.size) + ", checksum " +
         std::to_string(line.checksum) + ", path " + Shown(line.path) + ", tail " +
         Shown(line.tail);
}

// Runs the parser and the reference on the same line and flag: first the verdicts must agree, then
// the fields, then two rules that are checked without the reference.
void CheckParse(const std::string& line, bool hasPathColumn) {
  ListingLine result;
  const bool accepted = ParseDataLine(ToShort(line), hasPathColumn, result);
  ref::Line expected;
  const bool expectedAccepted = ref::ParseDataLine(line, hasPathColumn, expected);
  const std::string call = "ParseDataLine(" + Shown(line) + ", " +
                           (hasPathColumn ? "path column" : "no path column") + ")";
  FUZZ_CHECK(accepted == expectedAccepted, call + " gave " + (accepted ? "true" : "false"));
  // The verdicts agree by now, so a refusal is a pass; the fields are compared only for an
  // accepted line.
  if (!accepted) return;
  const bool same = ToStd(result.name) == expected.name && result.size == expected.size &&
                    result.checksum == expected.checksum && ToStd(result.path) == expected.path &&
                    ToStd(result.tail) == expected.tail;
  FUZZ_CHECK(same, call + " gave " + Described(result) + "\nexpected " + Described(expected));
  const std::string path = ToStd(result.path);
  // The test for empty comes first because front and back need at least one character. A path of a
  // single backslash passes, being both.
  FUZZ_CHECK(!path.empty() && path.front() == '\\' && path.back() == '\\',
             call + ": path " + Shown(path));
  const std::string tail = ToStd(result.tail);
  // The size test guards the subtraction, which would wrap round for a tail longer than the line.
  // With a line of 10 bytes and a tail of 3, the bytes from offset 7 are compared; an empty tail
  // passes.
  FUZZ_CHECK(
      tail.size() <= line.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0,
      call + ": the tail is not the end of the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string expectedLine = ref::LoaderLine(raw);
  // Added after the reference has had its turn, which therefore gets just the input bytes, with
  // any NUL among them, and has to find the cut itself.
  raw.push_back('\0');
  const ShortStr line = StrTrimBlankC(raw.c_str());
  FUZZ_CHECK(ToStd(line) == expectedLine,
             "StrTrimBlankC(" + Shown(raw) + ") gave " + Shown(ToStd(line)));
  // The loader passes blank and comment lines over before either operation sees them.
  if (StrLength(line) == 0 || line.data[1] == '#') return 0;

  bool hasPathColumn = false;
  const bool accepted = CheckFirstLine(line, hasPathColumn);
  bool expectedPathColumn = false;
  const bool expectedAccepted = ref::CheckFirstLine(expectedLine, expectedPathColumn);
  FUZZ_CHECK(accepted == expectedAccepted,
             "CheckFirstLine(" + Shown(expectedLine) + ") gave " + (accepted ? "true" : "false"));
  // The flags are compared only for an accepted line; after a refusal they may differ without
  // failing the run.
  if (accepted) {
    FUZZ_CHECK(hasPathColumn == expectedPathColumn,
               "path column flag of CheckFirstLine(" + Shown(expectedLine) + ")");
    ListingLine first;
    FUZZ_CHECK(ParseDataLine(line, hasPathColumn, first),
               "CheckFirstLine accepts " + Shown(expectedLine) +
                   " but ParseDataLine refuses it with the flag it reported");
  }
  // Both layouts are tried whatever CheckFirstLine said, so lines that it refuses reach the parser
  // too.
  CheckParse(expectedLine, false);
  CheckParse(expectedLine, true);
  return 0;
}
