// csvpanel's parts that need no module: the name it passes, its arguments, the panel's
// rows and cursor, and the printed columns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/cli.h"
#include "host/hostname.h"
#include "host/panelmodel.h"
#include "host/printing.h"
#include "host/session.h"

namespace {

// Calls the host's helper functions and its panel model directly in the test process, for the most
// part from tables of inputs and expected values. The panel tests put items built by File and
// Folder into PanelModel and read its rows back, so the row numbers they expect depend on the
// order and number of the items in ModuleItems. SetItems comes before any other use of a model,
// and where a table of steps drives one model, each step starts from the state that the step
// before it left. Hex escapes in item names are code page 866, while paths and printed text are
// UTF-8.
std::string CurrentDir() {
  char buffer[4096];
  // getcwd returns null on failure, and a std::string must not be built from a null pointer.
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST(HostNameTest, AbsoluteWithDriveAndBackslashes) {
  const std::string cwd = CurrentDir();
  // The cases add their own separator after the directory. At the root, "/" would give two in a
  // row, so it is emptied and "disk1.csv" is expected as "C:\disk1.csv".
  const std::string here = cwd == "/" ? "" : cwd;
  struct Case {
    std::string path;
    HostNameResult result;
    std::string name;
  };
  // The limit is 255 characters with the drive: "C:" and "/" and 252 letters make 2 + 1 + 252 =
  // 255, which passes, and one letter more is refused. Parts such as "." and ".." are kept as they
  // are, not resolved.
  const Case cases[] = {
      {"/lists/disk1.csv", HostNameResult::Made, "C:\\lists\\disk1.csv"},
      {"/", HostNameResult::Made, "C:\\"},
      {"disk1.csv", HostNameResult::Made, "C:" + Backslashed(here) + "\\disk1.csv"},
      {"./a/../b.csv", HostNameResult::Made, "C:" + Backslashed(here) + "\\.\\a\\..\\b.csv"},
      {"/a\\b.csv", HostNameResult::HoldsBackslash, ""},
      {"", HostNameResult::Empty, ""},
      {"/" + std::string(252, 'x'), HostNameResult::Made, "C:\\" + std::string(252, 'x')},
      {"/" + std::string(253, 'x'), HostNameResult::TooLong, ""},
  };
  for (const Case& c : cases) {
    // Starts out filled, so that the refused cases, which expect "", show that a refusal clears
    // the name and does not leave the old one.
    std::string name = "old";
    EXPECT_EQ(MakeHostName(c.path, name), c.result) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
  EXPECT_EQ(HostNameFilePart("C:\\lists\\disk1.csv"), "disk1.csv");
  // The file part is what follows the last backslash, so a name that ends in one has an empty
  // part.
  EXPECT_EQ(HostNameFilePart("C:\\"), "");
}

TEST(HostNameTest, RefusalsNameThePathAndTheReason) {
  EXPECT_EQ(HostNameRefusal(HostNameResult::HoldsBackslash, "/a\\b.csv"),
            "cannot open /a\\b.csv: its path holds a backslash, which the module takes for a "
            "directory separator");
  EXPECT_NE(HostNameRefusal(HostNameResult::TooLong, "x.csv").find("longer than 255"),
            std::string::npos);
  // A raw escape character in a message would act on the terminal, here by clearing the screen, so
  // the path must not be quoted with it.
  EXPECT_EQ(HostNameRefusal(HostNameResult::TooLong, "\x1b[2J.csv").find('\x1b'),
            std::string::npos);
}

// The request is the directory and then the folder's name with a backslash after it, even if that
// name is empty. Folder "" in "a" therefore ends in two backslashes, which keeps it apart from "a"
// itself.
TEST(FolderRequestTest, AbsoluteRequestsForEveryFolderName) {
  EXPECT_EQ(FolderRequest("", "bin"), "\\bin\\");
  EXPECT_EQ(FolderRequest("bin", "data"), "\\bin\\data\\");
  EXPECT_EQ(FolderRequest("a", ".."), "\\a\\..\\");
  EXPECT_EQ(FolderRequest("a", ""), "\\a\\\\");
  EXPECT_EQ(FolderRequest("", ""), "\\\\");
}

TEST(ArgumentsTest, CommandsOptionsAndMistakes) {
  struct Case {
    std::vector<const char*> args;
    bool accepted;
    Command command;
    bool json;
    std::string module;
    std::string listing;
    std::string dir;
  };
  // The refused rows stop after false: their other members are value-initialized and not compared.
  // After "--" words lose their special meaning, so "ls" there is a listing's name and "-x.csv" is
  // no option.
  const Case cases[] = {
      {{"x.csv"}, true, Command::Panel, false, "", "x.csv", ""},
      {{"ls", "x.csv"}, true, Command::List, false, "", "x.csv", ""},
      {{"ls", "--json", "x.csv", "bin"}, true, Command::List, true, "", "x.csv", "bin"},
      {{"--module", "m.so", "tree", "x.csv", "--json"},
       true,
       Command::Tree,
       true,
       "m.so",
       "x.csv",
       ""},
      {{"--module=m.so", "x.csv"}, true, Command::Panel, false, "m.so", "x.csv", ""},
      {{"--", "ls"}, true, Command::Panel, false, "", "ls", ""},
      {{"ls", "--", "-x.csv"}, true, Command::List, false, "", "-x.csv", ""},
      {{"--help", "nonsense"}, true, Command::Help, false, "", "", ""},
      {{"--version"}, true, Command::Version, false, "", "", ""},
      {{}, false},
      {{"ls"}, false},
      {{"tree", "x.csv", "bin"}, false},
      {{"ls", "x.csv", "a", "b"}, false},
      {{"--json", "x.csv"}, false},
      {{"--module"}, false},
      {{"-v", "x.csv"}, false},
  };
  for (const Case& c : cases) {
    // ParseArguments gets the program's name first, as main does. No null pointer ends this array,
    // unlike main's, so the parser has to keep to the count.
    std::vector<const char*> argv = {"csvpanel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options;
    std::string error;
    const bool accepted =
        ParseArguments(static_cast<int>(argv.size()), argv.data(), options, error);
    const std::string shown = ::testing::PrintToString(c.args);
    ASSERT_EQ(accepted, c.accepted) << shown << error;
    if (!accepted) {
      EXPECT_FALSE(error.empty()) << shown;
      continue;
    }
    EXPECT_EQ(options.command, c.command) << shown;
    EXPECT_EQ(options.json, c.json) << shown;
    EXPECT_EQ(options.module, c.module) << shown;
    EXPECT_EQ(options.listing, c.listing) << shown;
    // A folder counts as given when its expected text is not empty. A row that passes an empty
    // folder name would need a field of its own.
    EXPECT_EQ(options.hasDir, !c.dir.empty()) << shown;
    EXPECT_EQ(options.dir, c.dir) << shown;
  }
}

// Items as the module makes them: the name in the fixed field, the description a pointer.
PluginPanelItem File(const std::string& name, uint32_t size, const char* description = nullptr) {
  PluginPanelItem item{};
  // copy writes no terminating zero. The item was zeroed and the last byte of the field is left
  // alone, so the name is always terminated, and a longer one is cut.
  name.copy(item.FindData.cFileName, sizeof item.FindData.cFileName - 1);
  item.FindData.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  item.FindData.nFileSizeLow = size;
  // Only the pointer is stored, so the text must outlive the item; the tests pass string literals.
  item.Description = const_cast<char*>(description);
  return item;
}

PluginPanelItem Folder(const std::string& name) {
  PluginPanelItem item = File(name, 0);
  // Replaces the attributes that File set. The archive bit stays beside the directory bit, so
  // folders have to be told by testing the bit, not by comparing the whole value.
  item.FindData.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  return item;
}

std::vector<std::string> Shown(const PanelModel& model) {
  std::vector<std::string> names;
  for (size_t row = 0; row < model.RowCount(); ++row) {
    // The up row is skipped, so with one shown, the name at index 0 comes from row 1. EntryAt is
    // asked only about rows that hold an item.
    if (model.IsItemRow(row)) names.emplace_back(model.EntryAt(row).name);
  }
  return names;
}

// As the module gives them: files, then folders, each by upper-case name.
std::vector<PluginPanelItem> ModuleItems() {
  // The sizes add up to 1 + 2 + 3 + 4 = 10, which a test below expects. By plain bytes \x81z would
  // come before \xA1, but in upper case both begin with \x81, and "." sorts before "Z".
  return {File("A.txt", 1),
          File("b.txt", 2),
          File("\xA1.txt", 3) /* б */,
          File("\x81z.txt", 4) /* Бz */,
          Folder("alpha"),
          Folder("Zeta"),
          Folder("")};
}

TEST(PanelModelTest, FoldersFirstThenFilesByNameOrTheModulesOrder) {
  const std::vector<PluginPanelItem> items = ModuleItems();
  PanelModel model;
  model.SetItems(items);
  // Seven items and the up row.
  EXPECT_EQ(model.RowCount(), 8u);
  EXPECT_EQ(Shown(model), (std::vector<std::string>{"", "alpha", "Zeta", "A.txt", "b.txt",
                                                    "\xA1.txt", "\x81z.txt"}));
  model.MoveTo(3);  // Zeta
  model.SetOrder(SortOrder::AsModule);
  EXPECT_EQ(Shown(model), (std::vector<std::string>{"A.txt", "b.txt", "\xA1.txt", "\x81z.txt",
                                                    "alpha", "Zeta", ""}));
  // The cursor stays on its item when the order changes: Zeta moves from row 3 to row 6, and the
  // cursor goes with it.
  EXPECT_EQ(model.EntryAt(model.Cursor()).name, "Zeta");
  // New items send the cursor back to the top but leave the chosen order alone.
  model.SetItems(items);
  EXPECT_EQ(model.Cursor(), 0u);
  EXPECT_EQ(model.Order(), SortOrder::AsModule);
}

TEST(PanelModelTest, CursorMovesAndScrolls) {
  PanelModel model;
  std::vector<PluginPanelItem> items;
  // Numbers from 100 to 129 all have three digits, so order by name equals order of creation. The
  // sizes 0 to 29 add up to 29 * 30 / 2 = 435.
  for (int i = 0; i < 30; ++i) items.push_back(File("f" + std::to_string(100 + i), i));
  model.SetItems(items);
  const size_t height = 10;
  struct Step {
    void (*move)(PanelModel&);
    size_t cursor;
    size_t top;
  };
  // There are 31 rows, 0 to 30, of which 10 are visible. Row 10 needs top 10 - 9 = 1, and row 30
  // needs 21. A page key goes first to the edge of what is visible: from 30, PageUp stops at 21,
  // the top row, and does not go 10 rows up.
  const Step steps[] = {
      {[](PanelModel& m) { m.MoveBy(-1); }, 0, 0},
      {[](PanelModel& m) { m.PageDown(10); }, 9, 0},
      {[](PanelModel& m) { m.MoveBy(1); }, 10, 1},
      {[](PanelModel& m) { m.End(); }, 30, 21},
      {[](PanelModel& m) { m.PageDown(10); }, 30, 21},
      {[](PanelModel& m) { m.PageUp(10); }, 21, 21},
      {[](PanelModel& m) { m.MoveBy(-1); }, 20, 20},
      {[](PanelModel& m) { m.Home(); }, 0, 0},
  };
  for (const Step& step : steps) {
    step.move(model);
    model.Scroll(height);
    EXPECT_EQ(model.Cursor(), step.cursor);
    EXPECT_EQ(model.Top(), step.top);
  }
  EXPECT_EQ(model.FileCount(), 30u);
  EXPECT_EQ(model.FileBytes(), 435u);
}

TEST(PanelModelTest, FocusAndQuickSearch) {
  const std::vector<PluginPanelItem> items = ModuleItems();
  PanelModel model;
  model.SetItems(items);
  EXPECT_TRUE(model.FocusFolder("Zeta"));
  EXPECT_EQ(model.Cursor(), 3u);
  // The folder with the empty name is in row 1; an empty name must not be taken for the up row.
  EXPECT_TRUE(model.FocusFolder(""));
  EXPECT_EQ(model.Cursor(), 1u);
  EXPECT_FALSE(model.FocusFolder("A.txt"));  // a file, not a folder
  struct Case {
    std::string prefix;
    std::optional<size_t> row;
  };
  // Row 0 answers to ".", so "" and "." both find it. "A." passes alpha in row 2 and finds A.txt
  // in row 4, and "\xA1Z" folds to "\x81Z" and finds row 7.
  const Case cases[] = {
      {"", 0},   {".", 0},    {"a", 2},     {"A.", 4},
      {"ZE", 3}, {"\x81", 6}, {"\xA1Z", 7}, {"q", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(model.FindPrefix(c.prefix), c.row) << c.prefix;
  EXPECT_EQ(model.FileCount(), 4u);
  EXPECT_EQ(model.FileBytes(), 10u);
}

TEST(PanelModelTest, QuickSearchNarrowsAndGoesBack) {
  const std::vector<PluginPanelItem> items = ModuleItems();
  PanelModel model;
  model.SetItems(items);  // .., alpha, Zeta, "", A.txt, b.txt, б.txt, Бz.txt
  struct Step {
    std::string text;
    bool found;
    size_t cursor;
    std::string search;  // the search afterwards
  };
  // A text that matches nothing changes neither the cursor nor the search: "a.x" leaves row 4 and
  // "a.". A shorter text goes back up, from row 4 to row 2 for "a". The search keeps the letters
  // as typed, so "a.T" is not folded.
  const Step steps[] = {
      {"a", true, 2, "a"},         {"a.", true, 4, "a."},       {"a.x", false, 4, "a."},
      {"a.T", true, 4, "a.T"},     {"a.TXT", true, 4, "a.TXT"}, {"a.TXTq", false, 4, "a.TXT"},
      {"a", true, 2, "a"},         {"\x81", true, 6, "\x81"},   {"\x81z", true, 7, "\x81z"},
      {"\xA1Z", true, 7, "\xA1Z"}, {"q", false, 7, "\xA1Z"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(model.Search(step.text), step.found) << step.text;
    EXPECT_EQ(model.Cursor(), step.cursor) << step.text;
    EXPECT_EQ(model.SearchText(), step.search) << step.text;
  }
  // The cursor is still in row 7 here, and Zeta, the match for the next search, lies above it in
  // row 3.
  model.EndSearch();
  EXPECT_EQ(model.SearchText(), "");
  EXPECT_TRUE(model.Search("z"));  // a new search looks at every row again
  EXPECT_EQ(model.Cursor(), 3u);
}

TEST(PanelModelTest, WithoutAnUpRowWhenTheModuleAsksForNone) {
  const std::vector<PluginPanelItem> items = ModuleItems();
  PanelModel model;
  // Without the up row each item is one row higher than in the tests above, so Zeta is in row 2.
  model.SetItems(items, false);
  EXPECT_EQ(model.RowCount(), 7u);
  EXPECT_FALSE(model.IsUpRow(0));
  EXPECT_EQ(model.EntryAt(0).name, "");
  EXPECT_EQ(model.FindPrefix("."), std::nullopt);
  EXPECT_EQ(model.FindPrefix("ze"), 2u);
  EXPECT_TRUE(model.FocusFolder("alpha"));
  EXPECT_EQ(model.Cursor(), 1u);
  model.SetOrder(SortOrder::AsModule);
  EXPECT_EQ(model.EntryAt(model.Cursor()).name, "alpha");
  EXPECT_EQ(model.Cursor(), 4u);

  model.SetItems({}, false);
  EXPECT_EQ(model.RowCount(), 1u);  // one empty row for the cursor
  EXPECT_FALSE(model.IsItemRow(0));
  // Rows are unsigned, so the end of an empty panel must be row 0 and must not wrap round below
  // it.
  model.End();
  EXPECT_EQ(model.Cursor(), 0u);
  model.SetItems({}, true);
  EXPECT_TRUE(model.IsUpRow(0));
  EXPECT_FALSE(model.IsItemRow(0));
}

TEST(PrintingTest, TitleHoldsTheFileNameAsFileSystemText) {
  const std::string hostName = "C:\\lists\\Опись.csv";  // UTF-8, as the file system has it
  // The file part of the host's name is found in the title and taken as UTF-8, while the text
  // around it is decoded from code page 866: \x84\xAE\xAA gives "Док".
  EXPECT_EQ(TitleText(" CSV:Опись.csv\\\x84\xAE\xAA", hostName), U" CSV:Опись.csv\\Док");
  // Here the title does not hold the host's file name, so all of it is read as code page 866.
  EXPECT_EQ(TitleText(" CSV:x.csv\\\x84", "C:\\other.csv"), U" CSV:x.csv\\Д");
}

TEST(PrintingTest, ColumnsAlignNamesAndSizes) {
  PanelInfo info;
  info.curDir = "\x84\xAE\xAA";  // Док
  const std::vector<PluginPanelItem> items = {
      File("a", 5), File("\x8F\xA8\xE1\xEC\xAC\xAE", 1234567, "[00000001] \x1b[2J"),  // Письмо
      Folder("sub")};
  std::string text;
  Output out(text);
  WriteDirColumns(out, info, items);
  // Widths count characters, not bytes: "Письмо" is 6 wide though it takes 12 bytes in UTF-8.
  // Sizes are set to the right in the 7 characters of 1234567, and rows without a description end
  // at the size.
  EXPECT_EQ(text,
            "\\Док\n"
            "  a             5\n"
            "  Письмо  1234567  [00000001] ␛[2J\n"
            "  sub       <DIR>\n");
}

}  // namespace
