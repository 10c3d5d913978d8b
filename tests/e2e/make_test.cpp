// csvpanel make and check on folder trees made by the tests: every listing made is read
// back through the module (tree --json) and compared with the tree itself, with sizes,
// CRC-32 computed here and tails; the files make leaves out, with their messages; check
// after the tree changed; an interrupted make; the progress line on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"

// Runs the csvpanel program on scratch folders and judges it by its exit status, its output and
// the files it leaves. Tree builds a folder, ExpectedFiles works out from the disk what a listing
// of it must hold, and FilesOfTree parses what the program shows; both give the same kind of map,
// with the same keys, so that the two can be compared. Exit status 0 means that all went well, 1
// that something was left out or differs, and 2 that the run was refused. The interrupt and
// terminal tests spawn the program themselves, with this environment, because they need its
// process number or a pseudo-terminal.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The CRC-32 of zip and PNG (reflected, polynomial 0xEDB88320), by a table of its own, so
// that the test does not take its expected values from the library that make uses.
uint32_t TestCrc32(const std::string& bytes) {
  // Built once, on the first call. Entry n is the byte n after eight shifts, with the polynomial
  // mixed in each time a 1 falls out: 128 shifts down to 1 in seven steps, and the eighth gives
  // 0xEDB88320.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The register starts as all ones and is inverted at the end, so an empty file gives 0, the
  // 00000000 in the lines expected below.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Binary mode keeps CR LF and other bytes as they are. A file that cannot be opened reads as empty
// text.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string Hex8(uint32_t value) {
  char text[16];
  // Eight digits with leading zeros and capital letters, because the listing's text is compared as
  // it stands.
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::string MinuteOf(const fs::path& path) {
  struct stat status;
  // "?" cannot equal a real time, so a file that has gone shows up as a difference.
  if (stat(path.c_str(), &status) != 0) return "?";
  tm local{};
  // Local time, so the test and the program must run in the same time zone to agree. Seconds are
  // dropped, not rounded.
  localtime_r(&status.st_mtime, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// One file as the module shows it: its folder (curDir), name, size and description.
struct Shown {
  uint32_t size;
  std::string description;
  bool operator==(const Shown& other) const {
    return size == other.size && description == other.description;
  }
};
using ShownFiles = std::map<std::string, Shown>;  // "curDir\name" in UTF-8

// What the module must show for the regular files below top: with a path column, each
// under its folder; tail: "mtime", or the text.
ShownFiles ExpectedFiles(const fs::path& top, const std::string& tail) {
  ShownFiles files;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    // is_regular_file follows links, so a link to a file would count as one without the second
    // test.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const fs::path relative = fs::relative(entry.path(), top);
    std::string curDir;
    // Joins the folders with backslashes and puts none in front: "a/b/x.txt" gets the folder "a\b"
    // and the key "a\b\x.txt". A file at the top has an empty folder, and its key begins with the
    // backslash, as in "\empty".
    for (const fs::path& part : relative.parent_path()) {
      curDir += (curDir.empty() ? "" : "\\") + part.string();
    }
    const std::string bytes = ReadAll(entry.path());
    const std::string text = tail == "mtime" ? MinuteOf(entry.path()) : tail;
    // The blank after the bracket stays when the tail is empty: an empty file listed without a
    // tail has the description "[00000000] ".
    files[curDir + "\\" + relative.filename().string()] =
        Shown{static_cast<uint32_t>(bytes.size()), "[" + Hex8(TestCrc32(bytes)) + "] " + text};
  }
  return files;
}

// A JSON string at text[at] (its opening quote) decoded; at moves past it.
std::string JsonText(const std::string& text, size_t& at) {
  std::string out;
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] != '\\') {
      out += text[at];
      continue;
    }
    // Steps onto the letter after the backslash; the loop's own step then moves past it.
    const char c = text[++at];
    if (c == 'u') {
      out += static_cast<char>(std::stoi(text.substr(at + 1, 4), nullptr, 16));
      at += 4;
    } else {
      // A quote, a backslash or a slash after the backslash stands for itself.
      out += c == 'n'   ? '\n'
             : c == 't' ? '\t'
             : c == 'r' ? '\r'
             : c == 'b' ? '\b'
             : c == 'f' ? '\f'
                        : c;
    }
  }
  ++at;
  return out;
}

std::string JsonField(const std::string& line, const std::string& name) {
  // A quote inside a value is written with a backslash before it, so a file name that holds the
  // text of a key is not mistaken for the key.
  const std::string key = "\"" + name + "\": ";
  size_t at = line.find(key);
  // A missing field and an empty string both give "", so the two cannot be told apart here.
  if (at == std::string::npos) return std::string();
  at += key.size();
  if (line[at] == '"') return JsonText(line, at);
  // A number runs up to the next comma or closing brace: from "size": 12, comes "12".
  return line.substr(at, line.find_first_of(",}", at) - at);
}

