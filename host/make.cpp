/*
 * Makes the listing with two roles running side by side. A walking thread visits the folders and
 * queues what it finds as jobs, a pool of threads reads the files, and the calling thread takes
 * the jobs in the order they were queued, so lines come in walking order whichever file is read
 * first. What cannot be listed is queued too, with its reason, so that one thread prints all
 * reports, each in its place. A signal or a failed write stops everyone through the shared
 * stopRequested flag. The output is committed only when the run got to its end; a refused, failed
 * or interrupted one is discarded.
 */
#include "host/make.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <thread>

#include "host/cli.h"
#include "host/disktree.h"
#include "host/filesums.h"
#include "host/hostname.h"
#include "host/listingfile.h"
#include "host/listingline.h"
#include "host/progress.h"
#include "host/text.h"

namespace {

// The longest the writer sleeps waiting for a job. It bounds how stale the progress line gets and
// how late a stop is noticed while a large file is being read.
constexpr auto WriterWait = std::chrono::milliseconds(100);

enum class TailKind { None, Mtime, Text };

struct MakeSettings {
  MakeOptions options;
  ListingForm form;
  TailKind tail = TailKind::Mtime;
  std::string tailText;  // in the listing's code page
  unsigned jobs = 1;
};

// Why a file is left out, for the summary.
enum LeftOut {
  LeftSymbolicLink,
  LeftDevice,
  LeftFifo,
  LeftSocket,
  LeftUnknownKind,
  LeftUnreadableFolder,
  LeftUnreadable,
  LeftUnwritable,
  LeftTooLarge,
  LeftChanged,
  // Stays last: its value is the number of kinds and sizes both LeftOutWords and Maker::leftOut_.
  // A new kind goes before it, with its words at the same position in the table.
  LeftKinds
};

// The summary's words for each kind: one, several.
const char* const LeftOutWords[LeftKinds][2] = {
    {"symbolic link", "symbolic links"},
    {"device", "devices"},
    {"FIFO", "FIFOs"},
    {"socket", "sockets"},
    {"file of unknown kind", "files of unknown kind"},
    {"folder that cannot be read", "folders that cannot be read"},
    {"file that cannot be read", "files that cannot be read"},
    {"file whose line cannot be written", "files whose lines cannot be written"},
    {"file of 4 GiB or more", "files of 4 GiB or more"},
    {"file that changed while it was read", "files that changed while they were read"},
};

// The options turned into what make works with; false with the reason for a tail that
// cannot be written.
bool Settle(const MakeOptions& options, MakeSettings& settings, std::string& error) {
  settings.options = options;
  settings.form.hasPathColumn = !options.flat;
  settings.form.page =
      options.encoding == "1251" ? ListingCodePage::Cp1251 : ListingCodePage::Cp866;
  settings.jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
  // These two words are taken as keywords, so a tail whose whole text is "none" or "mtime" cannot
  // be asked for as text.
  if (options.tail == "none" || options.tail == "mtime") {
    settings.tail = options.tail == "none" ? TailKind::None : TailKind::Mtime;
    return true;
  }
  settings.tail = TailKind::Text;
  std::string why;
  // CheckTail leaves the tail in the listing's code page, so TailFor can hand it to each line
  // without converting it again.
  if (CheckTail(settings.form, options.tail, settings.tailText, why)) return true;
  error = "--tail " + ShowUtf8(options.tail) + ": " + why;
  return false;
}

// Local time to the minute, used both for the tail of a file and for the header line.
std::string MinuteText(int64_t seconds) {
  const time_t time = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// SIGINT, SIGTERM and SIGHUP set a flag instead of ending the program, so that it can take
// its temporary file away first; Raise then ends it by the same signal.
std::atomic<bool> stopRequested{false};
// Of the type that a signal handler may write. Zero means that no signal came, which tells an
// interruption from a stop that Run asked for itself after a failed write.
volatile sig_atomic_t caughtSignal = 0;

void OnStopSignal(int signal) {
  // The number is stored before the flag, so whoever sees the flag raised by a signal finds the
  // number there too.
  caughtSignal = signal;
  stopRequested.store(true);
}

// Holds the three handlers for the length of a scope and puts the previous ones back at its end.
// Raise is static because it is called after that scope has closed.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    // No SA_RESTART is set, so a blocking system call may return early with EINTR when one of
    // these signals arrives.
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < Count; ++i) sigaction(Signals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (int i = 0; i < Count; ++i) sigaction(Signals[i], &previous_[i], nullptr);
  }
  // Ends the program by the signal that was caught, as if it had not been caught.
  static void Raise() {
    // This local hides the library function of the same name, hence the :: in the next call.
    const int signal = caughtSignal;
    ::signal(signal, SIG_DFL);
    raise(signal);
  }

