// ParseDataLine alone, on the lines of the 100 000-line listings (with and without a path
// column), one line per iteration.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "benchdata.h"
#include "listing/format.h"

namespace {

void ParseLines(benchmark::State& state, Dataset data) {
  std::string error;
  const std::string path = EnsureDataset(data, error);
  if (path.empty()) return state.SkipWithError(error.c_str());
  const ListingLines listing = ReadListingLines(path);
  if (listing.lines.empty()) return state.SkipWithError("no data lines");
  // One result is reused for all iterations, so its construction stays out of the timing.
  ListingLine result;
  size_t next = 0;
  int64_t bytes = 0, accepted = 0;
  for (auto _ : state) {
    const ShortStr& line = listing.lines[next];
    bytes += StrLength(line);
    // Refused lines still count as items and bytes; accepted_share shows how many were parsed in
    // full, 1.0 meaning none was refused.
    accepted += ParseDataLine(line, listing.pathColumn, result) ? 1 : 0;
    benchmark::DoNotOptimize(result);
    // Starts over after the last line, as the library chooses the iteration count without regard
    // to the listing's length.
    if (++next == listing.lines.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
  state.counters["accepted_share"] =
      state.iterations() > 0 ? static_cast<double>(accepted) / state.iterations() : 0.0;
}

}  // namespace

void RegisterParseBenchmarks() {
  for (bool pathColumn : {true, false}) {
    // The same file as the 100000/path/sorted or 100000/flat/sorted load dataset, so no extra
    // listing is generated.
    Dataset data{100000, pathColumn, true};
    benchmark::RegisterBenchmark(
        (std::string("ParseDataLine/") + (pathColumn ? "path" : "flat")).c_str(), ParseLines, data);
  }
}