// The map sorts by key and so loses the order in which the module shows the files; the vector
// keeps it.
struct TreeRead {
  ShownFiles files;
  std::vector<std::string> order;  // "curDir\name" of the files in the module's order
};

// The files of tree --json: one item per line, under the curDir line before it.
TreeRead FilesOfTree(const std::string& json) {
  TreeRead read;
  std::istringstream lines(json);
  std::string line;
  std::string curDir;
  while (std::getline(lines, line)) {
    // The folder holds for the item lines that follow, until the next curDir line.
    if (line.find("\"curDir\": ") != std::string::npos) curDir = JsonField(line, "curDir");
    if (line.find("{ \"name\": ") == std::string::npos) continue;
    // 32 is the archive attribute alone. A folder has the directory bit as well and is passed
    // over.
    if (JsonField(line, "attributes") != "32") continue;
    // Built as in ExpectedFiles, with a backslash even after an empty folder, so the keys of the
    // two maps match.
    const std::string key = curDir + "\\" + JsonField(line, "name");
    read.files[key] = Shown{static_cast<uint32_t>(std::stoul(JsonField(line, "size"))),
                            JsonField(line, "description")};
    read.order.push_back(key);
  }
  return read;
}

std::vector<std::string> DataLines(const std::string& listing) {
  std::vector<std::string> lines;
  size_t begin = 0;
  // begin moves past each CR LF, so after the last complete line it must equal the size. For
  // "a\r\nb\r\n" it goes 0, 3, 6, and text without a line end would leave it short.
  for (size_t end; (end = listing.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(listing.substr(begin, end - begin));
  }
  EXPECT_EQ(begin, listing.size()) << "the listing does not end in CR LF";
  EXPECT_FALSE(lines.empty());
  // The checks above do not stop the function, so an empty listing has to be kept away from
  // lines[0].
  if (!lines.empty()) {
    EXPECT_EQ(lines[0].compare(0, 2, "# "), 0) << lines[0];
    // The comment line at the head is checked and then dropped, so line i is the i-th file and two
    // listings can be compared by their files alone.
    lines.erase(lines.begin());
  }
  return lines;
}

// A tree of files made by a test.
class Tree {
 public:
  // One level below the scratch folder, so that listings written beside the tree are not part of
  // what make walks.
  fs::path Top() const { return scratch_.Path() / "top"; }
  std::string TopText() const { return Top().string(); }
  fs::path Put(const std::string& relative, const std::string& bytes) const {
    const fs::path path = Top() / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a program is started. An existing file is overwritten, which the check tests use to
    // change one.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Listing(const std::string& name) const { return (scratch_.Path() / name).string(); }
  const fs::path& Scratch() const { return scratch_.Path(); }

 private:
  ScratchDir scratch_;
};

// The names that the grammar needs quotes for, Russian names, an empty file, deep folders
// and names at the length a line can hold.
void PutAwkwardFiles(const Tree& tree) {
  // There are 18 files here. The round trip test expects that number, and the check test expects
  // it with four more of its own, 22, so a file added here changes both.
  tree.Put("readme.txt", "first file\n");
  tree.Put("empty", "");
  tree.Put("my notes, old.txt", "with a comma");
  tree.Put("  two leading blanks", "a");
  tree.Put("trailing blank ", "b");
  tree.Put("\ttab first", "c");
  tree.Put("tab last\t", "d");
  tree.Put("#not a comment", "e");
  tree.Put("inner \"quote\".txt", "f");
  tree.Put("Документы/Отчёт за ноябрь.doc", std::string(70000, 'x'));
  tree.Put("Документы/ёлка и Ёж.txt", "ё");
  tree.Put("Документы/Фото/2024/съёмка 1.jpg", std::string(3000, '\xff'));
  tree.Put("a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/deep.txt", "deep");
  // Names that differ only in case are both listed when they are files of one folder; folders that
  // differ so are another matter, tested with the files left out.
  tree.Put("Case/Upper.TXT", "1");
  tree.Put("Case/upper.txt", "2");
  tree.Put("comma, in folder/x", "3");
  // "name,0,00000000,\,YYYY-MM-DD HH:MM" is the name and 30 characters: 225 make a line of
  // 255 characters; in a folder, the path column takes two more than the folder's name.
  tree.Put(std::string(225, 'n'), "");
  // The name takes 24, ",0,00000000," 12, the path "\ddd...d\" 202, the comma 1 and the time 16,
  // which makes 255 again.
  tree.Put(std::string(200, 'd') + "/" + std::string(24, 'f'), "");
}

// The parameter is the code page passed to --encoding.
class MakeRoundTripTest : public testing::TestWithParam<const char*> {};

TEST_P(MakeRoundTripTest, TreeReadsBackThroughTheModuleAsItIsOnDisk) {
  Tree tree;
  PutAwkwardFiles(tree);
  const std::string listing = tree.Listing("list.csv");
  const std::string encoding = GetParam();
  // Both rounds write to the same listing, so the second also has to replace the one made by the
  // first.
  for (const std::string tail : {"mtime", "none"}) {
    const RunResult made = RunCsvpanel(
        {"make", "-o", listing, "--encoding", encoding, "--tail", tail, tree.TopText()});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("listed 18 files"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("none left out"), std::string::npos) << made.err;
    const RunResult read = RunCsvpanel({"tree", "--json", listing});
    ASSERT_EQ(read.status, 0) << read.err;
    const TreeRead shown = FilesOfTree(read.out);
    EXPECT_EQ(shown.files.size(), 18u);
    // With --tail none the text after the checksum is empty, not the word "none".
    const ShownFiles expected = ExpectedFiles(tree.Top(), tail == "none" ? "" : tail);
    for (const auto& [key, file] : expected) {
      const auto found = shown.files.find(key);
      if (found == shown.files.end()) {
        ADD_FAILURE() << "not shown: " << key << "\n" << read.out;
        // There is nothing to compare for this file, and found must not be read; the loop goes on
        // to report the others.
        continue;
      }
      EXPECT_EQ(found->second.size, file.size) << key;
      EXPECT_EQ(found->second.description, file.description) << key;
    }
    // Each expected file is looked up above, so equal counts also rule out files that the module
    // shows and the disk does not have.
    EXPECT_EQ(shown.files.size(), expected.size());

    // The lines are in the module's order: the files of a folder as it shows them, the
    // folders depth first as tree walks them.
    const std::vector<std::string> lines = DataLines(ReadAll(listing));
    EXPECT_EQ(lines.size(), shown.order.size());
    for (size_t i = 0; i < lines.size() && i < shown.order.size(); ++i) {
      const std::string& key = shown.order[i];
      // The key is UTF-8 but the listing holds code page bytes, so the name is converted first. No
      // name in this tree holds a backslash, so the last one in the key ends the folder.
      const std::string name =
          InCodePage(key.substr(key.rfind('\\') + 1),
                     encoding == "866" ? CodePage::Oem866 : CodePage::Ansi1251);
      // Searched for within the line and not compared at its start, since the name may stand in
      // quotes.
      EXPECT_NE(lines[i].find(name), std::string::npos) << i << ": " << lines[i] << " / " << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, MakeRoundTripTest, testing::Values("866", "1251"));

TEST(MakeTest, QuotesOnlyWhereTheGrammarNeedsThem) {
  Tree tree;
  tree.Put("plain name.txt", "");
  tree.Put("a,b", "");
  tree.Put(" lead", "");
  tree.Put("trail ", "");
  tree.Put("#hash", "");
  tree.Put("tab\t", "");
  tree.Put("in\"side", "");
  tree.Put("sub/x", "");
  const RunResult made = RunCsvpanel({"make", "--tail", "none", tree.TopText()});
  EXPECT_EQ(made.status, 0) << made.err;
  const std::vector<std::string> lines = DataLines(made.out);
  // A blank at either end, a "#" in front and a comma need quotes; a tab at the end and a quote
  // inside do not. The order goes by the names without their quotes, the files at the top before
  // those in sub, and without a tail the line ends in its last comma.
  const std::vector<std::string> expected = {
      "\" lead\",0,00000000,\\,",  "\"#hash\",0,00000000,\\,",      "\"a,b\",0,00000000,\\,",
      "in\"side,0,00000000,\\,",   "plain name.txt,0,00000000,\\,", "tab\t,0,00000000,\\,",
      "\"trail \",0,00000000,\\,", "x,0,00000000,\\sub\\,"};
  EXPECT_EQ(lines, expected);
}

TEST(MakeTest, FlatListingHasNoPathColumnAndTakesNoSubfolders) {
  Tree tree;
  tree.Put("b.txt", "bb");
  tree.Put("A.txt", "a");
  // A subfolder without files does not stop --flat; only a file inside one does, as the second
  // half shows.
  fs::create_directories(tree.Top() / "empty folder");
  const RunResult made =
      RunCsvpanel({"make", "--flat", "--tail", "kept, as \\, is", tree.TopText()});
  EXPECT_EQ(made.status, 0) << made.err;
  // The lines have no path column, and the tail goes in unquoted with its comma and backslash, as
  // the last field of the line.
  EXPECT_EQ(DataLines(made.out),
            (std::vector<std::string>{"A.txt,1," + Hex8(TestCrc32("a")) + ",kept, as \\, is",
                                      "b.txt,2," + Hex8(TestCrc32("bb")) + ",kept, as \\, is"}));
  tree.Put("sub/c.txt", "c");
  const std::string listing = tree.Listing("flat.csv");
  const RunResult refused = RunCsvpanel({"make", "--flat", "-o", listing, tree.TopText()});
  // A file in a subfolder refuses the whole run with 2, where a file that cannot be listed is left
  // out with 1.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--flat"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("sub/c.txt"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(listing));
  // Only the tree itself is left in the scratch folder, so no temporary file stayed behind either.
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.Scratch()), fs::directory_iterator()), 1);
}

TEST(MakeTest, SameTreeGivesTheSameListingWithAnyNumberOfThreads) {
  Tree tree;
  // 7919 has no factor in common with 1000, so the 300 names all differ and their order is mixed:
  // 1 gives 919 and 2 gives 838. Sizes run from 0 to 299 * 37 = 11063 bytes, so that threads
  // finish their files at different times.
  for (int i = 0; i < 300; ++i) {
    tree.Put("f" + std::to_string(i % 7) + "/" + std::to_string(i * 7919 % 1000) + ".bin",
             std::string(static_cast<size_t>(i * 37), static_cast<char>(i)));
  }
  const RunResult one = RunCsvpanel({"make", "--tail", "none", "--jobs", "1", tree.TopText()});
  const RunResult many = RunCsvpanel({"make", "--tail", "none", "--jobs", "16", tree.TopText()});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(DataLines(one.out).size(), 300u);
  EXPECT_EQ(DataLines(one.out), DataLines(many.out));
}

// A file that make leaves out, the words that must be in its message and whether it needs
// the code page 1251.
struct LeftOutCase {
  // Only names the case in failure messages.
  const char* what;
  std::string relative;  // the path in the message
  std::string reason;
  // Null when the file is left out under both code pages; otherwise the case counts for the named
  // one alone.
  const char* encoding;
};

TEST(MakeLeftOutTest, EachFileLeftOutIsReportedWithItsPathAndWhy) {
  Tree tree;
  tree.Put("kept.txt", "kept");
  fs::create_symlink("kept.txt", tree.Top() / "link");
  ASSERT_EQ(mkfifo((tree.Top() / "fifo").c_str(), 0600), 0);
  // Binding is what creates the socket file, so nothing needs to listen or connect.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (tree.Top() / "socket").string();
  // strcpy writes a terminating zero too, so the path must be shorter than the field, not just as
  // long.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  tree.Put("日本.txt", "");
  tree.Put("back\\slash", "");
  tree.Put("\"quoted", "");
  tree.Put("needs quotes, has \"one\"", "");
  tree.Put("№1.txt", "");  // the module would take the 866 "№" for a 1251 letter
  // 226 characters and the 30 of the other fields make 256, one more than a line can hold.
  tree.Put(std::string(226, 'n'), "");
  tree.Put("sub\\folder/x.txt", "");
  tree.Put(",comma first/x.txt", "");
  tree.Put("Folder/a.txt", "");
  tree.Put("folder/b.txt", "");
  tree.Put("ара/x.txt", "");  // letters of both code pages only: 1251 cannot be told
  { std::ofstream big(tree.Top() / "big.bin"); }
  // 2^32 bytes is the first size that 32 bits cannot hold. The file is one hole, so it takes next
  // to no room where the file system supports them.
  fs::resize_file(tree.Top() / "big.bin", uint64_t{1} << 32);
  // The wrong names come from reading a byte in the other code page. "№" is 0xFC in 866, which is
  // "ь" in 1251, and 0xB9 in 1251, which is "╣" in 866. "ара" in 1251 is E0 F0 E0, which 866 reads
  // as "рЁр".
  const LeftOutCase cases[] = {
      {"symbolic link", "link", "symbolic link", nullptr},
      {"FIFO", "fifo", "FIFO", nullptr},
      {"socket", "socket", "socket", nullptr},
      {"character the code page lacks", "日本.txt", "the character \"日\", which code page ",
       nullptr},
      {"backslash", "back\\slash", "holds a \"\\\"", nullptr},
      {"leading quote", "\"quoted", "begins with a double quote", nullptr},
      {"quote in quotes", "needs quotes, has \"one\"", "holds a double quote", nullptr},
      {"1251 letter in 866", "№1.txt", "the module would show its name as \"ь1.txt\"", "866"},
      {"no telling letter in 1251", "№1.txt", "the module would show its name as \"╣1.txt\"",
       "1251"},
      {"line too long", std::string(226, 'n'), "its line would be 256 characters long", nullptr},
      {"backslash in a folder", "sub\\folder/x.txt", "holds a \"\\\"", nullptr},
      {"comma first in a folder", ",comma first/x.txt", "begins with a comma", nullptr},
      {"folders differing in case", "folder/b.txt", "the folder \\Folder\\", nullptr},
      {"4 GiB", "big.bin", "4 GiB or larger", nullptr},
      {"866 and 1251 alike", "ара/x.txt", "the module would show its folder as \\рЁр", "1251"},
  };
  for (const char* encoding : {"866", "1251"}) {
    const std::string listing = tree.Listing(std::string("left-") + encoding + ".csv");
    const RunResult made =
        RunCsvpanel({"make", "-o", listing, "--encoding", encoding, tree.TopText()});
    // Status 1 still comes with a listing; it is read back below.
    EXPECT_EQ(made.status, 1) << made.err;
    size_t expectedLeft = 0;
    for (const LeftOutCase& c : cases) {
      // The conversion to std::string makes this a comparison of texts and not of pointers.
      if (c.encoding != nullptr && encoding != std::string(c.encoding)) continue;
      // Counted so that the summary must agree: 12 cases hold for both code pages, which makes 13
      // for 866 and 14 for 1251.
      ++expectedLeft;
      const std::string message = "csvpanel: left out " + c.relative + ": ";
      const size_t at = made.err.find(message);
      if (at == std::string::npos) {
        ADD_FAILURE() << encoding << ", " << c.what << ": no message\n" << made.err;
        continue;
      }
      // Cut at the end of the line, so that the reason must stand in the message for this path and
      // not in another one.
      const std::string line = made.err.substr(at, made.err.find('\n', at) - at);
      EXPECT_NE(line.find(c.reason), std::string::npos)
          << encoding << ", " << c.what << ": " << line;
    }
    EXPECT_NE(made.err.find("left out " + std::to_string(expectedLeft) + ": "), std::string::npos)
        << encoding << ": " << made.err;
    // What is listed reads back as it is.
    const RunResult read = RunCsvpanel({"tree", "--json", listing});
    const TreeRead shown = FilesOfTree(read.out);
    EXPECT_EQ(shown.files.count("\\kept.txt"), 1u) << read.out;
    for (const auto& [key, file] : shown.files) {
      // Of two folders that differ only in case the first, Folder, stays listed. The file in "ара"
      // is listed under 866 only.
      EXPECT_TRUE(key == "\\kept.txt" || key == "Folder\\a.txt" ||
                  (key == "ара\\x.txt" && encoding == std::string("866")))
          << encoding << ": " << key;
    }
  }
  close(listener);
}

// csvpanel as a user whom permissions bind: root reads every file, so as root the program
// runs as nobody (setpriv, of util-linux), on a tree that nobody may read but for the parts
// locked on purpose.
RunResult RunCsvpanelAsUser(const std::vector<std::string>& args) {
  // Any other user is bound by permissions already, so the program runs as it is.
  if (geteuid() != 0) return RunCsvpanel(args);
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", CSVPANEL};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/setpriv", all);
}

