// The listing files the benchmarks read: made once by genlisting into a cache folder
// (build/<preset>/bench-data, or $CSV_BENCH_DATA) and made again only when genlisting is
// newer than the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/shortstr.h"

struct Dataset {
  uint64_t lines;
  bool pathColumn;
  bool sorted;  // names of a directory in the module's order; otherwise in no order at all
  // Another style of genlisting than the benchmark listing's ("realistic", "dirs", "deep"),
  // with a path column; sorted tells the order of the lines of the dirs style.
  const char* style = nullptr;

  // "1000000/path/sorted": the part of a benchmark name that tells the file.
  std::string Label() const;
  std::string FileName() const;
};

// Load is measured on every combination: 10 000, 100 000 and 1 000 000 lines, with and
// without a path column, names sorted and unsorted. Smaller sizes come first.
const std::vector<Dataset>& LoadDatasets();
// Listings of many directories: 1 000 000 files each in a directory of its own, the lines in
// the order of the directories and in no order; a realistic tree of 1 000 000 files; 16 000
// files in paths of 115 levels (1.8 million directories).
const std::vector<Dataset>& DirectoryDatasets();
// The directory sizes of the GetFindData benchmark (listings without a path column: the
// root holds every file).
const std::vector<uint64_t>& FindDataSizes();
Dataset FlatSorted(uint64_t lines);
Dataset BigPathSorted();

std::string DataDir();
// The file's path, generated first if missing or stale; empty (and error set) on failure.
std::string EnsureDataset(const Dataset& data, std::string& error);
// Makes every file the benchmarks use; false (with a message on stderr) on failure.
bool EnsureAllDatasets();

std::string ReadWholeFile(const std::string& path);
uint64_t FileBytes(const std::string& path);
// The name the file manager passes for a file: "C:" and the absolute path with "\".
std::string HostName(const std::string& path);
ShortStr HostNameStr(const std::string& path);

// The data lines of a listing as the loader sees them (trimmed, comments and blank lines
// left out), with the path-column flag of the first data line.
struct ListingLines {
  std::vector<ShortStr> lines;
  uint64_t bytes = 0;
  bool pathColumn = false;
};
ListingLines ReadListingLines(const std::string& path);