 private:
  static constexpr int Count = 3;
  static constexpr int Signals[Count] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[Count];
};

LeftOut KindLeftOut(DiskKind kind) {
  switch (kind) {
    case DiskKind::SymbolicLink:
      return LeftSymbolicLink;
    case DiskKind::Device:
      return LeftDevice;
    case DiskKind::Fifo:
      return LeftFifo;
    case DiskKind::Socket:
      return LeftSocket;
    default:
      return LeftUnknownKind;
  }
}

const char* KindReason(DiskKind kind) {
  switch (kind) {
    case DiskKind::SymbolicLink:
      return "it is a symbolic link, which make does not follow";
    case DiskKind::Device:
      return "it is a device";
    case DiskKind::Fifo:
      return "it is a FIFO";
    case DiskKind::Socket:
      return "it is a socket";
    default:
      return "its kind cannot be told";
  }
}

// The fields are divided between two threads. Visit, NoteFolderCase and Add run on the walking
// thread; Take, Report and Summary run on the thread that called Run. Only the atomics and the
// pool are used by both at the same time, so a new field needs a clear owner.
class Maker {
 public:
  Maker(const MakeSettings& settings, int rootFd, ListingFile& output)
      : settings_(settings),
        rootFd_(rootFd),
        output_(output),
        pool_(rootFd, settings.jobs, stopRequested),
        progress_(settings.options.quiet) {}

  // The exit status, or -1 when interrupted.
  int Run(std::string& error);

 private:
  bool Visit(DiskFolder& folder);
  void NoteFolderCase(ListedFolder& listed);
  void Add(const std::string& parts, const std::string& name, bool read, uint64_t size,
           std::string note, int category);
  // False means that the output could not be written, which ends the run. A file that is left out
  // still returns true.
  bool Take(const FileJob& job, std::string& error);
  void Report(const std::string& path, const std::string& why, LeftOut kind);
  std::string Summary() const;
  std::string TailFor(int64_t mtime) const;

  const MakeSettings& settings_;
  const int rootFd_;
  ListingFile& output_;
  ChecksumPool pool_;
  ProgressLine progress_;
  // The walking thread's: the folder key of each folder already given lines, with the path
  // that the module would keep for it.
  std::map<std::string, std::string> folderKeys_;
  std::vector<FileJob> folderJobs_;  // the jobs of a folder, added to the pool together
  std::atomic<bool> flatRefused_{false};
  std::atomic<bool> walkFailed_{false};  // out of memory
  // The first file found below the top with --flat. The walker writes it before setting
  // flatRefused_, and Run reads it only after joining the walker.
  std::string flatRefusal_;
  // The writer's.
  std::string currentParts_ = "/";
  ListedFolder currentFolder_;
  // Kept apart from currentParts_, which also moves on when no line of the folder could be
  // written; such a folder must not count in the summary.
  std::string lastListedParts_;
  uint64_t listed_ = 0;
  uint64_t listedBytes_ = 0;
  uint64_t folders_ = 0;
  uint64_t leftOut_[LeftKinds] = {};
};

