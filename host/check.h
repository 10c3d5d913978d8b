// csvpanel check: compares a folder tree on disk with a listing read through the module.
#pragma once

#include <string>
#include <vector>

// The arguments after "check"; module: the module to load (empty: the default one).
// Returns the exit status: 0 every listed file is there unchanged and none is new, 1
// otherwise, 2 bad usage or a listing or folder that cannot be read.
int RunCheck(const std::vector<std::string>& args, const std::string& module);
