// The allocation seam: blocks, the failure that a test asks for, and the heap accounting.
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/blockpool.h"

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { MemFailNth(0); }
};

TEST_F(MemoryTest, EmptyRequestGivesADistinctValidBlock) {
  void* first = MemAllocate(0);
  void* second = MemAllocate(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  MemRelease(first);
  MemRelease(second);
}

TEST_F(MemoryTest, BlocksAreAlignedForEveryType) {
  for (size_t bytes : {0u, 1u, 3u, 8u, 17u, 100u, 4096u, 70000u}) {
    void* block = MemAllocate(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << bytes;
    void* moved = MemReallocate(block, bytes * 3 + 5);
    ASSERT_NE(moved, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % alignof(std::max_align_t), 0u) << bytes;
    MemRelease(moved);
  }
}

TEST_F(MemoryTest, ReallocateKeepsTheContents) {
  auto* block = static_cast<unsigned char*>(MemAllocate(100));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i);
  block = static_cast<unsigned char*>(MemReallocate(block, 100000));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], i);
  block = static_cast<unsigned char*>(MemReallocate(block, 10));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(block[i], i);
  MemRelease(block);
}

// Three calls in a row, allocate, reallocate, allocate: exactly the n-th of them fails.
TEST_F(MemoryTest, TheNthAllocationFromNowFailsAndOnlyThatOne) {
  for (uint64_t n = 1; n <= 4; ++n) {
    void* kept = MemAllocate(8);
    ASSERT_NE(kept, nullptr);
    MemFailNth(n);
    void* first = MemAllocate(16);
    void* grown = MemReallocate(kept, 32);
    void* third = MemAllocate(16);
    void* fourth = MemAllocate(16);
    EXPECT_EQ(first == nullptr, n == 1) << n;
    EXPECT_EQ(grown == nullptr, n == 2) << n;
    EXPECT_EQ(third == nullptr, n == 3) << n;
    EXPECT_EQ(fourth == nullptr, n == 4) << n;
    MemRelease(first);
    MemRelease(grown ? grown : kept);
    MemRelease(third);
    MemRelease(fourth);
  }
}

TEST_F(MemoryTest, ZeroTurnsTheFailureOff) {
  MemFailNth(1);
  MemFailNth(0);
  void* block = MemAllocate(1);
  EXPECT_NE(block, nullptr);
  MemRelease(block);
}

TEST_F(MemoryTest, EveryCallCountsAsOneAllocationFailedOrNot) {
  const uint64_t before = MemAllocationCount();
  void* block = MemAllocate(4);
  MemFailNth(1);
  EXPECT_EQ(MemReallocate(block, 8), nullptr);
  block = MemReallocate(block, 8);
  MemRelease(block);
  EXPECT_EQ(MemAllocationCount(), before + 3);
}

TEST_F(MemoryTest, FailedReallocateLeavesTheBlockAndTheAccountAsTheyWere) {
  auto* block = static_cast<char*>(MemAllocate(6));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcde", 6);
  const size_t inUse = MemBytesInUse();
  MemFailNth(1);
  EXPECT_EQ(MemReallocate(block, 600), nullptr);
  EXPECT_STREQ(block, "abcde");
  EXPECT_EQ(MemBytesInUse(), inUse);
  MemRelease(block);
}

TEST_F(MemoryTest, ReallocateOfNullAllocatesAndReleaseOfNullDoesNothing) {
  const size_t inUse = MemBytesInUse();
  MemRelease(nullptr);
  void* block = MemReallocate(nullptr, 40);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MemBytesInUse(), inUse + 40);
  MemRelease(block);
  EXPECT_EQ(MemBytesInUse(), inUse);
}

TEST_F(MemoryTest, RequestsTooLargeForTheHeaderFail) {
  EXPECT_EQ(MemAllocate(static_cast<size_t>(-1)), nullptr);
  void* block = MemAllocate(1);
  EXPECT_EQ(MemReallocate(block, static_cast<size_t>(-1) - 1), nullptr);
  MemRelease(block);
}

