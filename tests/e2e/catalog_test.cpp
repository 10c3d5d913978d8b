// csvpanel find and du through the real module: the worked examples line by line, and a
// generated listing whose matches, sizes and counts the test works out by itself.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

// Copies of the examples, read by these tests alone.
class Examples {
 public:
  Examples() : archive(dir_.Example("archive.csv")), installer(dir_.Example("installer.csv")) {}

 private:
  // Members are constructed in the order of declaration, and both paths come from calls on dir_,
  // so moving it below them would use it before it is built.
  ScratchDir dir_;

 public:
  const std::string archive;
  const std::string installer;
};

// The static is built at the first call and lives to the end of the process, so the find and du
// tests share one pair of copies and may hold references to the paths.
const Examples& Copies() {
  static const Examples examples;
  return examples;
}

TEST(FindTest, WorkedExamples) {
  const std::string& Archive = Copies().archive;
  const std::string& Installer = Copies().installer;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;
  };
  // args lack the command itself, which the loop puts in front. Status 1 with no lines is what a
  // search without a match gives, as in the *.mkv row. The *.exe row also fixes the order: results
  // follow the listings as they were named, Installer first.
  const Case cases[] = {
      {{"*.JPG", Archive},
       0,
       {"\\Фото\\Лето 2023\\Море 001.jpg  2411520  [DEADBEEF] Крым, первый день (1251)",
        "\\Фото\\Лето 2023\\Море 002.jpg  2398711  [FEEDFACE] Закат (1251)",
        "\\Фото\\Новый год\\Ёлка.jpg  1873204  [ABCDEF01] Дома (866)"}},
      // Cyrillic without regard to case, folders and files alike.
      {{"ДОГОВОР*", Archive},
       0,
       {"\\Документы\\Договоры  <DIR>",
        "\\Документы\\Договоры\\Договор аренды.pdf  125004  [0C0FFEE0] Подписан 12.03.2023 (866)"}},
      {{"--type", "d", "договор*", Archive}, 0, {"\\Документы\\Договоры  <DIR>"}},
      {{"--type", "f", "[ёЁ]лка.*", Archive},
       0,
       {"\\Фото\\Новый год\\Ёлка.jpg  1873204  [ABCDEF01] Дома (866)"}},
      {{"?ead*", Installer}, 0, {"\\Read Me.txt  512  [00000000] top-level note"}},
      {{"*.mkv", Archive, Installer}, 1, {}},
      // Several listings: each line begins with the listing's name, as grep's do.
      {{"*.exe", Installer, Archive},
       0,
       {Installer + ":\\bin\\setup.exe  900  [5E1F0C3A] installer",
        Archive + ":\\Programs\\Editor\\setup.exe  900  [5E1F0C3A] installer",
        Archive + ":\\Programs\\Editor\\bin\\editor.exe  1048576  [11223344] the editor itself"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunCsvpanel(args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << shown << run.err;
    EXPECT_EQ(run.err, "") << shown;
    EXPECT_EQ(Lines(run.out), c.lines) << shown;
  }
}

TEST(FindTest, JsonLinesHoldTheListingTheFolderAndTheItem) {
  const std::string& Installer = Copies().installer;
  // Unlike the text form, curDir has no leading backslash, and the description keeps the space
  // after the checksum though no text follows it.
  const RunResult run = RunCsvpanel({"find", "--json", "*.dll", Installer});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "{ \"listing\": \"" + Installer +
          R"(", "curDir": "bin", "name": "lib.dll", "attributes": 32, "size": 400, "shortName": "lib.dll", "description": "[7B2E90D4] " })"
          "\n");
}

