// The terminal panel end to end: csvpanel in a real terminal (a tmux session of its own),
// keys sent as a user types them, the screen read back as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using Rows = std::vector<std::string>;

// The title row shows the title between blanks, as " CSV:list.csv\bin ".
bool TitleIs(const Rows& rows, const std::string& title) {
  return !rows.empty() && rows[0].find(" " + title + " ") != std::string::npos;
}

// rfind with position 0 tries only the start of the line, so this is a prefix test. The text has
// to follow the left border at once, which means an item's name is compared from its first
// character.
bool StatusStartsWith(const Rows& rows, const std::string& text) {
  return StatusLine(rows).rfind("│" + text, 0) == 0;
}

class PanelTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so on a machine without tmux these tests are
  // reported as skipped, not failed.
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  // Returns only after "CSV:" is on the screen or the wait has timed out, so keys sent next reach
  // a panel that is already drawn. The check is an EXPECT because the ASSERT macros need a
  // function that returns void; after a timeout the test is marked failed but still gets its
  // terminal.
  std::unique_ptr<Terminal> Open(const std::string& listing,
                                 const Terminal::Options& options = Terminal::Options(),
                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> command = {CSVPANEL};
    // The extra arguments go between the program and the listing, for example csvpanel --module
    // FILE list.csv.
    command.insert(command.end(), extra.begin(), extra.end());
    command.push_back(listing);
    auto terminal = std::make_unique<Terminal>(command, options);
    std::string screen;
    EXPECT_TRUE(terminal->WaitForText("CSV:", &screen)) << screen << terminal->Errors();
    return terminal;
  }

  // Waits for the screen; on a timeout the test fails with the last screen.
  void Expect(const Terminal& terminal, const std::function<bool(const Rows&)>& test,
              const char* what) {
    std::string screen;
    EXPECT_TRUE(terminal.WaitFor(test, &screen)) << what << "\n" << screen;
  }

  // Keys, then the title and the start of the status line they must lead to.
  struct MoveStep {
    // Sent together in one call; only the screen after the last key is checked, so steps in
    // between need no entry of their own.
    std::vector<std::string> keys;
    std::string title;
    std::string status;
  };

  // Each step waits for its title and status before the next keys go out. The title tells which
  // folder is open and the status which item the cursor is on, so a wrong move is reported at the
  // step where it happened, under the title it expected.
  void Walk(const Terminal& terminal, const std::vector<MoveStep>& steps) {
    for (const MoveStep& step : steps) {
      terminal.Keys(step.keys);
      Expect(
          terminal,
          [&](const Rows& rows) {
            return TitleIs(rows, step.title) && StatusStartsWith(rows, step.status);
          },
          step.title.c_str());
    }
  }

  // F10 must end the panel with status 0, so a test that ends with this call also checks that the
  // panel survived everything done to it before.
  void Quit(const Terminal& terminal) {
    terminal.Keys({"F10"});
    EXPECT_EQ(terminal.WaitForExit(), 0) << terminal.Errors();
  }

  // A member of the fixture, so it outlives the terminal a test body holds as a local: the panel's
  // terminal is destroyed first, then the folder with its listing.
  ScratchDir dir_;
};

// Pins the layout of a 30-row screen that the other tests count on: title in row 0, headings in
// row 1, items from row 2, totals in row 27, the bottom border in row 28 and the key bar in row
// 29.
TEST_F(PanelTest, FrameTitleColumnsAndItems) {
  const auto terminal = Open(dir_.Listing("list.csv", TreeExample));
  Expect(
      *terminal,
      [](const Rows& rows) {
        return rows.size() == 30 && TitleIs(rows, "CSV:list.csv\\") && rows[0].rfind("┌", 0) == 0 &&
               rows[1].find("Name") != std::string::npos &&
               rows[1].find("Size") != std::string::npos &&
               rows[1].find("Description") != std::string::npos;
      },
      "the frame, the title and the headings");
  const Rows rows = terminal->Rows();
  // An ASSERT, because the checks below index rows up to 29 directly and would read past the end
  // of a shorter screen.
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(RowOf(rows, ".. "), 2);
  EXPECT_NE(rows[2].find("Up"), std::string::npos);
  EXPECT_EQ(RowOf(rows, "bin "), 3);
  EXPECT_NE(rows[3].find("Folder"), std::string::npos);
  EXPECT_EQ(RowOf(rows, "Read Me.txt "), 4);
  EXPECT_NE(rows[4].find("512│[00000000] top-level note"), std::string::npos) << rows[4];
  EXPECT_TRUE(StatusStartsWith(rows, "..  Up"));
  // The totals cover the open folder alone: the 512 bytes are those of Read Me.txt, while
  // setup.exe with its 900 bytes lies in bin and is not counted.
  EXPECT_EQ(rows[27].rfind("│1 file, 512 bytes", 0), 0u) << rows[27];
  EXPECT_EQ(rows[28].rfind("└", 0), 0u);
  EXPECT_NE(rows[29].find("F10 Quit"), std::string::npos) << rows[29];
  Quit(*terminal);
}