TEST_F(MemoryTest, BytesInUseAndPeakFollowTheBlocks) {
  const size_t base = MemBytesInUse();
  MemResetPeak();
  EXPECT_EQ(MemPeakBytes(), base);
  void* a = MemAllocate(1000);
  void* b = MemAllocate(500);
  EXPECT_EQ(MemBytesInUse(), base + 1500);
  b = MemReallocate(b, 2000);
  EXPECT_EQ(MemBytesInUse(), base + 3000);
  b = MemReallocate(b, 100);
  EXPECT_EQ(MemBytesInUse(), base + 1100);
  EXPECT_EQ(MemPeakBytes(), base + 3000);
  MemRelease(a);
  EXPECT_EQ(MemBytesInUse(), base + 100);
  MemResetPeak();
  EXPECT_EQ(MemPeakBytes(), base + 100);
  MemRelease(b);
  EXPECT_EQ(MemBytesInUse(), base);
  EXPECT_EQ(MemPeakBytes(), base + 100);
}

// Blocks of every kind the seam hands out (pool, heap, pages of their own) keep their bytes
// when they are resized into another kind.
TEST_F(MemoryTest, ResizingAcrossBlockKindsKeepsTheBytes) {
  const size_t steps[] = {100, 5000, size_t{40} << 20, size_t{48} << 20, 3000, size_t{33} << 20,
                          60};
  const size_t base = MemBytesInUse();
  auto* block = static_cast<unsigned char*>(MemAllocate(60));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < 60; ++i) block[i] = static_cast<unsigned char>(i * 7);
  size_t kept = 60;
  for (size_t bytes : steps) {
    auto* moved = static_cast<unsigned char*>(MemReallocate(block, bytes));
    ASSERT_NE(moved, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % alignof(std::max_align_t), 0u) << bytes;
    for (size_t i = 0; i < 60; ++i) {
      ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7)) << bytes << " byte " << i;
    }
    if (bytes > kept) std::memset(moved + kept, 0xA5, bytes - kept);
    moved[bytes - 1] = 0x3C;
    EXPECT_EQ(MemBytesInUse(), base + bytes);
    block = moved;
    kept = bytes;
  }
  MemRelease(block);
  EXPECT_EQ(MemBytesInUse(), base);
}