TEST(FindTest, AListingThatCannotBeOpenedIsReportedAndTheOthersAreSearched) {
  const std::string& Installer = Copies().installer;
  ScratchDir dir;
  const std::string missing = (dir.Path() / "missing.csv").string();
  const std::string bad = dir.Listing("bad.csv", {"no fields here"});
  // The good listing stands between the two bad ones, so its match shows that the search went on
  // after the first failure. Status 2 is expected although a match was found.
  const RunResult run = RunCsvpanel({"find", "*.exe", missing, Installer, bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Lines(run.out),
            std::vector<std::string>{Installer + ":\\bin\\setup.exe  900  [5E1F0C3A] installer"});
  EXPECT_NE(run.err.find("cannot open " + missing + ": "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("cannot open " + bad + ": Неверный формат файла"), std::string::npos)
      << run.err;
  // With no match and a listing that fails to open, the status is 2, not the 1 of a plain search
  // without a match.
  EXPECT_EQ(RunCsvpanel({"find", "*.mkv", missing}).status, 2);
  EXPECT_EQ(RunCsvpanel({"find", "*.exe"}).status, 2);  // no listing
  EXPECT_EQ(RunCsvpanel({"find", "--type", "x", "*", Installer}).status, 2);
}

TEST(DuTest, WorkedExamples) {
  const std::string& Archive = Copies().archive;
  const std::string& Installer = Copies().installer;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Sizes and counts take in the subtree: \bin is 400 + 900 + 100 = 1400 in 3 files, and the root
  // adds the 512 of Read Me.txt for 1912 in 4. Without --depth, one level below the start is
  // shown. Depth counts from the start, so 0 leaves the start folder alone and 2 from the root
  // reaches \bin\data. Numbers are aligned right, hence the space before 100.
  const Case cases[] = {
      {{Installer},
       "1912  4  \\\n"
       "1400  3  \\bin\n"
       "1912  4  total\n"},
      {{"--depth", "2", Installer},
       "1912  4  \\\n"
       "1400  3  \\bin\n"
       " 100  1  \\bin\\data\n"
       "1912  4  total\n"},
      {{"--depth", "0", Installer, "bin"},
       "1400  3  \\bin\n"
       "1400  3  total\n"},
      {{Archive, "\\Фото"},
       "6683435  3  \\Фото\n"
       "4810231  2  \\Фото\\Лето 2023\n"
       "1873204  1  \\Фото\\Новый год\n"
       "6683435  3  total\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"du"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunCsvpanel(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
  }
  // Starting at bin, bin\data has depth 1. The total counts 1 folder, data, so the start folder
  // itself is left out.
  const RunResult json = RunCsvpanel({"du", "--json", Installer, "bin"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(
                R"({ "curDir": "bin\\data", "depth": 1, "size": 100, "files": 1, "folders": 0 })"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"("total": { "size": 1400, "files": 3, "folders": 1 })"),
            std::string::npos)
      << json.out;
  const RunResult missing = RunCsvpanel({"du", Installer, "nothing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no directory nothing"), std::string::npos) << missing.err;
  EXPECT_EQ(RunCsvpanel({"du", "--depth", "x", Installer}).status, 2);
}

// A listing of many folders whose every size and count the test knows: folder d<i> holds
// i + 1 files and a folder s<i> of 2 * i files; file j of a folder is "f<j>.dat" when j is
// even and "F<j>.TXT" otherwise, of size 1000 * i + j.
struct Generated {
  std::vector<std::string> lines;
  // Keyed by the top folder's bare name, such as d2, and holding the files of its s folder too, as
  // du sums them at its default depth.
  std::map<std::string, std::pair<uint64_t, uint64_t>> totals;  // folder -> bytes, files
  uint64_t bytes = 0;
  uint64_t files = 0;
  uint64_t dat = 0;  // files that *.dat matches
};

// For i = 2, d2 gets files of 2000, 2001 and 2002 bytes and s2 four of 2000 to 2003, so the total
// of d2 ends as 6003 + 8006 = 14009 bytes in 7 files, 4 of them .dat. For i = 0 the second add
// writes nothing, and d0 holds one file of 0 bytes.
Generated Generate(int folders) {
  Generated g;
  const auto add = [&](const std::string& dir, int count, int i, const std::string& top) {
    for (int j = 0; j < count; ++j) {
      const uint64_t size = 1000u * static_cast<uint64_t>(i) + static_cast<uint64_t>(j);
      const std::string name =
          j % 2 == 0 ? "f" + std::to_string(j) + ".dat" : "F" + std::to_string(j) + ".TXT";
      g.lines.push_back(name + "," + std::to_string(size) + ",0000ABCD," + dir + ",generated");
      g.totals[top].first += size;
      ++g.totals[top].second;
      g.bytes += size;
      ++g.files;
      if (j % 2 == 0) ++g.dat;
    }
  };
  for (int i = 0; i < folders; ++i) {
    const std::string top = "d" + std::to_string(i);
    add("\\" + top + "\\", i + 1, i, top);
    add("\\" + top + "\\s" + std::to_string(i) + "\\", 2 * i, i, top);
  }
  return g;
}

TEST(CatalogTest, GeneratedListingAddsUp) {
  ScratchDir dir;
  const Generated g = Generate(60);
  const std::string listing = dir.Listing("gen.csv", g.lines);

  // The pattern is in capitals while the names end in .dat, so the count also depends on matching
  // without regard to case.
  const RunResult found = RunCsvpanel({"find", "--type", "f", "*.DAT", listing});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(Lines(found.out).size(), g.dat);
  const RunResult folders = RunCsvpanel({"find", "--type", "d", "*", listing});
  EXPECT_EQ(Lines(folders.out).size(), 60u + 59u);  // s0 is empty and so not made
  const RunResult all = RunCsvpanel({"find", "--json", "*", listing});
  EXPECT_EQ(Lines(all.out).size(), g.files + 119u);

  const RunResult du = RunCsvpanel({"du", listing});
  EXPECT_EQ(du.status, 0) << du.err;
  const std::vector<std::string> lines = Lines(du.out);
  // One line for the root, 60 for the d folders and one for the total. A wrong count stops the
  // test, since front and back below need lines to be there.
  ASSERT_EQ(lines.size(), 60u + 2u);
  uint64_t previous = UINT64_MAX;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::istringstream line(lines[i]);
    uint64_t bytes = 0, files = 0;
    std::string path;
    line >> bytes >> files >> path;
    // The leading backslash is cut to get the key. An unexpected path makes at throw, which fails
    // the test instead of comparing with zeros.
    const auto expected = g.totals.at(path.substr(1));
    EXPECT_EQ(bytes, expected.first) << lines[i];
    EXPECT_EQ(files, expected.second) << lines[i];
    EXPECT_LE(bytes, previous) << "largest first: " << lines[i];
    previous = bytes;
  }
  std::ostringstream total;
  total << g.bytes << "  " << g.files << "  total";
  EXPECT_EQ(lines.back(), total.str());
  // The root line ends in one backslash and the total line in the 5 letters of its label; with
  // those cut, both must hold the same numbers and spacing.
  EXPECT_EQ(lines.front().substr(0, lines.front().size() - 1),
            total.str().substr(0, total.str().size() - 5));
}

}  // namespace