// The names tell the orders apart. By bytes "Zeta" would come before "alpha", so the first
// expected order holds only if case is ignored. The lines of the listing start with b.txt before
// A.txt, so neither expected order is simply that of the lines.
TEST_F(PanelTest, FoldersFirstThenFilesByNameAndTheModulesOrder) {
  const auto terminal = Open(dir_.Listing(
      "list.csv", {"b.txt,1,00000001,\\,", "A.txt,2,00000002,\\,", "c.txt,3,00000003,\\,",
                   "x,4,00000004,\\Zeta\\,", "y,5,00000005,\\alpha\\,"}));
  const auto order = [](const std::vector<std::string>& names) {
    // The returned test keeps its own copy of the names, so it does not depend on how long the
    // argument lives.
    return [names](const Rows& rows) {
      // Items start in row 2, below the title and the headings: names[0], "..", belongs in row 2
      // and names[5], "c.txt", in row 7.
      for (size_t i = 0; i < names.size(); ++i) {
        if (RowOf(rows, names[i] + " ") != static_cast<int>(i) + 2) return false;
      }
      return true;
    };
  };
  Expect(*terminal, order({"..", "alpha", "Zeta", "A.txt", "b.txt", "c.txt"}), "by name");
  terminal->Keys({"Down", "Down"});
  Expect(
      *terminal, [](const Rows& rows) { return StatusStartsWith(rows, "Zeta  Folder"); },
      "the cursor on Zeta");
  // Ctrl-S moves Zeta from the third place to the last. The cursor has to follow the item and not
  // stay at its old row, where b.txt now stands.
  terminal->Keys({"C-s"});
  Expect(*terminal, order({"..", "A.txt", "b.txt", "c.txt", "alpha", "Zeta"}), "module's order");
  Expect(
      *terminal, [](const Rows& rows) { return StatusStartsWith(rows, "Zeta  Folder"); },
      "the cursor stays on Zeta");
  terminal->Keys({"C-F3"});
  Expect(*terminal, order({"..", "alpha", "Zeta", "A.txt", "b.txt", "c.txt"}), "by name again");
  Quit(*terminal);
}

TEST_F(PanelTest, EnteringAndLeavingFoldersKeepsTheCursorOnTheFolderLeft) {
  const auto terminal = Open(dir_.Listing("list.csv", TreeExample));
  const std::vector<MoveStep> steps = {
      {{"Down", "Enter"}, "CSV:list.csv\\bin", "..  Up"},
      {{"Down", "Enter"}, "CSV:list.csv\\bin\\data", "..  Up"},
      {{"BSpace"}, "CSV:list.csv\\bin", "data  Folder"},
      {{"C-PPage"}, "CSV:list.csv\\", "bin  Folder"},
      {{"Enter", "Down", "Enter"}, "CSV:list.csv\\bin\\data", "..  Up"},
      {{"Enter"}, "CSV:list.csv\\bin", "data  Folder"},
      {{"Down", "Down"}, "CSV:list.csv\\bin", "setup.exe  900  [5E1F0C3A] installer"},
      {{"C-\\"}, "CSV:list.csv\\", "..  Up"},
      {{"BSpace"}, "CSV:list.csv\\", "..  Up"},  // at the root there is nothing above
  };
  Walk(*terminal, steps);
  Quit(*terminal);
}

