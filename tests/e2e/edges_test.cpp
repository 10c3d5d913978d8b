// csvpanel at its own edges: output that cannot be written, listings that are not files,
// too little memory, locales that are not UTF-8. Each ends with one clear line on standard
// error and the right exit status, never with a hang, an abort or a false success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "plugin/hostapi.h"

namespace {

// A listing with a path column made by the benchmarks' generator, of its benchmark style or of
// the style given.
std::string Generated(const ScratchDir& dir, const std::string& name, uint64_t lines,
                      const std::string& style = "benchmark") {
  const std::string path = (dir.Path() / name).string();
  const RunResult made = RunProgram(
      GENLISTING, {"--lines", std::to_string(lines), "--path-column", "--style", style, path});
  EXPECT_EQ(made.status, 0) << made.err;
  return path;
}

std::vector<std::string> Csvpanel(std::vector<std::string> args) {
  args.insert(args.begin(), CSVPANEL);
  return args;
}

// csvpanel tree, with --json when json is not empty.
std::vector<std::string> Tree(const std::string& json, const std::string& listing) {
  return json.empty() ? Csvpanel({"tree", listing}) : Csvpanel({"tree", json, listing});
}

// ---- Output that cannot be written

struct PrintCommand {
  const char* what;
  std::vector<std::string> args;  // {listing} stands for the listing
};

std::vector<PrintCommand> PrintCommands(const std::string& listing) {
  return {{"tree", {"tree", listing}},
          {"tree --json", {"tree", "--json", listing}},
          {"ls", {"ls", listing}},
          {"ls --json", {"ls", "--json", listing}},
          {"--help", {"--help"}},
          {"--version", {"--version"}},
          {"ls of a folder", {"ls", listing, "bin"}}};
}

TEST(WriteErrorTest, FullDeviceAndClosedOutputAreReported) {
  ScratchDir dir;
  const std::string listing = dir.Listing("list.csv", TreeExample);
  struct Sink {
    const char* redirection;
    const char* message;
  };
  const Sink sinks[] = {{">/dev/full", "csvpanel: write error: No space left on device\n"},
                        {">&-", "csvpanel: write error: Bad file descriptor\n"}};
  for (const Sink& sink : sinks) {
    for (const PrintCommand& command : PrintCommands(listing)) {
      const RunResult run =
          RunShell(std::string("exec \"$@\" ") + sink.redirection, Csvpanel(command.args));
      EXPECT_EQ(run.status, 1) << command.what << " " << sink.redirection;
      EXPECT_EQ(run.err, sink.message) << command.what << " " << sink.redirection;
    }
  }
}

TEST(WriteErrorTest, OutputCutByAFileSizeLimitIsReported) {
  ScratchDir dir;
  const std::string listing = Generated(dir, "big.csv", 3000);
  for (const char* json : {"", "--json"}) {
    // 64 blocks of 512 bytes; with SIGXFSZ ignored the write past them fails with EFBIG.
    const std::string out = (dir.Path() / "out").string();
    const RunResult run =
        RunShell("trap '' XFSZ; ulimit -f 64; exec \"$@\" >" + out, Tree(json, listing));
    EXPECT_EQ(run.status, 1) << json;
    EXPECT_EQ(run.err, "csvpanel: write error: File too large\n") << json;
  }
}

TEST(WriteErrorTest, ClosedPipeEndsQuietlyAsBySigpipe) {
  ScratchDir dir;
  const std::string listing = Generated(dir, "big.csv", 3000);
  for (const char* sigpipe : {"", "trap '' PIPE; "}) {
    for (const char* json : {"", "--json"}) {
      const RunResult run = RunShell(
          std::string(sigpipe) + "(\"$@\"; echo \"status $?\" >&2) | head -c 1 >/dev/null; wait",
          Tree(json, listing));
      EXPECT_EQ(run.status, 0) << sigpipe << json;
      EXPECT_EQ(run.err, "status 141\n") << sigpipe << json;
    }
  }
}

// ---- Memory

// The smallest limit of address space (ulimit -v, in KiB, to within step) under which the
// command succeeds, or 0 when it fails even under high.
uint64_t SmallestLimit(const std::vector<std::string>& command, uint64_t high, uint64_t step) {
  const auto succeeds = [&](uint64_t limit) {
    const RunResult run =
        RunShell("ulimit -v " + std::to_string(limit) + "; exec \"$@\" >/dev/null", command);
    return run.status == 0;
  };
  if (!succeeds(high)) return 0;
  uint64_t low = 0;  // fails
  while (high - low > step) {
    const uint64_t middle = low + (high - low) / 2;
    (succeeds(middle) ? high : low) = middle;
  }
  return high;
}

TEST(StreamedTreeTest, TreeNeedsNoMoreMemoryThanLsOfTheSameListing) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  ScratchDir dir;
  const std::string listing = Generated(dir, "big.csv", 200000);
  constexpr uint64_t High = 8 << 20;  // 8 GiB
  constexpr uint64_t Step = 4 << 10;  // 4 MiB
  const uint64_t ls = SmallestLimit(Csvpanel({"ls", listing}), High, Step);
  ASSERT_GT(ls, 0u);
  // One directory's items (at most a few hundred here) and a buffer above what ls needs.
  const uint64_t allowed = ls + ls / 20 + Step;
  for (const char* json : {"", "--json"}) {
    const uint64_t tree = SmallestLimit(Tree(json, listing), High, Step);
    EXPECT_GT(tree, 0u) << json;
    EXPECT_LE(tree, allowed) << "tree " << json << " needs " << tree << " KiB, ls " << ls;
  }
}

