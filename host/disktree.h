// A folder tree on disk as make and check walk it: depth first, without following symbolic
// links, the names of each folder in the order the module shows them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class DiskKind { Regular, Folder, SymbolicLink, Device, Fifo, Socket, Unknown };

struct DiskEntry {
  std::string name;  // as the file system has it (UTF-8 in practice)
  DiskKind kind = DiskKind::Unknown;
  uint64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

struct DiskFolder {
  std::string parts;              // the folders on the way down, each ended by "/"; "" at the top
  std::vector<DiskEntry> files;   // regular files, in the module's order
  std::vector<DiskEntry> others;  // symbolic links, devices, FIFOs and sockets
  int error = 0;                  // the error number when the folder could not be read
};

// Calls visit for every folder below and with the top (rootFd), in pre-order: a folder,
// then the subtree of each of its folders in the module's order. Within a folder the names
// are in the module's order: by name upper-cased in code page 866 as the module folds it;
// names that code page 866 cannot show come last, by their bytes. Stops when visit returns
// false or stop is set; false then.
bool WalkDisk(int rootFd, const std::function<bool(DiskFolder&)>& visit,
              const std::atomic<bool>& stop);
