// The sort of the noted entries of a load: the hook that sorts them on several threads
// changes how they are sorted, never the tree.
#include "listing/notesort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fixtures/listings.h"
#include "treecheck.h"

namespace {

// Names that come in falling order: the entries are all noted, enough of them for a sort by
// their keys' bytes.
std::string FallingNames(int count) {
  std::vector<std::string> lines;
  for (int i = count; i > 0; --i) {
    lines.push_back("name" + std::to_string(100000 + i) + ",1,00000001,");
  }
  return fixtures::Lines(lines);
}

struct Load {
  std::string tree;
  uint64_t allocations = 0;
};

Load LoadCounted(const std::string& bytes) {
  const uint64_t before = MemAllocationCount();
  fixtures::Loaded loaded(bytes);
  Load load;
  load.allocations = MemAllocationCount() - before;
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(treecheck::CheckTree(*loaded.plugin), "");
  load.tree = treecheck::DumpTree(*loaded.plugin);
  return load;
}

// On the threads each sorter takes a room of its own: the load makes more allocations, and
// the tree is the same.
TEST(NoteSortTest, TheHookDecidesWhereTheNotesAreSorted) {
  const std::string bytes = FallingNames(5000);
  const Load byDefault = LoadCounted(bytes);
  Load onThreads;
  {
    SharedNoteSortFromHook shared(0);
    onThreads = LoadCounted(bytes);
    {
      SharedNoteSortFromHook alone(INT32_MAX);
      EXPECT_EQ(LoadCounted(bytes).allocations, byDefault.allocations);
    }
    EXPECT_EQ(LoadCounted(bytes).allocations, onThreads.allocations);
  }
  EXPECT_GT(onThreads.allocations, byDefault.allocations);
  EXPECT_EQ(onThreads.tree, byDefault.tree);
  EXPECT_EQ(LoadCounted(bytes).allocations, byDefault.allocations);
}

}  // namespace
