// The benchmark program. Besides Google Benchmark's own flags it takes
// --csv_generate_only: make the listing files and stop.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench.h"
#include "benchdata.h"
#include "module.h"

int main(int argc, char** argv) {
  bool generateOnly = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--csv_generate_only") == 0)
      generateOnly = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  if (!EnsureAllDatasets()) return 1;
  if (generateOnly) return 0;

  RegisterLoadBenchmarks();
  RegisterParseBenchmarks();
  RegisterNavigationBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CloseCachedListings();
  return 0;
}