std::string Maker::TailFor(int64_t mtime) const {
  switch (settings_.tail) {
    case TailKind::None:
      return std::string();
    case TailKind::Mtime:
      return MinuteText(mtime);
    case TailKind::Text:
      break;
  }
  return settings_.tailText;
}

// Queues one job in folderJobs_. nameAt marks where the name starts: parts "a/b/" and name "c.txt"
// give the path "a/b/c.txt" with nameAt 4. An empty name stands for the folder itself, which Take
// recognises by nameAt being equal to the length of the path.
void Maker::Add(const std::string& parts, const std::string& name, bool read, uint64_t size,
                std::string note, int category) {
  FileJob job;
  job.path = parts + name;
  job.nameAt = parts.size();
  job.read = read;
  job.sizeFound = size;
  job.note = std::move(note);
  job.category = category;
  folderJobs_.push_back(std::move(job));
}

// Two folders whose paths differ only in letter case are one folder to the module: the
// later one cannot be listed.
void Maker::NoteFolderCase(ListedFolder& listed) {
  const std::string& path = listed.asShown;
  std::vector<std::pair<std::string, std::string>> prefixes;
  // Takes each folder on the way down, not just the last: "\a\b\" gives "\a\" and "\a\b\". The
  // search starts at 1 to pass the leading backslash, so the top, "\", gives no prefix and cannot
  // clash.
  for (size_t end = path.find('\\', 1); end != std::string::npos; end = path.find('\\', end + 1)) {
    const std::string prefix = path.substr(0, end + 1);
    const std::string key = Cp866UpperText(prefix);
    const auto found = folderKeys_.find(key);
    // The same key with the same spelling is just a folder met again. With "\Docs\" noted before,
    // "\docs\new\" is refused at its first prefix, because the key is equal and the spelling is
    // not.
    if (found != folderKeys_.end() && found->second != prefix) {
      listed.writable = false;
      listed.why = "the module would take its folder for the folder " + ShowCp866(found->second) +
                   " listed before, whose name differs only in letter case";
      return;
    }
    prefixes.emplace_back(key, prefix);
  }
  // Noted only after every prefix has passed, so a refused folder leaves nothing behind that could
  // make a later one clash.
  for (auto& [key, prefix] : prefixes) folderKeys_.emplace(std::move(key), std::move(prefix));
}

bool Maker::Visit(DiskFolder& folder) {
  // The folder gets a job of its own, and the visit goes on with whatever entries the walk did
  // deliver.
  if (folder.error != 0) {
    Add(folder.parts, std::string(), false, 0, std::strerror(folder.error), LeftUnreadableFolder);
  }
  // Only files below the top make --flat impossible; a subfolder without files has no lines to
  // lose and is let through.
  if (!settings_.form.hasPathColumn && !folder.parts.empty() && !folder.files.empty()) {
    flatRefusal_ = folder.parts + folder.files.front().name;
    flatRefused_.store(true);
    return false;
  }
  ListedFolder listed = MakeListedFolder(folder.parts, settings_.form.page);
  // A folder without files of its own gets no lines, so it must not claim a spelling against a
  // later folder.
  if (settings_.form.hasPathColumn && listed.writable && !folder.files.empty()) {
    NoteFolderCase(listed);
  }
  for (const DiskEntry& other : folder.others) {
    Add(folder.parts, other.name, false, 0, KindReason(other.kind), KindLeftOut(other.kind));
  }
  for (const DiskEntry& file : folder.files) {
    // The listing may be written inside the tree that it describes. Its own file is passed over
    // without a report and does not affect the exit status.
    if (output_.IsOwnFile(file.device, file.inode)) continue;
    if (settings_.form.hasPathColumn && !listed.writable) {
      // Queued with read false: its line could not be written anyway, so its bytes need no
      // reading.
      Add(folder.parts, file.name, false, 0, listed.why, LeftUnwritable);
      continue;
    }
    Add(folder.parts, file.name, true, file.size, std::string(), 0);
  }
  return true;
}

