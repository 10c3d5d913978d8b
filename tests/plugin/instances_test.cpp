// Several listings open at once, and a listing that another program holds open.
#include <gtest/gtest.h>

#include "filehold.h"
#include "listings.h"
#include "plugin.h"

namespace {

TEST(InstancesTest, TwoListingsOpenAtOnceKeepTheirOwnPlaceAndItems) {
  Listing flat({"one.txt,1,00000001,first", "two.txt,2,00000002,second"}, "flat.csv");
  Listing tree(TreeListing, "tree.csv");
  Session a(flat.HostName());
  Session b(tree.HostName());
  ASSERT_TRUE(a.IsOpen() && b.IsOpen());
  ASSERT_NE(a.Handle(), b.Handle());

  // Only b moves. The name is relative to the root, where a new session starts, so a must still
  // list its own two files afterwards.
  ASSERT_EQ(b.Enter("bin"), 1);
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"lib.dll", "setup.exe", "data"}));
  // The flat listing has no folders, so the call returns 0 and a stays at its root, even though
  // the same name has just worked for b.
  EXPECT_EQ(a.Enter("bin"), 0);
  EXPECT_EQ(a.CurDir(), "");
  EXPECT_EQ(b.CurDir(), "bin");
  EXPECT_STREQ(a.Info().HostFile, flat.HostName().c_str());
  EXPECT_STREQ(b.Info().HostFile, tree.HostName().c_str());

  // Enumerations of the two interleave without disturbing each other.
  const FindResult fromA = a.Find();
  const FindResult fromB = b.Find();
  // The counts are asserted before items[1] is read, since a shorter result would be indexed past
  // its end.
  ASSERT_EQ(fromA.count, 2);
  ASSERT_EQ(fromB.count, 3);
  EXPECT_STREQ(fromA.items[1].description, "[00000002] second");
  EXPECT_STREQ(fromB.items[1].description, "[5E1F0C3A] installer");
}

TEST(InstancesTest, ClosingOneLeavesTheOtherIntact) {
  Listing tree(TreeListing);
  // Held by pointer so that it can be closed before second, which is declared later and would
  // otherwise be destroyed first.
  auto first = std::make_unique<Session>(tree.HostName());
  Session second(tree.HostName());
  ASSERT_TRUE(first->IsOpen() && second.IsOpen());
  ASSERT_EQ(second.Enter("\\docs\\old"), 1);
  const FindResult before = second.Find();
  first.reset();
  const FindResult after = second.Find();
  ASSERT_EQ(after.count, 1);
  // Compares addresses, not texts: the description must stay where it was across the other
  // session's closing and the freeing of the item array inside Find.
  EXPECT_EQ(after.items[0].description, before.items[0].description);
  EXPECT_STREQ(after.items[0].description, "[00000001] old notes");
}

TEST(InstancesTest, ListingHeldWithoutSharingIsRefusedUntilReleased) {
  Listing listing(TreeListing);
  FileHold hold(listing.NativeName());
  ASSERT_TRUE(hold.Holds());
  {
    Session session(listing.HostName());
    EXPECT_FALSE(session.IsOpen());
  }
  hold.Release();
  Session session(listing.HostName());
  EXPECT_TRUE(session.IsOpen());
}

}  // namespace