// A cleared block has only zero bytes, also where a block given back just before lay (the
// heap hands that out again), small or made ready in the background; it is counted, made to
// fail, resized and given back like any other.
TEST_F(MemoryTest, AClearedBlockHoldsZerosAndIsABlockLikeAnyOther) {
  const size_t base = MemBytesInUse();
  for (size_t bytes : {size_t{1}, size_t{100}, size_t{5000}, size_t{300000}, size_t{1} << 20,
                       size_t{6} << 20, size_t{40} << 20}) {
    auto* dirty = static_cast<unsigned char*>(MemAllocate(bytes));
    ASSERT_NE(dirty, nullptr) << bytes;
    std::memset(dirty, 0xA5, bytes);
    MemRelease(dirty);
    MemFailNth(1);
    EXPECT_EQ(MemAllocateCleared(bytes), nullptr) << bytes;
    EXPECT_EQ(MemBytesInUse(), base);
    auto* block = static_cast<unsigned char*>(MemAllocateCleared(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << bytes;
    EXPECT_EQ(MemBytesInUse(), base + bytes);
    size_t nonZero = 0;
    for (size_t i = 0; i < bytes; ++i) nonZero += block[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u) << bytes;
    std::memset(block, 0x3C, bytes);
    auto* grown = static_cast<unsigned char*>(MemReallocate(block, 2 * bytes));
    ASSERT_NE(grown, nullptr) << bytes;
    EXPECT_EQ(grown[0], 0x3C);
    EXPECT_EQ(grown[bytes - 1], 0x3C);
    grown[2 * bytes - 1] = 1;
    MemRelease(grown);
    EXPECT_EQ(MemBytesInUse(), base);
  }
}

// A block for threads is filled by several at once, is counted, made to fail and given back
// like any other, small or in pages of its own.
TEST_F(MemoryTest, ABlockForThreadsIsFilledByThemSideBySide) {
  const size_t base = MemBytesInUse();
  for (size_t bytes : {size_t{4000}, size_t{3} << 20, size_t{36} << 20}) {
    MemFailNth(1);
    EXPECT_EQ(MemAllocateForThreads(bytes), nullptr) << bytes;
    auto* block = static_cast<unsigned char*>(MemAllocateForThreads(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << bytes;
    EXPECT_EQ(MemBytesInUse(), base + bytes);
    constexpr size_t Threads = 4;
    std::vector<std::thread> threads;
    for (size_t part = 0; part < Threads; ++part) {
      threads.emplace_back([block, bytes, part] {
        const size_t from = bytes / Threads * part;
        const size_t to = part + 1 == Threads ? bytes : bytes / Threads * (part + 1);
        std::memset(block + from, static_cast<int>(part + 1), to - from);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[bytes / 2], 3);
    EXPECT_EQ(block[bytes - 1], Threads);
    MemRelease(block);
    EXPECT_EQ(MemBytesInUse(), base);
  }
}

// Records are counted as they were asked for, one by one and all at once with their space,
// aligned like any block, and made to fail like any allocation: a space as well as a record.
TEST_F(MemoryTest, RecordsAreCountedOneByOneAndWithTheirSpace) {
  const size_t base = MemBytesInUse();
  PoolSpace* space = MemMakeRecordSpace();
  ASSERT_NE(space, nullptr);
  void* shared = MemAllocateRecord(nullptr, 70);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(shared) % alignof(std::max_align_t), 0u);
  EXPECT_FALSE(MemRecordIn(space, shared));
  size_t bytes = 0;
  size_t records = 0;
  for (size_t size = 24; size <= 546; size += 2) {
    void* record = MemAllocateRecord(space, size);
    ASSERT_NE(record, nullptr) << size;
    EXPECT_TRUE(MemRecordIn(space, record)) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % PoolSpaceAlignment, 0u) << size;
    std::memset(record, 0x7E, size);
    if (size % 3 == 0) {
      MemReleaseRecord(record, size);
    } else {
      bytes += size;
      ++records;
    }
  }
  EXPECT_EQ(MemBytesInUse(), base + 70 + bytes);
  EXPECT_EQ(MemRecordCount(space), records);
  MemFailNth(1);
  EXPECT_EQ(MemAllocateRecord(space, 40), nullptr);
  MemFailNth(1);
  EXPECT_EQ(MemMakeRecordSpace(), nullptr);
  EXPECT_EQ(MemBytesInUse(), base + 70 + bytes);
  MemReleaseRecordSpace(space);
  EXPECT_EQ(MemBytesInUse(), base + 70);
  MemReleaseRecord(shared, 70);
  EXPECT_EQ(MemBytesInUse(), base);
}

#ifdef CSV_CHECK_OWNING_THREAD
// The seam belongs to the first thread that uses it: a block taken, resized or given back on
// any other thread ends the program with a message, while the owner goes on as before.
enum class SeamCall { Allocate, Reallocate, Release, AllocateRecord, ReleaseRecord };

void CallOnAnotherThread(SeamCall call) {
  void* owned = MemAllocate(8);  // this thread is the owner now, if it was not already
  std::thread other([call, owned] {
    if (call == SeamCall::Allocate) MemAllocate(8);
    if (call == SeamCall::Reallocate) MemReallocate(owned, 800);
    if (call == SeamCall::Release) MemRelease(owned);
    if (call == SeamCall::AllocateRecord) MemAllocateRecord(nullptr, 40);
    if (call == SeamCall::ReleaseRecord) MemReleaseRecord(owned, 8);
  });
  other.join();
}
#endif

TEST(MemoryDeathTest, TheSeamIsUsedOnTheThreadThatOwnsItOnly) {
#ifndef CSV_CHECK_OWNING_THREAD
  GTEST_SKIP() << "a build without the check of the owning thread";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (SeamCall call : {SeamCall::Allocate, SeamCall::Reallocate, SeamCall::Release,
                        SeamCall::AllocateRecord, SeamCall::ReleaseRecord}) {
    EXPECT_DEATH(CallOnAnotherThread(call), "on another thread than the one that owns the seam")
        << static_cast<int>(call);
  }
  void* block = MemAllocate(8);
  std::thread([] {}).join();  // a thread that takes no block changes nothing
  block = MemReallocate(block, 800);
  EXPECT_NE(block, nullptr);
  MemRelease(block);
#endif
}

}  // namespace
