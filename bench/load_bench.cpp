// Loading a listing: ListingPlugin::Load on every dataset, beside the cheapest thing that
// reads the same file (read() and memchr splitting into CR LF lines), and through the
// OpenFilePlugin export.
//
// Every timed load runs in a child process forked for that one iteration. Where the
// allocator places the records decides how much work the sorted insertions do (entries are
// ordered by the address of their directory record), so a load after earlier loads in the
// same process can take many times longer than the first one. A fresh child per iteration
// gives every iteration the same heap; the Reload cases show the other situation on
// purpose: one listing loaded and closed before the timed load, as when the file manager
// opens a second listing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "bench.h"
#include "benchdata.h"
#include "core/memory.h"
#include "listing/loader.h"
#include "module.h"

namespace {

// What a child reports of its one timed load.
struct LoadResult {
  double seconds = 0.0;
  double closeSeconds = 0.0;   // of ClosePlugin after the load, where it was timed
  uint64_t peakBytes = 0;      // heap in use at the peak, above what was in use before
  int64_t residentBytes = -1;  // the same for the process's resident memory; -1: unknown
  int64_t entries = 0;
  int64_t dirs = 0;
  int32_t status = 0;  // the instance's status code; ErrNoMemory when it was not made
  bool loaded = false;
};

bool WriteAll(int fd, const void* bytes, size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t done = write(fd, p, count);
    if (done <= 0) return false;
    p += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

bool ReadAll(int fd, void* bytes, size_t count) {
  char* p = static_cast<char*>(bytes);
  while (count > 0) {
    ssize_t done = read(fd, p, count);
    if (done <= 0) return false;
    p += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

// Runs work in a forked child and returns what it reported; false when the child could not
// be started or did not report.
bool RunInChild(const std::function<LoadResult()>& work, LoadResult& result) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return false;
  }
  if (child == 0) {
    close(channel[0]);
    LoadResult done = work();
    _exit(WriteAll(channel[1], &done, sizeof done) ? 0 : 1);  // no clean-up: not timed
  }
  close(channel[1]);
  const bool reported = ReadAll(channel[0], &result, sizeof result);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
int64_t StatusBytes(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t bytes = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      bytes = std::atoll(line + length + 1) * 1024;  // given in kB
      break;
    }
  }
  std::fclose(status);
  return bytes;
}

// Starts counting the resident memory's peak afresh; the resident bytes now, -1 when the
// system cannot do that.
int64_t RestartResidentPeak() {
  FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear == nullptr) return -1;
  const bool cleared = std::fputs("5", clear) >= 0;  // 5: reset the peak to the current size
  if (std::fclose(clear) != 0 || !cleared) return -1;
  return StatusBytes("VmRSS");
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// earlierLoads listings are loaded and closed first, untimed.
LoadResult TimedLoad(const ShortStr& name, int earlierLoads) {
  for (int i = 0; i < earlierLoads; ++i) {
    ListingPlugin* earlier = new (std::nothrow) ListingPlugin;
    if (earlier != nullptr) earlier->Load(name);
    delete earlier;
  }
  LoadResult result;
  const size_t before = MemBytesInUse();
  MemResetPeak();
  const int64_t residentBefore = RestartResidentPeak();
  const auto start = std::chrono::steady_clock::now();
  ListingPlugin* plugin = new (std::nothrow) ListingPlugin;
  result.loaded = plugin != nullptr && plugin->Load(name);
  result.seconds = SecondsSince(start);
  result.peakBytes = MemPeakBytes() - before;
  const int64_t residentPeak = StatusBytes("VmHWM");
  if (residentBefore >= 0 && residentPeak >= residentBefore) {
    result.residentBytes = residentPeak - residentBefore;
  }
  result.status = plugin != nullptr ? plugin->Status() : ErrNoMemory;
  if (plugin != nullptr) {
    result.entries = plugin->entries.Count();
    result.dirs = plugin->dirs.Count();
  }
  return result;
}

// OpenFilePlugin, and with close ClosePlugin of the same listing after it: the time the file
// manager waits when the panel leaves the listing.
LoadResult TimedOpen(const Module& module, char* name, bool close) {
  LoadResult result;
  const auto start = std::chrono::steady_clock::now();
  HANDLE handle = module.OpenFilePlugin(name, nullptr, 0);
  result.seconds = SecondsSince(start);
  result.loaded = handle != INVALID_HANDLE_VALUE;
  if (!close || !result.loaded) return result;
  const auto closing = std::chrono::steady_clock::now();
  module.ClosePlugin(handle);
  result.closeSeconds = SecondsSince(closing);
  return result;
}

// Seconds per load of each Load case run so far, by its label, to foresee the cost of the
// next size up.
std::map<std::string, double>& LoadSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

double BudgetSeconds() {
  const char* text = std::getenv("CSV_BENCH_BUDGET");
  double budget = text ? std::atof(text) : 0.0;
  return budget > 0.0 ? budget : 300.0;
}

// The time one load of data will take, foreseen from the two sizes below it (growth taken
// as at least linear and at most quadratic); 0 when they have not been measured.
double ForeseenSeconds(const std::string& prefix, const Dataset& data) {
  Dataset smaller = data, smallest = data;
  smaller.lines = data.lines / 10;
  smallest.lines = data.lines / 100;
  auto& seconds = LoadSeconds();
  auto a = seconds.find(prefix + smallest.Label()), b = seconds.find(prefix + smaller.Label());
  if (a == seconds.end() || b == seconds.end() || a->second <= 0.0) return 0.0;
  double exponent = std::log10(b->second / a->second);
  exponent = exponent < 1.0 ? 1.0 : exponent > 2.0 ? 2.0 : exponent;
  return b->second * std::pow(10.0, exponent);
}

void SetThroughput(benchmark::State& state, uint64_t items, uint64_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(items) * state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// Before the first timed run of a case, one load in a child that is not timed. On a virtual
// machine, memory that has been free for a while is taken back by the host, and the first
// load after a pause pays for having it backed again (1.2 to 1.6 s here instead of 0.4 for
// a million lines), often in several runs one after another.
void WarmUpOnce(const std::string& label, const std::function<LoadResult()>& work) {
  static std::set<std::string> warmed;
  if (!warmed.insert(label).second) return;
  LoadResult ignored;
  RunInChild(work, ignored);
}

// The load benchmarks: each iteration one child, its reported time the iteration's time.
void ChildLoads(benchmark::State& state, const std::string& prefix, const Dataset& data,
                const std::function<LoadResult()>& work) {
  std::string error;
  const std::string path = EnsureDataset(data, error);
  if (path.empty()) return state.SkipWithError(error.c_str());
  const double foreseen = ForeseenSeconds(prefix, data);
  if (foreseen > BudgetSeconds()) {
    std::string reason = "skipped: foreseen " + std::to_string(static_cast<int>(foreseen)) +
                         " s per load, over the budget (CSV_BENCH_BUDGET)";
    return state.SkipWithError(reason.c_str());
  }
  LoadResult result;
  WarmUpOnce(prefix + data.Label(), work);
  double total = 0.0;
  for (auto _ : state) {
    if (!RunInChild(work, result) || !result.loaded) {
      std::string reason = "load failed, status " + std::to_string(result.status);
      state.SkipWithError(reason.c_str());
      break;
    }
    state.SetIterationTime(result.seconds);
    total += result.seconds;
    if (result.closeSeconds > 0.0) {
      state.counters["close_seconds"] = result.closeSeconds;
      state.counters["close_to_open"] = result.closeSeconds / result.seconds;
    }
  }
  if (state.iterations() > 0) LoadSeconds()[prefix + data.Label()] = total / state.iterations();
  SetThroughput(state, data.lines, FileBytes(path));
  if (result.entries > 0) {
    state.counters["entries"] = static_cast<double>(result.entries);
    state.counters["dirs"] = static_cast<double>(result.dirs);
    state.counters["heap_bytes_per_entry"] =
        static_cast<double>(result.peakBytes) / static_cast<double>(result.entries);
    if (result.residentBytes >= 0) {
      state.counters["resident_bytes_per_entry"] =
          static_cast<double>(result.residentBytes) / static_cast<double>(result.entries);
    }
  }
}

void LoadListing(benchmark::State& state, Dataset data, int earlierLoads) {
  std::string error;
  const ShortStr name = HostNameStr(EnsureDataset(data, error));
  ChildLoads(state, earlierLoads > 0 ? "Reload/" : "Load/", data,
             [&name, earlierLoads] { return TimedLoad(name, earlierLoads); });
}

void OpenThroughExport(benchmark::State& state, Dataset data, bool close) {
  std::string error;
  const Module* module = LoadModule(error);
  if (module == nullptr) return state.SkipWithError(error.c_str());
  std::string name = HostName(EnsureDataset(data, error));
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  ChildLoads(state, close ? "ClosePlugin/" : "OpenFilePlugin/", data,
             [module, &text, close] { return TimedOpen(*module, text.data(), close); });
}

// The floor for Load: read the whole file with read() and count its CR LF lines with
// memchr, nothing else.
void SplitLines(benchmark::State& state, Dataset data) {
  std::string error;
  const std::string path = EnsureDataset(data, error);
  if (path.empty()) return state.SkipWithError(error.c_str());
  const uint64_t size = FileBytes(path);
  std::vector<char> buffer(size + 1);
  uint64_t lines = 0;
  for (auto _ : state) {
    int file = open(path.c_str(), O_RDONLY);
    if (file < 0) return state.SkipWithError("cannot open the listing");
    size_t filled = 0;
    ssize_t got;
    while ((got = read(file, buffer.data() + filled, buffer.size() - filled)) > 0)
      filled += static_cast<size_t>(got);
    close(file);
    lines = 0;
    const char* p = buffer.data();
    const char* end = p + filled;
    while (p < end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      if (cr == nullptr) {
        ++lines;  // the last line, without its CR LF
        break;
      }
      if (cr + 1 < end && cr[1] == '\n') {
        ++lines;
        p = cr + 2;
      } else {
        p = cr + 1;  // a lone CR is an ordinary character
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  SetThroughput(state, data.lines, size);
  state.counters["lines"] = static_cast<double>(lines);
}

void Milliseconds(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond);
}

// A load is timed in several runs and the fastest counts, as for the sqlite3 import beside
// it: on a virtual machine the first touch of fresh memory now and then costs several times
// the usual (the host backs it late), and such a run says nothing about the load.
void BestOfRuns(benchmark::internal::Benchmark* benchmark) {
  Milliseconds(benchmark);
  benchmark->Repetitions(5);
}

}  // namespace

void RegisterLoadBenchmarks() {
  for (const Dataset& data : LoadDatasets()) {
    Milliseconds(
        benchmark::RegisterBenchmark(("LineSplit/" + data.Label()).c_str(), SplitLines, data)
            ->UseRealTime());
    BestOfRuns(benchmark::RegisterBenchmark(("Load/" + data.Label()).c_str(), LoadListing, data, 0)
                   ->UseManualTime());
  }
  for (const Dataset& data : DirectoryDatasets()) {
    BestOfRuns(benchmark::RegisterBenchmark(("Load/" + data.Label()).c_str(), LoadListing, data, 0)
                   ->UseManualTime());
  }
  for (uint64_t lines : {100000ULL, 1000000ULL}) {
    Dataset data{lines, true, true};
    BestOfRuns(
        benchmark::RegisterBenchmark(("Reload/" + data.Label()).c_str(), LoadListing, data, 1)
            ->UseManualTime());
  }
  BestOfRuns(benchmark::RegisterBenchmark(("OpenFilePlugin/" + BigPathSorted().Label()).c_str(),
                                          OpenThroughExport, BigPathSorted(), false)
                 ->UseManualTime());
  // One open and close a child, in seven children: each reports its close against its open.
  Milliseconds(benchmark::RegisterBenchmark(("ClosePlugin/" + BigPathSorted().Label()).c_str(),
                                            OpenThroughExport, BigPathSorted(), true)
                   ->UseManualTime()
                   ->Iterations(1)
                   ->Repetitions(7));
}
