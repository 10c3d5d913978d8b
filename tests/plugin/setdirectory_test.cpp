// SetDirectory: a walk through the virtual folders with every kind of request.
#include <gtest/gtest.h>

#include "listings.h"
#include "plugin.h"

namespace {

struct Step {
  const char* request;  // null: the host passes a null pointer
  int opMode;           // not looked at
  int result;
  const char* curDir;              // after the call
  std::vector<std::string> names;  // listed after the call
};

const std::vector<std::string> Root = {"big.iso", "Read Me.txt", "bin", "docs"};
const std::vector<std::string> Bin = {"lib.dll", "setup.exe", "data"};
const std::vector<std::string> Data = {"data.csv"};
const std::vector<std::string> Docs = {"old"};
const std::vector<std::string> Old = {"notes.txt"};

const Step Walk[] = {
    {nullptr, 0, 1, "", Root},
    {"", 0, 1, "", Root},
    {".", 0, 1, "", Root},
    {"..", 0, 0, "", Root},     // nothing above the root
    {"bin", 0, 1, "bin", Bin},  // relative
    {nullptr, 0, 1, "bin", Bin},
    {".", 1, 1, "bin", Bin},
    {"DATA", 2, 1, "bin\\data", Data},  // letter case does not matter
    {"..", 0, 1, "bin", Bin},
    {"..\\docs", 0, 0, "bin", Bin},  // ".." inside a request is looked up literally
    {"missing", 0, 0, "bin", Bin},
    {"\\docs\\old", 16, 1, "docs\\old", Old},  // absolute
    {"..", 0, 1, "docs", Docs},
    {"\\DOCS\\", 0, 1, "docs", Docs},
    {"old\\", 0, 1, "docs\\old", Old},
    {"\\missing\\", 0, 0, "docs\\old", Old},
    {"\\", 0, 1, "", Root},
    {"bin\\data", 0, 1, "bin\\data", Data},  // several components at once
    {"\\\\", 0, 1, "", Root},                // two backslashes are the root too
    {"..", 0, 0, "", Root},
};

TEST(SetDirectoryTest, WalksTheTreeAndRefusesWhatIsNotThere) {
  Listing listing(TreeListing);
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  for (const Step& step : Walk) {
    SCOPED_TRACE(step.request ? step.request : "(null)");
    EXPECT_EQ(Plugin().SetDirectory(session.Handle(), step.request, step.opMode), step.result);
    EXPECT_EQ(session.CurDir(), step.curDir);
    EXPECT_EQ(session.Names(), step.names);
  }
}

TEST(SetDirectoryTest, EmptyListingHasOnlyTheRoot) {
  Listing listing({"# no data lines"});
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  EXPECT_EQ(session.Enter(""), 1);
  EXPECT_EQ(session.Enter("\\"), 1);
  EXPECT_EQ(session.Enter(".."), 0);
  EXPECT_EQ(session.Enter("bin"), 0);
  EXPECT_EQ(session.CurDir(), "");
}

}  // namespace