// Inside \a there are three rows that are easy to mix up: the panel's own "..", a folder with an
// empty name and a real folder named "..". The status line tells them apart, as it ends in "Up"
// for the first and "Folder" for the other two.
TEST_F(PanelTest, FoldersNamedDotDotOrNothingAreEnteredNotTakenForUp) {
  const auto terminal = Open(dir_.Listing(
      "odd.csv", {"a.txt,1,00000001,\\a\\..\\,under ..", "b.txt,2,00000002,\\a\\\\,under nothing",
                  "c.txt,3,00000003,\\a\\,in a"}));
  // Entering the nameless folder adds only a backslash to the title, "\a\". Entering the real ".."
  // must lead to "\a\.." with a.txt in it; if the name alone were taken for the way up, the title
  // would be that of the root.
  const std::vector<MoveStep> steps = {
      {{"Down", "Enter"}, "CSV:odd.csv\\a", "..  Up"},
      {{"Down"}, "CSV:odd.csv\\a", "  Folder"},  // the folder without a name
      {{"Enter", "Down"}, "CSV:odd.csv\\a\\", "b.txt  2  [00000002] under nothing"},
      {{"BSpace"}, "CSV:odd.csv\\a", "  Folder"},
      {{"Down", "Enter", "Down"}, "CSV:odd.csv\\a\\..", "a.txt  1"},
      {{"BSpace"}, "CSV:odd.csv\\a", "..  Folder"},
  };
  Walk(*terminal, steps);
  Quit(*terminal);
}

TEST_F(PanelTest, CursorKeysAndPagesOverALongList) {
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    // Padded to two digits so that the order by name is also the order by number; without the
    // zero, f10 would sort before f2.
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    lines.push_back("f" + number + ".txt," + std::to_string(i) + ",0000000" + "1,\\,");
  }
  const auto terminal = Open(dir_.Listing("long.csv", lines));
  // 23 rows of items: a page moves by 22.
  const std::pair<std::vector<std::string>, std::string> steps[] = {
      {{"Up"}, ".."},         {{"Down", "Down"}, "f01.txt"}, {{"Home"}, ".."},
      {{"NPage"}, "f21.txt"}, {{"NPage"}, "f43.txt"},        {{"End"}, "f59.txt"},
      {{"PPage"}, "f37.txt"}, {{"Down"}, "f38.txt"},         {{"Home", "PPage"}, ".."},
  };
  for (const auto& [keys, status] : steps) {
    terminal->Keys(keys);
    Expect(
        *terminal, [&](const Rows& rows) { return StatusStartsWith(rows, status + "  "); },
        status.c_str());
  }
  // With the last item, 60, in the bottom row 24, the top row 2 holds item 60 - 22 = 38, which is
  // f37. The total of 1770 bytes is the sum of the sizes 0 to 59.
  terminal->Keys({"End"});
  Expect(
      *terminal,
      [](const Rows& rows) { return RowOf(rows, "f59.txt") == 24 && RowOf(rows, "f37.txt") == 2; },
      "the end of the list at the bottom");
  EXPECT_EQ(terminal->Rows()[27].rfind("│60 files, 1770 bytes", 0), 0u);
  Quit(*terminal);
}

