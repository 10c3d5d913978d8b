// Serves one or more listings as a read-only file system through FUSE. The callbacks at the end of
// the chain hand each path to one MountedCatalog, which resolves it folder by folder, asks the
// plugin module for a folder's items when they are not kept, and holds recently used folders in
// memory within a limit. Files show their size, time and attributes but cannot be opened. RunMount
// checks the conditions, goes to the background unless told otherwise, opens the listings and then
// serves until unmounted or stopped. The catalog has no locks, so it depends on the
// single-threaded loop that Serve runs.
#define FUSE_USE_VERSION 35
#include "host/mount.h"

#include <fuse3/fuse.h>
#include <fuse3/fuse_log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/catalog.h"
#include "host/mountnames.h"
#include "host/text.h"

namespace {

// At most this many items are kept in the directories read so far; the least recently
// used directories go first.
constexpr size_t KeptItems = 1 << 18;
// Nothing in a mounted listing ever changes, so the kernel may keep what it learnt.
constexpr double KernelCacheSeconds = 86400;

// Both names are arrays and not pointers, so that sizeof gives their length with the closing zero,
// as ListXattr needs.
constexpr char ChecksumAttribute[] = "user.checksum";
constexpr char DescriptionAttribute[] = "user.description";

struct MountItem {
  std::string name;  // as the mount shows it, UTF-8
  // A file: the module's description (code page 866); a folder: the absolute request that
  // enters it.
  std::string text;
  uint32_t size = 0;
  bool folder = false;
  uint32_t source = 0;  // the listing the item belongs to
};

// A folder's items, found by name through an open-addressing table of their positions.
class MountDir {
 public:
  // Index must be called after these are filled or changed, because the table holds positions in
  // this vector.
  std::vector<MountItem> items;

  void Index() {
    // The capacity is a power of two, so that a mask can replace the remainder, and at least twice
    // the number of items: 8 items take 16 slots, 9 take 32. There is thus always a free slot,
    // which is what ends the probing in Find and FreeSlot.
    size_t capacity = 16;
    while (capacity < items.size() * 2) capacity *= 2;
    slots_.assign(capacity, NoItem);
    for (uint32_t i = 0; i < items.size(); ++i) slots_[FreeSlot(items[i].name)] = i;
  }

  // Probes from the slot of the name's hash to the first free one. A folder that was never indexed
  // has no slots and finds nothing. The pointer lasts as long as the folder is kept.
  const MountItem* Find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t slot = Hash(name) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == NoItem) return nullptr;
      if (items[slots_[slot]].name == name) return &items[slots_[slot]];
    }
  }

 private:
  static constexpr uint32_t NoItem = UINT32_MAX;

  static size_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }

  size_t FreeSlot(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = Hash(name) & mask;
    while (slots_[slot] != NoItem) slot = (slot + 1) & mask;
    return slot;
  }

  std::vector<uint32_t> slots_;
};

// UTF-8 of a module's text; most names are ASCII and are taken as they are.
std::string Utf8Of(std::string&& cp866) {
  for (unsigned char c : cp866) {
    if (c >= 0x80) return ToUtf8(FromCp866(cp866));
  }
  return std::move(cp866);
}

// One listing of the mount, open in the module.
struct Source {
  OpenedListing opened;
  std::string topName;  // with several listings: the top folder's name
  // Stays zero, the start of 1970, when the listing's own time cannot be had.
  struct timespec modified {};
};

// The methods called by FUSE return zero or a length on success and a negative errno on failure.
// Pointers from ItemAt and DirAt are good only until another folder is read, since that may push
// theirs out.
class MountedCatalog {
 public:
  MountedCatalog(std::vector<std::unique_ptr<Source>>& sources) : sources_(sources) {
    ownerUser_ = getuid();
    ownerGroup_ = getgid();
    clock_gettime(CLOCK_REALTIME, &mounted_);
  }

  int GetAttr(const char* path, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    const std::string_view whole(path);
    // The root is an item of no folder, so it is answered here. With one listing it carries that
    // listing's time, with several the time of mounting.
    if (whole == "/") {
      FillFolder(st, sources_.size() == 1 ? sources_[0]->modified : mounted_);
      return 0;
    }
    const MountItem* item = ItemAt(whole);
    if (item == nullptr) return -ENOENT;
    FillItem(*item, st);
    return 0;
  }

