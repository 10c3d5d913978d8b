// The block pool under the allocation seam: blocks that never overlap and keep their bytes
// through any order of taking and giving back, blocks cut one after another at rising
// addresses, and chunks given back to the system once they are empty.
#include "core/blockpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "tools/splitmix.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace {

struct Held {
  unsigned char* block;
  size_t bytes;
  unsigned char fill;
};

size_t Below(SplitMix64& random, size_t bound) {
  return static_cast<size_t>(random.Next() % bound);
}

bool Intact(const Held& held) {
  for (size_t i = 0; i < held.bytes; ++i) {
    if (held.block[i] != held.fill) return false;
  }
  return true;
}

TEST(BlockPoolTest, BlocksKeepTheirBytesThroughAnyOrderOfTakingAndGivingBack) {
  SplitMix64 random(20261222);
  std::vector<Held> held;
  for (int step = 0; step < 40000; ++step) {
    const bool give = !held.empty() && (held.size() > 3000 || Below(random, 5) < 2);
    if (give) {
      const size_t at = Below(random, held.size());
      ASSERT_TRUE(Intact(held[at])) << "block of " << held[at].bytes << " bytes, step " << step;
      PoolGive(held[at].block, held[at].bytes);
      held[at] = held.back();
      held.pop_back();
      continue;
    }
    const size_t bytes = 1 + Below(random, PoolLargestBlock);
    auto* block = static_cast<unsigned char*>(PoolTake(bytes));
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(PoolHolds(block));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    const auto fill = static_cast<unsigned char>(step);
    std::memset(block, fill, bytes);
    held.push_back(Held{block, bytes, fill});
  }
  for (const Held& each : held) {
    EXPECT_TRUE(Intact(each)) << "block of " << each.bytes << " bytes";
    PoolGive(each.block, each.bytes);
  }
}

// Records made one after another lie at rising addresses: once a fresh chunk is opened (no
// block of the size was free), every next block follows the one before.
TEST(BlockPoolTest, BlocksCutFromAFreshChunkFollowEachOther) {
  constexpr size_t Bytes = 1000;
  constexpr size_t BlockBytes = 1008;
  std::vector<void*> taken;
  const size_t chunksBefore = PoolCommittedChunks();
  while (PoolCommittedChunks() == chunksBefore) {
    taken.push_back(PoolTake(Bytes));
    ASSERT_NE(taken.back(), nullptr);
  }
  const size_t fresh = taken.size() - 1;
  for (int i = 0; i < 1000; ++i) taken.push_back(PoolTake(Bytes));
  for (size_t i = fresh + 1; i < taken.size(); ++i) {
    ASSERT_EQ(static_cast<char*>(taken[i]) - static_cast<char*>(taken[i - 1]),
              static_cast<ptrdiff_t>(BlockBytes))
        << "block " << i - fresh << " of the fresh chunk";
  }
  for (void* block : taken) PoolGive(block, Bytes);
}

TEST(BlockPoolTest, EmptiedChunksAreGivenBack) {
  constexpr size_t Bytes = 800;
  const size_t chunksBefore = PoolCommittedChunks();
  std::vector<void*> taken;
  for (int i = 0; i < 12000; ++i) {  // about four chunks
    taken.push_back(PoolTake(Bytes));
    ASSERT_NE(taken.back(), nullptr);
  }
  EXPECT_GE(PoolCommittedChunks(), chunksBefore + 3);
  for (void* block : taken) PoolGive(block, Bytes);
  // The chunk being cut from stays, so that one block taken and given back costs nothing.
  EXPECT_LE(PoolCommittedChunks(), chunksBefore + 1);
}

// When nothing else holds a block, giving back the last one leaves nothing committed, and
// the next blocks rise from the start again, as those of the first listing did: a listing
// loaded after a closed one is as cheap to keep in order.
TEST(BlockPoolTest, WithNoBlockInUseEverythingIsGivenBackAndBlocksRiseAgain) {
  if (PoolCommittedChunks() != 0) GTEST_SKIP() << "blocks of earlier tests are still in use";
  for (int round = 0; round < 2; ++round) {
    std::vector<char*> taken;
    for (int i = 0; i < 8000; ++i) {  // about three chunks
      taken.push_back(static_cast<char*>(PoolTake(i % 3 == 0 ? 500 : 800)));
      ASSERT_NE(taken.back(), nullptr);
      if (i > 0) {
        ASSERT_GT(taken[i], taken[i - 1]) << "round " << round << ", block " << i;
      }
    }
    for (size_t i = 0; i < taken.size(); ++i) PoolGive(taken[i], i % 3 == 0 ? 500 : 800);
    EXPECT_EQ(PoolCommittedChunks(), 0u) << "round " << round;
  }
}

