// The command line as a user meets it: every command with a help of its own, and mistakes
// answered with the argument that is wrong and where to read more.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

// Help is a success: status 0, the text on the normal output and nothing on the error output. It
// is also given when --help comes after a listing, as in ls x.csv --help.
TEST(UsageTest, EveryCommandHasItsOwnHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string usage;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: csvpanel [--module FILE] LISTING\n"},
      {{"-h"}, "Usage: csvpanel [--module FILE] LISTING\n"},
      {{"ls", "--help"}, "Usage: csvpanel [--module FILE] ls [--json] LISTING [DIR]\n"},
      {{"tree", "-h"}, "Usage: csvpanel [--module FILE] tree [--json] LISTING\n"},
      {{"ls", "x.csv", "--help"}, "Usage: csvpanel [--module FILE] ls [--json] LISTING [DIR]\n"},
      {{"find", "--help"},
       "Usage: csvpanel [--module FILE] find [--json] [--type f|d] PATTERN LISTING...\n"},
      {{"du", "-h"}, "Usage: csvpanel [--module FILE] du [--json] [--depth N] LISTING [DIR]\n"},
      {{"mount", "--help"}, "Usage: csvpanel [--module FILE] mount [-f] LISTING... MOUNTPOINT\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunCsvpanel(c.args);
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(c.args) << run.err;
    // The usage has to open the output, and its closing newline makes the match cover the whole
    // line, so an option added to a command must be added here too.
    EXPECT_EQ(run.out.rfind(c.usage, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  const RunResult top = RunCsvpanel({"--help"});
  // The newline and two blanks find a command only where it starts an indented line, not where its
  // name is merely mentioned.
  for (const char* command : {"\n  ls ", "\n  tree ", "\n  find ", "\n  du ", "\n  mount "}) {
    EXPECT_NE(top.out.find(command), std::string::npos) << command << top.out;
  }
  // The panel keys belong to the panel, not to a command that prints.
  EXPECT_EQ(RunCsvpanel({"ls", "--help"}).out.find("Panel keys"), std::string::npos);
}

// A mistake gives status 2, apart from the 1 of a listing that cannot be opened, with an empty
// normal output and a single line on the error output.
TEST(UsageTest, MistakesNameTheArgumentAndTheHelpToRead) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> words;  // each in the message
  };
  // The opening bracket pins which help is named: "(csvpanel --help" for a mistake outside any
  // command, "(csvpanel ls --help" for one in ls. A command is recognised even after a stray word,
  // so a.csv ls b.csv complains of a.csv and points to the help of ls. An option of another
  // command is a mistake as well: --depth belongs to du, not to tree.
  const Case cases[] = {
      {{"--frobnicate", "x.csv"}, {"--frobnicate", "(csvpanel --help"}},
      {{"ls", "x.csv", "bin", "more"}, {"more", "(csvpanel ls --help"}},
      {{"tree", "x.csv", "bin"}, {"bin", "(csvpanel tree --help"}},
      {{"ls", "--module"}, {"--module", "(csvpanel ls --help"}},
      {{"ls"}, {"LISTING", "(csvpanel ls --help"}},
      {{"tree", "--depth", "2", "x.csv"}, {"--depth", "(csvpanel tree --help"}},
      {{"a.csv", "ls", "b.csv"}, {"a.csv", "(csvpanel ls --help"}},
      {{"find", "--type", "x", "*", "a.csv"}, {"--type", "(csvpanel find --help"}},
      {{"find", "*"}, {"LISTING", "(csvpanel find --help"}},
      {{"du", "--depth", "-1", "a.csv"}, {"--depth", "(csvpanel du --help"}},
      {{"du", "--depth", "two", "a.csv"}, {"--depth", "(csvpanel du --help"}},
      {{"mount", "a.csv"}, {"mount point", "(csvpanel mount --help"}},
      {{"mount", "--frobnicate", "a.csv", "m"}, {"--frobnicate", "(csvpanel mount --help"}},
  };
  for (const Case& c : cases) {
    const RunResult run = RunCsvpanel(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, 2) << shown << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("csvpanel: ", 0), 0u) << shown << run.err;
    // Exactly one newline means exactly one line of message.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << run.err;
    for (const std::string& word : c.words) {
      EXPECT_NE(run.err.find(word), std::string::npos) << shown << run.err << "\nwithout: " << word;
    }
  }
}

TEST(UsageTest, OptionsAndListingsInAnyOrderAsBefore) {
  ScratchDir dir;
  const std::string listing = dir.Listing("list.csv", TreeExample);
  // Five spellings of one request, with --json before, after and ahead of the command, and
  // --module as two words or joined by "=".
  const std::vector<std::vector<std::string>> spellings = {
      {"ls", "--json", listing, "bin"},
      {"ls", listing, "bin", "--json"},
      {"--module", CSVLIST_MODULE, "ls", "--json", listing, "bin"},
      {"ls", "--json", listing, "bin", "--module=" CSVLIST_MODULE},
      {"--json", "ls", listing, "bin"},
  };
  // The first spelling gives the output the others are compared with, so the test stops if it
  // fails. The check for "bin" makes sure that equal outputs do not all come from a run that
  // ignored the folder.
  const RunResult first = RunCsvpanel(spellings.front());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("\"curDir\": \"bin\""), std::string::npos) << first.out;
  for (const std::vector<std::string>& args : spellings) {
    const RunResult run = RunCsvpanel(args);
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(args) << run.err;
    EXPECT_EQ(run.out, first.out) << ::testing::PrintToString(args);
  }
  // After "--" every word is a listing, even one named like a command.
  const std::string named = dir.Listing("ls.csv", TreeExample);
  // The listing is given by its bare name, so the scratch folder's path goes along as the second
  // argument.
  const RunResult odd = RunCsvpanel({"tree", "--", "ls.csv"}, dir.Path().string());
  EXPECT_EQ(odd.status, 0) << odd.err;
}

}  // namespace
