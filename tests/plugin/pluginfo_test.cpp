// GetOpenPluginInfo: every field of OpenPluginInfo, at the root and in a subdirectory.
#include <gtest/gtest.h>

#include <cstring>

#include "listings.h"
#include "plugin.h"

namespace {

// Bytes that no field written by the module may keep.
OpenPluginInfo Garbage() {
  OpenPluginInfo info;
  // An int left unwritten then reads as 0xA5A5A5A5 and a pointer as non-null, so a field the call
  // skips fails the checks for zero and null.
  std::memset(&info, 0xA5, sizeof info);
  return info;
}

void ExpectFixedFields(const OpenPluginInfo& info) {
  EXPECT_EQ(Unpacked(info.StructSize), 68);
  EXPECT_EQ(Unpacked(info.Flags), 0x40Cu);
  EXPECT_STREQ(info.Format, "Comma Separated File");
  EXPECT_EQ(Unpacked(info.InfoLines), nullptr);
  EXPECT_EQ(Unpacked(info.InfoLinesNumber), 0);
  EXPECT_EQ(Unpacked(info.DescrFiles), nullptr);
  EXPECT_EQ(Unpacked(info.DescrFilesNumber), 0);
  EXPECT_EQ(Unpacked(info.PanelModesArray), nullptr);
  EXPECT_EQ(Unpacked(info.PanelModesNumber), 0);
  EXPECT_EQ(Unpacked(info.StartPanelMode), 0);
  EXPECT_EQ(Unpacked(info.StartSortMode), 0);
  EXPECT_EQ(Unpacked(info.StartSortOrder), 0);  // cleared rather than left as the host passed it
  EXPECT_EQ(Unpacked(info.KeyBar), nullptr);
  EXPECT_EQ(Unpacked(info.ShortcutData), nullptr);
}

struct PlaceCase {
  const char* request;  // SetDirectory before the call; null: stay at the root
  const char* curDir;
  const char* title;
};

class OpenPluginInfoTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(OpenPluginInfoTest, FillsEveryField) {
  Listing listing(TreeListing, "disk1.csv");
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  if (GetParam().request != nullptr) {
    ASSERT_EQ(session.Enter(GetParam().request), 1);
  }

  OpenPluginInfo info = Garbage();
  Plugin().GetOpenPluginInfo(session.Handle(), &info);
  ExpectFixedFields(info);
  EXPECT_STREQ(info.HostFile, listing.HostName().c_str());
  EXPECT_STREQ(info.CurDir, GetParam().curDir);
  EXPECT_STREQ(info.PanelTitle, GetParam().title);
}

// The third case asks for "\DOCS\old" and expects "docs\old": the listing's spelling is reported,
// not the request's. The fourth shows the outer backslashes dropped. At the root CurDir is empty,
// yet the title still ends in a backslash.
INSTANTIATE_TEST_SUITE_P(
    Places, OpenPluginInfoTest,
    testing::Values(PlaceCase{nullptr, "", " CSV:disk1.csv\\"},
                    PlaceCase{"bin", "bin", " CSV:disk1.csv\\bin"},
                    PlaceCase{"\\DOCS\\old", "docs\\old", " CSV:disk1.csv\\docs\\old"},
                    PlaceCase{"\\bin\\data\\", "bin\\data", " CSV:disk1.csv\\bin\\data"}));

TEST(OpenPluginInfoTest, HostFileAndCurDirPointIntoTheInstanceUntilClose) {
  Listing listing(TreeListing);
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  // Copies the record but not its texts, so its pointers still lead to the instance's own buffers.
  const OpenPluginInfo atRoot = session.Info();
  ASSERT_EQ(session.Enter("\\docs\\old"), 1);
  const OpenPluginInfo inOld = session.Info();
  // The same texts, rewritten in place by the move.
  EXPECT_EQ(Unpacked(inOld.HostFile), Unpacked(atRoot.HostFile));
  EXPECT_EQ(Unpacked(inOld.CurDir), Unpacked(atRoot.CurDir));
  // atRoot was filled while CurDir was empty; the new folder read through it shows that the old
  // pointer follows the move.
  EXPECT_STREQ(atRoot.CurDir, "docs\\old");
  EXPECT_STREQ(atRoot.HostFile, listing.HostName().c_str());
}

TEST(OpenPluginInfoTest, PanelTitleIsOneBufferRewrittenByEveryCall) {
  Listing first(TreeListing, "first.csv");
  Listing second(TreeListing, "second.csv");
  Session one(first.HostName());
  Session two(second.HostName());
  ASSERT_TRUE(one.IsOpen() && two.IsOpen());
  ASSERT_EQ(two.Enter("bin"), 1);
  const OpenPluginInfo infoOne = one.Info();
  // Has to be checked before two.Info(), which overwrites this text.
  EXPECT_STREQ(infoOne.PanelTitle, " CSV:first.csv\\");
  const OpenPluginInfo infoTwo = two.Info();
  EXPECT_EQ(Unpacked(infoOne.PanelTitle), Unpacked(infoTwo.PanelTitle));
  EXPECT_STREQ(infoOne.PanelTitle, " CSV:second.csv\\bin");
}

TEST(OpenPluginInfoTest, PanelTitleIsCutAt255Characters) {
  Listing listing(TreeListing);
  const std::string folder = HostFileName(listing.Dir());
  // Brings the full name to 250 characters: a folder name of 30 leaves 250 - 30 - 1 - 4 = 215
  // letters "n", and 30 + 1 + 219 is 250 again.
  const std::string file = std::string(250 - folder.size() - 1 - 4, 'n') + ".csv";
  // The path column creates the folder of 120 letters "d" that Enter needs below.
  const std::string name =
      listing.Add(file, {"\"x\",1,00000001,\\" + std::string(120, 'd') + "\\,"});
  ASSERT_EQ(name.size(), 250u);
  Session session(name);
  ASSERT_TRUE(session.IsOpen());
  ASSERT_EQ(session.Enter(std::string(120, 'd').c_str()), 1);
  const std::string title = session.Info().PanelTitle;
  // With the same folder name of 30, the uncut title has 5 + 219 + 1 + 120 = 345 characters, so
  // the cut at 255 keeps 30 of the letters "d".
  const std::string whole = " CSV:" + file + "\\" + std::string(120, 'd');
  EXPECT_EQ(title, whole.substr(0, 255));
}

}  // namespace
