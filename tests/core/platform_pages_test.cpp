// The platform's pages: address space reserved, committed in parts and given back. A large
// part committed at once is cleared and writable throughout, wherever it begins and ends,
// and cleared again when it is committed after a decommit.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr size_t SmallPage = 4096;

size_t NonZeroBytes(const unsigned char* at, size_t bytes) {
  size_t found = 0;
  for (size_t i = 0; i < bytes; i += 256) found += at[i] != 0;
  return found + (at[bytes - 1] != 0);
}

TEST(PlatformPagesTest, ALargeCommitIsClearedAndWritableThroughout) {
  constexpr size_t Reserved = size_t{48} << 20;
  auto* base = static_cast<unsigned char*>(PlatformReservePages(Reserved));
  ASSERT_NE(base, nullptr);
  // From a page between two large pages' bounds, over many of them, to another such page.
  unsigned char* at = base + 3 * SmallPage;
  const size_t bytes = (size_t{40} << 20) + 5 * SmallPage;
  ASSERT_TRUE(PlatformCommitPages(at, bytes));
  EXPECT_EQ(NonZeroBytes(at, bytes), 0u);
  std::memset(at, 0x5A, bytes);
  EXPECT_EQ(at[bytes - 1], 0x5A);
  PlatformDecommitPages(at, bytes);
  ASSERT_TRUE(PlatformCommitPages(at, bytes));
  EXPECT_EQ(NonZeroBytes(at, bytes), 0u);
  PlatformReleasePages(base, Reserved);
}

}  // namespace