// Both Settings.ini and setup.exe begin with "set" when case is ignored, so each further letter or
// Backspace shows whether the cursor moves to the first name that still fits.
TEST_F(PanelTest, QuickSearch) {
  const auto terminal =
      Open(dir_.Listing("list.csv", {"setup.exe,900,5E1F0C3A,\\,", "Settings.ini,10,00000001,\\,",
                                     "readme.txt,5,00000002,\\,", "queue.dat,7,00000003,\\,",
                                     Ansi("Отчёт.doc,1,00000004,\\Фото\\,")}));
  struct Step {
    std::vector<std::string> keys;  // sent as keys
    std::string typed;              // then typed as text
    std::string status;
    std::string search;  // the search box, or empty when there is none
  };
  // "s" finds Settings.ini, and "setu" leaves only setup.exe. Backspace makes it "set" and the
  // cursor returns to Settings.ini. Escape closes the box and keeps the cursor. Alt-q is used to
  // start a search for q, since a plain q outside a search quits the panel. Home and Enter end the
  // search and also do their usual work.
  const Step steps[] = {
      {{}, "s", "Settings.ini", "Search: s"},
      {{}, "etu", "setup.exe", "Search: setu"},
      {{}, "q", "setup.exe", "Search: setu"},  // no name goes on so, and q does not quit
      {{"BSpace"}, "", "Settings.ini", "Search: set"},
      {{"Escape"}, "", "Settings.ini", ""},
      {{"M-q"}, "", "queue.dat", "Search: q"},
      {{"Home"}, "", "..", ""},
      {{}, "ф", "Фото", "Search: ф"},
      {{"Enter"}, "", "..", ""},
  };
  for (const Step& step : steps) {
    if (!step.keys.empty()) terminal->Keys(step.keys);
    if (!step.typed.empty()) terminal->Type(step.typed);
    Expect(
        *terminal,
        [&](const Rows& rows) {
          // The box sits in the bottom border, row 28 of 30. The blank after the text keeps
          // "Search: set" from matching the earlier "Search: setu". For an empty search this test
          // would look for a lone blank and prove nothing, so noBox decides then.
          const bool box =
              rows.size() > 28 && rows[28].find(step.search + " ") != std::string::npos;
          const bool noBox = rows.size() > 28 && rows[28].find("Search:") == std::string::npos;
          return StatusStartsWith(rows, step.status + "  ") && (step.search.empty() ? noBox : box);
        },
        (step.typed + " " + step.status).c_str());
  }
  // The last step's status, "..", would also fit the root, so the title is needed to show that the
  // folder was entered.
  Expect(
      *terminal, [](const Rows& rows) { return TitleIs(rows, "CSV:list.csv\\Фото"); },
      "Enter ends the search and enters the folder");
  Quit(*terminal);
}

TEST_F(PanelTest, ResizingRedrawsTheFrame) {
  const auto terminal = Open(dir_.Listing("list.csv", TreeExample));
  // Builds a test for one screen size. The bottom border is in row height - 2, above the key bar,
  // and consists only of line characters of three bytes each in UTF-8, so at width 100 it must be
  // 300 bytes long. The top row also holds the title, so there only the corners are compared.
  const auto frame = [](size_t width, size_t height) {
    return [=](const Rows& rows) {
      if (rows.size() != height) return false;
      // ┌ and ┐ are three bytes each; the rest of the top row is one column a character.
      const std::string& top = rows[0];
      const std::string& bottom = rows[height - 2];
      // The size is checked before substr because size() - 3 would wrap around on a shorter row
      // and substr would throw. The bottom row needs no such check: having begun with "└", it is
      // at least three bytes long.
      return top.rfind("┌", 0) == 0 && top.size() >= 3 && top.substr(top.size() - 3) == "┐" &&
             bottom.rfind("└", 0) == 0 && bottom.substr(bottom.size() - 3) == "┘" &&
             bottom.size() == 3 * width && StatusStartsWith(rows, "..  Up");
    };
  };
  Expect(*terminal, frame(100, 30), "100 x 30");
  terminal->Resize(60, 20);
  Expect(*terminal, frame(60, 20), "60 x 20");
  terminal->Resize(30, 12);
  Expect(*terminal, frame(30, 12), "30 x 12");
  // At 30 x 12 the frame is still drawn, at 12 x 5 the message takes its place. Growing again must
  // bring back the whole frame with the cursor still on "..".
  terminal->Resize(12, 5);
  Expect(
      *terminal, [](const Rows& rows) { return !rows.empty() && rows[0] == "Too small"; },
      "too small");
  terminal->Resize(100, 30);
  Expect(*terminal, frame(100, 30), "100 x 30 again");
  Quit(*terminal);
}