// Blocks given back in the reverse order of their making go back to the room they were cut
// from: the next block, of another size, is cut right behind the one still in use.
TEST(BlockPoolTest, BlocksGivenBackInReverseOrderGoBackToTheirRoom) {
  std::vector<char*> taken;
  const size_t chunksBefore = PoolCommittedChunks();
  while (PoolCommittedChunks() == chunksBefore) taken.push_back(static_cast<char*>(PoolTake(200)));
  char* first = static_cast<char*>(PoolTake(200));  // in the fresh chunk
  std::vector<char*> later;
  for (int i = 0; i < 100; ++i) later.push_back(static_cast<char*>(PoolTake(200)));
  for (size_t i = later.size(); i-- > 0;) PoolGive(later[i], 200);
  char* next = static_cast<char*>(PoolTake(500));
  EXPECT_EQ(next - first, 208);
  PoolGive(next, 500);
  PoolGive(first, 200);
  for (char* block : taken) PoolGive(block, 200);
}

// While releases are held, an emptied chunk stays until the end of the hold; with nothing in
// use at all, everything goes at once.
TEST(BlockPoolTest, HeldReleasesDecommitEmptiedChunksAtTheirEnd) {
  if (PoolCommittedChunks() != 0) GTEST_SKIP() << "blocks of earlier tests are still in use";
  void* kept = PoolTake(800);
  std::vector<void*> taken;
  for (int i = 0; i < 8000; ++i) taken.push_back(PoolTake(800));  // about three chunks
  const size_t committed = PoolCommittedChunks();
  ASSERT_GE(committed, 3u);
  PoolHoldReleases();
  for (void* block : taken) PoolGive(block, 800);
  EXPECT_EQ(PoolCommittedChunks(), committed);
  PoolEndHeldReleases();
  EXPECT_EQ(PoolCommittedChunks(), 2u);  // the one holding the kept block, the one cut from

  taken.clear();
  for (int i = 0; i < 8000; ++i) taken.push_back(PoolTake(800));
  PoolHoldReleases();
  for (void* block : taken) PoolGive(block, 800);
  PoolGive(kept, 800);
  EXPECT_EQ(PoolCommittedChunks(), 0u);
  PoolEndHeldReleases();
  EXPECT_EQ(PoolCommittedChunks(), 0u);
}

// The pool takes address space as the blocks need it: little for a few blocks, and never
// much more than twice what its committed chunks hold, also across many regions. Blocks cut
// one after another keep rising from region to region.
TEST(BlockPoolTest, AddressSpaceGrowsWithTheBlocksAndBlocksRiseAcrossRegions) {
  if (PoolCommittedChunks() != 0) GTEST_SKIP() << "blocks of earlier tests are still in use";
  constexpr size_t Bytes = 1000;
  constexpr size_t Chunk = size_t{2} << 20;
  std::vector<char*> taken;
  taken.push_back(static_cast<char*>(PoolTake(Bytes)));
  ASSERT_NE(taken.back(), nullptr);
  EXPECT_LE(PoolReservedBytes(), 5 * Chunk);
  size_t falls = 0;
  for (int i = 1; i < 100000; ++i) {  // about 100 MB
    taken.push_back(static_cast<char*>(PoolTake(Bytes)));
    ASSERT_NE(taken.back(), nullptr);
    if (taken[i] < taken[i - 1]) ++falls;
    ASSERT_LE(PoolReservedBytes(), 2 * PoolCommittedChunks() * Chunk + 8 * Chunk) << i;
  }
#ifndef _WIN32
  EXPECT_EQ(falls, 0u);  // elsewhere the system may have the room above a region taken
#endif
  for (char* block : taken) PoolGive(block, Bytes);
  EXPECT_EQ(PoolReservedBytes(), 0u);
}

