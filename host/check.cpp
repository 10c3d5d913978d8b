/*
 * Compares the files named in a listing with those in a folder on disk and reports each one's
 * state. RunCheck first walks the whole listing into ListedEntry records, then opens the folder
 * and gives both to a Checker. There a ChecksumPool reads the listed files while a second thread
 * collects the paths found on disk, and the calling thread reports results in listing order as
 * they become ready. Files on disk that the listing lacks follow once the walker has been joined,
 * then the summary. The exit code says whether everything agreed.
 */
#include "host/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <thread>

#include "host/cli.h"
#include "host/disktree.h"
#include "host/filesums.h"
#include "host/progress.h"
#include "host/text.h"
#include "host/walk.h"

namespace {

// The longest wait for one result before the progress line is brought up to date again.
constexpr auto WriterWait = std::chrono::milliseconds(100);

// The values index counts_ and ResultNames, so a new one needs its name in the same place. All
// kinds from ResultMissing on count as problems, and ResultKinds must stay last as the number of
// kinds.
enum Result {
  ResultOk,
  ResultMissing,
  ResultSize,
  ResultChecksum,
  ResultUnreadable,
  ResultNew,
  ResultKinds
};
const char* const ResultNames[ResultKinds] = {"OK",       "MISSING",    "SIZE",
                                              "CHECKSUM", "UNREADABLE", "NEW"};

// A file as the listing names it, its path turned into one below the folder on disk.
struct ListedEntry {
  std::string path;      // UTF-8, "/" between folders
  bool possible = true;  // false: no file on disk can have this path
  uint32_t size = 0;
  uint32_t checksum = 0;
};

bool IsPossiblePart(const std::string& part) {
  // These parts would name some other place on disk: ".." climbs out of its folder, and a part
  // with a "/" would be taken for two.
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

// The checksum of a description "[XXXXXXXX] tail".
bool DescriptionChecksum(std::string_view description, uint32_t& checksum) {
  if (description.size() < 10 || description[0] != '[' || description[9] != ']') return false;
  checksum = 0;
  for (size_t i = 1; i <= 8; ++i) {
    const char c = description[i];
    // Only capital letters are taken as hex digits; a lower-case one makes the description count
    // as having no checksum.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    checksum = checksum << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

// The files of one directory of the walk, added to files.
void AddListedFiles(const DirSnapshot& dir, std::vector<ListedEntry>& files) {
  std::string parts;
  bool possible = true;
  const std::string& curDir = dir.info.curDir;
  // "DOS\BIN" gives the parts "DOS/BIN/", while the root's empty curDir skips the loop and leaves
  // no prefix. The path is built to the end even when a part is impossible, since it is still
  // needed for the report.
  for (size_t begin = 0; !curDir.empty() && begin <= curDir.size();) {
    size_t end = curDir.find('\\', begin);
    if (end == std::string::npos) end = curDir.size();
    const std::string part = ToUtf8(FromCp866(curDir.substr(begin, end - begin)));
    possible = possible && IsPossiblePart(part);
    parts += part + "/";
    begin = end + 1;
  }
  for (size_t i = 0; i < dir.items.Count(); ++i) {
    const PanelEntry item = dir.items[i];
    if (item.IsFolder()) continue;
    ListedEntry file;
    const std::string name = ToUtf8(FromCp866(item.name));
    file.path = parts + name;
    // A file whose description holds no checksum is treated as impossible too, as there is nothing
    // to compare; it ends up as MISSING.
    file.possible =
        possible && IsPossiblePart(name) && DescriptionChecksum(item.description, file.checksum);
    file.size = item.size;
    files.push_back(std::move(file));
  }
}

// Written by the walker thread and read by Run only after the join, so it needs no lock.
struct DiskFiles {
  std::vector<std::string> paths;
  std::string error;
};

class Checker {
 public:
  Checker(const CheckOptions& options, int rootFd)
      : options_(options),
        rootFd_(rootFd),
        pool_(rootFd, options.jobs > 0 ? options.jobs : DefaultJobs(), never_),
        progress_(options.quiet) {}

  int Run(const std::vector<ListedEntry>& listed, const struct stat* listingFile);

 private:
  void Print(const std::string& path, Result result, const FileJob* job, const ListedEntry* entry);

  const CheckOptions& options_;
  // Borrowed: RunCheck opens the descriptor and closes it after the Checker is gone.
  const int rootFd_;
  // Passed to the pool and the disk walk as their stop flag, and never set. It must be declared
  // before pool_, because members are built in the order of declaration.
  const std::atomic<bool> never_{false};
  ChecksumPool pool_;
  ProgressLine progress_;
  uint64_t counts_[ResultKinds] = {};
  // The entries of the "files" array, gathered here because Run writes the JSON in one piece at
  // the end.
  std::string json_;
};

// Turns how the reading went into a verdict. A problem text is set only for UNREADABLE, and Run
// prints it as a message of its own.
Result ResultOf(const FileJob& job, const ListedEntry& entry, std::string& problem) {
  switch (job.outcome) {
    case ReadOutcome::Read:
      return job.checksum == entry.checksum ? ResultOk : ResultChecksum;
    case ReadOutcome::OtherSize:
    case ReadOutcome::TooLarge:
      return ResultSize;
    case ReadOutcome::Changed:
      problem = "it changed while it was read";
      return ResultUnreadable;
    case ReadOutcome::Failed:
      problem = std::strerror(job.error);
      return ResultUnreadable;
    default:
      // Every outcome not named above counts as a file that is not there.
      return ResultMissing;
  }
}

std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

void Checker::Print(const std::string& path, Result result, const FileJob* job,
                    const ListedEntry* entry) {
  // Counted before the quiet test, so the summary includes the OK files that are not printed.
  ++counts_[result];
  if (options_.quiet && result == ResultOk) return;
  if (options_.json) {
    json_ += std::string(json_.empty() ? "" : ",\n") +
             "    { \"path\": " + JsonString(FromUtf8(path)) + ", \"result\": \"" +
             ResultNames[result] + "\"";
    // A NEW file has no entry in the listing and no job, so it carries only its path and result.
    if (entry != nullptr) {
      json_ += ", \"listedSize\": " + std::to_string(entry->size) + ", \"listedChecksum\": \"" +
               HexText(entry->checksum) + "\"";
    }
    if (job != nullptr &&
        (result == ResultOk || result == ResultSize || result == ResultChecksum)) {
      json_ += ", \"size\": " + std::to_string(job->size);
      // For a SIZE result only the size that was found is given, with no checksum.
      if (result != ResultSize) json_ += ", \"checksum\": \"" + HexText(job->checksum) + "\"";
    }
    json_ += " }";
    return;
  }
  // Takes the progress line away first, so that the result does not run into it on a terminal.
  progress_.Clear();
  const std::string line = ShowUtf8(path) + ": " + ResultNames[result] + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int Checker::Run(const std::vector<ListedEntry>& listed, const struct stat* listingFile) {
  std::set<std::string> listedPaths;
  std::vector<FileJob> jobs;
  // Makes exactly one job per entry, in the same order, so that one index serves the listing and
  // the pool alike. Impossible paths get a job too, marked not to be read, or the later indexes
  // would shift.
  for (size_t i = 0; i < listed.size(); ++i) {
    const ListedEntry& entry = listed[i];
    listedPaths.insert(entry.path);
    FileJob job;
    job.path = entry.path;
    // Where the file name begins in the path: 4 for "DOS/A.TXT", 0 for a file in the top folder.
    job.nameAt = entry.path.rfind('/') == std::string::npos ? 0 : entry.path.rfind('/') + 1;
    job.read = entry.possible;
    job.hasExpectedSize = true;
    job.expectedSize = entry.size;
    job.sizeFound = entry.size;
    jobs.push_back(std::move(job));
  }
  pool_.Add(jobs);
  pool_.Close();
  DiskFiles disk;
  std::thread walker([&] {
    // An exception that left the thread function would end the whole program, so running out of
    // memory becomes an error text.
    try {
      WalkDisk(
          rootFd_,
          [&](DiskFolder& folder) {
            // The first folder error is kept and the walk goes on; even one makes the exit code a
            // failure.
            if (folder.error != 0 && disk.error.empty()) {
              disk.error = "cannot read the folder " +
                           ShowUtf8(folder.parts.empty() ? options_.dir : folder.parts) + ": " +
                           std::strerror(folder.error);
            }
            for (const DiskEntry& file : folder.files) {
              // The listing may lie in the folder it describes and is not to be reported as NEW.
              // Device and inode recognise it however its path was written.
              if (listingFile != nullptr && file.device == listingFile->st_dev &&
                  file.inode == listingFile->st_ino) {
                continue;
              }
              disk.paths.push_back(folder.parts + file.name);
            }
            return true;
          },
          never_);
    } catch (const std::bad_alloc&) {
      disk.error = "not enough memory to walk " + ShowUtf8(options_.dir);
    }
  });
  for (size_t index = 0; index < listed.size();) {
    bool finished = false;
    const FileJob* job = pool_.Wait(index, WriterWait, finished);
    const std::string folder = index < listed.size() ? listed[index].path : std::string();
    progress_.Update({pool_.FilesDone(), pool_.FilesAdded(), pool_.BytesDone(), pool_.BytesAdded(),
                      folder.substr(0, folder.rfind('/') + 1)});
    // No result within the wait: the same index is tried again, after the progress line was
    // refreshed.
    if (job == nullptr) continue;
    std::string problem;
    const Result result =
        listed[index].possible ? ResultOf(*job, listed[index], problem) : ResultMissing;
    if (!problem.empty()) {
      progress_.Clear();
      Complain(ShowUtf8(job->path) + ": " + problem);
    }
    Print(listed[index].path, result, job, &listed[index]);
    ++index;
  }
  // Must come before disk is read below, and before the thread object is destroyed, which would
  // end the program if it were still joinable.
  walker.join();
  progress_.Clear();
  if (!disk.error.empty()) Complain(disk.error);
  for (const std::string& path : disk.paths) {
    // Paths are compared exactly, letter case included: "a.txt" on disk is NEW when the listing
    // has "A.TXT".
    if (listedPaths.count(path) == 0) Print(path, ResultNew, nullptr, nullptr);
  }
  uint64_t problems = 0;
  // Starts after ResultOk, so NEW files count as problems as well.
  for (int result = ResultMissing; result < ResultKinds; ++result) problems += counts_[result];
  if (options_.json) {
    std::string out = "{\n  \"listing\": " + JsonString(FromUtf8(options_.listing)) +
                      ",\n  \"dir\": " + JsonString(FromUtf8(options_.dir)) +
                      ",\n  \"files\": [\n" + json_ + (json_.empty() ? "" : "\n") +
                      "  ],\n  \"summary\": { \"listed\": " + std::to_string(listed.size());
    for (int result = 0; result < ResultKinds; ++result) {
      out += std::string(", \"") + ResultNames[result] + "\": " + std::to_string(counts_[result]);
    }
    out += " }\n}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
  } else if (!options_.quiet || problems > 0) {
    std::string summary = std::to_string(listed.size()) + " listed files: ";
    for (int result = 0; result < ResultKinds; ++result) {
      // A semicolon sets NEW apart, because those files are not among the listed ones: "3 listed
      // files: 2 OK, 1 MISSING, 0 SIZE, 0 CHECKSUM, 0 UNREADABLE; 4 NEW".
      summary += std::string(result == 0           ? ""
                             : result == ResultNew ? "; "
                                                   : ", ") +
                 std::to_string(counts_[result]) + " " + ResultNames[result];
    }
    Complain(summary);
  }
  return problems == 0 && disk.error.empty() ? ExitOk : ExitNotOpened;
}

}  // namespace

// A listing or folder that cannot be opened gives ExitUsage, which keeps a check that never began
// apart from one that found differences, ExitNotOpened.
int RunCheck(const CheckOptions& options, const std::string& module) {
  std::string error;
  Options opening;
  opening.listing = options.listing;
  opening.module = module;
  OpenedListing listing;
  std::vector<ListedEntry> listed;
  const auto addFiles = [&listed](DirSnapshot& dir, std::string&) {
    AddListedFiles(dir, listed);
    return true;
  };
  if (!listing.Open(opening, error) || !WalkTree(listing.Session(), addFiles, error)) {
    Complain(error);
    return ExitUsage;
  }
  const int rootFd = open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    Complain("cannot read the folder " + ShowUtf8(options.dir) + ": " + std::strerror(errno));
    return ExitUsage;
  }
  struct stat listingFile;
  // A failed stat is no error here; the listing file is then simply not left out of the disk walk.
  const bool haveListing = stat(options.listing.c_str(), &listingFile) == 0;
  int status;
  {
    // The block destroys the Checker, and with it the pool that was given rootFd, before the
    // descriptor is closed.
    Checker checker(options, rootFd);
    status = checker.Run(listed, haveListing ? &listingFile : nullptr);
  }
  close(rootFd);
  return status;
}
