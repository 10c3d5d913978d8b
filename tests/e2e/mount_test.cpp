// csvpanel mount end to end: a listing mounted in a temporary folder, walked with the real
// find, stat, du and getfattr, compared with what tree --json says, and unmounted by
// fusermount3 -u and by SIGTERM. Where FUSE cannot be used the tests say so and are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e.h"

// Runs csvpanel as a separate process and judges its mount from outside, through the kernel's
// mount table, the process list and ordinary file calls. The fixture picks a fresh mount point,
// Mount() starts the background process and checks it is up, and Unmount() waits for both the
// mount and that process to go. TreeItems() turns the JSON listing into the paths, sizes and
// descriptions the mounted files are held against. A skip raised inside Mount() leaves only that
// helper, so tests check IsSkipped() straight after calling it.
extern char** environ;

namespace {

// Compares the second field of each mount table line, the mount point, as a whole string. The
// point must therefore be spelt as the kernel lists it: absolute and without a trailing slash.
bool Mounted(const std::string& point) {
  std::ifstream mounts("/proc/self/mounts");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string device, where;
    fields >> device >> where;
    if (where == point) return true;
  }
  return false;
}

// Polls every 20 ms. The condition is tried before the clock is looked at, so it runs at least
// once and a condition that already holds costs no wait.
bool WaitUntil(const std::function<bool()>& test) {
  const auto deadline = std::chrono::steady_clock::now() + PatienceLimit();
  while (!test()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A process's command line, or nothing once the process is gone. Other tests start and end
// processes all the time: one may end between the open and the read, which then fails with
// ESRCH (and an ifstream would throw).
std::string CommandLine(const std::filesystem::path& process) {
  const int file = open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    // The process may have gone between the listing of /proc and this open, so these two errors
    // count as an ended process. Other errors fail the running test.
    if (errno != ENOENT && errno != ESRCH) ADD_FAILURE() << process << ": " << strerror(errno);
    return {};
  }
  std::string cmdline;
  char buffer[4096];
  ssize_t got;
  while ((got = read(file, buffer, sizeof buffer)) > 0) cmdline.append(buffer, got);
  if (got < 0 && errno != ESRCH) ADD_FAILURE() << process << ": " << strerror(errno);
  close(file);
  // A failed read drops whatever was gathered before it, so callers get a whole command line or an
  // empty one.
  return got < 0 ? std::string() : cmdline;
}

// Whether a csvpanel still serves the mount point (its command line names it).
bool Serving(const std::string& point) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // no process
    const std::string cmdline = CommandLine(entry.path());
    // Arguments in cmdline each end with a NUL. Searching with that NUL pins the end of the
    // argument, so a point ending in "mnt" does not match a process serving "mnt2".
    if (cmdline.find(std::string("mount") + '\0') != std::string::npos &&
        cmdline.find(point + '\0') != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The text of a JSON string literal of tree --json (only the escapes it writes for these
// listings: \\ and \").
std::string Unescaped(const std::string& json) {
  std::string text;
  for (size_t i = 0; i < json.size(); ++i) {
    // Steps over the backslash so that the next character is taken literally: a\\b becomes a\b. A
    // lone backslash at the very end is kept, as nothing follows it.
    if (json[i] == '\\' && i + 1 < json.size()) ++i;
    text += json[i];
  }
  return text;
}

struct TreeItem {
  std::string path;  // from the root, with "/"
  bool folder = false;
  uint64_t size = 0;
  std::string description;
};

// Every item of tree --json, with its path as the mount shows it.
std::vector<TreeItem> TreeItems(const std::string& json) {
  // The string pattern takes either a plain character or a backslash with the one after it, so an
  // escaped quote does not end the value early.
  static const std::regex curDir(R"re(^\s*"curDir": "((?:[^"\\]|\\.)*)",$)re");
  static const std::regex item(
      R"re(^\s*\{ "name": "((?:[^"\\]|\\.)*)", "attributes": (\d+), "size": (\d+), "shortName": "(?:[^"\\]|\\.)*", "description": "((?:[^"\\]|\\.)*)" \},?$)re");
  std::vector<TreeItem> items;
  // Carried from line to line: an item belongs to the last curDir seen before it.
  std::string dir;
  for (const std::string& line : Lines(json)) {
    std::smatch match;
    if (std::regex_match(line, match, curDir)) {
      dir = Unescaped(match[1]);
      // Must follow the unescaping. bin\\data first becomes bin\data and then bin/data; the other
      // way round it would get two slashes.
      std::replace(dir.begin(), dir.end(), '\\', '/');
    } else if (std::regex_match(line, match, item)) {
      TreeItem entry;
      entry.path = (dir.empty() ? "" : dir + "/") + Unescaped(match[1]);
      // Bit 16 marks a folder: 48 & 16 gives 16, true, while 32 & 16 gives 0, false.
      entry.folder = std::stoi(match[2]) & 16;
      entry.size = std::stoull(match[3]);
      entry.description = Unescaped(match[4]);
      items.push_back(entry);
    }
  }
  return items;
}

class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/dev/fuse"))
      GTEST_SKIP() << "no /dev/fuse: FUSE is not available";
    if (RunProgram("/bin/sh", {"-c", "command -v fusermount3 && command -v getfattr"}).status !=
        0) {
      GTEST_SKIP() << "fusermount3 or getfattr is not installed (packages fuse3, attr)";
    }
    point_ = (scratch_.Path() / "mnt").string();
    std::filesystem::create_directories(point_);
  }

  void TearDown() override {
    // Runs after a skip or a failed assertion too. point_ is still empty if SetUp skipped, and a
    // mount left by a broken test is released here, before scratch_ is destroyed.
    if (!point_.empty() && Mounted(point_)) RunProgram("/bin/fusermount3", {"-u", point_});
  }

  // Mounts in the background as a user would; skips the test when FUSE refuses.
  void Mount(const std::vector<std::string>& listings) {
    std::vector<std::string> args = {"mount"};
    args.insert(args.end(), listings.begin(), listings.end());
    args.push_back(point_);
    const RunResult run = RunCsvpanel(args);
    // Only status 1 together with this message counts as FUSE being unusable; other failures reach
    // the assertion below.
    if (run.status == 1 && run.err.find("cannot mount") != std::string::npos) {
      GTEST_SKIP() << "FUSE cannot be used here: " << run.err;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    // Checked without waiting: the mount must already be up when the launching command returns.
    ASSERT_TRUE(Mounted(point_));
    ASSERT_TRUE(Serving(point_));
  }

  void Unmount() {
    const RunResult run = RunProgram("/bin/fusermount3", {"-u", point_});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(WaitUntil([&] { return !Mounted(point_); }));
    // The csvpanel in the background ends with the mount, the module closed.
    EXPECT_TRUE(WaitUntil([&] { return !Serving(point_); }));
  }

  ScratchDir scratch_;
  std::string point_;
};

TEST_F(MountTest, TheRealToolsSeeWhatTreeJsonSays) {
  const std::string Archive = scratch_.Example("archive.csv");
  Mount({Archive});
  if (IsSkipped()) return;
  const std::vector<TreeItem> items = TreeItems(RunCsvpanel({"tree", "--json", Archive}).out);
  // Guards the comparisons below: if the patterns stopped matching the JSON, too few items would
  // be checked.
  ASSERT_EQ(items.size(), 24u);

  std::vector<std::string> expected;
  for (const TreeItem& item : items) {
    // Same layout as the find output: a folder "bin" gives bin, d, 555 separated by tabs, and a
    // file adds its size as a fourth field. Folder sizes are left out on both sides.
    expected.push_back(item.path + "\t" + (item.folder ? "d\t555" : "f\t444") +
                       (item.folder ? "" : "\t" + std::to_string(item.size)));
  }
  const RunResult found =
      RunProgram("/usr/bin/find", {point_, "-mindepth", "1", "(", "-type", "d", "-printf",
                                   "%P\\td\\t%m\\n", ")", "-o", "-printf", "%P\\t%y\\t%m\\t%s\\n"});
  EXPECT_EQ(found.status, 0) << found.err;
  std::vector<std::string> seen = Lines(found.out);
  // find reports in directory order, so both lists are sorted. Comparing whole lists also catches
  // missing, extra and doubled entries.
  std::sort(expected.begin(), expected.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);

  // du adds up what du of csvpanel adds up.
  const RunResult du = RunProgram("/usr/bin/du", {"-sb", "--apparent-size", point_});
  const std::string total = Lines(RunCsvpanel({"du", "--depth", "0", Archive}).out).back();
  EXPECT_EQ(du.out.substr(0, du.out.find('\t')), total.substr(0, total.find(' '))) << du.out;

  for (const TreeItem& item : items) {
    if (item.folder) continue;
    const std::string file = point_ + "/" + item.path;
    const RunResult stat = RunProgram("/usr/bin/stat", {"-c", "%s %a %f", file});
    EXPECT_EQ(stat.out, std::to_string(item.size) + " 444 8124\n") << file;  // S_IFREG | 0444
    const RunResult description =
        RunProgram("/usr/bin/getfattr", {"--only-values", "-n", "user.description", file});
    EXPECT_EQ(description.out, item.description) << file << description.err;
    const RunResult checksum =
        RunProgram("/usr/bin/getfattr", {"--only-values", "-n", "user.checksum", file});
    // The first 11 characters of a description are the bracketed checksum and a space, 1 + 8 + 2,
    // as in "[1A2B3C4D] ".
    EXPECT_EQ("[" + checksum.out + "] ", item.description.substr(0, 11)) << file;
  }
  const RunResult dump = RunProgram("/usr/bin/getfattr", {"-d", point_ + "/readme.txt"});
  EXPECT_NE(dump.out.find("user.checksum=\"1A2B3C4D\""), std::string::npos) << dump.out;

  // The content is not in the listing.
  const RunResult cat = RunProgram("/bin/cat", {point_ + "/readme.txt"});
  EXPECT_NE(cat.status, 0);
  EXPECT_NE(cat.err.find("No data available"), std::string::npos) << cat.err;
  const RunResult write = RunProgram("/bin/sh", {"-c", "echo x > '" + point_ + "/new.txt'"});
  EXPECT_NE(write.status, 0);
  Unmount();
}

TEST_F(MountTest, NamesLinuxCannotHoldAndRepeatedNamesAllAppear) {
  const std::string listing = scratch_.Listing(
      "odd.csv",
      {"\"a/b.txt\",1,00000001,\\,slash", "x.txt,2,00000002,\\,first", "x.txt,3,00000003,\\,second",
       "Read.me,4,00000004,\\,upper", "READ.ME,5,00000005,\\,all upper",
       "in.txt,6,00000006,\\..\\,under dot-dot", "e.txt,7,00000007,\\a\\\\,under no name",
       "d.txt,8,00000008,\\a\\.\\,under a dot"});
  Mount({listing});
  if (IsSkipped()) return;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(point_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Eight rows give seven top names: five files, with a and ‥ as folders. The slash inside a name
  // and the dot-dot folder appear as lookalike characters, and names differing only in case stay
  // apart.
  std::vector<std::string> expected = {"READ.ME", "Read.me", "a", "a∕b.txt",
                                       "x.txt",   "x~2.txt", "‥"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(std::filesystem::exists(point_ + "/‥/in.txt"));
  EXPECT_TRUE(std::filesystem::exists(point_ + "/a/∅/e.txt"));
  EXPECT_TRUE(std::filesystem::exists(point_ + "/a/․/d.txt"));
  // Size 3 belongs to the second x.txt row, so the first keeps its plain name and the later one
  // gets the number.
  EXPECT_EQ(std::filesystem::file_size(point_ + "/x~2.txt"), 3u);
  Unmount();
}

TEST_F(MountTest, SeveralListingsAreTopFoldersNamedAfterTheirFiles) {
  // Two folders allow two listings with the same file name; the second one given becomes
  // disk~2.csv.
  const std::string one = scratch_.Listing("a/disk.csv", TreeExample);
  const std::string two = scratch_.Listing("b/disk.csv", FlatExample);
  Mount({one, two, scratch_.Example("archive.csv")});
  if (IsSkipped()) return;
  EXPECT_TRUE(std::filesystem::exists(point_ + "/disk.csv/bin/data/data.csv"));
  EXPECT_TRUE(std::filesystem::exists(point_ + "/disk~2.csv/readme.txt"));
  EXPECT_TRUE(std::filesystem::exists(point_ + "/archive.csv/Фото/Новый год/Ёлка.jpg"));
  Unmount();
}

TEST_F(MountTest, SigtermInTheForegroundUnmountsAndEnds) {
  const std::string listing = scratch_.Listing("list.csv", TreeExample);
  const std::string program = CSVPANEL;
  std::vector<std::string> args = {program, "mount", "-f", listing, point_};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn. The list
  // has to end with a null pointer.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  if (!WaitUntil([&] { return Mounted(point_); })) {
    kill(pid, SIGKILL);
    // Reaps the killed child so that no zombie is left behind.
    waitpid(pid, nullptr, 0);
    GTEST_SKIP() << "FUSE cannot be used here: the mount did not come up";
  }
  EXPECT_TRUE(std::filesystem::exists(point_ + "/bin/setup.exe"));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A normal exit with 0 is required; being killed by the signal would fail WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // No waiting here: the mount must be gone by the time the process has ended.
  EXPECT_FALSE(Mounted(point_));
}

// Uses no fixture, so it also runs where FUSE is missing. A mount point that does not exist gives
// status 1, while leaving the argument out gives 2.
TEST(MountUsageTest, AMountPointThatIsNoFolderIsRefusedInOneLine) {
  ScratchDir dir;
  const std::string listing = dir.Listing("list.csv", TreeExample);
  const RunResult run = RunCsvpanel({"mount", listing, (dir.Path() / "nothing").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(RunCsvpanel({"mount", listing}).status, 2);
}

}  // namespace