// A space of its own holds its blocks apart from the shared ones, takes back and hands out
// again what is given back one by one, and goes with all the blocks still in it at once.
TEST(BlockPoolTest, ASpaceOfItsOwnGoesWithAllItsBlocksAtOnce) {
  void* sharedBlock = PoolTake(100);
  ASSERT_NE(sharedBlock, nullptr);
  const size_t sharedChunks = PoolCommittedChunks();
  const size_t sharedReserved = PoolReservedBytes();
  PoolSpace* space = PoolMakeSpace();
  ASSERT_NE(space, nullptr);
  std::vector<void*> taken;
  size_t bytes = 0;
  for (int i = 0; i < 10000; ++i) {  // about four chunks
    const size_t size = 600 + static_cast<size_t>(i % 7) * 30;
    taken.push_back(PoolTakeIn(space, size));
    ASSERT_NE(taken.back(), nullptr);
    ASSERT_TRUE(PoolSpaceHolds(space, taken.back()));
    ASSERT_FALSE(PoolSpaceHolds(nullptr, taken.back()));
    std::memset(taken.back(), 0x3C, size);
    bytes += size;
  }
  EXPECT_FALSE(PoolSpaceHolds(space, sharedBlock));
  EXPECT_GE(PoolCommittedChunks(space), 4u);
  EXPECT_EQ(PoolCommittedChunks(), sharedChunks);
  // Blocks of a space are cut at multiples of a pointer's alignment, not of any type's.
  char* first = static_cast<char*>(PoolTakeIn(space, 40));
  char* second = static_cast<char*>(PoolTakeIn(space, 33));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second - first, 40);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % PoolSpaceAlignment, 0u);
  bytes += 40 + 33;
  // One given back, and one of its size taken again: the same block, of the same space.
  PoolGive(taken[5000], 600 + 5000 % 7 * 30);
  void* again = PoolTakeIn(space, 600 + 5000 % 7 * 30);
  EXPECT_EQ(again, taken[5000]);
  EXPECT_EQ(PoolDropSpace(space), bytes);
  EXPECT_EQ(PoolReservedBytes(), sharedReserved);
  EXPECT_TRUE(PoolHolds(sharedBlock));
  EXPECT_FALSE(PoolHolds(taken[0]));
  PoolGive(sharedBlock, 100);
  EXPECT_EQ(PoolDropSpace(nullptr), 0u);
}

TEST(BlockPoolTest, SizesOutsideThePoolAreRefusedAndForeignBlocksAreNotHeld) {
  EXPECT_EQ(PoolTake(0), nullptr);
  EXPECT_EQ(PoolTake(PoolLargestBlock + 1), nullptr);
  void* heap = std::malloc(64);
  int onStack = 0;
  EXPECT_FALSE(PoolHolds(heap));
  EXPECT_FALSE(PoolHolds(&onStack));
  std::free(heap);
}

TEST(BlockPoolTest, SameBlockForSizesOfOneClass) {
  struct Case {
    size_t oldBytes;
    size_t newBytes;
    bool same;
  };
  const Case cases[] = {{1, 32, true},       {17, 32, true},     {32, 33, false},
                        {40, 48, true},      {1000, 1008, true}, {1008, 1009, false},
                        {1024, 1025, false}, {8, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PoolSameBlock(c.oldBytes, c.newBytes), c.same) << c.oldBytes << " -> " << c.newBytes;
  }
}

// Through the seam: a block that grows out of the pool, or into another size of it, keeps
// its bytes; one that stays within its size keeps its place.
TEST(BlockPoolTest, ResizingThroughTheSeamKeepsTheBytes) {
  const size_t steps[] = {10, 20, 200, 900, 5000, 300, 40, 3};
  auto* block = static_cast<unsigned char*>(MemAllocate(1));
  ASSERT_NE(block, nullptr);
  block[0] = 0x5A;
  size_t kept = 1;
  for (size_t bytes : steps) {
    auto* moved = static_cast<unsigned char*>(MemReallocate(block, bytes));
    ASSERT_NE(moved, nullptr) << bytes;
    for (size_t i = 0; i < kept && i < bytes; ++i) ASSERT_EQ(moved[i], 0x5A) << bytes << " " << i;
    std::memset(moved, 0x5A, bytes);
    block = moved;
    kept = bytes;
  }
  const bool pooled = PoolHolds(block);
  unsigned char* same = static_cast<unsigned char*>(MemReallocate(block, kept + 1));
  if (pooled) {
    EXPECT_EQ(same, block);
  }
  MemRelease(same);
}

