// Moving about a loaded tree and enumerating the entries of the current directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/listings.h"
#include "listing/loader.h"
#include "support.h"
#include "treecheck.h"

namespace {

using fixtures::Lines;
using fixtures::Loaded;
using fixtures::Oem;

// The tree:
//   \               readme.txt; folders docs, x, папка
//   \docs\          a.txt; folders .. and old
//   \docs\..\       folder x          (a directory named "..", taken literally)
//   \docs\..\x\     dots.txt
//   \docs\old\      b.txt
//   \x\             x.txt
//   \папка\         p.txt             (code page 866)
const std::vector<std::string> NavigationListing = {
    "readme.txt,1,00000001,\\,root file",   "a.txt,2,00000002,\\docs\\,",
    "b.txt,3,00000003,\\docs\\old\\,old",   "x.txt,4,00000004,\\x\\,",
    "dots.txt,5,00000005,\\docs\\..\\x\\,", Oem("p.txt,6,00000006,\\папка\\,"),
};

// Each test gets a fixture of its own, so the tree is loaded anew and no test sees the current
// directory or cursor another one left behind.
class NavigationTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here keeps the test body from running, so the tests may rely on a loaded
  // tree that CheckTree finds nothing to say about.
  void SetUp() override {
    ASSERT_TRUE(loaded_.ok);
    ASSERT_EQ(treecheck::CheckTree(plugin_), "");
  }

  // The path has to be absolute and spelled in the letter case of the listing: ChangeDir ignores
  // case, but the second check compares with the path the directory record holds. A failed ASSERT
  // returns from this helper only, not from the calling test.
  void GoTo(const std::string& path) {
    ASSERT_TRUE(plugin_.ChangeDir(S(path))) << path;
    ASSERT_EQ(Std(plugin_.currentDir->path()), path);
  }

  // Has to stay declared before plugin_, which is bound to the plugin inside it; members are
  // initialized in the order of declaration.
  Loaded loaded_{Lines(NavigationListing)};
  ListingPlugin& plugin_ = *loaded_.plugin;
};

// Runs each request from a known directory and checks the result, the displayed text, the current
// directory and the cursor together.
TEST_F(NavigationTest, ChangeDir) {
  struct Case {
    std::string from;
    std::string request;
    bool wantResult;
    std::string wantCurDirText;  // after the call; unchanged when it fails
  };
  const std::string folder = Oem("папка");
  const Case cases[] = {
      {"\\", "", true, ""},
      {"\\", ".", true, ""},
      {"\\docs\\old\\", "", true, "docs\\old"},
      {"\\docs\\old\\", ".", true, "docs\\old"},
      {"\\", "..", false, ""},
      {"\\docs\\old\\", "..", true, "docs"},
      {"\\docs\\", "..", true, ""},
      {"\\docs\\..\\", "..", true, "docs"},
      {"\\docs\\", "\\", true, ""},
      {"\\docs\\", "\\\\", true, ""},
      {"\\", "\\docs", true, "docs"},
      {"\\", "\\DOCS\\", true, "docs"},
      {"\\", "\\Docs", true, "docs"},
      {"\\", "docs", true, "docs"},
      {"\\", "DOCS\\Old", true, "docs\\old"},
      {"\\docs\\", "old", true, "docs\\old"},
      {"\\docs\\", "OLD\\", true, "docs\\old"},
      {"\\docs\\old\\", "\\x", true, "x"},
      {"\\", Oem("\\ПАПКА"), true, folder},
      {"\\", Oem("Папка\\"), true, folder},
      // ".." inside a longer request is looked up as written, never resolved
      {"\\docs\\", "..\\x", true, "docs\\..\\x"},
      {"\\docs\\", "..\\y", false, "docs"},
      {"\\", "\\x\\..\\docs", false, ""},
      {"\\docs\\", "missing", false, "docs"},
      {"\\docs\\old\\", "docs", false, "docs\\old"},
      {"\\", "\\docs\\old\\b.txt", false, ""},
      {"\\", "readme.txt", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " + " + c.request);
    GoTo(c.from);
    DirRecord* before = plugin_.currentDir;
    bool isFolder = false;
    uint32_t size = 0;
    ShortStr name;
    const char* description = nullptr;
    // Puts the cursor on an entry of the starting directory, which gives the check after ChangeDir
    // a position to compare with.
    plugin_.FirstEntry(isFolder, size, name, description);
    const int32_t cursor = plugin_.cursor;
    EXPECT_EQ(plugin_.ChangeDir(S(c.request)), c.wantResult);
    EXPECT_EQ(std::string(plugin_.curDirText), c.wantCurDirText);
    // ChangeDir leaves the cursor alone even when it succeeds, so an enumeration of the new
    // directory has to begin with FirstEntry.
    EXPECT_EQ(plugin_.cursor, cursor);
    if (!c.wantResult) {
      EXPECT_EQ(plugin_.currentDir, before);
    }
    // The displayed text is the path without its outer backslashes: "docs\old" stands for
    // \docs\old\, and the empty text for the root. For a refused request the expected text is that
    // of the starting directory, so the check below covers both outcomes.
    const std::string wantPath = c.wantCurDirText.empty() ? "\\" : "\\" + c.wantCurDirText + "\\";
    EXPECT_EQ(Std(plugin_.currentDir->path()), wantPath);
  }
}

