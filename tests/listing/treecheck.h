// Checks and dumps of a loaded listing tree, for the unit tests, the fuzz targets and the
// plugin tests. Nothing here depends on GoogleTest.
//
// CheckTree returns a description of the first broken invariant, or an empty string:
// - the root "\" is a directory; every directory's path begins and ends with "\", its key
//   is StrUpper of its path, and the keys stand in strictly rising StrLess order;
// - every entry points to a directory of the instance; every entryCount is the number of
//   entries that point to that directory;
// - every directory but the root has exactly one folder entry inside its parent, named as
//   the last component of its path, and every folder entry stands for a directory;
// - a file's description is "[" + its checksum in eight upper-case hex digits + "] " + its
//   tail, a folder's is empty, and a folder has size, checksum and tail 0 and empty;
// - FirstEntry and NextEntry yield exactly entryCount items for each directory, the files
//   first and then the folders, each group in the byte order of StrUpper of the names.
//
// DumpTree writes every directory in key order (path and entryCount) with its entries in
// enumeration order, so that two loads can be compared as text.
//
// Both walk the directories by setting currentDir and enumerating; they leave currentDir,
// curDirText and cursor as they found them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/shortstr.h"
#include "listing/loader.h"
#include "listing/records.h"

namespace treecheck {

inline std::string Text(const ShortStr& s) {
  return std::string(reinterpret_cast<const char*>(s.data + 1), StrLength(s));
}

// Printable ASCII as it is, every other byte as \xNN.
inline std::string Shown(const std::string& bytes) {
  std::string shown;
  for (const unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

inline std::string Shown(const ShortStr& s) {
  return Shown(Text(s));
}

struct Item {
  bool isFolder = false;
  uint32_t size = 0;
  std::string name;
  std::string description;
};

// Restores the navigation state of an instance when it goes out of scope.
class NavigationState {
 public:
  explicit NavigationState(ListingPlugin& plugin)
      : plugin_(plugin), dir_(plugin.currentDir), cursor_(plugin.cursor) {}
  ~NavigationState() {
    plugin_.currentDir = dir_;
    plugin_.cursor = cursor_;
  }
  NavigationState(const NavigationState&) = delete;
  NavigationState& operator=(const NavigationState&) = delete;

 private:
  ListingPlugin& plugin_;
  DirRecord* dir_;
  int32_t cursor_;
};

// What FirstEntry and NextEntry yield for the current directory, at most limit items.
inline std::vector<Item> Enumerate(ListingPlugin& plugin, size_t limit = SIZE_MAX) {
  std::vector<Item> items;
  bool isFolder = false;
  uint32_t size = 0;
  ShortStr name;
  const char* description = nullptr;
  for (bool more = plugin.FirstEntry(isFolder, size, name, description);
       more && items.size() < limit; more = plugin.NextEntry(isFolder, size, name, description)) {
    items.push_back({isFolder, size, Text(name), description});
  }
  return items;
}

inline std::vector<Item> EnumerateDir(ListingPlugin& plugin, DirRecord* dir,
                                      size_t limit = SIZE_MAX) {
  NavigationState keep(plugin);
  plugin.currentDir = dir;
  return Enumerate(plugin, limit);
}

inline DirRecord* DirAt(const ListingPlugin& plugin, int32_t position) {
  return static_cast<DirRecord*>(plugin.dirs.At(position));
}

inline ListEntry* EntryAt(const ListingPlugin& plugin, int32_t position) {
  return static_cast<ListEntry*>(plugin.entries.At(position));
}

inline std::string ExpectedDescription(const ListEntry& entry) {
  std::string text;
  if (!entry.isFolder) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "[%08X] ", static_cast<unsigned>(entry.checksum()));
    text = prefix;
  }
  text += Text(entry.tail());
  if (text.size() > 255) text.resize(255);
  return text;
}

// The parent path (through its last "\" before the final one) and the last component.
inline void SplitPath(const std::string& path, std::string& parent, std::string& last) {
  const size_t cut = path.find_last_of('\\', path.size() - 2);
  parent = path.substr(0, cut + 1);
  last = path.substr(cut + 1, path.size() - cut - 2);
}

inline std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(UpperTable[static_cast<unsigned char>(c)]);
  return upper;
}

inline std::string CheckDirectories(const ListingPlugin& plugin,
                                    std::map<std::string, DirRecord*>& byKey) {
  const int32_t count = plugin.dirs.Count();
  if (count < 1 || DirAt(plugin, 1) == nullptr || Text(DirAt(plugin, 1)->path()) != "\\") {
    return "the first directory is not the root \\";
  }
  for (int32_t position = 1; position <= count; ++position) {
    const DirRecord* dir = DirAt(plugin, position);
    if (dir == nullptr) return "directory " + std::to_string(position) + " is null";
    const std::string path = Text(dir->path());
    const std::string where = "directory " + Shown(path) + ": ";
    if (path.empty() || path.front() != '\\' || path.back() != '\\') {
      return where + "the path does not begin and end with \\";
    }
    if (path != "\\" && path.size() < 3) return where + "a path of two characters";
    if (!StrEqual(dir->key(), StrUpper(dir->path()))) return where + "key " + Shown(dir->key());
    if (position > 1 && !StrLess(DirAt(plugin, position - 1)->key(), dir->key())) {
      return where + "its key does not sort after the one before";
    }
    byKey[Text(dir->key())] = const_cast<DirRecord*>(dir);
  }
  return "";
}