// The name has 74 characters and its column 38, so 37 letters and the mark fit. The status line
// has 98 columns between its borders: name, size and checksum fit whole, and the cut falls in the
// description.
TEST_F(PanelTest, LongNamesAreCutWithAMark) {
  const std::string name(70, 'n');
  const auto terminal =
      Open(dir_.Listing("list.csv", {name + ".txt,1,00000001,\\,and a description"}));
  Expect(
      *terminal,
      [&](const Rows& rows) {
        return rows.size() == 30 && rows[3].rfind("│" + std::string(37, 'n') + "…│", 0) == 0;
      },
      "the name cut in its column");
  terminal->Keys({"Down"});
  Expect(
      *terminal,
      [&](const Rows& rows) {
        const std::string status = StatusLine(rows);
        // "…" and "│" take three bytes each in UTF-8, hence the last 6 bytes. The prefix test
        // comes first and so guarantees a line long enough for substr.
        return StatusStartsWith(rows, name + ".txt  1  [00000001] and a") &&
               status.substr(status.size() - 6) == "…│";
      },
      "the whole name in the status line, cut at its end");
  Quit(*terminal);
}

// One listing mixes lines in two encodings with a line that holds terminal escape sequences. The
// control characters must appear as visible symbols: sent raw, ESC[31m would turn the text red and
// vanish from the screen, and the name looked for here would not be found.
TEST_F(PanelTest, RussianNamesOfBothCodePagesAndControlCharacters) {
  const auto terminal =
      Open(dir_.Listing("list.csv", {Ansi("Отчёт.doc,1,00000001,\\,Годовой"),
                                     Oem("Смета.xls,2,00000002,\\,Последняя"),
                                     "x\x1b[31mred\x1b[0m,3,00000003,\\,\x1b]0;PWNED\x07."}));
  Expect(
      *terminal,
      [](const Rows& rows) {
        return RowOf(rows, "Отчёт.doc ") > 0 && RowOf(rows, "Смета.xls ") > 0 &&
               RowOf(rows, "x␛[31mred␛[0m ") > 0;
      },
      "the names");
  const Rows rows = terminal->Rows();
  const int red = RowOf(rows, "x␛[31mred␛[0m ");
  const int report = RowOf(rows, "Отчёт.doc ");
  // RowOf gives a negative number when there is no such row, and both results are used as indexes
  // below, so the test has to stop here in that case.
  ASSERT_GE(red, 0);
  ASSERT_GE(report, 0);
  EXPECT_NE(rows[red].find("[00000003] ␛]0;PWNED␇."), std::string::npos) << rows[red];
  EXPECT_NE(rows[report].find("[00000001] Годовой"), std::string::npos);
  Quit(*terminal);
}

// A vt100 can move the cursor but has no colours, so the panel must start and stay usable by text
// alone: the list, the title and entering a folder are checked.
TEST_F(PanelTest, TerminalWithoutColours) {
  Terminal::Options options;
  options.term = "vt100";
  const auto terminal = Open(dir_.Listing("list.csv", TreeExample), options);
  Expect(
      *terminal,
      [](const Rows& rows) { return RowOf(rows, "bin ") == 3 && TitleIs(rows, "CSV:list.csv\\"); },
      "the panel");
  terminal->Keys({"Down", "Enter"});
  Expect(
      *terminal, [](const Rows& rows) { return TitleIs(rows, "CSV:list.csv\\bin"); }, "inside bin");
  Quit(*terminal);
}

TEST_F(PanelTest, LocaleWithoutUtf8ShowsQuestionMarks) {
  Terminal::Options options;
  options.environment = {"LC_ALL=C"};
  const auto terminal = Open(dir_.Listing("list.csv", {Oem("Смета.xls,2,00000002,\\Фото\\,"),
                                                       std::string(60, 'n') + ",1,00000001,\\,"}),
                             options);
  Expect(
      *terminal,
      [](const Rows& rows) {
        return RowOf(rows, "???? ") == 3 && RowOf(rows, std::string(37, 'n') + "}") == 4;
      },
      "Russian letters as ?, long names cut with }");
  terminal->Keys({"Down", "Enter"});
  Expect(
      *terminal,
      [](const Rows& rows) {
        return TitleIs(rows, "CSV:list.csv\\????") && RowOf(rows, "?????.xls ") == 3;
      },
      "inside the folder");
  Quit(*terminal);
}

