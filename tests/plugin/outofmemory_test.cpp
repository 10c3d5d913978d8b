// Running out of memory inside the module, through the test-only build that exports an
// allocation hook beside the seven entry points (the shipped module has no such hook).
#include <gtest/gtest.h>

#include "listings.h"
#include "plugin.h"

namespace {

using FailNthAllocationFn = void (*)(uint64_t n);

class OutOfMemoryTest : public testing::Test {
 protected:
  static const PluginModule& Module() {
    static const PluginModule module(CSVLIST_TEST_MODULE);
    return module;
  }
  void SetUp() override {
    ASSERT_TRUE(Module().IsComplete()) << Module().Module().Error();
    failNth_ =
        reinterpret_cast<FailNthAllocationFn>(Module().Module().ByName("CsvListFailNthAllocation"));
    ASSERT_NE(failNth_, nullptr);
  }
  void TearDown() override {
    if (failNth_ != nullptr) failNth_(0);
  }
  const PluginExports& Exports() const { return Module().Exports(); }

  FailNthAllocationFn failNth_ = nullptr;
};

struct MessageCase {
  int opMode;
  const char* message;
};

const MessageCase Messages[] = {
    {0, "ОШИБКА: GetFindData: OpMode: 0: Not enough memory!\n"},
    {2, "ОШИБКА: GetFindData: OpMode: 2: Not enough memory!\n"},
    {0x13, "ОШИБКА: GetFindData: OpMode: 19: Not enough memory!\n"},
    {-2147483646, "ОШИБКА: GetFindData: OpMode: -2147483646: Not enough memory!\n"},
};

TEST_F(OutOfMemoryTest, GetFindDataShowsTheMessageAndLeavesTheOutputs) {
  Listing listing(TreeListing);
  Session session(listing.HostName(), Exports());
  ASSERT_TRUE(session.IsOpen());
  for (const MessageCase& test : Messages) {
    SCOPED_TRACE(test.opMode);
    auto* const untouched = reinterpret_cast<PluginPanelItem*>(static_cast<uintptr_t>(0x5A5A));
    PluginPanelItem* items = untouched;
    int count = -77;
    failNth_(1);
    StderrCapture capture;
    const int result = Exports().GetFindData(session.Handle(), &items, &count, test.opMode);
    const std::string shown = capture.Finish();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(items, untouched);
    EXPECT_EQ(count, -77);
    EXPECT_EQ(shown, test.message);
  }
  // Only that one allocation failed: the next call lists again.
  const FindResult found = session.Find();
  EXPECT_EQ(found.result, 1);
  EXPECT_EQ(found.count, 4);
}

TEST_F(OutOfMemoryTest, EmptyDirectoryIsNoFailure) {
  Listing listing({"# nothing"});
  Session session(listing.HostName(), Exports());
  ASSERT_TRUE(session.IsOpen());
  StderrCapture capture;
  const FindResult found = session.Find();
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(found.result, 1);
  EXPECT_EQ(found.count, 0);
}

TEST_F(OutOfMemoryTest, EveryFailedAllocationWhileOpeningRefusesTheFileSilently) {
  // Opening this listing takes far fewer than 100 allocations: past them, every open
  // succeeds. Before them, a failed allocation either refuses the file or is made good
  // later (a collection that could not get its first array grows when it is used).
  Listing listing(TreeListing);
  const std::vector<std::string> root = {"big.iso", "Read Me.txt", "bin", "docs"};
  int refused = 0;
  for (uint64_t n = 1; n <= 100; ++n) {
    SCOPED_TRACE(n);
    failNth_(n);
    StderrCapture capture;
    Session session(listing.HostName(), Exports());
    failNth_(0);
    EXPECT_EQ(capture.Finish(), "");
    if (session.IsOpen()) {
      EXPECT_EQ(session.Names(), root);
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 5);  // the root, the read window, the entries and the folders
  Session session(listing.HostName(), Exports());
  EXPECT_TRUE(session.IsOpen());
}

}  // namespace
