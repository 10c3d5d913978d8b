// The panel at its edges, in a real terminal (tmux): a terminal that cannot move the cursor,
// the signals that end it, and a long paste into the quick search of a big folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using Rows = std::vector<std::string>;

class PanelEdgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  std::unique_ptr<Terminal> Open(const std::string& listing,
                                 const Terminal::Options& options = Terminal::Options()) {
    auto terminal =
        std::make_unique<Terminal>(std::vector<std::string>{CSVPANEL, listing}, options);
    std::string screen;
    EXPECT_TRUE(terminal->WaitForText("CSV:", &screen)) << screen << terminal->Errors();
    return terminal;
  }

  ScratchDir dir_;
};

TEST_F(PanelEdgeTest, TerminalThatCannotMoveTheCursorIsRefused) {
  const std::string listing = dir_.Listing("list.csv", TreeExample);
  Terminal::Options options;
  options.term = "dumb";
  Terminal terminal({CSVPANEL, listing}, options);
  EXPECT_EQ(terminal.WaitForExit(), 1) << terminal.Screen();
  EXPECT_EQ(terminal.Errors(),
            "csvpanel: the terminal dumb cannot move the cursor, which the panel needs; ls and "
            "tree print without it\n");
}

TEST_F(PanelEdgeTest, EndingSignalsRestoreTheTerminalAndSayWhichSignal) {
  const std::string listing = dir_.Listing("list.csv", TreeExample);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    const auto terminal = Open(listing);
    const int pid = terminal->CommandPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, number), 0);
    EXPECT_EQ(terminal->WaitForExit(), 128 + number) << "signal " << number;
    EXPECT_EQ(terminal->Errors(), "") << "signal " << number;
    // The shell that ran the panel finds its terminal as it was: lines edited and echoed.
    const std::string modes = terminal->ModesAfter();
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  }
}

TEST_F(PanelEdgeTest, LongPasteIntoTheQuickSearchOfABigFolderKeepsThePanelResponsive) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "n%06d.txt,%d,00000001,file", i, i);
    lines.push_back(line);
  }
  const auto terminal = Open(dir_.Listing("big.csv", lines));
  // The first letters find n012340.txt; none of the 9 994 after them fits any name.
  terminal->Type("n01234" + std::string(9994, 'x'));
  std::string screen;
  EXPECT_TRUE(terminal->WaitFor(
      [](const Rows& rows) {
        return rows.size() > 4 && rows[rows.size() - 4].find("n012340.txt") != std::string::npos &&
               rows[rows.size() - 2].find("Search: n01234 ") != std::string::npos;
      },
      &screen))
      << screen;
  terminal->Keys({"Down"});
  EXPECT_TRUE(terminal->WaitFor(
      [](const Rows& rows) {
        return rows.size() > 4 && rows[rows.size() - 4].find("n012341.txt") != std::string::npos;
      },
      &screen))
      << screen;
  terminal->Keys({"F10"});
  EXPECT_EQ(terminal->WaitForExit(), 0) << terminal->Errors();
}

}  // namespace
