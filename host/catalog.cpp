/*
 * Searches listings for items by name and adds up the sizes of folder subtrees, printing either
 * result as text or JSON. RunFind prepares one NamePattern and hands it to FindIn for each
 * listing, whose visitor filters and writes items while the tree is being walked. RunDu passes
 * every folder of a single walk to a SubtreeTally, and must call Finish before it reads the kept
 * folders, sorts them and prints. Names stay in code page 866 throughout and are converted only
 * for matching and output.
 */
#include "host/catalog.h"

#include <fnmatch.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/output.h"
#include "host/printing.h"
#include "host/text.h"

namespace {

constexpr int ExitNoMatch = 1;      // find, as grep: nothing matched
constexpr int ExitFindTrouble = 2;  // find, as grep: bad usage or a listing not searched

std::string SizeText(const PanelEntry& item) {
  return item.IsFolder() ? "<DIR>" : std::to_string(item.size);
}

// One line of find: the item's path, its size or <DIR> and its description, after the
// listing's name when there are several listings.
void WriteFoundLine(Output& out, const std::string& prefix, const std::string& curDir,
                    const PanelEntry& item) {
  std::string line = prefix + ShowCp866(ItemPath(curDir, item.name)) + "  " + SizeText(item);
  if (!item.description.empty()) line += "  " + ShowCp866(item.description);
  out.Text(line + "\n");
}

// { "listing", "curDir", then the item's fields }, on a line of its own.
void WriteFoundJson(Output& out, const std::string& listingJson, const std::string& curDir,
                    const PanelEntry& item) {
  std::string& json = out.Room();
  json += "{ \"listing\": ";
  json += listingJson;
  json += ", \"curDir\": ";
  AppendJsonCp866(json, curDir);
  json += ", ";
  const size_t fields = json.size();
  AppendItemJson(json, item);
  // AppendItemJson opens an object of its own; without its first two characters its fields
  // continue the object begun above, and its closing brace ends both.
  json.erase(fields, 2);  // the item's own "{ "
  json += "\n";
  out.Filled();
}

// Searches one listing; false when it could not be opened or walked.
bool FindIn(const Options& options, const std::string& listing, const NamePattern& pattern,
            bool& matched) {
  // A copy, because Open takes a single listing from the options while find is given many.
  Options one = options;
  one.listing = listing;
  OpenedListing opened;
  std::string error;
  if (!opened.Open(one, error)) {
    Complain(error);
    return false;
  }
  const std::string prefix = options.listings.size() > 1 ? ShowUtf8(listing) + ":" : "";
  // Built once per listing, since each line found repeats it.
  const std::string listingJson = JsonString(FromUtf8(listing));
  Output& out = StandardOutput();
  const DirVisitor visitor = [&](DirSnapshot& dir, std::string&) {
    for (const PluginPanelItem& raw : dir.items.Items()) {
      const PanelEntry item = EntryOf(raw);
      if (!TypeFits(options.type, item) || !pattern.Matches(item.name)) continue;
      matched = true;
      if (options.json) {
        WriteFoundJson(out, listingJson, dir.info.curDir, item);
      } else {
        WriteFoundLine(out, prefix, dir.info.curDir, item);
      }
    }
    return !out.Failed();  // a failed write ends csvpanel with its own message
  };
  // The visitor sets no error text when it stops for a failed write, so a false result with an
  // empty error is not reported as a listing that could not be searched.
  if (!WalkTree(opened.Session(), visitor, error) && !error.empty()) {
    Complain(ShowUtf8(listing) + ": " + error);
    return false;
  }
  return true;
}

bool LargerFirst(const FolderTotals& a, const FolderTotals& b) {
  if (a.totals.bytes != b.totals.bytes) return a.totals.bytes > b.totals.bytes;
  // Folders of equal size go by path, so the order does not depend on the walk.
  return a.curDir < b.curDir;
}

std::string TotalsJson(const SubtreeTotals& totals) {
  // Without braces, so that DuJson can put curDir and depth into the same object.
  return "\"size\": " + std::to_string(totals.bytes) +
         ", \"files\": " + std::to_string(totals.files) +
         ", \"folders\": " + std::to_string(totals.folders);
}

std::string DuJson(const std::vector<FolderTotals>& folders, const SubtreeTotals& total,
                   const std::string& hostName) {
  std::string json = "{\n  \"hostFile\": " + JsonString(FromUtf8(hostName)) + ",\n";
  json += "  \"dirs\": [";
  for (size_t i = 0; i < folders.size(); ++i) {
    json += i == 0 ? "\n" : ",\n";
    json += "    { \"curDir\": " + JsonString(FromCp866(folders[i].curDir)) +
            ", \"depth\": " + std::to_string(folders[i].depth) + ", " +
            TotalsJson(folders[i].totals) + " }";
  }
  // An empty list closes on the same line as "[]".
  json += folders.empty() ? "],\n" : "\n  ],\n";
  return json + "  \"total\": { " + TotalsJson(total) + " }\n}\n";
}

std::string RightAligned(const std::string& text, size_t width) {
  // The widths are unsigned: without the comparison, a text wider than the column would ask for an
  // enormous number of spaces.
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// Size, file count and path in columns, the total last.
std::string DuColumns(const std::vector<FolderTotals>& folders, const SubtreeTotals& total) {
  // The total covers every subtree listed, so no number above it in the column can be wider.
  const size_t sizeWidth = std::to_string(total.bytes).size();
  const size_t filesWidth = std::to_string(total.files).size();
  const auto line = [&](const SubtreeTotals& totals, const std::string& what) {
    return RightAligned(std::to_string(totals.bytes), sizeWidth) + "  " +
           RightAligned(std::to_string(totals.files), filesWidth) + "  " + what + "\n";
  };
  std::string text;
  for (const FolderTotals& folder : folders) {
    text += line(folder.totals, "\\" + ShowCp866(folder.curDir));
  }
  return text + line(total, "total");
}

}  // namespace

std::string DirRequest(std::string_view curDir) {
  // The root is a single backslash, not two; "DOS\BIN" becomes "\DOS\BIN\".
  return curDir.empty() ? "\\" : "\\" + std::string(curDir) + "\\";
}

std::string ItemPath(std::string_view curDir, std::string_view name) {
  std::string path = "\\";
  if (!curDir.empty()) {
    path += curDir;
    path += "\\";
  }
  return path += name;
}

NamePattern::NamePattern(std::string utf8)
    : pattern_(std::move(utf8)), locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t())) {
  // The table starts with every byte standing for itself. A byte is remapped only if it decodes to
  // one character whose lower case is also in code page 866: "A", 65, becomes 97. Without a locale
  // the table stays as it is and no literal ends are taken.
  for (int byte = 0; byte < 256; ++byte) fold_[byte] = static_cast<unsigned char>(byte);
  if (!Usable()) return;
  for (int byte = 0; byte < 256; ++byte) {
    const std::u32string c = FromCp866(std::string(1, static_cast<char>(byte)));
    unsigned char folded;
    if (c.size() == 1 && Cp866Byte(static_cast<char32_t>(towlower_l(c[0], locale_)), folded)) {
      fold_[byte] = folded;
    }
  }
  // Has to follow the loop, because the ends are folded through the finished table.
  TakeLiteralEnds();
}