inline std::string CheckEntries(const ListingPlugin& plugin,
                                const std::map<std::string, DirRecord*>& byKey) {
  std::map<const DirRecord*, int32_t> counted;
  for (const auto& [key, dir] : byKey) counted[dir] = 0;
  for (int32_t position = 1; position <= plugin.entries.Count(); ++position) {
    const ListEntry* entry = EntryAt(plugin, position);
    if (entry == nullptr) return "entry " + std::to_string(position) + " is null";
    const std::string where =
        "entry " + std::to_string(position) + " " + Shown(entry->name()) + ": ";
    const auto found = counted.find(entry->dir);
    if (found == counted.end()) return where + "its directory is not in dirs";
    ++found->second;
    // The description's bytes, its NUL included.
    const size_t descriptionRoom = ExpectedDescription(*entry).size() + 1;
    if (std::memchr(entry->description(), '\0', descriptionRoom) == nullptr) {
      return where + "a description without its NUL";
    }
    if (ExpectedDescription(*entry) != entry->description()) {
      return where + "description " + Shown(std::string(entry->description()));
    }
    if (entry->isFolder &&
        (entry->size != 0 || entry->checksum() != 0 || StrLength(entry->tail()))) {
      return where + "a folder with a size, checksum or tail";
    }
    if (entry->isFolder) {
      const std::string key = Text(entry->dir->key()) + Upper(Text(entry->name())) + "\\";
      if (byKey.count(key) == 0) return where + "the folder stands for no directory";
    }
  }
  for (const auto& [dir, entries] : counted) {
    if (dir->entryCount != entries) {
      return "directory " + Shown(dir->path()) + ": entryCount " + std::to_string(dir->entryCount) +
             " but " + std::to_string(entries) + " entries point to it";
    }
  }
  return "";
}

inline std::string CheckFolderEntries(ListingPlugin& plugin,
                                      const std::map<std::string, DirRecord*>& byKey) {
  for (const auto& [key, dir] : byKey) {
    const std::string path = Text(dir->path());
    if (path == "\\") continue;
    const std::string where = "directory " + Shown(path) + ": ";
    std::string parentPath;
    std::string last;
    SplitPath(path, parentPath, last);
    const auto parent = byKey.find(Upper(parentPath) == "\\\\" ? "\\" : Upper(parentPath));
    if (parent == byKey.end()) return where + "no parent directory " + Shown(parentPath);
    int folders = 0;
    for (const Item& item : EnumerateDir(plugin, parent->second)) {
      if (!item.isFolder || Upper(item.name) != Upper(last)) continue;
      ++folders;
      if (item.name != last) return where + "its folder entry is named " + Shown(item.name);
    }
    if (folders != 1) {
      return where + std::to_string(folders) + " folder entries in " + Shown(parentPath);
    }
  }
  return "";
}

inline std::string CheckEnumeration(ListingPlugin& plugin,
                                    const std::map<std::string, DirRecord*>& byKey) {
  for (const auto& [key, dir] : byKey) {
    const std::string where = "directory " + Shown(dir->path()) + ": ";
    const std::vector<Item> items =
        EnumerateDir(plugin, dir, static_cast<size_t>(plugin.entries.Count()) + 1);
    if (static_cast<int32_t>(items.size()) != dir->entryCount) {
      return where + "the enumeration yields " + std::to_string(items.size()) + " of " +
             std::to_string(dir->entryCount) + " entries";
    }
    for (size_t i = 1; i < items.size(); ++i) {
      const Item& before = items[i - 1];
      const Item& item = items[i];
      if (before.isFolder && !item.isFolder) return where + "a file after a folder";
      if (before.isFolder == item.isFolder && Upper(item.name) < Upper(before.name)) {
        return where + Shown(item.name) + " after " + Shown(before.name);
      }
    }
  }
  return "";
}

// Empty when the tree is sound, else what is wrong first.
inline std::string CheckTree(ListingPlugin& plugin) {
  std::map<std::string, DirRecord*> byKey;
  std::string problem = CheckDirectories(plugin, byKey);
  if (problem.empty()) problem = CheckEntries(plugin, byKey);
  if (problem.empty()) problem = CheckFolderEntries(plugin, byKey);
  if (problem.empty()) problem = CheckEnumeration(plugin, byKey);
  return problem;
}

// One line a directory: its path and entryCount; then one line an entry, indented:
// "file NAME SIZE | DESCRIPTION" or "folder NAME". Texts shown as by Shown.
inline std::string DumpTree(ListingPlugin& plugin) {
  std::string dump;
  for (int32_t position = 1; position <= plugin.dirs.Count(); ++position) {
    DirRecord* dir = DirAt(plugin, position);
    dump += Shown(dir->path()) + " " + std::to_string(dir->entryCount) + "\n";
    for (const Item& item : EnumerateDir(plugin, dir)) {
      if (item.isFolder) {
        dump += "  folder " + Shown(item.name) + "\n";
      } else {
        dump += "  file " + Shown(item.name) + " " + std::to_string(item.size) + " | " +
                Shown(item.description) + "\n";
      }
    }
  }
  return dump;
}

}  // namespace treecheck