  int ReadDir(const char* path, void* buffer, fuse_fill_dir_t filler) {
    const MountDir* dir = DirAt(path);
    if (dir == nullptr) return -ENOTDIR;
    // Offset 0 in each call to filler tells the library to collect the whole folder itself, so
    // there is no position to resume from.
    filler(buffer, ".", nullptr, 0, fuse_fill_dir_flags());
    filler(buffer, "..", nullptr, 0, fuse_fill_dir_flags());
    struct stat st {};
    for (const MountItem& item : dir->items) {
      st.st_mode = item.folder ? S_IFDIR : S_IFREG;
      if (filler(buffer, item.name.c_str(), &st, 0, fuse_fill_dir_flags()) != 0) break;
    }
    return 0;
  }

  int Open(const char* path, int flags) {
    const MountItem* item = ItemAt(path);
    if (item == nullptr) return -ENOENT;
    // A request to write is refused before the kind of item matters, so a folder opened for
    // writing also gets EROFS.
    if ((flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    return item->folder ? -EISDIR : -ENODATA;  // the listing knows the file, not its bytes
  }

  int GetXattr(const char* path, const char* name, char* value, size_t size) {
    const MountItem* item = ItemAt(path);
    if (item == nullptr) return std::string_view(path) == "/" ? -ENODATA : -ENOENT;
    if (item->folder) return -ENODATA;
    if (std::strcmp(name, ChecksumAttribute) == 0) {
      const std::string checksum = Checksum(*item);
      return checksum.empty() ? -ENODATA : Answer(checksum, value, size);
    }
    if (std::strcmp(name, DescriptionAttribute) == 0) {
      return Answer(ToUtf8(FromCp866(item->text)), value, size);
    }
    return -ENODATA;
  }

  // Names the checksum only when there is one, in agreement with GetXattr. The names are joined
  // with their closing zeros: 14 bytes for user.checksum and 17 for user.description, 31 for a
  // file that has both.
  int ListXattr(const char* path, char* list, size_t size) {
    const MountItem* item = ItemAt(path);
    if (item == nullptr) return std::string_view(path) == "/" ? 0 : -ENOENT;
    std::string names;
    if (!item->folder && !Checksum(*item).empty()) {
      names.append(ChecksumAttribute, sizeof ChecksumAttribute);
    }
    if (!item->folder) names.append(DescriptionAttribute, sizeof DescriptionAttribute);
    return Answer(names, list, size);
  }

 private:
  struct Kept {
    MountDir dir;
    std::list<std::string>::iterator use;
  };

  static std::string Checksum(const MountItem& file) {
    PanelEntry entry;
    entry.description = file.text;
    return ItemChecksum(entry);
  }

  // The convention of extended attributes: size 0 asks for the length, and a buffer too small gets
  // ERANGE. An answer of 8 bytes returns 8 for size 0, fails for size 4, and is copied without a
  // closing zero for size 8.
  static int Answer(const std::string& bytes, char* buffer, size_t size) {
    if (size == 0) return static_cast<int>(bytes.size());
    if (size < bytes.size()) return -ERANGE;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
  }

  void FillFolder(struct stat* st, const struct timespec& when) const {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    Own(st, when);
  }

  void Own(struct stat* st, const struct timespec& when) const {
    st->st_uid = ownerUser_;
    st->st_gid = ownerGroup_;
    st->st_mtim = when;
    st->st_ctim = when;
    st->st_atim = when;
  }

  void FillItem(const MountItem& item, struct stat* st) const {
    const struct timespec& when = sources_[item.source]->modified;
    if (item.folder) {
      FillFolder(st, when);
      return;
    }
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = item.size;
    st->st_blksize = 512;
    // Rounded up to units of 512 bytes: 1000 bytes make 2 blocks. The cast comes first because
    // adding 511 to a 32-bit size close to 4 GiB would wrap round.
    st->st_blocks = (static_cast<off_t>(item.size) + 511) / 512;
    Own(st, when);
  }

  // "/a/b" gives "/a", and "/a" gives "/". The path must hold a slash.
  static std::string_view Parent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
  }

  // Works together with DirAt by recursion: "/a/b" needs the folder "/a", which is itself looked
  // up as an item of "/". The root gives null here, and DirAt reads it directly, which ends the
  // descent.
  const MountItem* ItemAt(std::string_view path) {
    if (path.size() < 2) return nullptr;
    const MountDir* parent = DirAt(Parent(path));
    return parent == nullptr ? nullptr : parent->Find(path.substr(path.rfind('/') + 1));
  }

  // The directory at a path of the mount, read from the module when it is not kept.
  const MountDir* DirAt(std::string_view path) {
    const std::string key(path);
    const auto found = kept_.find(key);
    if (found != kept_.end()) {
      // Moves the entry to the front without copying it; the iterator held in Kept stays valid.
      uses_.splice(uses_.begin(), uses_, found->second.use);
      return &found->second.dir;
    }
    MountDir dir;
    if (path == "/") {
      if (!ReadRoot(dir)) return nullptr;
    } else {
      const MountItem* item = ItemAt(path);
      if (item == nullptr || !item->folder) return nullptr;
      const MountItem folder = *item;  // the parent may be let go while this one is read
      if (!ReadFolder(folder.source, folder.text, dir)) return nullptr;
    }
    return Keep(key, std::move(dir));
  }

  // Makes room before the new folder joins uses_, so it can never push itself out: one larger than
  // the whole limit is still kept, alone. With 200000 items kept, 100000 more make 300000, over
  // the limit of 262144, and the oldest folders go until the sum fits.
  const MountDir* Keep(const std::string& key, MountDir dir) {
    keptItems_ += dir.items.size();
    while (keptItems_ > KeptItems && !uses_.empty()) {
      // kept_ and uses_ hold the same paths at all times, so this lookup always finds its entry.
      const auto oldest = kept_.find(uses_.back());
      keptItems_ -= oldest->second.dir.items.size();
      kept_.erase(oldest);
      uses_.pop_back();
    }
    uses_.push_front(key);
    // References into an unordered_map survive later insertions, so the address returned stays
    // good until this folder is erased.
    Kept& kept = kept_[key];
    kept.dir = std::move(dir);
    kept.dir.Index();
    kept.use = uses_.begin();
    return &kept.dir;
  }

  // One listing puts its top folder at the root of the mount. Several each get a folder there,
  // whose request "\" enters the top of its own listing.
  bool ReadRoot(MountDir& dir) {
    if (sources_.size() == 1) return ReadFolder(0, "\\", dir);
    for (size_t i = 0; i < sources_.size(); ++i) {
      MountItem item;
      item.name = sources_[i]->topName;
      item.folder = true;
      item.text = "\\";
      item.source = static_cast<uint32_t>(i);
      dir.items.push_back(std::move(item));
    }
    return true;
  }

  // A folder the module will not enter shows empty: it is listed, so it is not left out.
  bool ReadFolder(size_t source, const std::string& request, MountDir& dir) {
    const PluginSession& session = sources_[source]->opened.Session();
    if (!session.SetDirectory(request, 0)) return true;
    const std::string curDir = session.Info().curDir;
    FoundItems found;
    // A failed read is not kept, so the next request for the folder tries again.
    if (!session.ReadItems(found, 0)) return false;
    std::vector<std::string> names;
    names.reserve(found.Count());
    for (const PluginPanelItem& raw : found.Items()) {
      names.push_back(Utf8Of(std::string(EntryOf(raw).name)));
    }
    // The names of a folder are converted together and matched back to the items by position, so
    // the order must not change between here and the loop below.
    names = FileSystemNames(std::move(names));
    dir.items.resize(found.Count());
    for (size_t i = 0; i < found.Count(); ++i) {
      const PanelEntry entry = found[i];
      MountItem& item = dir.items[i];
      item.name = std::move(names[i]);
      item.folder = entry.IsFolder();
      item.size = entry.size;
      item.source = static_cast<uint32_t>(source);
      // The request is built from the module's own name and not from the one the mount shows,
      // which may have been altered and would then not be found.
      item.text = item.folder ? FolderRequest(curDir, entry.name) : std::string(entry.description);
    }
    return true;
  }

  std::vector<std::unique_ptr<Source>>& sources_;
  std::unordered_map<std::string, Kept> kept_;
  std::list<std::string> uses_;  // the kept directories' paths, most recently used first
  size_t keptItems_ = 0;
  uid_t ownerUser_;
  gid_t ownerGroup_;
  struct timespec mounted_ {};
};

// Works only inside a FUSE callback, where the library's context is set. The pointer is the one
// that Serve gave to fuse_new.
MountedCatalog& Catalog() {
  return *static_cast<MountedCatalog*>(fuse_get_context()->private_data);
}

// No exception may cross into the FUSE library.
template <typename Call>
int Guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
}

