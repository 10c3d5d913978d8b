// The version resource of csvlist.dll, read back from the built file as its properties and
// the file manager's plugin information read it, against the version of the build.
#include <gtest/gtest.h>

#include <cstdio>

#include "systemcalls.h"

namespace {

struct VersionNumbers {
  unsigned major = 0, minor = 0, patch = 0;
};

VersionNumbers ProjectVersion() {
  VersionNumbers version;
  EXPECT_EQ(
      std::sscanf(CSV_PROJECT_VERSION, "%u.%u.%u", &version.major, &version.minor, &version.patch),
      3)
      << CSV_PROJECT_VERSION;
  return version;
}

TEST(VersionResourceTest, NumbersAreTheProjectVersion) {
  const FileVersionInfo info(CSVLIST_MODULE);
  ASSERT_TRUE(info.IsRead()) << info.Error();
  const VersionNumbers version = ProjectVersion();
  const uint32_t high = version.major << 16 | version.minor;
  const uint32_t low = version.patch << 16;
  EXPECT_EQ(info.FileVersionHigh(), high);
  EXPECT_EQ(info.FileVersionLow(), low);
  EXPECT_EQ(info.ProductVersionHigh(), high);
  EXPECT_EQ(info.ProductVersionLow(), low);
  EXPECT_EQ(info.FileType(), 2u);  // a DLL
}

TEST(VersionResourceTest, StringsNameTheProductAndItsVersion) {
  const FileVersionInfo info(CSVLIST_MODULE);
  ASSERT_TRUE(info.IsRead()) << info.Error();
  EXPECT_EQ(info.Language(), 0x409u);  // US English
  EXPECT_EQ(info.CodePage(), 1200u);   // Unicode
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"FileVersion", CSV_PROJECT_VERSION}, {"ProductVersion", CSV_PROJECT_VERSION},
      {"ProductName", "csvlist"},           {"FileDescription", "CSV file listing panel plugin"},
      {"OriginalFilename", "csvlist.dll"},  {"InternalName", "csvlist"},
  };
  for (const auto& expected : cases) {
    std::string value;
    EXPECT_TRUE(info.String(expected.name, value)) << expected.name;
    EXPECT_EQ(value, expected.value) << expected.name;
  }
}

}  // namespace
