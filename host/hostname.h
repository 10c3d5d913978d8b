// The name under which csvpanel offers a listing to the module, as the file manager would
// offer a file on drive C:, the drive that stands for "/": "C:" and the absolute path,
// with "/" turned into "\".
#pragma once

#include <string>

constexpr size_t HostNameMax = 255;  // the module reads the first 255 characters only

enum class HostNameResult {
  Made,
  Empty,           // no path at all
  HoldsBackslash,  // the module would take the backslash for a separator
  TooLong,         // the module would cut the name and open another file
  NoCurrentDir,    // a relative path, and the current directory cannot be had
};

// Makes the path absolute against the current directory (".", ".." and symbolic links left
// as they are) and turns it into the module's form in name.
HostNameResult MakeHostName(const std::string& path, std::string& name);

// The path made absolute, in its POSIX form (for messages).
std::string AbsolutePath(const std::string& path);

// Why the name could not be made, as a sentence about the path (UTF-8).
std::string HostNameRefusal(HostNameResult result, const std::string& path);

// The file-name part of a name in the module's form: what follows its last "\".
std::string HostNameFilePart(const std::string& name);
