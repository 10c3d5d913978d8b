// Path names: the parts of a path, and ExpandPath against chosen and real current
// directories.
#include "core/pathname.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "support.h"

namespace {

// Checks how path names are taken apart and made absolute. The part functions are held against
// tables, and PartsOf against both those functions and a simple model that walks the path one
// character at a time. The ExpandPath tests install chosen services whose answers come from two
// global pointers, so a test sets the pointers before it expands a path. The last tests use the
// platform's own services; outside Windows they run inside a temporary directory that is removed
// afterwards.
struct ExtCase {
  const char* path;
  bool has;
  uint16_t dot;
  const char* ext;
};

// Dot positions count from one, and 0 means no dot. The position is reported even when the dot
// belongs to a directory: "dir.d\file" gives false with dot 4. A dot at the very end counts as an
// extension that is empty.
TEST(PathNameTest, HasExtAndExtPart) {
  const ExtCase cases[] = {
      {"a.b", true, 2, "b"},
      {"dir.d\\file", false, 4, ""},
      {"file", false, 0, ""},
      {"C:x.txt", true, 4, "txt"},
      {"a.tar.gz", true, 6, "gz"},
      {"file.", true, 5, ""},
      {".profile", true, 1, "profile"},
      {"", false, 0, ""},
      {"C:\\dir\\a.b", true, 9, "b"},
  };
  for (const ExtCase& c : cases) {
    // 999 is no possible position, so a path without a dot has to write the 0 itself.
    uint16_t dot = 999;
    EXPECT_EQ(HasExt(S(c.path), &dot), c.has) << c.path;
    EXPECT_EQ(dot, c.dot) << c.path;
    EXPECT_EQ(HasExt(S(c.path)), c.has) << c.path;
    EXPECT_EQ(Std(ExtPart(S(c.path))), c.ext) << c.path;
  }
}

// Both are std::string and not char pointers, so that a path may contain a NUL, as "a", NUL, "b"
// does.
struct PartCase {
  std::string path;
  std::string result;
};

// The name starts after the last backslash, colon or NUL. A forward slash is an ordinary
// character, so "a/b" is a name as a whole. The path of 254 characters and a backslash has its
// separator at the last position a ShortStr can hold.
TEST(PathNameTest, FileNamePart) {
  const PartCase cases[] = {
      {"C:\\dir\\f.txt", "f.txt"},
      {"C:f.txt", "f.txt"},
      {"C:\\dir\\", ""},
      {"C:", ""},
      {"f", "f"},
      {"", ""},
      {"a/b", "a/b"},
      {std::string(254, 'x') + "\\", ""},
      {std::string("a\0b", 3), "b"},
  };
  for (const PartCase& c : cases) EXPECT_EQ(Std(FileNamePart(S(c.path))), c.result) << c.path;
}

// Only the last extension goes, so "a.b.c" leaves "a.b", and a dot in front of the last backslash
// doesn't cut anything.
TEST(PathNameTest, NameWithoutExt) {
  const PartCase cases[] = {
      {"C:\\dir\\a.b.c", "a.b"}, {".cfg", ""},   {"name.", "name"},
      {"dir.x\\name", "name"},   {"C:x.y", "x"}, {"plain", "plain"},
  };
  for (const PartCase& c : cases) EXPECT_EQ(Std(NameWithoutExt(S(c.path))), c.result) << c.path;
}

// The positions of PartsOf take the same parts out of the path as the string functions.
TEST(PathNameTest, PartsOfGivesThePositionsOfThePartFunctions) {
  struct Case {
    std::string path;
    // In order: the number of characters before the name, the position where the name without
    // extension ends, and the position of the extension's dot or 0. For "C:\dir\a.b.c" these are
    // 7, 10 and 11: the name "a.b" covers positions 8 to 10 and "c" follows the dot at 11.
    PathParts parts;
  };
  const Case cases[] = {
      {"C:\\dir\\a.b.c", {7, 10, 11}},
      {"dir.x\\name", {6, 10, 0}},  // the last dot is before the file name
      {"C:x.y", {2, 3, 4}},         // a colon ends a path for the name, not for HasExt
      {"x.y:zz", {4, 6, 2}},
      {".cfg", {0, 0, 1}},
      {"name.", {0, 4, 5}},
      {"plain", {0, 5, 0}},
      {"C:\\dir\\", {7, 7, 0}},
      {"", {0, 0, 0}},
      {std::string("a.b\0c", 5), {4, 5, 2}},
      {std::string(254, 'x') + ".", {0, 254, 255}},
      {std::string(254, 'x') + "\\", {255, 255, 0}},
  };
  for (const Case& c : cases) {
    const ShortStr path = S(c.path);
    const PathParts parts = PartsOf(path);
    // The unary plus turns the 8-bit positions into int, so that a failure prints numbers and not
    // characters.
    EXPECT_EQ(+parts.nameAfter, +c.parts.nameAfter) << c.path;
    EXPECT_EQ(+parts.nameEnd, +c.parts.nameEnd) << c.path;
    EXPECT_EQ(+parts.extDot, +c.parts.extDot) << c.path;
    // Takes the characters after position "after" up to and including "last". Positions count from
    // one, so "after" is also the zero-based index of the first character taken.
    const auto part = [&](unsigned after, unsigned last) {
      return after >= last ? std::string() : c.path.substr(after, last - after);
    };
    EXPECT_EQ(part(parts.nameAfter, StrLength(path)), Std(FileNamePart(path))) << c.path;
    EXPECT_EQ(part(parts.nameAfter, parts.nameEnd), Std(NameWithoutExt(path))) << c.path;
    // A dot position of 0 must be caught here, since part(0, length) would return the whole path
    // as the extension.
    EXPECT_EQ(parts.extDot != 0 ? part(parts.extDot, StrLength(path)) : "", Std(ExtPart(path)))
        << c.path;
  }
}

// The positions as their definitions give them, a character at a time: nameAfter at the last
// separator, extDot at the last dot after the last backslash, nameEnd before that dot when it
// follows nameAfter.
PathParts PartsOneByOne(const std::string& path) {
  // Positions count from one, which leaves 0 free to mean that no such character was found.
  unsigned nameAfter = 0;
  unsigned lastBackslash = 0;
  unsigned lastDot = 0;
  for (unsigned position = 1; position <= path.size(); ++position) {
    const char c = path[position - 1];
    // A colon or NUL moves the start of the name but doesn't cancel an earlier dot; only a
    // backslash does that. In "x.y:zz" the name starts after 4 while the dot at 2 still counts as
    // the extension's dot.
    if (c == '\\' || c == ':' || c == '\0') nameAfter = position;
    if (c == '\\') lastBackslash = position;
    if (c == '.') lastDot = position;
  }
  const unsigned extDot = lastDot > lastBackslash ? lastDot : 0;
  // A dot at or before nameAfter can't end the name, so the name then runs to the end of the path:
  // 6 for "x.y:zz".
  const unsigned nameEnd = extDot > nameAfter ? extDot - 1 : path.size();
  // The casts keep the values only for paths of at most 255 characters.
  return {static_cast<uint8_t>(nameAfter), static_cast<uint8_t>(nameEnd),
          static_cast<uint8_t>(extDot)};
}

// Paths of every length with a few separators and dots anywhere: at the ends of the words
// that PartsOf looks at and between them, in the first characters that it looks at one at a
// time or in a word, and none at all.
TEST(PathNameTest, PartsOfAgreesWithTheCharacterDefinitions) {
  const char marks[] = {'.', '\\', ':', '\0'};
  uint32_t seed = 12345;
  const auto next = [&seed] {
    // A linear congruential generator modulo 2^32 with a fixed start, so each run sees the same
    // paths. Its lowest bits repeat after a few steps, and the shift drops them before the
    // remainders are taken.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (unsigned length = 0; length <= ShortStrMax; ++length) {
    for (unsigned round = 0; round < 40; ++round) {
      std::string path(length, 'n');
      // Gives 0 to 3 marks, so a quarter of the rounds have a path without any separator or dot.
      const unsigned count = round % 4;
      // The test of length keeps the remainder from dividing by zero for the empty path. Two marks
      // may land on the same position, and the later one stays.
      for (unsigned i = 0; i < count && length > 0; ++i) path[next() % length] = marks[next() % 4];
      const PathParts parts = PartsOf(S(path));
      const PathParts expected = PartsOneByOne(path);
      EXPECT_EQ(+parts.nameAfter, +expected.nameAfter) << length << " " << round;
      EXPECT_EQ(+parts.nameEnd, +expected.nameEnd) << length << " " << round;
      EXPECT_EQ(+parts.extDot, +expected.extDot) << length << " " << round;
    }
  }
}

// "C:" stays as it is because "C:\" would name the root and no longer the drive's current
// directory. A text of 255 characters has no room for another one and comes back unchanged.
TEST(PathNameTest, WithTrailingBackslash) {
  const PartCase cases[] = {
      {"", ""},
      {"C:", "C:"},
      {"C:\\dir", "C:\\dir\\"},
      {"C:\\dir\\", "C:\\dir\\"},
      {std::string(255, 'x'), std::string(255, 'x')},
  };
  for (const PartCase& c : cases) {
    EXPECT_EQ(Std(WithTrailingBackslash(S(c.path))), c.result) << c.path;
  }
}

// Either the first character is a backslash or the second is a colon. The letter before the colon
// isn't checked here, and a colon elsewhere, as in ":" or "ab:", doesn't count.
TEST(PathNameTest, IsRootedPath) {
  const struct {
    const char* path;
    bool rooted;
  } cases[] = {
      {"\\x", true}, {"x:", true},   {"C:\\a", true}, {"", false},
      {":", false},  {"ab:", false}, {"a", false},    {"a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRootedPath(S(c.path)), c.rooted) << c.path;
}

// Chosen services: C: is current; the current directories of C: and D: are set per case,
// null standing for a directory that can't be had. Every other drive fails.
const char* directoryOfC = nullptr;
// Both pointers only refer to text, so a string they are set to must live until the last
// ExpandPath call that reads it.
const char* directoryOfD = nullptr;

// Drives are numbered from 1 for A:, so 3 is C:.
int ChosenDrive() {
  return 3;
}

// Drive 0 means the current drive and so gives the directory of C:, as 3 does.
char* ChosenDirectory(int drive, char* buffer, int size) {
  const char* text = drive == 0 || drive == 3 ? directoryOfC : drive == 4 ? directoryOfD : nullptr;
  // The size includes the NUL: 254 characters need 255 bytes. Checking it first is what makes the
  // strcpy below fit the buffer.
  if (!text || static_cast<int>(std::strlen(text)) + 1 > size) return nullptr;
  std::strcpy(buffer, text);
  return buffer;
}

const PathServices ChosenServices = {ChosenDrive, ChosenDirectory};

class ExpandPathTest : public ::testing::Test {
 protected:
  // Tests change the two directories, so both are set again before each one.
  void SetUp() override {
    SetPathServices(&ChosenServices);
    directoryOfC = "C:\\work";
    directoryOfD = "D:\\data";
  }
  // The platform tests further down call ExpandPath without choosing services and rely on null
  // bringing back the platform's own.
  void TearDown() override { SetPathServices(nullptr); }
};

// A relative path is put behind its drive's current directory before the dot components go:
// "C:x\..\y" becomes "C:\work\x\..\y" and then "C:\work\y". A ".." at the root has nothing to
// remove and just disappears. A final "." or ".." leaves the backslash in front of it, so
// "C:\a\b\.." ends as "C:\a\".
TEST_F(ExpandPathTest, MakesPathsAbsoluteAndDropsDotComponents) {
  const PartCase cases[] = {
      {"C:\\dir\\..\\f.csv", "C:\\f.csv"},
      {"C:x\\..\\y", "C:\\work\\y"},
      {"\\a\\.\\b", "C:\\a\\b"},
      {"a\\..", "C:\\work\\"},
      {"D:", "D:\\data\\"},
      {"D:x", "D:\\data\\x"},
      {"C:\\..\\x", "C:\\x"},
      {"C:\\a\\b\\.", "C:\\a\\b\\"},
      {"C:\\a\\b\\..", "C:\\a\\"},
      {"", "C:\\work\\"},
      {"f.csv", "C:\\work\\f.csv"},
      {":\\x", "C:\\x"},
      {":x", "C:\\work\\x"},
      {"ab:\\x", "a:\\x"},
      {"C:/x", "C:\\work\\/x"},
      {"C:\\a\\..\\..\\b", "C:\\b"},
      {"C:\\a\\.\\.\\b", "C:\\a\\b"},
      {"C:\\a\\...\\b", "C:\\a\\...\\b"},
      {"c:x", "C:\\work\\x"},  // a lower-case drive letter stands for its drive
      {"E:x", "x"},            // a drive without a current directory
      {"1:x", "x"},            // not a drive letter
      {"@:x", "x"},
  };
  for (const PartCase& c : cases) EXPECT_EQ(Std(ExpandPath(S(c.path))), c.result) << c.path;
}

// A network name is absolute already: it gets no drive, and only its dot components go.
TEST_F(ExpandPathTest, LeavesNetworkNamesAbsolute) {
  // The colon in "a:b" must not be taken for a drive, while a colon in front of the two
  // backslashes is dropped.
  const PartCase cases[] = {
      {"\\\\server\\share\\f", "\\\\server\\share\\f"},
      {"\\\\server\\share\\a:b", "\\\\server\\share\\a:b"},
      {"\\\\server\\share\\.\\f", "\\\\server\\share\\f"},
      {"\\\\server\\share\\d\\..\\f", "\\\\server\\share\\f"},
      {":\\\\server\\share", "\\\\server\\share"},
      {"\\\\", "\\\\"},
  };
  for (const PartCase& c : cases) EXPECT_EQ(Std(ExpandPath(S(c.path))), c.result) << c.path;
}

// A root such as "C:\" already ends in a backslash and must not get a second one. An empty
// directory counts like a missing one. "\x" needs only the drive, so it still works when C: has no
// directory.
TEST_F(ExpandPathTest, FollowsTheCurrentDirectoriesOfTheMoment) {
  const struct {
    const char* c;
    const char* d;
    const char* path;
    const char* result;
  } cases[] = {
      {"C:\\", "D:\\data", "C:x\\..\\y", "C:\\y"},
      {"C:\\", "D:\\data", "x", "C:\\x"},
      {"C:\\work", nullptr, "D:", ""},
      {"C:\\work", "", "D:", ""},
      {"C:\\work", "D:\\", "D:x", "D:\\x"},
      {nullptr, "D:\\data", "x", "x"},
      {nullptr, "D:\\data", "\\x", "C:\\x"},
  };
  for (const auto& c : cases) {
    directoryOfC = c.c;
    directoryOfD = c.d;
    EXPECT_EQ(Std(ExpandPath(S(c.path))), c.result) << c.path;
  }
}

TEST_F(ExpandPathTest, ADirectoryThatDoesNotFitIsEmptyAndResultsAreCut) {
  const std::string longDirectory = "C:\\" + std::string(251, 'd');  // 254 + NUL fits
  directoryOfC = longDirectory.c_str();
  // The directory and its backslash fill all 255 characters, so the "x" is cut off.
  EXPECT_EQ(Std(ExpandPath(S("x"))), longDirectory + "\\");
  const std::string tooLong = "C:\\" + std::string(252, 'd');
  directoryOfC = tooLong.c_str();
  // With 255 characters the directory no longer fits beside its NUL, so the name stays alone,
  // without a drive.
  EXPECT_EQ(Std(ExpandPath(S("x"))), "x");
  directoryOfC = "C:\\work";
  const std::string name(250, 'n');
  // "C:\work\" has 8 characters, which makes 258 with the name; the last three are lost.
  EXPECT_EQ(Std(ExpandPath(S(name))), ("C:\\work\\" + name).substr(0, 255));
}

// The platform's own services, on their own.
#ifdef _WIN32
TEST(PathServicesTest, TheCurrentDirectoryHasADriveAndExpandPathUsesIt) {
  char buffer[256];
  const char* directory = PlatformDriveDirectory(0, buffer, sizeof buffer);
  ASSERT_NE(directory, nullptr);
  const std::string text(directory);
  ASSERT_GE(text.size(), 2u);
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(text[0])));
  EXPECT_EQ(text[1], ':');
  // "@" comes right before "A", so adding drive number 3 gives "C". The directory may begin with a
  // lower-case letter, hence toupper.
  EXPECT_EQ(std::toupper(static_cast<unsigned char>(text[0])), '@' + PlatformCurrentDrive());
  const std::string expanded = Std(ExpandPath(S("x")));
  EXPECT_EQ(expanded.substr(0, 2), text.substr(0, 2));
  EXPECT_EQ(expanded.substr(expanded.size() - 2), "\\x");
  // Two bytes can't hold even "C:" with its NUL.
  EXPECT_EQ(PlatformDriveDirectory(0, buffer, 2), nullptr);
}
#else
// Runs a check with a temporary directory as the current one.
class PathServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    // The process number keeps test programs that run at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("csvpath-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // The old directory has to be current again before the temporary one is removed, or the
    // process would be left in a directory that no longer exists.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  static std::string WindowsForm(const std::filesystem::path& path) {
    std::string text = "C:" + path.string();
    for (char& c : text) c = c == '/' ? '\\' : c;
    return text;
  }
  std::filesystem::path saved_;
  std::filesystem::path dir_;
};

