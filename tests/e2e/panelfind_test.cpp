// The panel's search over the whole tree (Alt-F7, F7) and its information box (F3), in a
// real terminal: keys sent as a user types them, the screen read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using Rows = std::vector<std::string>;

bool Shows(const Rows& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// The line under the list: the item under the cursor.
class PanelFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  void Open(const std::string& listing) {
    terminal_ = std::make_unique<Terminal>(std::vector<std::string>{CSVPANEL, listing});
    std::string screen;
    ASSERT_TRUE(terminal_->WaitForText("CSV:", &screen)) << screen << terminal_->Errors();
  }

  // Waits until every text is on the screen (and, when given, the status line begins so).
  void Expect(const std::vector<std::string>& texts, const std::string& status = "") {
    std::string screen;
    EXPECT_TRUE(terminal_->WaitFor(
        [&](const Rows& rows) {
          for (const std::string& text : texts) {
            if (!Shows(rows, text)) return false;
          }
          return status.empty() || StatusLine(rows).rfind("│" + status, 0) == 0;
        },
        &screen))
        << ::testing::PrintToString(texts) << " " << status << "\n"
        << screen;
  }

  void Quit() {
    terminal_->Keys({"F10"});
    EXPECT_EQ(terminal_->WaitForExit(), 0) << terminal_->Errors();
  }

  std::unique_ptr<Terminal> terminal_;
  ScratchDir dir_;
};

TEST_F(PanelFindTest, ResultsOfTheWholeTreeAndEnterGoesToOne) {
  Open(dir_.Example("archive.csv"));
  terminal_->Keys({"F7"});
  Expect({"Names like", "*_"});
  terminal_->Type("*.JPG");
  terminal_->Keys({"Enter"});
  Expect({" Find: *.JPG ", "│\\Фото\\Лето 2023\\Море 001.jpg ", "│\\Фото\\Лето 2023\\Море 002.jpg ",
          "│\\Фото\\Новый год\\Ёлка.jpg ", "│3 found in 10 folders"},
         "\\Фото\\Лето 2023\\Море 001.jpg  2411520  [DEADBEEF]");
  terminal_->Keys({"Down", "Enter"});
  Expect({" CSV:archive.csv\\Фото\\Лето 2023 "}, "Море 002.jpg  2398711");

  // Alt-F7 too; Cyrillic without regard to case; Esc goes back to the folder as it was.
  terminal_->Keys({"M-F7"});
  Expect({"Names like", "*.JPG_"});
  terminal_->Type("ЁЛКА*");
  terminal_->Keys({"Enter"});
  Expect({" Find: ЁЛКА* ", "│1 found in 10 folders"}, "\\Фото\\Новый год\\Ёлка.jpg");
  terminal_->Keys({"Escape"});
  Expect({" CSV:archive.csv\\Фото\\Лето 2023 "}, "Море 002.jpg  2398711");

  // Esc in the question asks nothing; a search without a match shows an empty list.
  terminal_->Keys({"F7"});
  Expect({"Names like"});
  terminal_->Keys({"Escape"});
  Expect({" CSV:archive.csv\\Фото\\Лето 2023 "}, "Море 002.jpg");
  terminal_->Keys({"F7"});
  Expect({"Names like"});
  terminal_->Type("*.mkv");
  terminal_->Keys({"Enter"});
  Expect({" Find: *.mkv ", "│0 found in 10 folders"});
  terminal_->Keys({"Escape"});
  Expect({" CSV:archive.csv\\Фото\\Лето 2023 "}, "Море 002.jpg");
  Quit();
}

TEST_F(PanelFindTest, F3ShowsAFileAndCountsAFolderOnce) {
  Open(dir_.Example("archive.csv"));
  terminal_->Keys({"C-s"});  // the module's order: files first, then folders
  Expect({"module's order"});
  terminal_->Keys({"Down", "Down", "F3"});
  Expect({"─ File ─", "\\readme.txt", "Size: 1024 bytes", "Checksum: 1A2B3C4D",
          "Description: [1A2B3C4D] read me first"});
  terminal_->Keys({"Enter", "End", "F3"});
  Expect({"─ Folder ─", "\\Фото", "3 files, 6683435 bytes in all; 2 folders below"});
  terminal_->Keys({"Enter"});
  // Counted once, the size stands in the folder's row from then on.
  Expect({"│Фото ", "6683435"}, "Фото  Folder");
  Quit();
}

// A listing large enough that its search takes a while: many small folders.
std::vector<std::string> ManyFolders(int folders, int filesEach) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(folders) * filesEach);
  for (int i = 0; i < folders; ++i) {
    const std::string dir = "\\d" + std::to_string(i % 100) + "\\e" + std::to_string(i) + "\\";
    for (int j = 0; j < filesEach; ++j) {
      lines.push_back("f" + std::to_string(j) + ".dat,1,00000001," + dir + ",x");
    }
  }
  return lines;
}

TEST_F(PanelFindTest, ALongSearchShowsProgressAndEscStopsIt) {
  Open(dir_.Listing("many.csv", ManyFolders(60000, 2)));
  terminal_->Keys({"F7"});
  Expect({"Names like"});
  terminal_->Keys({"Enter"});
  Expect({" Find: * ", "│Searching \\d", "; Esc stops"});
  terminal_->Keys({"Escape"});
  Expect({"│Stopped: "});
  // Esc typed with the Enter that starts the search stops it at its first folder.
  terminal_->Keys({"Escape", "F7"});
  Expect({"Names like"});
  terminal_->Keys({"Enter", "Escape"});
  Expect({" Find: * ", "│Stopped: 100 found in 1 folder "});
  // The results found so far stay and can be used: the last one is a file deep down.
  terminal_->Keys({"End", "Enter"});
  Expect({" CSV:many.csv\\ "}, "d99  Folder");
  Quit();
}

}  // namespace
