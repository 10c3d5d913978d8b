// OpenFilePlugin: which names it takes, how long names are cut, and refusals.
#include <gtest/gtest.h>

#include <string>

#include "plugin.h"

namespace {

const std::vector<std::string> GoodListing = {"readme.txt,1024,1A2B3C4D,first file"};

struct NameCase {
  const char* relative;  // below the temporary folder; every file is a good listing
  bool taken;
};

class OpenFilePluginTest : public testing::TestWithParam<NameCase> {};

TEST_P(OpenFilePluginTest, TakesOnlyNamesEndingInCsv) {
  Listing folder(GoodListing);
  const std::string name = folder.Add(GetParam().relative, GoodListing);
  ASSERT_FALSE(name.empty());
  Session session(name);
  EXPECT_EQ(session.IsOpen(), GetParam().taken) << name;
  if (session.IsOpen()) {
    EXPECT_EQ(session.Names(), std::vector<std::string>{"readme.txt"});
  }
}

INSTANTIATE_TEST_SUITE_P(Names, OpenFilePluginTest,
                         testing::Values(NameCase{"lists\\disk1.csv", true},
                                         NameCase{"LISTS\\DISK1.CSV", true},
                                         NameCase{"disk1.Csv", true}, NameCase{"a.csv.csv", true},
                                         NameCase{".csv", true}, NameCase{"disk1.csv.bak", false},
                                         NameCase{"disk1.csvx", false},
                                         NameCase{"disk1.txt", false}, NameCase{"csv", false},
                                         NameCase{"disk1csv", false}));

TEST(OpenFilePluginTest, NullNameIsRefused) {
  EXPECT_EQ(Plugin().OpenFilePlugin(nullptr, nullptr, 0), INVALID_HANDLE_VALUE);
}

TEST(OpenFilePluginTest, DataAndItsSizeAreNotLookedAt) {
  Listing listing(GoodListing);
  std::string name = listing.HostName();
  const unsigned char data[] = "not,a,listing";
  HANDLE plugin = Plugin().OpenFilePlugin(name.data(), data, -1);
  ASSERT_NE(plugin, INVALID_HANDLE_VALUE);
  Plugin().ClosePlugin(plugin);
}

// A file name of the given length whose first 255 characters are folder + "\" + a name
// padded with letter to end in ".csv" (or, past 255, the name runs on beyond that point).
std::string PaddedName(const std::string& folder, size_t length, char letter) {
  const size_t padding = length - folder.size() - 1 - 4;
  return std::string(padding, letter) + ".csv";
}

TEST(OpenFilePluginTest, LongNameIsJudgedAndLoadedByItsFirst255Characters) {
  Listing listing(GoodListing);
  const std::string folder = HostFileName(listing.Dir());
  const std::string file = PaddedName(folder, 255, 'a');
  const std::string name = listing.Add(file, GoodListing);
  ASSERT_EQ(name.size(), 255u);
  // What follows the 255th character neither spoils the name test nor reaches the open.
  Session session(name + "\\more.txt");
  ASSERT_TRUE(session.IsOpen());
  EXPECT_EQ(std::string(session.Info().HostFile), name);
  EXPECT_EQ(session.Names(), std::vector<std::string>{"readme.txt"});
}

TEST(OpenFilePluginTest, LongNameEndingInCsvPastCharacter255IsRefused) {
  Listing listing(GoodListing);
  const std::string folder = HostFileName(listing.Dir());
  const std::string file = PaddedName(folder, 258, 'b');  // the first 255 end in "b."
  const std::string name = folder + "\\" + file;
  ASSERT_EQ(name.size(), 258u);
  listing.Add(file, GoodListing);  // the file may exist; it is the name that is refused
  Session session(name);
  EXPECT_FALSE(session.IsOpen());
}

TEST(OpenFilePluginTest, FileThatLoadRefusesGivesInvalidHandleSilently) {
  const std::vector<std::vector<std::string>> refused = {
      {"broken line without commas"},             // the first data line decides: not a listing
      {"\"Read Me.txt\" ,512,00000000,\\,note"},  // no comma right after the closing quote
      {"short.txt,3,ABC,checksum of three"}};
  for (const auto& lines : refused) {
    Listing listing(lines);
#if !defined(_WIN32)
    StderrCapture capture;
#endif
    Session session(listing.HostName());
    EXPECT_FALSE(session.IsOpen()) << lines[0];
#if !defined(_WIN32)
    EXPECT_EQ(capture.Finish(), "") << lines[0];
#endif
  }
  Listing missing(GoodListing);
  Session session(HostFileName(missing.Dir() / "missing.csv"));
  EXPECT_FALSE(session.IsOpen());
}

TEST(OpenFilePluginTest, SameFileOpensTwiceSinceItIsReadAtOnceAndClosed) {
  Listing listing(GoodListing);
  Session first(listing.HostName());
  Session second(listing.HostName());
  EXPECT_TRUE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
  EXPECT_NE(first.Handle(), second.Handle());
}

}  // namespace
