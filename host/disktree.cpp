/*
 * Walks a folder tree from an open top folder and hands the visitor one folder at a time. WalkDisk
 * keeps a stack of folders still to visit; ReadFolder lists each one, parts its names into files,
 * others and subfolders, and sorts each group. Subfolders go on the stack only after the visitor
 * has accepted their parent. The stop flag is looked at between names and between folders.
 */
#include "host/disktree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/listingline.h"

namespace {

DiskKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return DiskKind::Regular;
  if (S_ISDIR(mode)) return DiskKind::Folder;
  if (S_ISLNK(mode)) return DiskKind::SymbolicLink;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return DiskKind::Device;
  if (S_ISFIFO(mode)) return DiskKind::Fifo;
  if (S_ISSOCK(mode)) return DiskKind::Socket;
  return DiskKind::Unknown;
}

// The pointer leads into the vector being sorted, which must not change its size until the entries
// have been moved out.
struct KeyedName {
  std::string key;
  const DiskEntry* entry;
};

// Sorts by the module's key, made once per name.
void SortForModule(std::vector<DiskEntry>& entries) {
  std::vector<KeyedName> keyed;
  keyed.reserve(entries.size());
  for (const DiskEntry& entry : entries) keyed.push_back({ModuleSortKey(entry.name), &entry});
  std::sort(keyed.begin(), keyed.end(), [](const KeyedName& a, const KeyedName& b) {
    // An empty key marks a name that ModuleSortKey could not express. With a's key empty and b's
    // "A" this gives false, so a goes last. Equal keys fall through to the names' own bytes, which
    // keeps the order independent of readdir's.
    if (a.key.empty() != b.key.empty()) return b.key.empty();
    if (a.key != b.key) return a.key < b.key;
    return a.entry->name < b.entry->name;
  });
  std::vector<DiskEntry> sorted;
  sorted.reserve(entries.size());
  for (const KeyedName& k : keyed) sorted.push_back(std::move(*const_cast<DiskEntry*>(k.entry)));
  entries = std::move(sorted);
}

// Reads one folder: its files and others into folder, its subfolders into subfolders.
void ReadFolder(int rootFd, DiskFolder& folder, std::vector<DiskEntry>& subfolders,
                const std::atomic<bool>& stop) {
  const std::string where = folder.parts.empty() ? "." : folder.parts;
  const int fd = openat(rootFd, where.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    folder.error = errno;
    // fdopendir takes the descriptor over only when it succeeds; then closedir closes it.
    if (fd >= 0) close(fd);
    return;
  }
  errno = 0;
  while (const dirent* item = readdir(dir)) {
    if (stop.load(std::memory_order_relaxed)) break;
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    DiskEntry entry;
    entry.name = name;
    struct stat status;
    // Asks about the entry itself, so a symbolic link to a folder lands in others and is not
    // walked into.
    if (fstatat(dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      entry.kind = DiskKind::Unknown;
      folder.others.push_back(std::move(entry));
      continue;
    }
    entry.kind = KindOf(status.st_mode);
    entry.size = static_cast<uint64_t>(status.st_size);
    entry.device = status.st_dev;
    entry.inode = status.st_ino;
    if (entry.kind == DiskKind::Regular) {
      folder.files.push_back(std::move(entry));
    } else if (entry.kind == DiskKind::Folder) {
      subfolders.push_back(std::move(entry));
    } else {
      folder.others.push_back(std::move(entry));
    }
    errno = 0;
  }
  if (errno != 0) folder.error = errno;
  closedir(dir);
  SortForModule(folder.files);
  SortForModule(folder.others);
  SortForModule(subfolders);
}

}  // namespace

bool WalkDisk(int rootFd, const std::function<bool(DiskFolder&)>& visit,
              const std::atomic<bool>& stop) {
  // Folders still to visit, the next one last; each level's subfolders are pushed in
  // reverse so that the first of them comes next.
  std::vector<std::string> pending = {std::string()};
  while (!pending.empty()) {
    if (stop.load()) return false;
    DiskFolder folder;
    folder.parts = std::move(pending.back());
    pending.pop_back();
    std::vector<DiskEntry> subfolders;
    ReadFolder(rootFd, folder, subfolders, stop);
    // A stop during ReadFolder leaves the folder listed in part, so the flag is tested again
    // before the visitor sees it.
    if (stop.load() || !visit(folder)) return false;
    // With A and B at the top and C in A, B/ is pushed before A/, and A/C/ later lands above B/:
    // the visits are the top, A/, A/C/, B/.
    for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) {
      pending.push_back(folder.parts + sub->name + "/");
    }
  }
  return true;
}
