// Path names: the parts of a path against the plain rules, and ExpandPath on arbitrary
// paths: no crash, no "\.\" or "\..\" left, and expanding an absolute result again changes
// nothing.
#include <cstdint>
#include <string>

#include "core/pathname.h"
#include "fuzz/fuzzsupport.h"

namespace {

size_t LastOf(char c, const std::string& s) {  // 1-based, 0 when absent
  const size_t found = s.rfind(c);
  return found == std::string::npos ? 0 : found + 1;
}

bool IsSeparator(char c) {
  return c == '\0' || c == ':' || c == '\\';
}

std::string RefFileNamePart(const std::string& s) {
  for (size_t pos = s.size(); pos > 0; --pos) {
    if (IsSeparator(s[pos - 1])) return s.substr(pos);
  }
  return s;
}

void CheckParts(const std::string& path) {
  const ShortStr s = ToShort(path);
  const size_t dot = LastOf('.', path);
  const bool hasExt = LastOf('\\', path) < dot;

  uint16_t reportedDot = 0xFFFF;
  FUZZ_CHECK(HasExt(s, &reportedDot) == hasExt && HasExt(s) == hasExt,
             "HasExt(" + Shown(path) + ")");
  FUZZ_CHECK(reportedDot == dot,
             "dot position of HasExt(" + Shown(path) + ") is " + std::to_string(reportedDot));

  const std::string ext = hasExt ? path.substr(dot) : std::string();
  FUZZ_CHECK(ToStd(ExtPart(s)) == ext,
             "ExtPart(" + Shown(path) + ") gave " + Shown(ToStd(ExtPart(s))));

  const std::string fileName = RefFileNamePart(path);
  FUZZ_CHECK(ToStd(FileNamePart(s)) == fileName,
             "FileNamePart(" + Shown(path) + ") gave " + Shown(ToStd(FileNamePart(s))));

  const size_t nameDot = LastOf('.', fileName);
  const std::string bare = nameDot > 0 ? fileName.substr(0, nameDot - 1) : fileName;
  FUZZ_CHECK(ToStd(NameWithoutExt(s)) == bare,
             "NameWithoutExt(" + Shown(path) + ") gave " + Shown(ToStd(NameWithoutExt(s))));

  std::string trailing = path;
  if (!path.empty() && !IsSeparator(path.back()) && path.size() < 255) trailing += '\\';
  FUZZ_CHECK(
      ToStd(WithTrailingBackslash(s)) == trailing,
      "WithTrailingBackslash(" + Shown(path) + ") gave " + Shown(ToStd(WithTrailingBackslash(s))));

  const bool rooted = (!path.empty() && path[0] == '\\') || (path.size() >= 2 && path[1] == ':');
  FUZZ_CHECK(IsRootedPath(s) == rooted, "IsRootedPath(" + Shown(path) + ")");
}

bool HasDotComponent(const std::string& s) {
  return s.find("\\.\\") != std::string::npos || s.find("\\..\\") != std::string::npos;
}

// A drive (any character but a colon), a colon and a backslash.
bool IsFullPath(const std::string& s) {
  return s.size() >= 3 && s[0] != ':' && s[1] == ':' && s[2] == '\\';
}

// Stage B appends a backslash to a trailing "\." or "\.." only while the text is shorter
// than 255 characters, before it removes the dot components: a result that still ends so
// came from a longer text, and expanding it again goes further.
bool EndsWithDots(const std::string& s) {
  return (s.size() >= 2 && s.compare(s.size() - 2, 2, "\\.") == 0) ||
         (s.size() >= 3 && s.compare(s.size() - 3, 3, "\\..") == 0);
}

void CheckExpand(const std::string& path) {
  const std::string once = ToStd(ExpandPath(ToShort(path)));
  FUZZ_CHECK(!HasDotComponent(once),
             "ExpandPath(" + Shown(path) + ") gave " + Shown(once) + " with a dot component");
  const std::string twice = ToStd(ExpandPath(ToShort(once)));
  FUZZ_CHECK(!HasDotComponent(twice), "ExpandPath(ExpandPath(" + Shown(path) + ")) gave " +
                                          Shown(twice) + " with a dot component");
  // A full path (drive, colon, backslash) without dot components is expanded to itself.
  if (IsFullPath(once) && !EndsWithDots(once)) {
    FUZZ_CHECK(twice == once, "ExpandPath is not idempotent on " + Shown(once) + ": " +
                                  Shown(twice) + " (from " + Shown(path) + ")");
  }
  if (IsFullPath(path) && path.find('.') == std::string::npos &&
      path.find(':', 2) == std::string::npos) {
    FUZZ_CHECK(once == path,
               "ExpandPath changed the full path " + Shown(path) + " into " + Shown(once));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
  CheckParts(path);
  CheckExpand(path);
  return 0;
}