void NamePattern::TakeLiteralEnds() {
  // Only characters that stand for themselves: a wildcard, a bracket or an escape ends them.
  const auto special = [](char c) {
    return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\';
  };
  const size_t first = std::find_if(pattern_.begin(), pattern_.end(), special) - pattern_.begin();
  if (first == pattern_.size()) return;  // no wildcard: fnmatch alone decides
  // Stops just after the last special character. For "AB*.TXT" first is 2 and last is 3, which
  // gives the ends "ab" and ".txt" once folded.
  size_t last = pattern_.size();
  while (last > 0 && !special(pattern_[last - 1])) --last;
  std::string prefix, suffix;
  if (!Utf8ToCp866(std::string_view(pattern_).substr(0, first), prefix) ||
      !Utf8ToCp866(std::string_view(pattern_).substr(last), suffix)) {
    return;  // a character beyond code page 866: fnmatch alone decides
  }
  for (char& c : prefix) c = static_cast<char>(Folded(c));
  for (char& c : suffix) c = static_cast<char>(Folded(c));
  // Stored only when both ends could be converted, so a failure leaves both empty and EndsFit lets
  // every name through to fnmatch.
  prefix_ = prefix;
  suffix_ = suffix;
}

bool NamePattern::EndsFit(std::string_view name) const {
  // The ends may not overlap in the name: "ab*ba" needs four characters, so "aba" is turned down
  // here. The test also keeps the indexes below within the name.
  if (name.size() < prefix_.size() + suffix_.size()) return prefix_.empty() && suffix_.empty();
  for (size_t i = 0; i < prefix_.size(); ++i) {
    if (Folded(name[i]) != static_cast<unsigned char>(prefix_[i])) return false;
  }
  const size_t tail = name.size() - suffix_.size();
  for (size_t i = 0; i < suffix_.size(); ++i) {
    if (Folded(name[tail + i]) != static_cast<unsigned char>(suffix_[i])) return false;
  }
  return true;
}

NamePattern::~NamePattern() {
  if (Usable()) freelocale(locale_);
}