// Files come before folders, and names follow their upper-case order within each kind. A file's
// description starts with its checksum in brackets, and the space after it stays even when the
// listing gives no text.
TEST_F(NavigationTest, EveryDirectoryInEnumerationOrder) {
  struct Case {
    std::string path;
    std::vector<std::string> items;  // "file NAME SIZE DESCRIPTION" or "folder NAME"
  };
  const Case cases[] = {
      {"\\",
       {"file readme.txt 1 [00000001] root file", "folder docs", "folder x",
        "folder " + Oem("папка")}},
      {"\\docs\\", {"file a.txt 2 [00000002] ", "folder ..", "folder old"}},
      {"\\docs\\..\\", {"folder x"}},
      {"\\docs\\..\\x\\", {"file dots.txt 5 [00000005] "}},
      {"\\docs\\old\\", {"file b.txt 3 [00000003] old"}},
      {"\\x\\", {"file x.txt 4 [00000004] "}},
      {Oem("\\папка\\"), {"file p.txt 6 [00000006] "}},
  };
  EXPECT_EQ(plugin_.dirs.Count(), 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GoTo(c.path);
    EXPECT_EQ(plugin_.DirEntryCount(), static_cast<int32_t>(c.items.size()));
    std::vector<std::string> items;
    for (const treecheck::Item& item : treecheck::Enumerate(plugin_)) {
      items.push_back(item.isFolder ? "folder " + item.name
                                    : "file " + item.name + " " + std::to_string(item.size) + " " +
                                          item.description);
    }
    EXPECT_EQ(items, c.items);
  }
}

// The run of the last directory in entries ends at the end of entries; any other run ends
// at the first entry of the next one. Both leave cursor at the run's last entry.
TEST_F(NavigationTest, EnumerationEndsWithTheRun) {
  // Positions in entries start at 1, so the count is also the position of the last entry.
  const int32_t count = plugin_.entries.Count();
  DirRecord* lastRun = treecheck::EntryAt(plugin_, count)->dir;
  DirRecord* firstRun = treecheck::EntryAt(plugin_, 1)->dir;
  // With a single run, the case of a run followed by another one could not be tested.
  ASSERT_NE(lastRun, firstRun);
  struct Case {
    DirRecord* dir;
    bool last;
  };
  for (const Case& c : {Case{lastRun, true}, Case{firstRun, false}}) {
    SCOPED_TRACE(c.last ? "last run" : "first run");
    // Set directly, since the enumeration goes by the record in currentDir and not by the
    // displayed text, which stays as it was.
    plugin_.currentDir = c.dir;
    const size_t items = treecheck::Enumerate(plugin_).size();
    EXPECT_EQ(static_cast<int32_t>(items), c.dir->entryCount);
    if (c.last) {
      EXPECT_EQ(plugin_.cursor, count);
    } else {
      // The first run starts at position 1, so its last entry lies at its length: a run of 3 takes
      // positions 1 to 3, and position 4 belongs to another directory.
      EXPECT_EQ(plugin_.cursor, c.dir->entryCount);
      EXPECT_NE(treecheck::EntryAt(plugin_, plugin_.cursor + 1)->dir, c.dir);
    }
    const int32_t cursor = plugin_.cursor;
    bool isFolder = false;
    uint32_t size = 0;
    ShortStr name;
    const char* description = nullptr;
    // Asking once more after the end is refused again and does not move the cursor into the
    // neighbouring run.
    EXPECT_FALSE(plugin_.NextEntry(isFolder, size, name, description));
    EXPECT_EQ(plugin_.cursor, cursor);
  }
}