void* Init(struct fuse_conn_info*, struct fuse_config* config) {
  config->kernel_cache = 1;
  config->entry_timeout = KernelCacheSeconds;
  config->attr_timeout = KernelCacheSeconds;
  // Names that were not found are remembered as well, which spares repeated lookups of them.
  config->negative_timeout = KernelCacheSeconds;
  // What is returned here becomes private_data for all later callbacks, so Catalog depends on the
  // same pointer being passed on.
  return fuse_get_context()->private_data;
}

int GetAttrOp(const char* path, struct stat* st, struct fuse_file_info*) {
  return Guarded([&] { return Catalog().GetAttr(path, st); });
}

int ReadDirOp(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
  return Guarded([&] { return Catalog().ReadDir(path, buffer, filler); });
}

int OpenOp(const char* path, struct fuse_file_info* file) {
  return Guarded([&] { return Catalog().Open(path, file->flags); });
}

int GetXattrOp(const char* path, const char* name, char* value, size_t size) {
  return Guarded([&] { return Catalog().GetXattr(path, name, value, size); });
}

int ListXattrOp(const char* path, char* list, size_t size) {
  return Guarded([&] { return Catalog().ListXattr(path, list, size); });
}

fuse_operations Operations() {
  // Zeroed first, so that operations not set below are null and the library takes them as not
  // provided.
  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttrOp;
  operations.readdir = ReadDirOp;
  operations.open = OpenOp;
  operations.getxattr = GetXattrOp;
  operations.listxattr = ListXattrOp;
  return operations;
}

