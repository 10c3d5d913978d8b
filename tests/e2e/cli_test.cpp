// csvpanel ls and tree through the real module: the JSON and the columns of known
// listings, the refusals with their messages and exit codes, and texts that must not reach
// a terminal raw.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "e2e.h"
#include "filehold.h"

namespace {

// A path as a JSON string holds it in the module's form.
std::string JsonHostName(const std::string& path) {
  // The path /tmp/a.csv becomes C:\\tmp\\a.csv: a slash turns into the two backslashes that stand
  // for one in JSON. Other characters are copied as they are, so the path must hold no quote,
  // backslash or control character.
  std::string json = "C:";
  for (char c : path) json += c == '/' ? std::string("\\\\") : std::string(1, c);
  return json;
}

// The bytes are taken as unsigned, since with a signed char the bytes of UTF-8 letters would be
// negative and count as less than 32. A line end is allowed because the output is made of lines; a
// tab is not.
bool HasRawControl(const std::string& text) {
  for (unsigned char c : text) {
    if ((c < 32 && c != '\n') || c == 127) return true;
  }
  return false;
}

TEST(CliJsonTest, ListingWithoutPathColumn) {
  ScratchDir dir;
  const std::string listing = dir.Listing("list.csv", FlatExample);
  const RunResult run = RunCsvpanel({"ls", "--json", listing});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, R"({
  "curDir": "",
  "title": " CSV:list.csv\\",
  "items": [
    { "name": "big.bin", "attributes": 32, "size": 256, "shortName": "big.bin", "description": "[9F3C0A71] " },
    { "name": "my notes, old.txt", "attributes": 32, "size": 20, "shortName": "my notes.txt", "description": "[0000ABCD]  kept for history" },
    { "name": "odd name.txt", "attributes": 32, "size": 7, "shortName": "odd name.txt", "description": "[00000000] a\\,b" },
    { "name": "readme.txt", "attributes": 32, "size": 1024, "shortName": "readme.txt", "description": "[1A2B3C4D] first file" }
  ]
}
)");
}

// ls --json of every directory of TreeExample, depth-first; tree --json holds the same
// objects.
struct DirectoryJson {
  const char* request;  // the DIR argument of ls; null: none, the root
  const char* json;
};

// The rows are in pre-order, which ExpectTreeJsonOfAll relies on. The requests also vary the
// spelling: BIN finds bin, with curDir in the listing's own letters, and a leading backslash is
// accepted. Attributes 48 are directory (16) plus archive (32).
const DirectoryJson TreeExampleJson[] = {
    {nullptr, R"({
  "curDir": "",
  "title": " CSV:list.csv\\",
  "items": [
    { "name": "Read Me.txt", "attributes": 32, "size": 512, "shortName": "Read Me.txt", "description": "[00000000] top-level note" },
    { "name": "bin", "attributes": 48, "size": 0, "shortName": "bin", "description": "" }
  ]
}
)"},
    {"BIN", R"({
  "curDir": "bin",
  "title": " CSV:list.csv\\bin",
  "items": [
    { "name": "lib.dll", "attributes": 32, "size": 400, "shortName": "lib.dll", "description": "[7B2E90D4] " },
    { "name": "setup.exe", "attributes": 32, "size": 900, "shortName": "setup.exe", "description": "[5E1F0C3A] installer" },
    { "name": "data", "attributes": 48, "size": 0, "shortName": "data", "description": "" }
  ]
}
)"},
    {"\\bin\\data", R"({
  "curDir": "bin\\data",
  "title": " CSV:list.csv\\bin\\data",
  "items": [
    { "name": "data.csv", "attributes": 32, "size": 100, "shortName": "data.csv", "description": "[1234ABCD] sample, second part" }
  ]
}
)"},
};

// The lines of text, each with the indent before it, the last line end dropped.
std::string Indented(const std::string& text, const std::string& indent) {
  // Text after the last line end is dropped, so the input must end with one, as the output of ls
  // does. A line end goes before each line but the first, which lets the caller put a comma right
  // after the object.
  std::string out;
  size_t begin = 0;
  for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    if (!out.empty()) out += '\n';
    out += indent + text.substr(begin, end - begin);
  }
  return out;
}