TEST(MakeLeftOutTest, UnreadableFilesAndFoldersAreReportedWithTheSystemsText) {
  Tree tree;
  tree.Put("secret.txt", "x");
  tree.Put("open.txt", "z");
  tree.Put("locked/inside.txt", "y");
  fs::permissions(tree.Top() / "secret.txt", fs::perms::none);
  fs::permissions(tree.Top() / "locked", fs::perms::none);
  const RunResult made = RunCsvpanelAsUser({"make", "--tail", "none", tree.TopText()});
  EXPECT_EQ(made.status, 1) << made.err;
  // The listing holds what could be read, even though the run ends with 1.
  EXPECT_EQ(DataLines(made.out),
            std::vector<std::string>{"open.txt,1," + Hex8(TestCrc32("z")) + ",\\,"});
  EXPECT_NE(made.err.find("left out secret.txt: it cannot be read: Permission denied"),
            std::string::npos)
      << made.err;
  EXPECT_NE(made.err.find("left out locked/: the folder cannot be read: Permission denied"),
            std::string::npos)
      << made.err;
  // The locked folder counts once as a folder. The file inside it cannot be seen, so it is not
  // among the files counted.
  EXPECT_NE(made.err.find("1 folder that cannot be read, 1 file that cannot be read"),
            std::string::npos)
      << made.err;
  // Without its rights back, a user other than root could not list the folder to remove what is in
  // it.
  fs::permissions(tree.Top() / "locked", fs::perms::owner_all);
}