// What the FUSE library says while it mounts: kept, to be told in csvpanel's own line.
std::string fuseMessage;

// Only the latest message is kept, cut to 511 bytes, and line ends and spaces at its end are
// removed so that it fits inside a line of csvpanel's.
void KeepFuseMessage(enum fuse_log_level, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  fuseMessage = text;
  while (!fuseMessage.empty() && (fuseMessage.back() == '\n' || fuseMessage.back() == ' ')) {
    fuseMessage.pop_back();
  }
}

std::string FileName(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool OpenSources(const Options& options, std::vector<std::unique_ptr<Source>>& sources) {
  std::vector<std::string> names;
  for (const std::string& listing : options.listings) {
    auto source = std::make_unique<Source>();
    // Each listing is opened with the user's options, changed only in which listing they name.
    Options one = options;
    one.listing = listing;
    std::string error;
    if (!source->opened.Open(one, error)) {
      Complain(error);
      return false;
    }
    struct stat st {};
    if (stat(listing.c_str(), &st) == 0) source->modified = st.st_mtim;
    names.push_back(FileName(listing));
    sources.push_back(std::move(source));
  }
  names = FileSystemNames(names);
  // Matched by position: names and sources grew together, one each per listing.
  for (size_t i = 0; i < sources.size(); ++i) sources[i]->topName = names[i];
  return true;
}

// Without -f csvpanel serves in the background: the parent waits until the child has
// mounted (or failed, saying why on the terminal) and exits with the child's status.
class Background {
 public:
  // Returns true only in the child. The parent stays in the read below until a status arrives or
  // the pipe closes.
  bool Start() {
    if (pipe(pipe_) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child > 0) {
      // The parent's copy of the writing end has to go, or a child that died without a word would
      // leave the read waiting for ever. With it closed, the read returns 0 and the status is
      // ExitNotOpened.
      close(pipe_[1]);
      unsigned char status = ExitNotOpened;
      const ssize_t got = read(pipe_[0], &status, 1);
      _exit(got == 1 ? static_cast<int>(status) : static_cast<int>(ExitNotOpened));
    }
    close(pipe_[0]);
    // A session of its own detaches the child from the terminal, so that closing it does not end
    // the mount.
    setsid();
    return true;
  }
  // The mount is up: the parent may go, and the terminal is let go.
  void Serving() {
    if (pipe_[1] < 0) return;
    const unsigned char ok = ExitOk;
    if (write(pipe_[1], &ok, 1) != 1) return;
    close(pipe_[1]);
    pipe_[1] = -1;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      // When a standard descriptor was closed before, open may return that very number, and
      // closing it here would undo the redirection.
      if (null > STDERR_FILENO) close(null);
    }
  }

 private:
  int pipe_[2] = {-1, -1};
};