// ls --json of each directory prints its object.
void ExpectLsJsonOfEach(const std::string& listing, std::span<const DirectoryJson> directories) {
  for (const DirectoryJson& directory : directories) {
    std::vector<std::string> args = {"ls", "--json", listing};
    if (directory.request != nullptr) args.push_back(directory.request);
    const RunResult run = RunCsvpanel(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, directory.json);
  }
}

// What tree --json prints: the listing's fields and the objects of ls --json of its
// directories, in their order.
std::string TreeJsonOf(const std::string& listing, const std::vector<std::string>& objects) {
  std::string dirs;
  for (const std::string& object : objects) {
    // The comma comes before each object but the first. The four spaces are the indent of an
    // object inside dirs.
    dirs += (dirs.empty() ? "" : ",\n") + Indented(object, "    ");
  }
  return "{\n  \"hostFile\": \"" + JsonHostName(listing) + "\"," + R"(
  "format": "Comma Separated File",
  "flags": 1036,
  "dirs": [
)" + dirs +
         R"(
  ]
}
)";
}

void ExpectTreeJsonOfAll(const std::string& listing, std::span<const DirectoryJson> directories) {
  // The expected objects come from the same table as the ls checks, so ls and tree are held to one
  // text.
  const RunResult run = RunCsvpanel({"tree", "--json", listing});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> objects;
  for (const DirectoryJson& directory : directories) objects.push_back(directory.json);
  EXPECT_EQ(run.out, TreeJsonOf(listing, objects));
}

TEST(CliJsonTest, ListingWithPathColumnDirectoryByDirectory) {
  ScratchDir dir;
  ExpectLsJsonOfEach(dir.Listing("list.csv", TreeExample), TreeExampleJson);
}

TEST(CliTreeTest, JsonOfEveryDirectoryInPreOrder) {
  ScratchDir dir;
  ExpectTreeJsonOfAll(dir.Listing("list.csv", TreeExample), TreeExampleJson);
}

TEST(CliTreeTest, ColumnsOfEveryDirectory) {
  ScratchDir dir;
  const std::string listing = dir.Listing("list.csv", TreeExample);
  const RunResult run = RunCsvpanel({"tree", listing});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each directory sets its own name width by its longest name, and sizes are aligned right in a
  // column of at least five characters, the width of <DIR>: in \bin\data the 100 is padded by two
  // spaces although no folder is there. The space after [7B2E90D4] stays though no text follows.
  EXPECT_EQ(run.out,
            "\\\n"
            "  Read Me.txt    512  [00000000] top-level note\n"
            "  bin          <DIR>\n"
            "\n"
            "\\bin\n"
            "  lib.dll      400  [7B2E90D4] \n"
            "  setup.exe    900  [5E1F0C3A] installer\n"
            "  data       <DIR>\n"
            "\n"
            "\\bin\\data\n"
            "  data.csv    100  [1234ABCD] sample, second part\n");
}

TEST(CliTreeTest, FoldersNamedDotDotOrNothingAreWalkedOnce) {
  ScratchDir dir;
  // Folder a holds one folder named .. and one with an empty name. Both must be shown as children
  // with paths of their own; taking .. as the way up would lead the walk back to the root.
  const std::string listing =
      dir.Listing("odd.csv", {"a.txt,1,00000001,\\a\\..\\,under a folder named ..",
                              "b.txt,2,00000002,\\a\\\\,under a folder without a name",
                              "c.txt,3,00000003,\\a\\,in a"});
  const RunResult run = RunCsvpanel({"tree", "--json", listing});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> curDirs;
  for (size_t at = run.out.find("\"curDir\": "); at != std::string::npos;
       at = run.out.find("\"curDir\": ", at + 1)) {
    // 10 is the length of the text searched for, so begin is at the quote that opens the value.
    // The value runs to the next comma, so no folder name here may hold one.
    const size_t begin = at + 10;
    curDirs.push_back(run.out.substr(begin, run.out.find(',', begin) - begin));
  }
  const std::vector<std::string> expected = {R"("")", R"("a")", R"("a\\")", R"("a\\..")"};
  EXPECT_EQ(curDirs, expected) << run.out;
}

