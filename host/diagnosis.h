// Why the module refused a listing. The module says nothing when it refuses a file, so
// csvpanel runs the same listing loader on the same name and reports its status. Beside
// make's read-back of the lines it writes, this is where csvpanel uses the module's code
// directly; everything it shows of a listing comes through the module's exports.
#pragma once

#include <string>

// The reason in UTF-8: the loader's Russian status text with its detail and, for an error
// number of the system, the system's text for it; when another program holds the file
// (path, as the file system names it), that too.
std::string RefusalReason(const std::string& hostName, const std::string& path);
