// csvpanel make: writes the listing of a folder tree on disk, one line per regular file with
// its size, its CRC-32 and its folder, in exactly the form the module reads.
#pragma once

#include <string>
#include <vector>

// The arguments after "make". Returns the exit status: 0 every file listed, 1 some left
// out (each reported on standard error), 2 bad usage or a folder or listing that cannot be
// had at all.
int RunMake(const std::vector<std::string>& args);