// The search goes on after the text put in, so a replacement that itself holds the searched text
// does not loop. The searched text must not be empty, since an empty one is found at once
// everywhere and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// tree prints a directory of more items than it takes at once in pieces, and many small
// directories together: the pieces and the directories come out in their order, each
// directory as ls prints it alone (the small ones alike but for their names).
TEST(CliTreeTest, LargeDirectoriesAndManySmallOnesPrintAsLsPrintsEach) {
  ScratchDir dir;
  std::vector<std::string> lines;
  for (int i = 0; i < 9000; ++i) {
    // The note holds a backslash, which JSON must double, so the pieces are checked for escaping
    // too.
    lines.push_back("file " + std::to_string(i) + ".txt," + std::to_string(i) +
                    ",0000ABCD,\\,note \\" + std::to_string(i));
  }
  std::vector<std::string> folders;
  for (int i = 0; i < 1100; ++i) {
    // Counting from 10000 gives every name six characters, d10000 to d11099. Equal lengths keep
    // the columns alike, so the text of one folder can be turned into that of another by replacing
    // the name.
    folders.push_back("d" + std::to_string(10000 + i));
    lines.push_back("x.txt,1,00000001,\\" + folders.back() + "\\,in it");
  }
  const std::string listing = dir.Listing("list.csv", lines);
  const RunResult root = RunCsvpanel({"ls", "--json", listing});
  const RunResult sub = RunCsvpanel({"ls", "--json", listing, folders[0]});
  const RunResult rootColumns = RunCsvpanel({"ls", listing});
  const RunResult subColumns = RunCsvpanel({"ls", listing, folders[0]});
  ASSERT_EQ(root.status + sub.status + rootColumns.status + subColumns.status, 0) << root.err;
  std::vector<std::string> objects = {root.out};
  std::string columns = rootColumns.out;
  for (const std::string& folder : folders) {
    ASSERT_NE(root.out.find("\"name\": \"" + folder + "\", \"attributes\": 48"), std::string::npos);
    objects.push_back(Replaced(sub.out, folders[0], folder));
    columns += "\n" + Replaced(subColumns.out, folders[0], folder);
  }
  const RunResult json = RunCsvpanel({"tree", "--json", listing});
  EXPECT_EQ(json.status, 0) << json.err;
  // Compared inside EXPECT_TRUE so that a failure prints the length and not two texts of thousands
  // of lines.
  EXPECT_TRUE(json.out == TreeJsonOf(listing, objects)) << json.out.size();
  const RunResult tree = RunCsvpanel({"tree", listing});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_TRUE(tree.out == columns) << tree.out.size();
}

TEST(CliTreeTest, RelativeNameIsMadeAbsoluteAgainstTheCurrentDirectory) {
  ScratchDir dir;
  const std::string listing = dir.Listing("sub/list.csv", TreeExample);
  // The second argument is the directory the program runs in, so the relative name leads to the
  // listing, and hostFile must still be its full path.
  const RunResult run = RunCsvpanel({"tree", "--json", "sub/list.csv"}, dir.Path().string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"hostFile\": \"" + JsonHostName(listing) + "\""), std::string::npos)
      << run.out;
}

TEST(CliTextTest, RussianNamesInBothCodePagesArePrintedInUtf8) {
  ScratchDir dir;
  const std::string listing =
      dir.Write("Папка/list.csv",
                ListingText({Ansi("Реферат.doc,35840,0A1B2C3D,\\Документы\\,История города"),
                             Oem("Список.txt,1790,4E5F6071,\\Документы\\,Для реферата")}));
  const RunResult columns = RunCsvpanel({"ls", listing, "Документы"});
  EXPECT_EQ(columns.status, 0) << columns.err;
  // Padding counts characters and not the bytes of UTF-8: Реферат.doc has 11 and Список.txt 10, so
  // the second name gets one space of padding and its four-digit size another. Both lines land in
  // one folder although they are encoded differently.
  EXPECT_EQ(columns.out,
            "\\Документы\n"
            "  Реферат.doc  35840  [0A1B2C3D] История города\n"
            "  Список.txt    1790  [4E5F6071] Для реферата\n");
  const RunResult json = RunCsvpanel({"tree", "--json", listing});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"hostFile\": \"" + JsonHostName(listing) + "\""), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"curDir\": \"Документы\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"title\": \" CSV:list.csv\\\\Документы\""), std::string::npos);
}

