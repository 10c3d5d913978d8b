/*
 * Turns a path into the "C:\..." name that the module takes, or tells why that cannot be done.
 * MakeHostName builds on AbsolutePath, and HostNameRefusal words its result for the user.
 */
#include "host/hostname.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/text.h"

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buffer(4096);
  // The buffer doubles while the directory's name does not fit; any other error gives an empty
  // string, which MakeHostName reports as NoCurrentDir.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  std::string absolute = buffer.data();
  // In the root directory getcwd already ends in "/", and a second one would give "//a.csv".
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute + path;
}

HostNameResult MakeHostName(const std::string& path, std::string& name) {
  name.clear();
  // Tested before AbsolutePath, which would turn an empty path into the current directory.
  if (path.empty()) return HostNameResult::Empty;
  const std::string absolute = AbsolutePath(path);
  if (absolute.empty()) return HostNameResult::NoCurrentDir;
  // Must come before the slashes are turned: afterwards "/a\b" and "/a/b" would both be "C:\a\b".
  if (absolute.find('\\') != std::string::npos) return HostNameResult::HoldsBackslash;
  std::string made = "C:" + absolute;
  for (char& c : made) {
    if (c == '/') c = '\\';
  }
  // The limit counts bytes and includes "C:", so the absolute path may have 253.
  if (made.size() > HostNameMax) return HostNameResult::TooLong;
  name = made;
  return HostNameResult::Made;
}

std::string HostNameRefusal(HostNameResult result, const std::string& path) {
  const std::string shown = ShowUtf8(path);
  switch (result) {
    case HostNameResult::Made:
      return std::string();
    case HostNameResult::Empty:
      return "the listing's name is empty";
    case HostNameResult::HoldsBackslash:
      return "cannot open " + shown +
             ": its path holds a backslash, which the module takes for a directory separator";
    case HostNameResult::TooLong:
      return "cannot open " + shown +
             ": as the module takes it (C: and the absolute path) the name is longer than " +
             std::to_string(HostNameMax) + " characters";
    case HostNameResult::NoCurrentDir:
      return "cannot open " + shown + ": the current directory cannot be determined";
  }
  return std::string();
}

std::string HostNameFilePart(const std::string& name) {
  const size_t slash = name.find_last_of("\\:");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}
