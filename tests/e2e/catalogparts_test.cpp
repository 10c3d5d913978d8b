// The parts of the catalog commands on their own: the names a mount shows, the name
// patterns, the tally of subtrees and the checksum inside a description.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/catalog.h"
#include "host/mountnames.h"
#include "listingtext.h"

namespace {

TEST(MountNamesTest, InvalidAndRepeatedNamesAreMadeValidAndUnique) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> shown;
  };
  // shown matches names by position. The first of equal names stays as it is, and later ones get
  // ~2, ~3 and so on before the last extension: x.tar.gz becomes x.tar~2.gz. A leading dot starts
  // no extension, so .profile becomes .profile~2.
  const Case cases[] = {
      {{"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
      {{"", ".", "..", "a/b", "/"}, {"∅", "․", "‥", "a∕b", "∕"}},
      {{"a.txt", "a.txt", "a.txt"}, {"a.txt", "a~2.txt", "a~3.txt"}},
      // A number already taken by a listed name is passed over.
      {{"a.txt", "a.txt", "a~2.txt"}, {"a.txt", "a~3.txt", "a~2.txt"}},
      {{"noext", "noext", ".profile", ".profile", "x.tar.gz", "x.tar.gz"},
       {"noext", "noext~2", ".profile", ".profile~2", "x.tar.gz", "x.tar~2.gz"}},
      {{"", ""}, {"∅", "∅~2"}},
      // Letter case makes different names on Linux.
      {{"Read.me", "READ.ME", "read.me"}, {"Read.me", "READ.ME", "read.me"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileSystemNames(c.names), c.shown) << ::testing::PrintToString(c.names);
  }
}

TEST(NamePatternTest, ShellWildcardsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    std::string name;  // code page 866
    bool matches;
  };
  // Patterns are in UTF-8 and names in code page 866, hence Oem around the Cyrillic ones. ab*ba
  // needs at least four characters: in aba its beginning and end would have to share the b. Ё and
  // Е are different letters even without regard to case. 日本* has characters that code page 866
  // lacks; it must still be usable, and it does not match x.
  const Case cases[] = {
      {"*.mkv", "film.MKV", true},
      {"*.mkv", "film.mkv.part", false},
      {"?ead*", "Read Me.txt", true},
      {"[rb]*", "readme", true},
      {"[!rb]*", "readme", false},
      {"*реферат*", Oem("Мой РЕФЕРАТ.doc"), true},
      {"ёлка.*", Oem("ЁЛКА.jpg"), true},
      {"Ёлка", Oem("Елка"), false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"*", "", true},
      // What every match must begin and end with turns names down before fnmatch.
      {"*.TXT", "a.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"a*z", "az", true},
      {"ab*ba", "aba", false},
      {"*.[tT]xt", "x.Txt", true},
      {"*.[tT]xt", "x.doc", false},
      {"Отчёт*.DOC", Oem("отчёт 2023.doc"), true},
      {"*\\*", "a*", true},
      {"*\\*", "a", false},
      {"日本*", "x", false},
  };
  for (const Case& c : cases) {
    const NamePattern pattern(c.pattern);
    ASSERT_TRUE(pattern.Usable());
    EXPECT_EQ(pattern.Matches(c.name), c.matches) << c.pattern << " " << c.name;
  }
}

PluginPanelItem Item(const char* name, uint32_t size, bool folder = false) {
  // The braces zero the fields, so the high half of the file size is 0 and the low half is the
  // whole of it. Folders carry both attributes, 16 + 32 = 48, as in the JSON of ls.
  PluginPanelItem item{};
  std::snprintf(item.FindData.cFileName, sizeof item.FindData.cFileName, "%s", name);
  item.FindData.nFileSizeLow = size;
  item.FindData.dwFileAttributes =
      folder ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_ARCHIVE;
  return item;
}

TEST(SubtreeTallyTest, EachFolderHoldsItsWholeSubtree) {
  // \ (1 file of 1) > a (2 of 10) > a\x (1 of 100) ; b (1 of 1000) > b\y (empty)
  struct Dir {
    std::string curDir;
    size_t depth;
    std::vector<PluginPanelItem> items;
  };
  const Dir walk[] = {
      {"", 0, {Item("r", 1), Item("a", 0, true), Item("b", 0, true)}},
      {"a", 1, {Item("p", 10), Item("q", 10), Item("x", 0, true)}},
      {"a\\x", 2, {Item("z", 100)}},
      {"b", 1, {Item("w", 1000), Item("y", 0, true)}},
      {"b\\y", 2, {}},
  };
  // With a depth of 1, a\x and b\y get no entry of their own but still count in their ancestors.
  // The root is 1 + 2 * 10 + 100 + 1000 = 1121 bytes in 5 files and 4 folders, and b comes before
  // a because 1000 is more than 120. The walk visits parents before their children.
  SubtreeTally tally(1);
  for (const Dir& dir : walk) tally.Visit(dir.curDir, dir.depth, dir.items);
  tally.Finish();
  const std::vector<FolderTotals>& kept = tally.Kept();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].curDir, "");
  EXPECT_EQ(kept[0].totals.bytes, 1121u);
  EXPECT_EQ(kept[0].totals.files, 5u);
  EXPECT_EQ(kept[0].totals.folders, 4u);
  EXPECT_EQ(kept[1].curDir, "b");
  EXPECT_EQ(kept[1].totals.bytes, 1000u);
  EXPECT_EQ(kept[1].totals.folders, 1u);
  EXPECT_EQ(kept[2].curDir, "a");
  EXPECT_EQ(kept[2].totals.bytes, 120u);
  EXPECT_EQ(kept[2].totals.files, 3u);
}

TEST(ItemChecksumTest, TheDigitsInsideTheDescription) {
  PanelEntry file;
  file.attributes = FILE_ATTRIBUTE_ARCHIVE;
  const std::pair<std::string, std::string> cases[] = {
      {"[1A2B3C4D] text", "1A2B3C4D"},
      {"[1A2B3C4D] ", "1A2B3C4D"},
      {"", ""},
      {"[1A2B3C4] text", ""},
      {"1A2B3C4D", ""},
      {"[1A2B3C4G] x", ""},
  };
  // The entry is reused, with just the description changing. A checksum needs eight hexadecimal
  // digits in brackets: the rows with seven digits, without brackets or with a G give an empty
  // string.
  for (const auto& [description, checksum] : cases) {
    file.description = description;
    EXPECT_EQ(ItemChecksum(file), checksum) << description;
  }
  // A folder gives no checksum even when its description has the right form.
  PanelEntry folder;
  folder.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  folder.description = "[1A2B3C4D] ";
  EXPECT_EQ(ItemChecksum(folder), "");
}

}  // namespace