// A listing whose own name is Cyrillic: the panel title holds that name as the file system
// has it (UTF-8) between texts of the module (code page 866), and the JSON shows both parts
// decoded each by its own code page.
const std::vector<std::string> CyrillicListing = {
    Oem("Читать.txt,10,00000001,\\,корень"),
    Ansi("Снимок.jpg,2048,0A0B0C0D,\\Фото\\,отпуск"),
};

// No line of the listing names the folder Фото by itself; it comes from the path column of
// Снимок.jpg and is shown with attributes 48 and size 0.
const DirectoryJson CyrillicListingJson[] = {
    {nullptr, R"({
  "curDir": "",
  "title": " CSV:Опись.csv\\",
  "items": [
    { "name": "Читать.txt", "attributes": 32, "size": 10, "shortName": "Читать.txt", "description": "[00000001] корень" },
    { "name": "Фото", "attributes": 48, "size": 0, "shortName": "Фото", "description": "" }
  ]
}
)"},
    {"Фото", R"({
  "curDir": "Фото",
  "title": " CSV:Опись.csv\\Фото",
  "items": [
    { "name": "Снимок.jpg", "attributes": 32, "size": 2048, "shortName": "Снимок.jpg", "description": "[0A0B0C0D] отпуск" }
  ]
}
)"},
};

TEST(CliTextTest, LsJsonOfAListingWithACyrillicName) {
  ScratchDir dir;
  ExpectLsJsonOfEach(dir.Listing("Диски/Опись.csv", CyrillicListing), CyrillicListingJson);
}

TEST(CliTextTest, TreeJsonOfAListingWithACyrillicName) {
  ScratchDir dir;
  ExpectTreeJsonOfAll(dir.Listing("Диски/Опись.csv", CyrillicListing), CyrillicListingJson);
}