int Serve(std::vector<std::unique_ptr<Source>>& sources, const Options& options,
          Background* background) {
  MountedCatalog catalog(sources);
  const std::string fsName = "fsname=csvpanel:" + FileName(options.listings.front());
  // default_permissions leaves access checks to the kernel, which makes them from the owner and
  // mode that the catalog reports.
  const char* argv[] = {"csvpanel", "-o", "ro,default_permissions,subtype=csvpanel", "-o",
                        fsName.c_str()};
  fuse_args args = FUSE_ARGS_INIT(5, const_cast<char**>(argv));
  const fuse_operations operations = Operations();
  // Set before fuse_new, so that complaints from its option parsing are caught as well.
  fuse_set_log_func(KeepFuseMessage);
  struct fuse* fuse = fuse_new(&args, &operations, sizeof operations, &catalog);
  fuse_opt_free_args(&args);
  if (fuse == nullptr) {
    Complain("cannot mount: " + ShowUtf8(fuseMessage));
    return ExitNotOpened;
  }
  if (fuse_mount(fuse, options.mountPoint.c_str()) != 0) {
    Complain("cannot mount " + ShowUtf8(options.mountPoint) + ": " + ShowUtf8(fuseMessage));
    fuse_destroy(fuse);
    return ExitNotOpened;
  }
  struct fuse_session* session = fuse_get_session(fuse);
  // From here on SIGINT, SIGTERM and SIGHUP end the loop instead of the program, so the unmounting
  // below still takes place.
  fuse_set_signal_handlers(session);
  // Not earlier: until the mount succeeds, messages must still reach the terminal and the parent
  // must not report success.
  if (background != nullptr) background->Serving();
  const int served = fuse_loop(fuse);
  fuse_remove_signal_handlers(session);
  fuse_unmount(fuse);
  fuse_destroy(fuse);
  // A loop ended by a signal may return the signal's number, so only a negative result counts as
  // failure.
  return served < 0 ? ExitNotOpened : ExitOk;
}

}  // namespace

// The checks that need no listing come first, while this is still the process the user started.
// After Start only the child goes on, so the listings are opened by the process that serves them.
int RunMount(const Options& options) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    Complain("cannot mount: FUSE is not available here (/dev/fuse: " +
             std::string(std::strerror(errno)) + ")");
    return ExitNotOpened;
  }
  struct stat point {};
  if (stat(options.mountPoint.c_str(), &point) != 0 || !S_ISDIR(point.st_mode)) {
    Complain("cannot mount at " + ShowUtf8(options.mountPoint) + ": not a directory");
    return ExitNotOpened;
  }
  Background background;
  if (!options.foreground && !background.Start()) {
    Complain("cannot go to the background: " + std::string(std::strerror(errno)));
    return ExitNotOpened;
  }
  std::vector<std::unique_ptr<Source>> sources;
  // Leaving here in the background closes the pipe without a status, which the waiting parent
  // turns into ExitNotOpened.
  if (!OpenSources(options, sources)) return ExitNotOpened;
  return Serve(sources, options, options.foreground ? nullptr : &background);
}
