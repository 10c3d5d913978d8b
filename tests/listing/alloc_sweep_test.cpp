// Every allocation of a load, made to fail in turn: for N = 1, 2, 3, ... the N-th
// allocation from the construction of the instance on fails, until a load no longer reaches
// N. Each run either gives exactly the tree of an undisturbed load (an allocation that the
// load can do without, such as the read window, may fail unseen) or fails with
// ErrNoMemory; either way the instance is then destroyed and gives back every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "fixtures/listings.h"
#include "listing/loader.h"
#include "listing/notesort.h"
#include "listing/reader.h"
#include "support.h"
#include "treecheck.h"

namespace {

using fixtures::Ansi;
using fixtures::Oem;

// A listing with a path column over four levels: 85 directories and 1172 entries, more
// than the first capacity of either collection, in a file larger than one read window.
// Names are Latin, Cyrillic in 1251 and Cyrillic in 866; directories are left and met
// again, and a few lines are skipped.
std::string SweepListing() {
  const std::vector<std::string> tops = {Ansi("Документы"), "Music", Oem("Фото"), Ansi("ты №1")};
  const std::vector<std::string> mids = {"a", Oem("Вторая"), "C", Ansi("Четвёртая")};
  const std::vector<std::string> leaves = {"x", Ansi("Лист"), "Z", Oem("Ясень")};
  const std::string tail(70, '.');
  std::vector<std::string> lines = {"# sweep fixture", "", "top.txt,1,00000001,\\,root file"};
  for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
    for (const std::string& top : tops) {
      for (const std::string& mid : mids) {
        const std::string path = "\\" + top + "\\" + mid + "\\" + leaves[leaf] + "\\";
        for (int file = 0; file < 17; ++file) {
          const std::string name = file % 2 ? Ansi("Файл ") : Oem("Файл ");
          lines.push_back(name + std::to_string(file) + ".txt," + std::to_string(file * 100) +
                          ",0000" + std::to_string(1000 + file) + "," + path +
                          (file % 3 ? Ansi(",Заметка ") : ",note ") + tail);
          if (file == 8) lines.push_back("skipped line without fields");
        }
      }
    }
  }
  return fixtures::Lines(lines);
}

struct Sweep {
  int runs = 0;
  int loaded = 0;
  int failed = 0;
};

// Directories whose files come in falling name order, some names equal without letter case:
// nearly every entry is noted.
std::string FallingListing() {
  std::vector<std::string> lines;
  for (int dir = 0; dir < 6; ++dir) {
    for (int file = 120; file > 0; --file) {
      const std::string name = (file % 7 == 0 ? "FILE" : "file") + std::to_string(file / 2);
      lines.push_back(name + "," + std::to_string(file) + ",00000001,\\d" +
                      std::to_string(dir % 4) + "\\," + std::to_string(dir * 1000 + file));
    }
  }
  return fixtures::Lines(lines);
}

// Loads the listing with its N-th allocation failing, for N = 1, 2, 3, ...
Sweep SweepAllocations(const ShortStr& name, const std::string& reference) {
  Sweep sweep;
  const size_t bytesBefore = MemBytesInUse();
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const uint64_t start = MemAllocationCount();
    MemFailNth(n);
    auto plugin = std::unique_ptr<ListingPlugin>(new (std::nothrow) ListingPlugin);
    if (!plugin) {  // the instance itself could not be had: nothing to load or destroy
      MemFailNth(0);
      ++sweep.runs;
      ++sweep.failed;
      EXPECT_EQ(n, 1u);
      continue;
    }
    const bool ok = plugin->Load(name);
    MemFailNth(0);
    const uint64_t made = MemAllocationCount() - start;
    ++sweep.runs;
    if (ok) {
      ++sweep.loaded;
      EXPECT_EQ(plugin->code, ErrNone);
      EXPECT_EQ(treecheck::CheckTree(*plugin), "");
      EXPECT_EQ(treecheck::DumpTree(*plugin), reference);
    } else {
      ++sweep.failed;
      EXPECT_EQ(plugin->code, ErrNoMemory);
      EXPECT_EQ(StrLength(plugin->detail), 0);
      EXPECT_EQ(plugin->hostFileText[0], '\0');
    }
    plugin.reset();
    EXPECT_EQ(MemBytesInUse(), bytesBefore);
    if (made < n) {
      EXPECT_TRUE(ok) << "a load that made no failing allocation failed";
      break;
    }
    if (::testing::Test::HasFailure()) break;
  }
  return sweep;
}

TEST(AllocSweepTest, EveryAllocationOfALoadFails) {
  TempFile file(SweepListing());
  const ShortStr name = S(fixtures::ModuleName(file));
  ASSERT_GT(std::filesystem::file_size(file.Path()), 0xFFFFu);

  std::string reference;
  {
    ListingPlugin plugin;
    ASSERT_TRUE(plugin.Load(name)) << plugin.code;
    ASSERT_EQ(treecheck::CheckTree(plugin), "");
    ASSERT_EQ(plugin.dirs.Count(), 85);
    ASSERT_EQ(plugin.entries.Count(), 1 + 64 * 17 + 84);
    reference = treecheck::DumpTree(plugin);
  }

  const struct {
    const char* label;
    int32_t chunkedFrom;
  } modes[] = {{"lines read in the loading thread", INT32_MAX},
               {"lines read in chunks on threads", 0}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.label);
    Sweep sweep;
    {
      const ChunkedReadingHook chunks(mode.chunkedFrom, 4096);
      sweep = SweepAllocations(name, reference);
    }
    std::cout << "[ sweep    ] " << sweep.runs << " loads: " << sweep.failed
              << " failed with ErrNoMemory, " << sweep.loaded << " loaded the whole tree\n";
    EXPECT_GT(sweep.failed, 1000);
    EXPECT_GE(sweep.loaded, 2);  // the undisturbed last run, and at least the read window
  }
}

// The same for a listing whose entries are nearly all noted, sorted and merged on the
// threads: a room that cannot be had leaves the work to the loading thread, with the same tree.
TEST(AllocSweepTest, EveryAllocationOfALoadWithNotesSortedOnThreadsFails) {
  TempFile file(FallingListing());
  const ShortStr name = S(fixtures::ModuleName(file));
  const SharedNoteSortFromHook sorting(0);
  std::string reference;
  {
    ListingPlugin plugin;
    ASSERT_TRUE(plugin.Load(name)) << plugin.code;
    ASSERT_EQ(treecheck::CheckTree(plugin), "");
    reference = treecheck::DumpTree(plugin);
  }
  {
    const SharedNoteSortFromHook alone(INT32_MAX);
    ListingPlugin plugin;
    ASSERT_TRUE(plugin.Load(name)) << plugin.code;
    ASSERT_EQ(treecheck::DumpTree(plugin), reference);
  }
  const Sweep sweep = SweepAllocations(name, reference);
  EXPECT_GT(sweep.failed, 700);
  EXPECT_GE(sweep.loaded, 2);
}

}  // namespace