#ifndef _WIN32
// Fresh chunks are made ready by a worker thread. A child of fork has none; it must start its
// own and never wait for the parent's.
bool FillAndEmptyChunks(int chunks) {
  std::vector<unsigned char*> taken;
  for (int i = 0; i < chunks * 2600; ++i) {
    auto* block = static_cast<unsigned char*>(PoolTake(800));
    if (block == nullptr) return false;
    std::memset(block, static_cast<unsigned char>(i), 800);
    taken.push_back(block);
  }
  bool intact = true;
  for (size_t i = 0; i < taken.size(); ++i) {
    intact = intact && taken[i][0] == static_cast<unsigned char>(i) && taken[i][799] == taken[i][0];
    PoolGive(taken[i], 800);
  }
  return intact;
}

TEST(BlockPoolTest, AChildOfForkFillsFreshChunksWhileTheParentGoesOn) {
  ASSERT_TRUE(FillAndEmptyChunks(3));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(FillAndEmptyChunks(6) && FillAndEmptyChunks(2) ? 0 : 1);
  EXPECT_TRUE(FillAndEmptyChunks(4));
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the child did not finish within 60 s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// A big collection's array grows in fixed steps; once large it has pages of its own with
// room to grow, and keeps its place from step to step instead of being copied.
TEST(BlockPoolTest, ALargeGrowingBlockKeepsItsPlace) {
#ifdef CSV_ADDRESS_SANITIZER
  GTEST_SKIP() << "large blocks come from the heap in this build";
#endif
  constexpr size_t Step = 8000;
  auto* block = static_cast<unsigned char*>(MemAllocate(Step));
  ASSERT_NE(block, nullptr);
  block[0] = 0x11;
  int movesWhenLarge = 0;
  for (size_t bytes = 2 * Step; bytes <= (size_t{6} << 20); bytes += Step) {
    auto* grown = static_cast<unsigned char*>(MemReallocate(block, bytes));
    ASSERT_NE(grown, nullptr) << bytes;
    ASSERT_EQ(grown[0], 0x11) << bytes;
    grown[bytes - 1] = 0x22;
    if (grown != block && bytes > (size_t{1} << 20)) ++movesWhenLarge;
    block = grown;
  }
  EXPECT_LE(movesWhenLarge, 1);
  MemRelease(block);
}

#ifdef CSV_ADDRESS_SANITIZER
// The sanitizer sees what of the pool is not handed out: a write just past a block through
// the seam, or into a block given back while others keep its chunk, ends the program with
// its report.
void WriteOnePast() {
  auto* block = static_cast<volatile char*>(MemAllocate(100));
  block[100] = 1;
}

void WriteIntoAGivenBackBlock() {
  void* kept = MemAllocate(100);
  auto* block = static_cast<volatile char*>(MemAllocate(100));
  MemRelease(const_cast<char*>(block));
  block[50] = 1;
  MemRelease(kept);
}

void WriteIntoUncutRoom() {
  auto* block = static_cast<volatile char*>(MemAllocate(100));
  block[1000] = 1;
}
#endif

TEST(BlockPoolDeathTest, TheSanitizerReportsBytesThatAreNotHandedOut) {
#ifndef CSV_ADDRESS_SANITIZER
  GTEST_SKIP() << "a build without the address sanitizer";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(WriteOnePast(), "use-after-poison");
  EXPECT_DEATH(WriteIntoAGivenBackBlock(), "use-after-poison");
  EXPECT_DEATH(WriteIntoUncutRoom(), "use-after-poison");
#endif
}

TEST(BlockPoolDeathTest, BlocksHandedOutAreWholeUpToTheirLastByte) {
#ifndef CSV_ADDRESS_SANITIZER
  GTEST_SKIP() << "a build without the address sanitizer";
#else
  auto* block = static_cast<char*>(MemAllocate(100));
  ASSERT_TRUE(PoolHolds(block));
  std::memset(block, 1, 100);
  block = static_cast<char*>(MemReallocate(block, 105));  // the same block, grown in place
  std::memset(block, 2, 105);
  MemRelease(block);
#endif
}

}  // namespace