void Maker::Report(const std::string& path, const std::string& why, LeftOut kind) {
  ++leftOut_[kind];
  // The progress line is taken away first, so that the message does not land on top of it.
  progress_.Clear();
  Complain("left out " + ShowUtf8(path) + ": " + why);
}

// Writes the line of a job that is done, or reports why it is left out.
bool Maker::Take(const FileJob& job, std::string& error) {
  const std::string parts = job.path.substr(0, job.nameAt);
  if (job.nameAt == job.path.size()) {
    Report(parts, "the folder cannot be read: " + job.note, LeftUnreadableFolder);
    return true;
  }
  // A note means that the walker had already decided against the entry, so the outcome of reading
  // is not looked at.
  if (!job.note.empty()) {
    Report(job.path, job.note, static_cast<LeftOut>(job.category));
    return true;
  }
  switch (job.outcome) {
    case ReadOutcome::Read:
      break;
    case ReadOutcome::Failed:
      Report(job.path, std::string("it cannot be read: ") + std::strerror(job.error),
             LeftUnreadable);
      return true;
    case ReadOutcome::TooLarge:
      Report(job.path, "it is 4 GiB or larger, and the size column holds 32 bits", LeftTooLarge);
      return true;
    case ReadOutcome::Missing:
      Report(job.path, "it was removed or replaced while the folder was listed", LeftChanged);
      return true;
    case ReadOutcome::Changed:
      Report(job.path, "it changed while it was read", LeftChanged);
      return true;
    default:
      return true;
  }
  // Jobs of one folder follow each other, so its path column is built once. The initial "/" equals
  // no real parts (the top's are empty), which makes the first file build one as well.
  if (parts != currentParts_) {
    currentParts_ = parts;
    currentFolder_ = MakeListedFolder(parts, settings_.form.page);
  }
  ListedFile file;
  file.name = std::string_view(job.path).substr(job.nameAt);
  file.size = job.size;
  file.checksum = job.checksum;
  // Needs a name of its own: file.tail is only a view, and it must last until WriteDataLine
  // returns.
  const std::string tail = TailFor(job.mtime);
  file.tail = tail;
  std::string line;
  std::string why;
  if (!WriteDataLine(settings_.form, currentFolder_, file, line, why)) {
    Report(job.path, why, LeftUnwritable);
    return true;
  }
  // The test for zero is needed because lastListedParts_ starts empty, which is also the top
  // folder's parts; without it the top would not be counted.
  if (listed_ == 0 || parts != lastListedParts_) {
    ++folders_;
    lastListedParts_ = parts;
  }
  ++listed_;
  listedBytes_ += job.size;
  line += "\r\n";
  return output_.Write(line, error);
}

// Kinds with a count of zero are dropped. One FIFO and two sockets, for example, end the text with
// "; left out 3: 1 FIFO, 2 sockets".
std::string Maker::Summary() const {
  std::string text = "listed " + std::to_string(listed_) + (listed_ == 1 ? " file" : " files") +
                     " (" + SizeText(listedBytes_) + ") in " + std::to_string(folders_) +
                     (folders_ == 1 ? " folder" : " folders");
  uint64_t total = 0;
  std::string kinds;
  for (int kind = 0; kind < LeftKinds; ++kind) {
    if (leftOut_[kind] == 0) continue;
    total += leftOut_[kind];
    kinds += (kinds.empty() ? "" : ", ") + std::to_string(leftOut_[kind]) + " " +
             LeftOutWords[kind][leftOut_[kind] == 1 ? 0 : 1];
  }
  if (total == 0) return text + "; none left out";
  return text + "; left out " + std::to_string(total) + ": " + kinds;
}

