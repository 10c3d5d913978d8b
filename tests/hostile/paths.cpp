// Paths written with more than one backslash in front. "\\" is the root, and so is a run of
// backslashes in front of a path: "\\server\share\" names "\server\share\", so that every
// folder the root shows can be entered by its name.
#include <gtest/gtest.h>

#include <string>

#include "hostile.h"

namespace {

using hostile::Items;
using hostile::ItemsIn;
using hostile::Load;
using hostile::ScratchDir;
using hostile::WriteFile;

TEST(HostilePathTest, DoubledBackslashInFrontNamesTheSameDirectory) {
  ScratchDir dir;
  WriteFile(dir / "unc.csv",
            "a.txt,1,00000001,\\\\server\\share\\,\r\n"
            "b.txt,2,00000002,\\server\\share\\,\r\n"
            "c.txt,3,00000003,\\\\\\\\server\\,\r\n");
  const auto loaded = Load(dir / "unc.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;
  EXPECT_EQ(plugin.dirs.Count(), 3);
  const auto root = Items(plugin);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_TRUE(root[0].isFolder);
  EXPECT_EQ(root[0].name, "server");
  const auto server = ItemsIn(plugin, root[0].name);
  ASSERT_EQ(server.size(), 2u);
  EXPECT_EQ(server[0].name, "c.txt");
  EXPECT_EQ(server[1].name, "share");
  const auto share = ItemsIn(plugin, server[1].name);
  ASSERT_EQ(share.size(), 2u);
  EXPECT_EQ(share[0].name, "a.txt");
  EXPECT_EQ(share[1].name, "b.txt");
  EXPECT_STREQ(plugin.curDirText, "server\\share");
}

TEST(HostilePathTest, PathOfBackslashesOnlyIsTheRoot) {
  ScratchDir dir;
  const std::string path(241, '\\');
  WriteFile(dir / "slashes.csv", "f,1,00000001," + path + ",\r\ng,2,00000002,\\\\\\,\r\n");
  const auto loaded = Load(dir / "slashes.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;
  EXPECT_EQ(plugin.dirs.Count(), 1);
  const auto root = Items(plugin);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0].name, "f");
  EXPECT_EQ(root[1].name, "g");
}

TEST(HostilePathTest, EmptyComponentsAfterTheFirstStay) {
  // Only the front is the root's doubled form: "\a\\" is a folder with an empty name in \a\.
  ScratchDir dir;
  WriteFile(dir / "empty.csv", "f,1,00000001,\\a\\\\,\r\n");
  const auto loaded = Load(dir / "empty.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;
  EXPECT_EQ(plugin.dirs.Count(), 3);
  const auto a = ItemsIn(plugin, "\\a\\");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0].isFolder);
  EXPECT_EQ(a[0].name, "");
  const auto inner = ItemsIn(plugin, "\\a\\\\");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].name, "f");
}

}  // namespace