TEST(CheckTest, FileThatCannotBeReadIsUnreadable) {
  Tree tree;
  tree.Put("secret.txt", "x");
  tree.Put("open.txt", "z");
  const std::string listing = tree.Listing("list.csv");
  ASSERT_EQ(RunCsvpanel({"make", "-o", listing, tree.TopText()}).status, 0);
  // The listing was made by the test's own user, but check may run as another one, who must be
  // able to read it.
  fs::permissions(listing, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(tree.Top() / "secret.txt", fs::perms::none);
  const RunResult checked = RunCsvpanelAsUser({"check", listing, tree.TopText()});
  EXPECT_EQ(checked.status, 1) << checked.err;
  // A file that is there but cannot be read is neither MISSING nor CHECKSUM, and the check goes on
  // to judge the other files.
  EXPECT_EQ(checked.out, "open.txt: OK\nsecret.txt: UNREADABLE\n");
  EXPECT_NE(checked.err.find("secret.txt: Permission denied"), std::string::npos) << checked.err;
}

struct UsageCase {
  std::vector<std::string> args;
  // A part of the message that standard error must hold; the rest of the wording is free.
  std::string message;
};

TEST(MakeTest, BadUsageAndUnreadableFoldersExitWithTwo) {
  Tree tree;
  tree.Put("a.txt", "a");
  const std::string top = tree.TopText();
  // Mistakes in the arguments and folders or listings that cannot be used end with 2, which keeps
  // them apart from a run that only left files out.
  const UsageCase cases[] = {
      {{"make"}, "DIR"},
      {{"make", top, top}, "(csvpanel make --help"},
      {{"make", "--encoding", "1252", top}, "--encoding"},
      {{"make", "--jobs", "0", top}, "--jobs"},
      {{"make", "--jobs", "x", top}, "--jobs"},
      {{"make", "--tail", "日本", top}, "which code page 866 lacks"},
      {{"make", "--tail", "ends in a blank ", top}, "--tail"},
      {{"make", "--bogus", top}, "--bogus"},
      {{"make", "-o"}, "-o"},
      {{"make", (tree.Top() / "missing").string()}, "cannot read the folder"},
      {{"make", (tree.Top() / "a.txt").string()}, "Not a directory"},
      {{"make", "-o", tree.TopText(), top}, "exists and is not a file"},
      {{"make", "-o", (tree.Top() / "no/such/list.csv").string(), top}, "No such file"},
  };
  for (const UsageCase& c : cases) {
    const RunResult run = RunCsvpanel(c.args);
    EXPECT_EQ(run.status, 2) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// A program started and left running, so that a test can signal it.
class Started {
 public:
  explicit Started(const std::vector<std::string>& args) {
    // The pointers lead into the strings of args, which live until the spawn below. posix_spawn
    // takes pointers to non-const char, and a null pointer must end the array.
    std::vector<char*> argv = {const_cast<char*>(CSVPANEL)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns an error number, not -1, and need not set pid_ when it fails, so -1 is
    // put there to mark that no program runs.
    if (posix_spawn(&pid_, CSVPANEL, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() {
    // Collects the program when a test ends early. It waits and does not signal, so the test then
    // takes as long as the program does.
    if (pid_ > 0) Wait();
  }
  pid_t Pid() const { return pid_; }
  int Wait() {
    int status = 0;
    // Tries again when a signal breaks the wait off. There must be a child to wait for, so call
    // this once, and only after a successful start.
    while (waitpid(pid_, &status, 0) < 0) {
    }
    // Tells the destructor that the program has been collected.
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A folder is read in no set order, so the names are sorted to be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MakeInterruptTest, InterruptedMakeLeavesTheOldListingAndNoOther) {
  Tree tree;
  tree.Put("small.txt", "small");
  // Files with holes: big to read, small on disk.
  for (const char* name : {"hole1.bin", "hole2.bin"}) {
    std::ofstream(tree.Top() / name);
    // Two holes of 3 GiB, read by a single job, keep make busy long enough for the signal to
    // arrive in the middle of its work.
    fs::resize_file(tree.Top() / name, uint64_t{3} << 30);
  }
  // A folder of its own, so that a second name in it can only be the temporary file.
  const fs::path out = tree.Scratch() / "out";
  fs::create_directories(out);
  const std::string listing = (out / "list.csv").string();
  std::ofstream(listing) << "old listing";
  Started make({"make", "--jobs", "1", "-o", listing, tree.TopText()});
  ASSERT_GT(make.Pid(), 0);
  // The temporary file beside the listing shows that make has begun.
  const auto deadline = std::chrono::steady_clock::now() + PatienceLimit();
  // The deadline keeps the test from hanging when no such file appears; the check after the loop
  // tells the two ends apart.
  while (FilesIn(out).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(FilesIn(out).size(), 2u) << "no temporary file appeared";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(make.Pid(), SIGINT);
  const int status = make.Wait();
  // The program must end by the signal itself. An ordinary exit, even with a status such as 130,
  // does not pass, as a shell would not see the interrupt.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // The temporary file must be gone although the program was killed by a signal, and the old
  // listing must still have its text.
  EXPECT_EQ(FilesIn(out), std::vector<std::string>{"list.csv"});
  EXPECT_EQ(ReadAll(listing), "old listing");
}

TEST(MakeTest, CompleteListingReplacesTheOldOneAndKeepsItsMode) {
  Tree tree;
  tree.Put("a.txt", "a");
  const std::string listing = tree.Listing("list.csv");
  std::ofstream(listing) << "old listing";
  // Mode 0640, chosen by hand so that it can be checked after the listing has been replaced.
  fs::permissions(listing, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const RunResult made = RunCsvpanel({"make", "-o", listing, tree.TopText()});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(DataLines(ReadAll(listing)).size(), 1u);
  EXPECT_EQ(fs::status(listing).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The listing and the tree are all that is left, so the temporary file is gone.
  EXPECT_EQ(FilesIn(tree.Scratch()), (std::vector<std::string>{"list.csv", "top"}));
}

TEST(MakeTest, ListingInsideTheTreeIsNotListed) {
  Tree tree;
  tree.Put("a.txt", "a");
  const std::string listing = (tree.Top() / "list.csv").string();
  const RunResult made = RunCsvpanel({"make", "-o", listing, tree.TopText()});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(DataLines(ReadAll(listing)).size(), 1u);
  // The second run finds the listing of the first in the tree and must still list a.txt alone.
  const RunResult again = RunCsvpanel({"make", "-o", listing, tree.TopText()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(DataLines(ReadAll(listing)).size(), 1u);
  const RunResult checked = RunCsvpanel({"check", listing, tree.TopText()});
  // Status 0 means that check does not report the listing itself as NEW.
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

TEST(CheckTest, ReportsExactlyWhatChangedAfterMake) {
  Tree tree;
  PutAwkwardFiles(tree);
  tree.Put("same.txt", "same");
  tree.Put("Документы/changed.txt", "12345");
  tree.Put("truncated.bin", "long enough");
  tree.Put("deleted.txt", "gone soon");
  const std::string listing = tree.Listing("list.csv");
  // Code page 1251 here, so check also has to match names read from a listing in that encoding
  // with the UTF-8 names on disk.
  ASSERT_EQ(RunCsvpanel({"make", "-o", listing, "--encoding", "1251", tree.TopText()}).status, 0);
  const RunResult clean = RunCsvpanel({"check", listing, tree.TopText()});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("Документы/Отчёт за ноябрь.doc: OK\n"), std::string::npos) << clean.out;
  EXPECT_NE(
      clean.err.find("22 listed files: 22 OK, 0 MISSING, 0 SIZE, 0 CHECKSUM, 0 UNREADABLE; 0 NEW"),
      std::string::npos)
      << clean.err;

  tree.Put("Документы/changed.txt", "54321");  // same size, other bytes
  // 4 of the 11 bytes are left, so the size alone shows the change.
  fs::resize_file(tree.Top() / "truncated.bin", 4);
  fs::remove(tree.Top() / "deleted.txt");
  tree.Put("Документы/Фото/new one.jpg", "new");
  tree.Put("added.txt", "new");
  const RunResult checked = RunCsvpanel({"check", "--quiet", listing, tree.TopText()});
  EXPECT_EQ(checked.status, 1);
  // Listed files come first, in the listing's order, and new ones after them. --quiet drops the OK
  // lines but not the summary, where 22 - 3 = 19 are OK and the two new files are counted apart.
  EXPECT_EQ(checked.out,
            "deleted.txt: MISSING\n"
            "truncated.bin: SIZE\n"
            "Документы/changed.txt: CHECKSUM\n"
            "added.txt: NEW\n"
            "Документы/Фото/new one.jpg: NEW\n");
  EXPECT_NE(checked.err.find(
                "22 listed files: 19 OK, 1 MISSING, 1 SIZE, 1 CHECKSUM, 0 UNREADABLE; 2 NEW"),
            std::string::npos)
      << checked.err;

  const RunResult json = RunCsvpanel({"check", "--json", "--quiet", listing, tree.TopText()});
  EXPECT_EQ(json.status, 1);
  // For a SIZE result the entry gives the size found, 4, but no checksum found beside the listed
  // one.
  EXPECT_NE(json.out.find("{ \"path\": \"truncated.bin\", \"result\": \"SIZE\", \"listedSize\": "
                          "11, \"listedChecksum\": \"" +
                          Hex8(TestCrc32("long enough")) + "\", \"size\": 4 }"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"summary\": { \"listed\": 22, \"OK\": 19, \"MISSING\": 1, \"SIZE\": 1, "
                          "\"CHECKSUM\": 1, \"UNREADABLE\": 0, \"NEW\": 2 }"),
            std::string::npos)
      << json.out;
}

TEST(CheckTest, RefusesWhatItCannotRead) {
  Tree tree;
  tree.Put("a.txt", "a");
  const std::string listing = tree.Listing("list.csv");
  ASSERT_EQ(RunCsvpanel({"make", "-o", listing, tree.TopText()}).status, 0);
  const std::string bad = tree.Listing("bad.csv");
  // A line without a comma has none of the fields of a listing, so the module cannot open it.
  std::ofstream(bad) << "no fields here\r\n";
  const UsageCase cases[] = {
      {{"check", listing}, "DIR"},
      {{"check", "--jobs", "0", listing, tree.TopText()}, "--jobs"},
      {{"check", bad, tree.TopText()}, "cannot open " + bad},
      {{"check", tree.Listing("missing.csv"), tree.TopText()}, "No such file or directory"},
      {{"check", listing, (tree.Top() / "missing").string()}, "cannot read the folder"},
  };
  for (const UsageCase& c : cases) {
    const RunResult run = RunCsvpanel(c.args);
    EXPECT_EQ(run.status, 2) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// What make writes on standard error when that is a terminal (a pseudo-terminal here),
// and how long it ran.
struct TerminalRun {
  // Stays -1 when the program could not be started, and is also -1 when a signal ended it, so it
  // equals no exit status.
  int status = -1;
  std::string err;
  double seconds = 0;
};

TerminalRun RunWithTerminalErrors(const std::vector<std::string>& args) {
  TerminalRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  std::vector<char*> argv = {const_cast<char*>(CSVPANEL)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The child gives up its copies of both ends, after standard error has been made a copy of the
  // slave.
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addclose(&actions, slave);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawn(&pid, CSVPANEL, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Reading the master ends only when no process holds the slave open, so the copy here must be
  // closed or the loop below would never finish.
  close(slave);
  if (spawned != 0) {
    close(master);
    return run;
  }
  char buffer[4096];
  // All output is read before the wait, so the program cannot get stuck on a full terminal buffer.
  // Once the slave is closed, Linux reports an error instead of an end of file, and both end the
  // loop.
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) run.err.append(buffer, got);
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // Taken after the program has ended, so it is no shorter than the time in which the progress
  // line could be drawn.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  // Goes on one character after each match, so overlapping matches count too: "aa" is in "aaa"
  // twice.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(MakeProgressTest, OnATerminalAtMostTenTimesASecondAndNeverWithQuietOrWithoutOne) {
  Tree tree;
  tree.Put("small.txt", "small");
  std::ofstream(tree.Top() / "hole.bin");
  // A hole of 1 GiB takes long enough to read for the line to be drawn at least once.
  fs::resize_file(tree.Top() / "hole.bin", uint64_t{1} << 30);
  const TerminalRun shown =
      RunWithTerminalErrors({"make", "--jobs", "1", "-o", tree.Listing("a.csv"), tree.TopText()});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The text stands for one drawing of the progress line, so its count is the number of drawings.
  const size_t redraws = Count(shown.err, " MB/s, ");
  EXPECT_GE(redraws, 1u) << shown.err;
  // The one more is for a first drawing at the start: a run of 0.75 seconds may have 7 + 1 = 8.
  EXPECT_LE(redraws, static_cast<size_t>(shown.seconds * 10) + 1) << shown.seconds << " s";
  EXPECT_NE(shown.err.find(" of 2 files, "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("listed 2 files"), std::string::npos) << shown.err;

  const TerminalRun quiet = RunWithTerminalErrors(
      {"make", "--quiet", "--jobs", "1", "-o", tree.Listing("b.csv"), tree.TopText()});
  EXPECT_EQ(quiet.status, 0);
  // --quiet also silences the summary, not just the progress line.
  EXPECT_EQ(quiet.err, "");

  const RunResult piped =
      RunCsvpanel({"make", "--jobs", "1", "-o", tree.Listing("c.csv"), tree.TopText()});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err.find("MB/s"), std::string::npos) << piped.err;
  // A carriage return is what redraws a line in place, so none may reach a pipe.
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  // Compared from the end of the first line on, which leaves the comment at its head out: the
  // progress line must not change what is listed.
  EXPECT_EQ(ReadAll(tree.Listing("a.csv")).substr(ReadAll(tree.Listing("a.csv")).find("\r\n")),
            ReadAll(tree.Listing("c.csv")).substr(ReadAll(tree.Listing("c.csv")).find("\r\n")));
}

}  // namespace
