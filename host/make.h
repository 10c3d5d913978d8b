// csvpanel make: writes the listing of a folder tree on disk, one line per regular file with
// its size, its CRC-32 and its folder, in exactly the form the module reads.
#pragma once

#include <string>

struct MakeOptions {
  std::string output;  // empty: standard output
  bool flat = false;
  std::string encoding = "866";  // or "1251"
  std::string tail = "mtime";    // "none", "mtime" or a text (UTF-8)
  unsigned jobs = 0;             // 0: one reading thread per core
  bool quiet = false;
  std::string dir;
};

// Returns the exit status: 0 every file listed, 1 some left out (each reported on standard
// error), 2 bad usage or a folder or listing that cannot be had at all.
int RunMake(const MakeOptions& options);
