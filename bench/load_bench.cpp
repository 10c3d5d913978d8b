// Loading a listing: ListingPlugin::Load on every dataset, beside the cheapest thing that
// reads the same file (read() and memchr splitting into CR LF lines), and once through the
// OpenFilePlugin export.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "bench.h"
#include "benchdata.h"
#include "core/memory.h"
#include "listing/loader.h"
#include "module.h"

namespace {

// Seconds per iteration of each Load case run so far, by its label, to foresee the cost of
// the next size up.
std::map<std::string, double>& LoadSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

double BudgetSeconds() {
  const char* text = std::getenv("CSV_BENCH_BUDGET");
  double budget = text ? std::atof(text) : 0.0;
  return budget > 0.0 ? budget : 300.0;
}

// The time one iteration of data will take, foreseen from the two sizes below it (growth
// taken as at least linear and at most quadratic); 0 when they have not been measured.
double ForeseenSeconds(const Dataset& data) {
  Dataset smaller = data, smallest = data;
  smaller.lines = data.lines / 10;
  smallest.lines = data.lines / 100;
  auto& seconds = LoadSeconds();
  auto a = seconds.find(smallest.Label()), b = seconds.find(smaller.Label());
  if (a == seconds.end() || b == seconds.end() || a->second <= 0.0) return 0.0;
  double exponent = std::log10(b->second / a->second);
  exponent = exponent < 1.0 ? 1.0 : exponent > 2.0 ? 2.0 : exponent;
  return b->second * std::pow(10.0, exponent);
}

void SetThroughput(benchmark::State& state, uint64_t items, uint64_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(items) * state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void LoadListing(benchmark::State& state, Dataset data) {
  std::string error;
  const std::string path = EnsureDataset(data, error);
  if (path.empty()) return state.SkipWithError(error.c_str());
  const double foreseen = ForeseenSeconds(data);
  if (foreseen > BudgetSeconds()) {
    std::string reason = "skipped: foreseen " + std::to_string(static_cast<int>(foreseen)) +
                         " s per load, over the budget (CSV_BENCH_BUDGET)";
    return state.SkipWithError(reason.c_str());
  }
  const ShortStr name = HostNameStr(path);
  int64_t entries = 0, dirs = 0;
  size_t peakBytes = 0;
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const size_t before = MemBytesInUse();
    MemResetPeak();
    ListingPlugin* plugin = new (std::nothrow) ListingPlugin;
    const bool loaded = plugin != nullptr && plugin->Load(name);
    state.PauseTiming();
    if (!loaded) {
      std::string reason =
          "Load failed, status " + std::to_string(plugin ? plugin->Status() : ErrNoMemory);
      delete plugin;
      state.SkipWithError(reason.c_str());
      break;
    }
    peakBytes = MemPeakBytes() - before;
    entries = plugin->entries.Count();
    dirs = plugin->dirs.Count();
    delete plugin;
    state.ResumeTiming();
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (state.iterations() > 0) LoadSeconds()[data.Label()] = elapsed / state.iterations();
  SetThroughput(state, data.lines, FileBytes(path));
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["dirs"] = static_cast<double>(dirs);
  state.counters["heap_bytes_per_entry"] =
      entries > 0 ? static_cast<double>(peakBytes) / static_cast<double>(entries) : 0.0;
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
        ++lines;  // the last line without its terminator
        break;
      }
      if (cr + 1 < end && cr[1] == '\n') ++lines;
      p = cr + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  SetThroughput(state, data.lines, size);
  state.counters["lines"] = static_cast<double>(lines);
}

// Load through the export, as the file manager opens a listing (closing is not timed).
void OpenThroughExport(benchmark::State& state, Dataset data) {
  std::string error;
  const std::string path = EnsureDataset(data, error);
  if (path.empty()) return state.SkipWithError(error.c_str());
  const Module* module = LoadModule(error);
  if (module == nullptr) return state.SkipWithError(error.c_str());
  std::string name = HostName(path);
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  for (auto _ : state) {
    HANDLE handle = module->OpenFilePlugin(text.data(), nullptr, 0);
    state.PauseTiming();
    if (handle == INVALID_HANDLE_VALUE) {
      state.SkipWithError("OpenFilePlugin refused the listing");
      break;
    }
    module->ClosePlugin(handle);
    state.ResumeTiming();
  }
  SetThroughput(state, data.lines, FileBytes(path));
}

}  // namespace

void RegisterLoadBenchmarks() {
  for (const Dataset& data : LoadDatasets()) {
    benchmark::RegisterBenchmark(("LineSplit/" + data.Label()).c_str(), SplitLines, data)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Load/" + data.Label()).c_str(), LoadListing, data)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark(("OpenFilePlugin/" + BigPathSorted().Label()).c_str(),
                               OpenThroughExport, BigPathSorted())
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
