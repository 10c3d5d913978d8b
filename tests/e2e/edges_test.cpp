// csvpanel at its own edges: output that cannot be written, listings that are not files,
// too little memory, locales that are not UTF-8. Each ends with one clear line on standard
// error and the right exit status, never with a hang, an abort or a false success.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// A listing with a path column made by the benchmarks' generator.
std::string Generated(const ScratchDir& dir, const std::string& name, uint64_t lines) {
  const std::string path = (dir.Path() / name).string();
  const RunResult made =
      RunProgram(GENLISTING, {"--lines", std::to_string(lines), "--path-column", path});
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

}  // namespace
