// Browsing a loaded listing: GetFindData and FreeFindData through the exports on
// directories of 100, 10 000 and 100 000 entries, on the root of the 1 000 000-line flat
// listings, sorted and unsorted, and on one small directory at the far end of the
// 1 000 000-line listing; ChangeDir on the loader's own instance.
#include <benchmark/benchmark.h>

#include <map>
#include <new>
#include <vector>

#include "bench.h"
#include "benchdata.h"
#include "listing/loader.h"
#include "module.h"

namespace {

void FindData(benchmark::State& state, HANDLE handle, const Module* module) {
  int64_t items = 0;
  int count = 0;
  for (auto _ : state) {
    PluginPanelItem* array = nullptr;
    count = 0;
    if (!module->GetFindData(handle, &array, &count, 0)) {
      state.SkipWithError("GetFindData failed");
      break;
    }
    module->FreeFindData(handle, array, count);
    items += count;
  }
  state.SetItemsProcessed(items);
  state.SetBytesProcessed(items * static_cast<int64_t>(sizeof(PluginPanelItem)));
  state.counters["entries"] = count;
}

// The dataset's listing opened through the module (once per process), its file in path.
// Null, with the benchmark skipped, when the file, the module or the open fails.
HANDLE OpenDataset(benchmark::State& state, Dataset data, std::string& path,
                   const Module*& module) {
  std::string error;
  path = EnsureDataset(data, error);
  module = path.empty() ? nullptr : LoadModule(error);
  HANDLE handle = module ? OpenCachedListing(path, error) : nullptr;
  if (handle == nullptr) state.SkipWithError(error.c_str());
  return handle;
}

void FindDataInRoot(benchmark::State& state, Dataset data) {
  std::string path;
  const Module* module = nullptr;
  HANDLE handle = OpenDataset(state, data, path, module);
  if (handle == nullptr) return;
  if (!module->SetDirectory(handle, "\\", 0)) return state.SkipWithError("SetDirectory failed");
  FindData(state, handle, module);
}

// The directory of the last line: created last, so its entries most likely stand at the
// end of the entry collection, where the scan for a directory's first entry is longest.
std::string LastLineDirectory(const std::string& path) {
  ListingLines listing = ReadListingLines(path);
  if (listing.lines.empty()) return std::string();
  const ShortStr& last = listing.lines.back();
  std::string text(reinterpret_cast<const char*>(last.data + 1), StrLength(last));
  size_t end = text.find("\\,");
  if (end == std::string::npos) return std::string();
  size_t start = text.rfind(',', end);  // the comma after the checksum
  return text.substr(start + 1, end - start);
}

void FindDataFarEnd(benchmark::State& state, Dataset data) {
  std::string path;
  const Module* module = nullptr;
  HANDLE handle = OpenDataset(state, data, path, module);
  if (handle == nullptr) return;
  static std::map<std::string, std::string> lastDirs;
  if (!lastDirs.count(path)) lastDirs[path] = LastLineDirectory(path);
  const std::string& dir = lastDirs[path];
  if (dir.empty() || !module->SetDirectory(handle, dir.c_str(), 0))
    return state.SkipWithError(("SetDirectory failed: " + dir).c_str());
  FindData(state, handle, module);
}

// The instance ChangeDir runs on, loaded once and kept.
ListingPlugin* LoadedInstance(const std::string& path, std::string& error) {
  static std::map<std::string, ListingPlugin*> instances;
  auto found = instances.find(path);
  if (found != instances.end()) return found->second;
  ListingPlugin* plugin = new (std::nothrow) ListingPlugin;
  if (plugin == nullptr || !plugin->Load(HostNameStr(path))) {
    error = "Load failed";
    delete plugin;
    return nullptr;
  }
  instances[path] = plugin;
  return plugin;
}

// Every directory of the listing by its absolute path, in a fixed shuffled order so that
// consecutive lookups land far apart.
std::vector<ShortStr> ShuffledPaths(const ListingPlugin& plugin) {
  std::vector<ShortStr> paths;
  for (int32_t i = 1; i <= plugin.dirs.Count(); ++i)
    paths.push_back(static_cast<const DirRecord*>(plugin.dirs.At(i))->path());
  uint64_t state = 0x2545F4914F6CDD1DULL;
  for (size_t i = paths.size(); i > 1; --i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::swap(paths[i - 1], paths[state % i]);
  }
  return paths;
}

void ChangeDirectory(benchmark::State& state, Dataset data) {
  std::string error;
  const std::string path = EnsureDataset(data, error);
  if (path.empty()) return state.SkipWithError(error.c_str());
  ListingPlugin* plugin = LoadedInstance(path, error);
  if (plugin == nullptr) return state.SkipWithError(error.c_str());
  const std::vector<ShortStr> paths = ShuffledPaths(*plugin);
  size_t next = 0;
  int64_t bytes = 0, moved = 0;
  for (auto _ : state) {
    bytes += StrLength(paths[next]);
    moved += plugin->ChangeDir(paths[next]) ? 1 : 0;
    if (++next == paths.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
  state.counters["dirs"] = static_cast<double>(paths.size());
  state.counters["found_share"] =
      state.iterations() > 0 ? static_cast<double>(moved) / state.iterations() : 0.0;
}

}  // namespace

void RegisterNavigationBenchmarks() {
  for (uint64_t size : FindDataSizes())
    benchmark::RegisterBenchmark(("GetFindData/" + std::to_string(size)).c_str(), FindDataInRoot,
                                 FlatSorted(size))
        ->Unit(benchmark::kMicrosecond);
  // The root of the 1M flat listing, its names sorted and in no order: the entries of the
  // second lie in memory in file order, and the walk in listing order jumps about them.
  for (bool sorted : {true, false}) {
    const Dataset data{1000000, false, sorted};
    benchmark::RegisterBenchmark(("GetFindData/" + data.Label()).c_str(), FindDataInRoot, data)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(("GetFindData/far-end-of/" + BigPathSorted().Label()).c_str(),
                               FindDataFarEnd, BigPathSorted())
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("ChangeDir/" + BigPathSorted().Label()).c_str(), ChangeDirectory,
                               BigPathSorted());
}