TEST(CliTextTest, ControlCharactersNeverReachTheTerminalRaw) {
  ScratchDir dir;
  // A hexadecimal escape in C++ takes in as many hexadecimal digits as follow it, so each one here
  // is followed by another kind of character. An a right after \x07 would make the single byte 7A
  // instead of a bell and a letter.
  const std::string listing = dir.Listing(
      "list.csv", {"x\x1b[31mred\x1b[0m.txt,1,00000001,\\\x1b]0;title\x07\\,bell\x07 and \x7f.",
                   "\"tab\there\",2,00000002,\\,back\bspace"});
  const RunResult tree = RunCsvpanel({"tree", listing});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_FALSE(HasRawControl(tree.out)) << tree.out;
  // In columns a control byte is shown as its Unicode picture: ␛ for 27, ␇ for 7, ␉ for 9 and ␡
  // for 127.
  EXPECT_NE(tree.out.find("\\␛]0;title␇"), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("x␛[31mred␛[0m.txt"), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("bell␇ and ␡."), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("tab␉here"), std::string::npos) << tree.out;

  const RunResult json = RunCsvpanel({"tree", "--json", listing});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_FALSE(HasRawControl(json.out)) << json.out;
  EXPECT_NE(json.out.find(R"("name": "x\u001b[31mred\u001b[0m.txt")"), std::string::npos);
  EXPECT_NE(json.out.find(R"("curDir": "\u001b]0;title\u0007")"), std::string::npos);
  EXPECT_NE(json.out.find(R"("description": "[00000001] bell\u0007 and \u007f.")"),
            std::string::npos);
  EXPECT_NE(json.out.find(R"("name": "tab\there")"), std::string::npos);
  EXPECT_NE(json.out.find(R"("description": "[00000002] back\bspace")"), std::string::npos);
}

struct Refusal {
  const char* what;
  std::vector<std::string> args;  // {listing} stands for the listing's path
  int status;
  std::vector<std::string> messages;  // each must be in standard error
};

class CliRefusalTest : public ::testing::Test {
 protected:
  // An argument is replaced when it equals {listing} as a whole, not when it holds it within a
  // longer text.
  RunResult Refuse(const Refusal& refusal, const std::string& listing) {
    std::vector<std::string> args;
    for (const std::string& arg : refusal.args) args.push_back(arg == "{listing}" ? listing : arg);
    return RunCsvpanel(args);
  }
  void Check(const Refusal& refusal, const std::string& listing) {
    const RunResult run = Refuse(refusal, listing);
    EXPECT_EQ(run.status, refusal.status) << refusal.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << refusal.what;
    for (const std::string& message : refusal.messages) {
      EXPECT_NE(run.err.find(message), std::string::npos)
          << refusal.what << ": " << run.err << "\nwithout: " << message;
    }
  }
  ScratchDir dir_;
};

TEST_F(CliRefusalTest, ListingsThatTheModuleRefusesAreExplained) {
  const std::string good = dir_.Listing("good.csv", TreeExample);
  const std::string bad = dir_.Listing("bad.csv", {"# a listing", "no fields here"});
  // The content is that of a good listing, so the refusal can come from the name alone.
  const std::string text = dir_.Listing("list.txt", TreeExample);
  std::filesystem::create_directories(dir_.Path() / "folder.csv");
  const std::string missing = (dir_.Path() / "missing.csv").string();
  const std::string folder = (dir_.Path() / "folder.csv").string();
  // The module names files in its own form, so the messages are split around the scratch path,
  // whose slashes are backslashes there. Status 1 means that well-formed arguments could not be
  // carried out; bad usage gives 2. The panel row gets 1 because the missing file is reported
  // ahead of the missing terminal.
  const Refusal refusals[] = {
      {"missing",
       {"ls", missing},
       1,
       {"csvpanel: cannot open " + missing + ": Ошибка N 2 (C:", "\\missing.csv)",
        ": No such file or directory"}},
      {"bad format",
       {"tree", bad},
       1,
       {"csvpanel: cannot open " + bad + ": Неверный формат файла (C:", "\\bad.csv)"}},
      {"no .csv", {"ls", text}, 1, {"only files whose names end in .csv"}},
      {"a folder", {"ls", folder}, 1, {"Ошибка N 13", "Permission denied"}},
      {"panel", {missing}, 1, {"Ошибка N 2"}},
      {"no such directory", {"ls", good, "nothing"}, 1, {"no directory nothing in " + good}},
      {"directory beyond code page 866",
       {"ls", good, "日本"},
       1,
       {"cannot be written in code page 866"}},
      {"no module",
       {"--module", "/nonexistent/csvlist.so", "ls", good},
       1,
       {"cannot load the module /nonexistent/csvlist.so"}},
  };
  for (const Refusal& refusal : refusals) Check(refusal, good);
}

TEST_F(CliRefusalTest, LockedListingIsExplained) {
  const std::string listing = dir_.Listing("locked.csv", TreeExample);
  FileHold hold(listing);
  ASSERT_TRUE(hold.Holds());
  Check({"locked",
         {"ls", listing},
         1,
         {"Ошибка N 13", "Permission denied", "the listing is in use by another program"}},
        listing);
  hold.Release();
  // The same listing opens once the hold is gone, which shows that the hold was the cause of the
  // refusal.
  EXPECT_EQ(RunCsvpanel({"ls", listing}).status, 0);
}

TEST_F(CliRefusalTest, NamesTheModuleCouldNotOpenAreRefusedBeforeLoadingIt) {
  // No module at all: a refusal that comes first proves that the module was never needed.
  const std::vector<std::string> noModule = {"--module", "/nonexistent/csvlist.so"};
  // Linux allows a backslash inside a name, but in the module's form of a path it separates
  // folders, so this path could not be told from back/slash/list.csv.
  const std::string backslash = dir_.Listing("back\\slash/list.csv", TreeExample);
  // In the loop, 2 is for the C: put in front and 10 for the slash before deep plus /list.csv. One
  // letter is added at a time, so it stops at exactly 256: with a scratch path of 20 characters,
  // at 224 letters, as 20 + 224 + 12 = 256.
  std::string deep = "d";
  while (dir_.Path().string().size() + deep.size() + 2 + 10 < 256) deep += "d";
  const std::string longName = dir_.Listing(deep + "/list.csv", TreeExample);        // 256 in all
  const std::string fits = dir_.Listing(deep.substr(1) + "/list.csv", TreeExample);  // 255
  // A scratch path so long that the loop does not run would break this, and the two listings would
  // no longer sit on either side of the limit.
  ASSERT_EQ(2 + longName.size(), 256u);

  struct Case {
    std::string listing;
    std::string message;
  };
  const Case cases[] = {
      {backslash, "its path holds a backslash"},
      {longName, "longer than 255 characters"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = noModule;
    args.insert(args.end(), {"ls", c.listing});
    const RunResult run = RunCsvpanel(args);
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 finds the text at the very start or not at all, so standard error must
    // begin with it.
    EXPECT_EQ(run.err.rfind("csvpanel: cannot open " + c.listing + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot load"), std::string::npos) << run.err;
  }
  // With the module in use, a path of 255 characters opens, so the limit is exact.
  const RunResult run = RunCsvpanel({"ls", fits});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Read Me.txt"), std::string::npos);
}

TEST(CliUsageTest, BadUsageExitsWithTwo) {
  ScratchDir dir;
  const std::string listing = dir.Listing("list.csv", TreeExample);
  // The rows cover no arguments, an unknown option, missing and surplus arguments, --json without
  // a command and --module without its value.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--frobnicate", listing},
      {"ls"},
      {"ls", listing, "bin", "more"},
      {"tree", listing, "bin"},
      {"--json", listing},
      {"ls", listing, "--module"},
      {listing},  // the panel, with no terminal
  };
  for (const std::vector<std::string>& args : cases) {
    const RunResult run = RunCsvpanel(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args) << run.err;
    EXPECT_EQ(run.err.rfind("csvpanel: ", 0), 0u) << run.err;
  }
}

TEST(CliUsageTest, HelpAndVersion) {
  const RunResult help = RunCsvpanel({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* words : {"Usage: csvpanel", "ls [--json] LISTING [DIR]", "tree [--json]",
                            "--module FILE", "Ctrl-PgUp", "Alt-letter", "F10, Esc, q"}) {
    EXPECT_NE(help.out.find(words), std::string::npos) << words;
  }
  const RunResult version = RunCsvpanel({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("csvpanel ", 0), 0u);
  // CSVLIST_MODULE is a string literal that the compiler joins with its neighbours, and the line
  // end makes sure that nothing follows the path.
  EXPECT_NE(version.out.find("module: " CSVLIST_MODULE "\n"), std::string::npos) << version.out;
}

TEST(CliInstallTest, InstalledCsvpanelFindsItsModule) {
  ScratchDir prefix;
  // cmake --install copies what is already built, so the build must be complete before this test
  // runs.
  const RunResult install =
      RunProgram(CMAKE_COMMAND, {"--install", CSV_BINARY_DIR, "--prefix", prefix.Path().string()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string csvpanel = (prefix.Path() / "bin" / "csvpanel").string();
  const std::string module = (prefix.Path() / "lib" / "csvlist" / "csvlist.so").string();
  ASSERT_TRUE(std::filesystem::exists(module));
  // The installed program is run by its full path and without --module, so it must find the module
  // under the same prefix by itself; reporting one elsewhere would fail the check.
  const RunResult version = RunProgram(csvpanel, {"--version"});
  EXPECT_NE(version.out.find("module: " + module + "\n"), std::string::npos) << version.out;
  const RunResult ls =
      RunProgram(csvpanel, {"ls", CSV_SOURCE_DIR "/examples/installer.csv", "bin"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.out.find("setup.exe"), std::string::npos) << ls.out;
}

}  // namespace
