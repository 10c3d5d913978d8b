/*
 * Turns the description of a listing into a file on disk, and the file back into lines. A
 * Dataset's label gives its file name, and EnsureDataset runs genlisting through the shell when no
 * fresh file of that name exists. EnsureAllDatasets does this for the load, directory and
 * find-data lists together, so a benchmark calling EnsureDataset later normally just gets the
 * path. That path goes to ReadListingLines, or through HostName to code that expects a file
 * manager's name.
 */
#include "benchdata.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/shortstr.h"
#include "listing/format.h"

namespace fs = std::filesystem;

namespace {

// Not part of the file name, so after a change of seed the existing files stay in use until
// genlisting is newer or they are deleted.
constexpr uint64_t kSeed = 1;

// Single quotes keep the shell from expanding anything; a quote inside closes the string, adds an
// escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool IsFresh(const fs::path& file) {
  std::error_code error;
  auto fileTime = fs::last_write_time(file, error);
  if (error) return false;
  auto toolTime = fs::last_write_time(CSV_GENLISTING, error);
  // When genlisting's own time cannot be read, the existing file counts as fresh.
  return error || fileTime >= toolTime;
}

}  // namespace

std::string Dataset::Label() const {
  // A style takes the place of path or flat: 16000 unsorted lines of style deep give
  // "16000/deep/unsorted", and the file listing-16000-deep-unsorted.csv.
  const std::string kind = style != nullptr ? style : pathColumn ? "path" : "flat";
  return std::to_string(lines) + "/" + kind + (sorted ? "/sorted" : "/unsorted");
}

std::string Dataset::FileName() const {
  std::string name = Label();
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return "listing-" + name + ".csv";
}

const std::vector<Dataset>& LoadDatasets() {
  static const std::vector<Dataset> datasets = [] {
    std::vector<Dataset> list;
    for (uint64_t lines : {10000ULL, 100000ULL, 1000000ULL})
      for (bool pathColumn : {true, false})
        for (bool sorted : {true, false}) list.push_back(Dataset{lines, pathColumn, sorted});
    return list;
  }();
  return datasets;
}

const std::vector<Dataset>& DirectoryDatasets() {
  static const std::vector<Dataset> datasets = {{1000000, true, true, "dirs"},
                                                {1000000, true, false, "dirs"},
                                                {1000000, true, false, "realistic"},
                                                {16000, true, false, "deep"}};
  return datasets;
}

const std::vector<uint64_t>& FindDataSizes() {
  static const std::vector<uint64_t> sizes = {100, 10000, 100000};
  return sizes;
}

Dataset FlatSorted(uint64_t lines) {
  return Dataset{lines, false, true};
}

Dataset BigPathSorted() {
  return Dataset{1000000, true, true};
}

std::string DataDir() {
  const char* dir = std::getenv("CSV_BENCH_DATA");
  return dir && *dir ? dir : CSV_BENCH_DATA_DIR;
}

std::string EnsureDataset(const Dataset& data, std::string& error) {
  const fs::path dir = DataDir();
  const fs::path file = dir / data.FileName();
  if (fs::exists(file) && IsFresh(file)) return file.string();

  std::error_code fsError;
  fs::create_directories(dir, fsError);
  // Written beside the target and renamed once genlisting has succeeded, so an interrupted run
  // leaves no partial file under the name checked above.
  const fs::path temporary = file.string() + ".tmp";
  std::string command =
      Quoted(CSV_GENLISTING) + " --seed " + std::to_string(kSeed) + " --lines " +
      std::to_string(data.lines) + (data.pathColumn ? " --path-column" : " --no-path-column") +
      (data.sorted ? " --unsorted 0" : " --unsorted 1") +
      (data.style != nullptr ? std::string(" --style ") + data.style : std::string()) + " " +
      Quoted(temporary.string());
  std::fprintf(stderr, "generating %s\n", file.string().c_str());
  if (std::system(command.c_str()) != 0) {
    error = "genlisting failed: " + command;
    return std::string();
  }
  fs::rename(temporary, file, fsError);
  if (fsError) {
    error = "cannot rename " + temporary.string() + ": " + fsError.message();
    return std::string();
  }
  return file.string();
}

bool EnsureAllDatasets() {
  std::vector<Dataset> all = LoadDatasets();
  all.insert(all.end(), DirectoryDatasets().begin(), DirectoryDatasets().end());
  // Sizes 10000 and 100000 repeat load datasets; the second call finds the file already made.
  for (uint64_t size : FindDataSizes()) all.push_back(FlatSorted(size));
  for (const Dataset& data : all) {
    std::string error;
    if (EnsureDataset(data, error).empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
  }
  return true;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t FileBytes(const std::string& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<uint64_t>(size);
}

std::string HostName(const std::string& path) {
  // For example /tmp/a.csv becomes C:\tmp\a.csv.
  std::string name = "C:" + fs::absolute(path).string();
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

ShortStr HostNameStr(const std::string& path) {
  return StrFromC(HostName(path).c_str());
}

ListingLines ReadListingLines(const std::string& path) {
  ListingLines result;
  const std::string bytes = ReadWholeFile(path);
  bool first = true;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    // Without a final CR LF, end is the file size, so start passes it and the loop ends.
    start = end + 2;
    ShortStr line = StrTrimBlankC(text.c_str());
    // Characters start at data[1], so the length is tested before the first one is looked at.
    if (StrLength(line) == 0 || line.data[1] == '#') continue;
    if (first) {
      first = false;
      // The first data line alone sets pathColumn; if it is refused, the result has no lines.
      if (!CheckFirstLine(line, result.pathColumn)) break;
    }
    result.bytes += StrLength(line);
    result.lines.push_back(line);
  }
  return result;
}