TEST_F(NavigationTest, DescriptionPointsIntoTheEntry) {
  // Starts as true so that the false expected below can only have been written by FirstEntry.
  bool isFolder = true;
  uint32_t size = 0;
  ShortStr name;
  const char* description = nullptr;
  ASSERT_TRUE(plugin_.FirstEntry(isFolder, size, name, description));
  const ListEntry* entry = treecheck::EntryAt(plugin_, plugin_.cursor);
  // Both sides are const char*, so this compares addresses: an equal text held in another buffer
  // would fail.
  EXPECT_EQ(description, entry->description());
  EXPECT_FALSE(isFolder);
  EXPECT_EQ(Std(name), "readme.txt");
}

// Outputs that a refused enumeration step leaves alone.
struct Outputs {
  // The starting values differ from what a cleared output would hold (false, 0, an empty name,
  // null), so a step that resets its outputs before refusing is noticed too.
  bool isFolder = true;
  uint32_t size = 77;
  ShortStr name = S("untouched");
  const char* description = "untouched";
  void ExpectUntouched() const {
    EXPECT_TRUE(isFolder);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(Std(name), "untouched");
    EXPECT_STREQ(description, "untouched");
  }
};

// An empty listing still loads and leaves a current directory, the root, with no entries in it.
TEST(NavigationEdgeTest, EmptyDirectory) {
  Loaded loaded("");
  ASSERT_TRUE(loaded.ok);
  ListingPlugin& plugin = *loaded.plugin;
  EXPECT_EQ(plugin.DirEntryCount(), 0);
  Outputs out;
  // A stale position, to show that a refused FirstEntry resets the cursor to -1 and does not
  // merely leave it.
  plugin.cursor = 5;
  EXPECT_FALSE(plugin.FirstEntry(out.isFolder, out.size, out.name, out.description));
  EXPECT_EQ(plugin.cursor, -1);
  EXPECT_FALSE(plugin.NextEntry(out.isFolder, out.size, out.name, out.description));
  EXPECT_EQ(plugin.cursor, -1);
  out.ExpectUntouched();
  // Staying in place and going to the root, also in its doubled form, work without entries; ".."
  // is refused because the root has no parent.
  EXPECT_TRUE(plugin.ChangeDir(S("")));
  EXPECT_FALSE(plugin.ChangeDir(S("..")));
  EXPECT_TRUE(plugin.ChangeDir(S("\\\\")));
}

// A plugin with nothing loaded has a null currentDir. Every request is refused then, even those
// for the root or for staying in place, which succeed in an empty listing.
TEST(NavigationEdgeTest, NoCurrentDirectory) {
  ListingPlugin plugin;
  EXPECT_EQ(plugin.currentDir, nullptr);
  EXPECT_FALSE(plugin.ChangeDir(S("\\")));
  EXPECT_FALSE(plugin.ChangeDir(S("")));
  EXPECT_FALSE(plugin.ChangeDir(S(".")));
  EXPECT_EQ(plugin.DirEntryCount(), 0);
  Outputs out;
  EXPECT_FALSE(plugin.FirstEntry(out.isFolder, out.size, out.name, out.description));
  EXPECT_FALSE(plugin.NextEntry(out.isFolder, out.size, out.name, out.description));
  EXPECT_EQ(plugin.cursor, -1);
  out.ExpectUntouched();
  EXPECT_EQ(std::string(plugin.curDirText), "");
}

// The name shown is what follows the last backslash of fileName; for a loaded listing, that is the
// name under which the fixture stores it.
TEST(NavigationEdgeTest, PanelFileName) {
  ListingPlugin plugin;
  plugin.fileName = S("C:\\lists\\disk1.csv");
  EXPECT_EQ(Std(plugin.PanelFileName()), "disk1.csv");
  Loaded loaded(Lines({"a,1,00000001,"}));
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(Std(loaded.plugin->PanelFileName()), "list.csv");
}

}  // namespace
