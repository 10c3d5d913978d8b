// The catalog commands: find (items by name across the whole tree of many listings) and
// du (the size and file count of each folder's subtree), and the pieces the panel shares
// with them.
#pragma once

#include <clocale>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli.h"
#include "host/walk.h"

// A name pattern of shell wildcards (*, ?, [...]), matched against the names as shown, in
// UTF-8, without regard to letter case (Cyrillic included).
class NamePattern {
 public:
  explicit NamePattern(std::string utf8);
  ~NamePattern();
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  // False when no UTF-8 locale is at hand to fold letter case with.
  bool Usable() const { return locale_ != locale_t(); }
  // A name of the module (code page 866).
  bool Matches(std::string_view name) const;

 private:
  // The literal text that every match begins and ends with (code page 866, folded), so
  // that most names are turned down without being converted and matched in full.
  void TakeLiteralEnds();
  bool EndsFit(std::string_view name) const;
  unsigned char Folded(char c) const { return fold_[static_cast<unsigned char>(c)]; }

  std::string pattern_;
  locale_t locale_;
  unsigned char fold_[256];  // code page 866 bytes folded as fnmatch folds their characters
  std::string prefix_;
  std::string suffix_;
  mutable std::string shown_;  // the name in UTF-8, kept to spare an allocation a name
};

// The eight hex digits of a file's checksum, which the module gives only inside its
// description ("[" + checksum + "] " + text); empty when the description holds none.
std::string ItemChecksum(const PanelEntry& item);

// The absolute request that enters the directory curDir (as GetOpenPluginInfo reports it).
std::string DirRequest(std::string_view curDir);
// An item's full path from the root, with "\" between folders (code page 866).
std::string ItemPath(std::string_view curDir, std::string_view name);

// Whether an item is of the kind asked for.
bool TypeFits(ItemType type, const PanelEntry& item);

// The size and count of the files of a subtree, and its folders.
struct SubtreeTotals {
  uint64_t bytes = 0;
  uint64_t files = 0;
  uint64_t folders = 0;
};

// A folder of du: its current directory, its depth below du's start and its subtree.
struct FolderTotals {
  std::string curDir;  // code page 866
  size_t depth = 0;
  SubtreeTotals totals;
};

// Adds up every subtree of a walk as the walk goes, keeping only the open folders and the
// ones down to a depth.
class SubtreeTally {
 public:
  explicit SubtreeTally(size_t keptDepth) : keptDepth_(keptDepth) {}
  void Visit(const DirSnapshot& dir) { Visit(dir.info.curDir, dir.depth, dir.items.Items()); }
  void Visit(const std::string& curDir, size_t depth, std::span<const PluginPanelItem> items);
  // Closes the folders still open; the start is the first of the kept folders.
  void Finish();
  const std::vector<FolderTotals>& Kept() const { return kept_; }

 private:
  void Close();

  size_t keptDepth_;
  std::vector<FolderTotals> open_;
  std::vector<FolderTotals> kept_;
};

// Runs find or du; returns the exit code.
int RunFind(const Options& options);
int RunDu(const Options& options);