bool NamePattern::Matches(std::string_view name) const {
  if (!EndsFit(name)) return false;
  // Bytes below 128 are the same in code page 866 and UTF-8, so such a name needs no conversion.
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
    shown_.assign(name);
  } else {
    shown_ = ToUtf8(FromCp866(name));
  }
  // fnmatch reads the calling thread's locale, so that is switched for the one call and put back
  // afterwards.
  const locale_t before = uselocale(locale_);
  const bool matches = fnmatch(pattern_.c_str(), shown_.c_str(), FNM_CASEFOLD) == 0;
  uselocale(before);
  return matches;
}

std::string ItemChecksum(const PanelEntry& item) {
  constexpr size_t Digits = 8;
  const std::string_view text = item.description;
  // Ten characters are the least that hold the brackets and digits, so the length test must come
  // before the two index accesses. "[0012ABCD] text" gives "0012ABCD", in the letter case it has
  // there.
  if (item.IsFolder() || text.size() < Digits + 2 || text[0] != '[' || text[Digits + 1] != ']') {
    return std::string();
  }
  const std::string digits(text.substr(1, Digits));
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
  }
  return digits;
}

bool TypeFits(ItemType type, const PanelEntry& item) {
  return type == ItemType::Any || (type == ItemType::Folder) == item.IsFolder();
}

void SubtreeTally::Visit(const std::string& curDir, size_t depth,
                         std::span<const PluginPanelItem> items) {
  while (!open_.empty() && open_.back().depth >= depth) Close();
  FolderTotals folder;
  folder.curDir = curDir;
  folder.depth = depth;
  for (const PluginPanelItem& item : items) {
    // Only the folder's own files are added here; a subfolder brings in its contents when it is
    // closed.
    if ((item.FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    folder.totals.bytes += item.FindData.nFileSizeLow;
    ++folder.totals.files;
  }
  open_.push_back(folder);
}

void SubtreeTally::Finish() {
  while (!open_.empty()) Close();
  // Folders close children first and the start last, so reversing puts the start in front, where
  // RunDu looks for it.
  std::reverse(kept_.begin(), kept_.end());
}

void SubtreeTally::Close() {
  const FolderTotals folder = open_.back();
  open_.pop_back();
  if (!open_.empty()) {
    SubtreeTotals& parent = open_.back().totals;
    parent.bytes += folder.totals.bytes;
    parent.files += folder.totals.files;
    // The one added is the closed folder itself: with C inside B inside A, B receives 1 and A
    // receives 2.
    parent.folders += folder.totals.folders + 1;
  }
  // Tested after the totals went to the parent, so folders too deep to be kept still count in
  // those above them.
  if (folder.depth <= keptDepth_) kept_.push_back(folder);
}

int RunFind(const Options& options) {
  const NamePattern pattern(options.pattern);
  if (!pattern.Usable()) {
    Complain("no UTF-8 locale (C.UTF-8) to compare names without regard to case");
    return ExitFindTrouble;
  }
  // Loaded once for all the listings, instead of loaded and unloaded with each of them.
  PluginModule resident;
  std::string notLoaded;  // each listing says so itself
  resident.Load(options.module.empty() ? DefaultModulePath() : options.module, notLoaded);
  bool matched = false;
  bool searchedAll = true;
  for (const std::string& listing : options.listings) {
    if (!FindIn(options, listing, pattern, matched)) searchedAll = false;
  }
  // Trouble outranks a match: one listing that could not be searched decides the exit code even if
  // others had hits.
  if (!searchedAll) return ExitFindTrouble;
  return matched ? ExitOk : ExitNoMatch;
}

int RunDu(const Options& options) {
  OpenedListing listing;
  std::string error;
  if (!listing.Open(options, error) || !EnterDir(listing.Session(), options, error)) {
    Complain(error);
    return ExitNotOpened;
  }
  SubtreeTally tally(static_cast<size_t>(options.depth));
  const DirVisitor visitor = [&](DirSnapshot& dir, std::string&) {
    tally.Visit(dir);
    return true;
  };
  if (!WalkTree(listing.Session(), visitor, error)) {
    Complain(error);
    return ExitNotOpened;
  }
  tally.Finish();
  std::vector<FolderTotals> folders = tally.Kept();
  // The start's subtree is the whole of what du covers, so its totals are the grand total.
  const SubtreeTotals total = folders.empty() ? SubtreeTotals() : folders.front().totals;
  std::stable_sort(folders.begin(), folders.end(), LargerFirst);
  if (options.json) {
    StandardOutput().Raw(DuJson(folders, total, listing.HostName()));
  } else {
    StandardOutput().Text(DuColumns(folders, total));
  }
  return ExitOk;
}