int Maker::Run(std::string& error) {
  std::string header = "# csvpanel make of " + AbsolutePath(settings_.options.dir) + ", " +
                       MinuteText(std::time(nullptr)) + ", code page " +
                       CodePageName(settings_.form.page);
  header = EncodeLossy(header, settings_.form.page) + "\r\n";
  // The header is written before the walker starts, so a failure here can return with no thread to
  // join.
  if (!output_.Write(header, error)) return ExitUsage;
  std::thread walker([this] {
    try {
      WalkDisk(
          rootFd_,
          [this](DiskFolder& folder) {
            const bool goOn = Visit(folder);
            pool_.Add(folderJobs_);
            return goOn;
          },
          stopRequested);
    } catch (const std::bad_alloc&) {
      walkFailed_.store(true);
    }
    // Reached after a failure too. Without it the writer would never be told that no more jobs are
    // coming.
    pool_.Close();
  });
  bool written = true;
  for (size_t index = 0;;) {
    bool finished = false;
    const FileJob* job = pool_.Wait(index, WriterWait, finished);
    progress_.Update({pool_.FilesDone(), pool_.FilesAdded(), pool_.BytesDone(), pool_.BytesAdded(),
                      currentParts_ == "/" ? "" : currentParts_});
    if (stopRequested.load() || flatRefused_.load() || walkFailed_.load()) break;
    // No job and not finished means that the wait timed out: the same index is tried again.
    if (job == nullptr) {
      if (finished) break;
      continue;
    }
    if (!Take(*job, error)) {
      written = false;
      break;
    }
    ++index;
  }
  // Tells the walker and the pool to give up; otherwise the join would last until the whole tree
  // had been walked.
  if (!written) stopRequested.store(true);
  walker.join();
  progress_.Clear();
  if (!written) return ExitUsage;
  if (walkFailed_.load()) {
    error = "not enough memory to walk " + ShowUtf8(settings_.options.dir);
    return ExitUsage;
  }
  if (flatRefused_.load()) {
    error = "--flat lists one folder, and " + ShowUtf8(settings_.options.dir) +
            " has files in folders (" + ShowUtf8(flatRefusal_) +
            "); without --flat their folders go into a path column";
    return ExitUsage;
  }
  // Looked at after the join, so that a signal arriving after the last job still keeps the listing
  // from being committed.
  if (caughtSignal != 0) return -1;
  if (!output_.Commit(error)) return ExitUsage;
  if (!settings_.options.quiet) Complain(Summary());
  uint64_t total = 0;
  // Files left out do not spoil the listing, which is committed by now, but they show in the exit
  // status.
  for (uint64_t count : leftOut_) total += count;
  return total == 0 ? ExitOk : ExitNotOpened;
}

}  // namespace

int RunMake(const MakeOptions& options) {
  MakeSettings settings;
  std::string error;
  if (!Settle(options, settings, error)) {
    Complain(error + " (csvpanel make --help tells how to use it)");
    return ExitUsage;
  }
  const int rootFd = open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    Complain("cannot read the folder " + ShowUtf8(options.dir) + ": " + std::strerror(errno));
    return ExitUsage;
  }
  int status;
  {
    // The order of these objects matters: the signals are caught before the output is opened and
    // given back only after it is gone, and maker, which refers to output, is destroyed first.
    StopSignals signals;
    ListingFile output;
    if (!output.Open(options.output, error)) {
      close(rootFd);
      Complain(error);
      return ExitUsage;
    }
    Maker maker(settings, rootFd, output);
    status = maker.Run(error);
    if (status == ExitUsage || status < 0) output.Discard();
  }
  close(rootFd);
  if (status < 0) {
    Complain(options.output.empty()
                 ? "interrupted"
                 : "interrupted; " + ShowUtf8(options.output) + " is left as it was");
    // Done last, with the output discarded and the folder closed, because the signal's default
    // action normally ends the program here.
    StopSignals::Raise();
    return ExitUsage;
  }
  if (status == ExitUsage) Complain(error);
  return status;
}
