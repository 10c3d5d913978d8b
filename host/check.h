// csvpanel check: compares a folder tree on disk with a listing read through the module.
#pragma once

#include <string>

struct CheckOptions {
  bool quiet = false;
  bool json = false;
  unsigned jobs = 0;  // 0: one reading thread per core
  std::string listing;
  std::string dir;
};

// module: the module to load (empty: the default one). Returns the exit status: 0 every
// listed file is there unchanged and none is new, 1 otherwise, 2 a listing or folder that
// cannot be read.
int RunCheck(const CheckOptions& options, const std::string& module);