// The peak resident memory of the command, in KiB, its output thrown away; 0 when it fails.
// A program started from here counts the memory of this process too until it has started
// (ru_maxrss of a spawned child), which therefore holds no large output meanwhile.
long PeakKbOf(const std::vector<std::string>& command) {
  const RunResult run = RunShell("exec \"$@\" >/dev/null", command);
  EXPECT_EQ(run.status, 0) << command[1] << ": " << run.err;
  return run.status == 0 ? run.peakKb : 0;
}

// The walk keeps nothing of the directories it has listed: tree of 345 000 directories, each
// in a path of up to 115 levels, peaks at the resident memory that ls of the listing takes
// (it took 1.8 times as much while the walk kept the path of each).
TEST(StreamedTreeTest, TreeOfManyDirectoriesPeaksAsLsDoes) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers keep memory of their own";
  ScratchDir dir;
  const std::string listing = Generated(dir, "deep.csv", 3000, "deep");
  const long ls = PeakKbOf(Csvpanel({"ls", listing}));
  ASSERT_GT(ls, 0);
  // The items waiting to be printed and a buffer above what ls takes.
  const long allowed = ls + ls / 10 + 4096;
  for (const char* json : {"", "--json"}) {
    const long tree = PeakKbOf(Tree(json, listing));
    EXPECT_GT(tree, 0) << json;
    EXPECT_LE(tree, allowed) << "tree " << json << " peaks at " << tree << " KiB, ls at " << ls;
  }
}

// ---- Listings that are not files

// The panel, ls and tree on the path, each bounded in time: one clear refusal each.
void ExpectRefused(const std::string& path, const std::string& message) {
  RunOptions options;
  options.limit = PatienceLimit();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"tree", path}, {"ls", "--json", path}, {path}}) {
    const RunResult run = RunCsvpanel(args, options);
    EXPECT_FALSE(run.timedOut) << args[0] << " " << path << " hangs";
    EXPECT_EQ(run.status, 1) << args[0] << " " << path;
    EXPECT_EQ(run.err, "csvpanel: cannot open " + path + ": " + message + "\n") << args[0];
    EXPECT_EQ(run.out, "");
  }
}

TEST(NotAFileTest, FifoIsRefusedWithoutWaitingForAWriter) {
  ScratchDir dir;
  const std::string fifo = (dir.Path() / "f.csv").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ExpectRefused(fifo, "it is a named pipe (FIFO), not a file");
  // A writer that holds the FIFO open and writes nothing: a reader would wait in read().
  const int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ExpectRefused(fifo, "it is a named pipe (FIFO), not a file");
  close(writer);
}

TEST(NotAFileTest, SocketsAndDevicesAreRefusedAndNamed) {
  ScratchDir dir;
  const std::string socketPath = (dir.Path() / "s.csv").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ExpectRefused(socketPath, "it is a socket, not a file");
  close(listener);
  const std::string device = (dir.Path() / "tty.csv").string();
  ASSERT_EQ(symlink("/dev/tty", device.c_str()), 0);
  ExpectRefused(device, "it is a character device, not a file");
}

// ---- Too little memory

TEST(LowMemoryTest, EveryLimitEndsCleanly) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  ScratchDir dir;
  const std::string listing = Generated(dir, "big.csv", 400000);
  constexpr uint64_t Step = 1 << 10;  // 1 MiB
  const std::vector<std::string> tree = Tree("--json", listing);
  const uint64_t enough = SmallestLimit(tree, 8 << 20, Step);
  ASSERT_GT(enough, 0u);
  std::vector<uint64_t> limits;
  for (uint64_t below = 1; below <= 24; ++below) limits.push_back(enough - below * Step / 4);
  for (uint64_t part : {2, 3, 4, 8}) limits.push_back(enough / part);
  for (const std::vector<std::string>& command :
       {tree, Tree("", listing), Csvpanel({"ls", listing})}) {
    for (uint64_t limit : limits) {
      const RunResult run =
          RunShell("ulimit -v " + std::to_string(limit) + "; exec \"$@\" >/dev/null", command);
      const std::string what = command[1] + " under " + std::to_string(limit) + " KiB";
      EXPECT_TRUE(run.status == 0 || run.status == 1) << what << ": " << run.status << run.err;
      if (run.status != 1) continue;
      // The last line is csvpanel's own; the module's message box may come before it.
      const size_t last = run.err.rfind('\n', run.err.size() - 2);
      const std::string line = run.err.substr(last == std::string::npos ? 0 : last + 1);
      EXPECT_EQ(line.rfind("csvpanel: ", 0), 0u) << what << ": " << run.err;
      EXPECT_EQ(run.err.find("terminate"), std::string::npos) << what << ": " << run.err;
    }
  }
}