// Adds a parameter to the same fixture, so the test below runs once for each key in the list that
// follows it, with a panel of its own each time.
class PanelQuitTest : public PanelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PanelQuitTest, KeyQuitsAndClosesTheListing) {
  const std::string listing = dir_.Listing("list.csv", TreeExample);
  const auto terminal = Open(listing);
  Expect(
      *terminal, [](const Rows& rows) { return RowOf(rows, "bin ") == 3; }, "the panel");
  terminal->Keys({GetParam()});
  // Ctrl-C is among the keys and must end with 0 like the rest, unlike a SIGINT sent from outside,
  // which ends the panel with 128 + 2 = 130.
  EXPECT_EQ(terminal->WaitForExit(), 0) << terminal->Errors();
  EXPECT_EQ(terminal->Errors(), "");
  // Closed: the module no longer holds the file, so it opens again.
  EXPECT_EQ(RunCsvpanel({"ls", listing}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, PanelQuitTest, ::testing::Values("F10", "Escape", "q", "C-c"));

TEST_F(PanelTest, RefusedListingGivesTheReasonAndNoPanel) {
  const std::string listing = dir_.Listing("bad.csv", {"not a listing"});
  // Started directly and not through Open, which would wait in vain for a title that must never
  // appear.
  Terminal terminal({CSVPANEL, listing});
  EXPECT_EQ(terminal.WaitForExit(), 1);
  EXPECT_NE(terminal.Errors().find("csvpanel: cannot open " + listing + ": Неверный формат файла"),
            std::string::npos)
      << terminal.Errors();
}

// Entering bin makes the second GetFindData call, the one the shim makes fail. Two boxes follow,
// the module's message and then csvpanel's notice, each closed with Enter. The panel must then
// show bin as an empty folder and still be able to go back up.
TEST_F(PanelTest, ModuleMessageAppearsInABox) {
  Terminal::Options options;
  options.environment = {"CSVPANEL_E2E_FAIL_FIND=2"};  // the second listing: entering bin
  const auto terminal =
      Open(dir_.Listing("list.csv", TreeExample), options, {"--module", CSVPANEL_E2E_SHIM});
  Expect(
      *terminal, [](const Rows& rows) { return RowOf(rows, "bin ") == 3; }, "the panel");
  terminal->Keys({"Down", "Enter"});
  Expect(
      *terminal,
      [](const Rows& rows) {
        bool caption = false;
        bool text = false;
        for (const std::string& row : rows) {
          caption = caption || row.find("┌ Message from the module ") != std::string::npos ||
                    row.find("─ Message from the module ─") != std::string::npos;
          // Requiring a position above 0 means the "│" before the text is the border of a box
          // inside the screen, not the panel's own left edge.
          const size_t at = row.find("│ ОШИБКА: GetFindData: OpMode: 0: Not enough memory!");
          text = text || (at != std::string::npos && at > 0);
        }
        return caption && text && TitleIs(rows, "CSV:list.csv\\bin");
      },
      "the module's message in a box over the panel");
  terminal->Keys({"Enter"});
  Expect(
      *terminal,
      [](const Rows& rows) {
        for (const std::string& row : rows) {
          if (row.find("could not list this folder") != std::string::npos) return true;
        }
        return false;
      },
      "csvpanel's own notice");
  terminal->Keys({"Enter"});
  Expect(
      *terminal,
      [](const Rows& rows) {
        // Every row is searched for remains of either box, so a box that was closed but not
        // painted over fails the wait.
        for (const std::string& row : rows) {
          if (row.find("memory") != std::string::npos ||
              row.find("could not") != std::string::npos) {
            return false;
          }
        }
        return StatusStartsWith(rows, "..  Up") && RowOf(rows, "bin") < 0;
      },
      "the boxes gone, an empty folder");
  terminal->Keys({"BSpace"});
  Expect(
      *terminal, [](const Rows& rows) { return StatusStartsWith(rows, "bin  Folder"); },
      "back at the root");
  Quit(*terminal);
  // The failure was told in the boxes alone; nothing of it may be left on the error output.
  EXPECT_EQ(terminal->Errors(), "");
}

}  // namespace