TEST_F(PathServicesTest, DriveCStandsForTheWholeFileSystem) {
  // Asked from the system and not taken from dir_, because the temporary directory may be reached
  // through a symbolic link and the current path then reads differently.
  const std::string expected = WindowsForm(std::filesystem::current_path());
  char buffer[256];
  EXPECT_EQ(PlatformCurrentDrive(), 3);
  for (int drive : {0, 3}) {
    ASSERT_NE(PlatformDriveDirectory(drive, buffer, sizeof buffer), nullptr) << drive;
    EXPECT_EQ(std::string(buffer), expected) << drive;
  }
  for (int drive : {1, 2, 4, 26, -1}) {
    EXPECT_EQ(PlatformDriveDirectory(drive, buffer, sizeof buffer), nullptr) << drive;
  }
  // The size that just holds the text and its NUL must succeed, and one byte less must fail
  // instead of cutting the text.
  const int fits = static_cast<int>(expected.size()) + 1;
  EXPECT_NE(PlatformDriveDirectory(0, buffer, fits), nullptr);
  EXPECT_EQ(PlatformDriveDirectory(0, buffer, fits - 1), nullptr);
  EXPECT_EQ(Std(ExpandPath(S("x\\.\\y"))), expected + "\\x\\y");
  EXPECT_EQ(Std(ExpandPath(S("\\etc\\x"))), "C:\\etc\\x");
}

TEST_F(PathServicesTest, AtTheRootTheDirectoryIsCBackslash) {
  // TearDown goes back to the saved directory, so the test may move away from the temporary one.
  std::filesystem::current_path("/");
  char buffer[256];
  ASSERT_NE(PlatformDriveDirectory(0, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "C:\\");
  EXPECT_EQ(Std(ExpandPath(S("x"))), "C:\\x");
}
#endif

}  // namespace