TEST(LowMemoryTest, LsKeepsLittleMorePerItemThanTheModulesArray) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  ScratchDir dir;
  constexpr int Items = 200000;
  std::vector<std::string> lines = {"top.txt,1,00000001,\\,in the root"};
  for (int i = 0; i < Items; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "file%06d.txt,%d,00000001,\\big\\,described", i, i);
    lines.push_back(line);
  }
  const std::string listing = dir.Listing("big.csv", lines);
  constexpr uint64_t Step = 1 << 10;
  // The same listing loaded both times; only the directory listed differs.
  const uint64_t root = SmallestLimit(Csvpanel({"ls", listing}), 8 << 20, Step);
  ASSERT_GT(root, 0u);
  const uint64_t most = root + (Items * (sizeof(PluginPanelItem) + 64)) / 1024 + 2 * Step;
  for (const char* json : {"", "--json"}) {
    const std::vector<std::string> command = std::string(json).empty()
                                                 ? Csvpanel({"ls", listing, "big"})
                                                 : Csvpanel({"ls", json, listing, "big"});
    const uint64_t big = SmallestLimit(command, 8 << 20, Step);
    EXPECT_GT(big, 0u) << json;
    EXPECT_LE(big, most) << "ls " << json << " of 200 000 items needs " << big
                         << " KiB, of the root " << root;
  }
}

// ---- Locales that are not UTF-8

bool HasByteAtOrAbove(const std::string& text, unsigned char floor) {
  for (unsigned char c : text) {
    if (c >= floor) return true;
  }
  return false;
}

TEST(LocaleTest, PlainOutputInTheCLocaleIsAscii) {
  ScratchDir dir;
  // 0x8B is "Л" in code page 866, whose UTF-8 (d0 9b) holds the C1 byte CSI.
  const std::string listing = dir.Write("c1.csv",
                                        "x\x8b"
                                        "2J,1,00000001,t\r\n");
  RunOptions c;
  c.environment = {"LC_ALL=C"};
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"tree", listing}, {"ls", listing}}) {
    const RunResult run = RunCsvpanel(args, c);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(HasByteAtOrAbove(run.out, 0x80)) << run.out;
    EXPECT_NE(run.out.find("x?2J"), std::string::npos) << run.out;
  }
  // JSON is for programs: UTF-8 whatever the locale.
  const RunResult json = RunCsvpanel({"tree", "--json", listing}, c);
  EXPECT_NE(json.out.find("\"x\xd0\x9b"
                          "2J\""),
            std::string::npos)
      << json.out;
  // Messages too: the module's Russian refusal text cannot be written in ASCII.
  const std::string bad = dir.Listing("bad.csv", {"no fields here"});
  const RunResult refused = RunCsvpanel({"ls", bad}, c);
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(HasByteAtOrAbove(refused.err, 0x80)) << refused.err;
  EXPECT_NE(refused.err.find("csvpanel: cannot open " + bad + ": ???????? ?????? ????? (C:"),
            std::string::npos)
      << refused.err;
}

TEST(LocaleTest, SingleByteLocaleGetsItsOwnBytesAndNoC1Controls) {
  ScratchDir dir;
  const std::string locales = (dir.Path() / "locales").string();
  const RunResult made = RunProgram(
      "/bin/sh",
      {"-c", "mkdir -p \"$0\" && localedef -i ru_RU -f KOI8-R \"$0/ru_RU.KOI8-R\"", locales});
  if (!std::filesystem::exists(locales + "/ru_RU.KOI8-R/LC_CTYPE")) {
    GTEST_SKIP() << "localedef cannot make ru_RU.KOI8-R here: " << made.err;
  }
  // Code page 866: "Л" (KOI8-R 0xEC), "─" (KOI8-R 0x80, a C1 byte), "│" (0x81).
  const std::string listing = dir.Write("koi.csv", "\x8b\xc4\xb3.txt,1,00000001,t\r\n");
  RunOptions koi8;
  koi8.environment = {"LC_ALL=ru_RU.KOI8-R", "LOCPATH=" + locales};
  const RunResult run = RunCsvpanel({"ls", listing}, koi8);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\xec??.txt"), std::string::npos) << run.out;
  for (unsigned char c : run.out) EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << run.out;
}

}  // namespace
