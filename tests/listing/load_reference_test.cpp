// A load compared with a reference load made the plain way, straight from the rules: each
// line read up to its CR LF, cut at a NUL and at 255 characters and trimmed; its fields taken
// by erasing them from the front of a copy; every missing directory made where its lookup
// misses, with its folder entry; and every entry put where the sorted insertion of the
// collection puts it (compare with the first item, then with the last, then halving), in the
// order in which the loader makes the entries. Entries are ordered by the address of their
// directory record, so the reference takes those addresses from the load under test.
//
// The listings are generated here: directories met, left and met again, names and paths that
// differ only in letter case (Latin and Cyrillic in both code pages), quoted names, every form
// of size, comment, blank, broken, long and NUL-holding lines; and listings of many
// directories: deep paths that each make new directories at many levels (114 000 directories
// from 3 000 lines), and trees of directories met in no order (113 000 from 60 000 lines). The
// whole tree must be the same, entry by entry and in the same order, including entries that compare
// equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/shortstr.h"
#include "core/status.h"
#include "fixtures/listings.h"
#include "fuzz/reference.h"
#include "listing/dirindex.h"
#include "listing/loader.h"
#include "listing/notesort.h"
#include "listing/reader.h"
#include "listing/records.h"
#include "support.h"
#include "tools/splitmix.h"

namespace {

using fixtures::Ansi;
using fixtures::Oem;

// ---- The reference, on std::string ----
// The number and line rules come from fuzz/reference.h, which the fuzz targets share; the
// letter case and the code page conversion are the module's tables.

std::string Upper(const std::string& s) {
  std::string upper = s;
  for (char& c : upper) c = static_cast<char>(UpperTable[static_cast<unsigned char>(c)]);
  return upper;
}

// The first byte that is a Russian letter of only one code page decides; converted once.
std::string OemIfAnsiOf(const std::string& s) {
  for (const char c : s) {
    const auto b = static_cast<uint8_t>(c);
    if (InSet(b, AnsiMarkers)) {
      ShortStr converted = S(s);
      StrToOem(converted);
      return Std(converted);
    }
    if (InSet(b, OemMarkers)) return s;
  }
  return s;
}

struct RefDir {
  std::string path;
  int32_t entryCount = 0;
  const DirRecord* record = nullptr;  // the loaded record of the same key
};

struct RefEntry {
  const RefDir* dir = nullptr;
  bool isFolder = false;
  uint32_t size = 0;
  uint32_t checksum = 0;
  std::string name;
  std::string tail;
};

std::string RootOrKey(const std::string& key) {
  return key == "\\\\" ? "\\" : key;
}

// The tree that the rules make of a listing, entries in the order in which they are made.
struct Reference {
  bool loaded = false;
  int32_t code = ErrNone;
  std::map<std::string, RefDir> dirs;  // by key
  std::vector<RefEntry> made;

  void AddDirectory(const std::string& given) {
    const std::string path = given == "\\\\" ? "\\" : given;
    dirs[Upper(path)].path = path;
    if (path == "\\") return;
    const size_t cut = given.rfind('\\', given.size() - 2);
    const std::string parent = given.substr(0, cut + 1);
    const std::string folder = given.substr(cut + 1, given.size() - cut - 2);
    const std::string parentKey = RootOrKey(Upper(parent));
    if (dirs.count(parentKey) == 0) AddDirectory(parent);
    RefDir& parentDir = dirs[parentKey];
    made.push_back({&parentDir, true, 0, 0, folder, ""});
    ++parentDir.entryCount;
  }

  void Load(const std::string& bytes) {
    AddDirectory("\\");
    std::string lastKey = "";
    RefDir* lastDir = nullptr;
    bool seenDataLine = false;
    bool hasPathColumn = false;
    for (size_t start = 0; start < bytes.size();) {
      size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      std::string text = bytes.substr(start, end - start);
      start = end + 2;
      text = ref::LoaderLine(text);
      if (text.empty() || text[0] == '#') continue;
      if (!seenDataLine) {
        seenDataLine = true;
        if (!ref::CheckFirstLine(text, hasPathColumn)) {
          code = ErrBadFileFormat;
          return;
        }
      }
      ref::Line fields;
      if (!ref::ParseDataLine(text, hasPathColumn, fields)) continue;
      std::string path = OemIfAnsiOf(fields.path);
      while (path.size() >= 2 && path[1] == '\\') path.erase(0, 1);
      const std::string key = Upper(path);
      if (key != lastKey) {
        if (dirs.count(RootOrKey(key)) == 0) AddDirectory(path);
        lastKey = key;
        lastDir = &dirs[RootOrKey(key)];
      }
      made.push_back({lastDir, false, static_cast<uint32_t>(fields.size), fields.checksum,
                      OemIfAnsiOf(fields.name), OemIfAnsiOf(fields.tail)});
      ++lastDir->entryCount;
    }
    loaded = true;
  }
};

// ---- Sorted insertion as the collection does it, on the reference entries ----

struct Placed {
  const RefEntry* entry;
  uintptr_t dir;
};

int Order(const Placed& a, const Placed& b) {
  if (a.dir != b.dir) return a.dir < b.dir ? CompareLess : CompareGreater;
  if (a.entry->isFolder != b.entry->isFolder) {
    return a.entry->isFolder < b.entry->isFolder ? CompareLess : CompareGreater;
  }
  const std::string x = Upper(a.entry->name);
  const std::string y = Upper(b.entry->name);
  if (y < x) return CompareGreater;
  if (x < y) return CompareLess;
  return CompareEqual;
}

bool PlacedLess(const Placed& a, const Placed& b) {
  return Order(a, b) == CompareLess;
}

size_t InsertPosition(const std::vector<Placed>& items, const Placed& item) {
  if (items.empty() || Order(item, items.front()) != CompareGreater) return 0;
  if (Order(item, items.back()) != CompareLess) return items.size();
  size_t low = 1;
  size_t high = items.size();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (Order(items[middle - 1], item) == CompareLess) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low - 1;
}

std::string Description(const RefEntry& entry) {
  std::string text;
  if (!entry.isFolder) {
    static const char digits[] = "0123456789ABCDEF";
    text = "[";
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(entry.checksum >> shift) & 15];
    text += "] ";
  }
  text += entry.tail;
  return text.substr(0, 255);
}

int32_t GrownLimit(size_t count, int32_t step) {
  const auto steps = static_cast<int32_t>((count + static_cast<size_t>(step) - 1) / step);
  return steps < 1 ? step : steps * step;
}

std::vector<Placed> PlacedOf(Reference& reference) {
  std::vector<Placed> placed;
  placed.reserve(reference.made.size());
  for (const RefEntry& entry : reference.made) {
    placed.push_back({&entry, reinterpret_cast<uintptr_t>(entry.dir->record)});
  }
  return placed;
}

// Each entry in turn where the sorted insertion puts it, in an array.
std::vector<Placed> InsertOneByOne(const std::vector<Placed>& made) {
  std::vector<Placed> placed;
  placed.reserve(made.size());
  for (const Placed& item : made) {
    placed.insert(placed.begin() + static_cast<ptrdiff_t>(InsertPosition(placed, item)), item);
  }
  return placed;
}

// The same places without moving the array each time, for listings of many entries: in an
// ordered tree, an entry that is not greater than the first goes in front of it, one that is
// not less than the last behind it, any other in front of its equals (the halving search of
// the sorted insertion finds the first item that is not less).
std::vector<Placed> InsertIntoTree(const std::vector<Placed>& made) {
  std::multiset<Placed, decltype(&PlacedLess)> tree(&PlacedLess);
  for (const Placed& item : made) {
    if (tree.empty() || Order(item, *tree.begin()) != CompareGreater) {
      tree.insert(tree.begin(), item);
    } else if (Order(item, *tree.rbegin()) != CompareLess) {
      tree.insert(tree.end(), item);
    } else {
      tree.insert(tree.lower_bound(item), item);
    }
  }
  return std::vector<Placed>(tree.begin(), tree.end());
}

// The plain way as far as it is quick enough, the tree beyond.
constexpr size_t MostInsertedOneByOne = 30000;

std::vector<Placed> PlaceEntries(Reference& reference) {
  const std::vector<Placed> made = PlacedOf(reference);
  return made.size() <= MostInsertedOneByOne ? InsertOneByOne(made) : InsertIntoTree(made);
}

bool SameText(const ShortStr& text, const std::string& want) {
  return StrLength(text) == want.size() &&
         std::memcmp(text.data + 1, want.data(), want.size()) == 0;
}

// What differs between a loaded record and the reference's; empty when nothing does. (Made
// up only for a difference: trees of 100 000 records are compared under the sanitizers too.)
std::string DirDifference(const DirRecord& loaded, const std::string& key, const RefDir& want) {
  if (!SameText(loaded.key(), key)) return "key " + Std(loaded.key());
  if (!SameText(loaded.path(), want.path)) return "path " + Std(loaded.path());
  if (loaded.entryCount != want.entryCount)
    return "entryCount " + std::to_string(loaded.entryCount);
  return "";
}

std::string EntryDifference(const ListEntry& loaded, const Placed& placed) {
  const RefEntry& want = *placed.entry;
  if (reinterpret_cast<uintptr_t>(loaded.dir) != placed.dir)
    return "directory " + Std(loaded.dir->path());
  if (loaded.isFolder != want.isFolder) return loaded.isFolder ? "a folder" : "a file";
  if (!SameText(loaded.name(), want.name)) return "name " + Std(loaded.name());
  if (loaded.size != want.size) return "size " + std::to_string(loaded.size);
  if (loaded.checksum() != want.checksum) return "checksum " + std::to_string(loaded.checksum());
  if (!SameText(loaded.tail(), want.tail)) return "tail " + Std(loaded.tail());
  if (loaded.description() != Description(want))
    return "description " + std::string(loaded.description());
  return "";
}

// Compares the loaded tree with the reference; the first difference fails the test.
void ExpectSameTree(ListingPlugin& plugin, Reference& reference) {
  ASSERT_EQ(plugin.dirs.Count(), static_cast<int32_t>(reference.dirs.size()));
  int32_t position = 1;
  for (auto& [key, dir] : reference.dirs) {
    const auto* record = static_cast<const DirRecord*>(plugin.dirs.At(position++));
    ASSERT_EQ(DirDifference(*record, key, dir), "") << "directory " << dir.path;
    dir.record = record;
  }
  EXPECT_EQ(plugin.dirs.limit, GrownLimit(reference.dirs.size(), 50));

  const std::vector<Placed> placed = PlaceEntries(reference);
  ASSERT_EQ(plugin.entries.Count(), static_cast<int32_t>(placed.size()));
  EXPECT_EQ(plugin.entries.limit, GrownLimit(placed.size(), 1000));
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto* loaded =
        static_cast<const ListEntry*>(plugin.entries.At(static_cast<int32_t>(i + 1)));
    const RefEntry& want = *placed[i].entry;
    ASSERT_EQ(EntryDifference(*loaded, placed[i]), "")
        << "entry " << i + 1 << " " << want.dir->path << " " << want.name;
  }
}

// ---- Generated listings ----

class Random : public SplitMix64 {
 public:
  explicit Random(uint64_t seed) : SplitMix64(seed) {}
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }
};

// Letters of a text in either case, each by chance: Latin and the Russian capitals and
// small letters of both code pages (1251: C0-DF and E0-FF; 866: 80-9F and A0-AF, E0-EF).
std::string VaryCase(Random& random, const std::string& text) {
  std::string varied = text;
  for (char& c : varied) {
    const auto b = static_cast<uint8_t>(c);
    if (!random.Chance(40)) continue;
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
      c = static_cast<char>(b ^ 0x20);
    } else if (b >= 0xC0) {
      c = static_cast<char>(b ^ 0x20);  // 1251 capital and small letter
    } else if (b >= 0x80 && b <= 0x8F) {
      c = static_cast<char>(b + 0x20);  // 866 А-П and а-п
    } else if (b >= 0xA0 && b <= 0xAF) {
      c = static_cast<char>(b - 0x20);
    }
  }
  return varied;
}

// Where the lines' directories come from: a few short paths met again and again; deep paths
// that are nearly all new (many levels each); a tree of many directories met in no order.
enum class Paths { Few, Deep, Tree };

struct Style {
  const char* label;
  bool pathColumn;
  size_t lines;
  size_t names;      // names (before letter case) to draw from
  unsigned sorted;   // percent of lines that come in rising name order
  bool stragglers;   // the other lines come with a name from before, else with any name
  unsigned stay;     // percent of lines that stay in the directory of the line before
  bool earlierLoad;  // load and close another listing first, so records reuse freed blocks
  Paths paths = Paths::Few;
  size_t treeDirs = 0;  // of Paths::Tree
  uint64_t seeds = 3;   // listings made of the style, each from a seed of its own
};

std::vector<std::string> NameStock(Random& random, size_t count) {
  const std::vector<std::string> parts = {
      "read",          "Me", "data",       "a",         "B",          "zz",
      "report 1",      "x",  Ansi("Файл"), Oem("Файл"), Ansi("ёжик"), Oem("Ёлка"),
      Ansi("Отчёт №"), "1",  "",           "q_"};
  const std::vector<std::string> extensions = {"", ".txt", ".TXT", ".doc", ".bin"};
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string name = random.Pick(parts);
    if (random.Chance(50)) name += random.Pick(parts);
    if (random.Chance(30)) name += std::to_string(random.Below(20));
    names.push_back(name + random.Pick(extensions));
  }
  return names;
}

std::string PathOf(Random& random) {
  const std::vector<std::string> parts = {"dir",  "Dir",        "sub",       "a",   "b",         "",
                                          "Data", Ansi("Фото"), Oem("Фото"), "x y", "readme.txt"};
  std::string path = "\\";
  for (size_t depth = random.Below(4); depth > 0; --depth) path += random.Pick(parts) + "\\";
  path = VaryCase(random, path);
  if (random.Chance(3)) path = "\\" + path;                   // doubled backslash in front
  if (random.Chance(3) && path.size() > 1) path.erase(0, 1);  // no backslash in front
  if (random.Chance(3)) path = " " + path + "\t";             // blanks around the field
  return path;
}

// 5 to 110 levels of short names, often one character, so that most lines make new
// directories at many levels and some are cut at 255 characters inside their path.
std::string DeepPathOf(Random& random) {
  const std::vector<std::string> parts = {"a", "B", "c", "1", "", "x y", Ansi("ё"), Oem("Ж"), "dd"};
  std::string path = "\\" + random.Pick(parts) + "\\";
  for (size_t depth = 5 + random.Below(106); depth > 0; --depth) {
    path += random.Pick(parts) + "\\";
  }
  return VaryCase(random, path);
}

// A tree of directories, each below one made before it (a path stays within 255 characters),
// in no order.
std::vector<std::string> TreeOfDirectories(Random& random, size_t count) {
  // Names that share their first sixteen bytes and more, and names of which one begins another.
  const std::vector<std::string> parts = {"d",
                                          "Dir",
                                          "sub",
                                          "Data",
                                          Ansi("Фото"),
                                          Oem("Фото"),
                                          "x y",
                                          "",
                                          "Program Files (x86) ",
                                          "Program Files (x86) 1"};
  std::vector<std::string> tree = {"\\"};
  while (tree.size() < count) {
    const std::string& parent = tree[random.Below(tree.size())];
    const std::string name = random.Pick(parts) + std::to_string(random.Below(30));
    tree.push_back(parent.size() + name.size() < 250 ? parent + name + "\\" : "\\" + name + "\\");
  }
  for (size_t i = tree.size(); i > 1; --i) std::swap(tree[i - 1], tree[random.Below(i)]);
  return tree;
}

std::string SizeText(Random& random) {
  static const std::vector<std::string> sizes = {"0",  "17",  "0x1F",       " 42 ",   "007",
                                                 "-5", "+3",  "4294967295", "0X00ff", "x10",
                                                 "",   "1x5", "12a",        "-0"};
  return random.Chance(80) ? std::to_string(random.Below(100000)) : random.Pick(sizes);
}

std::string ChecksumText(Random& random) {
  static const char digits[] = "0123456789ABCDEFabcdef";
  std::string text;
  for (int i = 0; i < 8; ++i) text += digits[random.Below(22)];
  if (random.Chance(3)) text.pop_back();
  if (random.Chance(2)) text[3] = 'g';
  return text;
}

std::string TailText(Random& random) {
  static const std::vector<std::string> tails = {"",      "note",          " lead",     "a,b",
                                                 "x\\,y", Ansi("Заметка"), Oem("Тест"), "end  "};
  std::string tail = random.Pick(tails);
  if (random.Chance(2)) tail += std::string(250, '.');  // cut with the line at 255 characters
  return tail;
}

std::string Listing(const Style& style, uint64_t seed) {
  Random random(seed);
  // In the order of the entries, so that names drawn in rising positions rise.
  std::vector<std::string> names = NameStock(random, style.names);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return Upper(OemIfAnsiOf(a)) < Upper(OemIfAnsiOf(b));
  });
  std::vector<std::string> lines = {"# generated for the reference load", ""};
  // An empty name sorts first, so that names in rising order stay in order behind it.
  lines.push_back(style.pathColumn ? ",1,00000001,\\,root" : ",1,00000001,x");
  std::string path = "\\";
  const std::vector<std::string> tree = TreeOfDirectories(random, style.treeDirs);
  size_t treeDirsMet = 0;
  size_t rising = 0;
  for (size_t i = 0; i < style.lines; ++i) {
    if (!random.Chance(style.stay)) {
      path = style.paths == Paths::Deep   ? DeepPathOf(random)
             : style.paths == Paths::Tree ? VaryCase(random, tree[treeDirsMet++ % tree.size()])
                                          : PathOf(random);
    }
    std::string name;
    if (random.Chance(style.sorted)) {
      rising = (rising + 1 + random.Below(3)) % names.size();
      name = names[rising];
    } else {
      name = style.stragglers ? names[random.Below(rising + 1)] : random.Pick(names);
    }
    name = VaryCase(random, name);
    const bool quoted = random.Chance(15) || name.empty();
    std::string line =
        quoted ? "\"" + name + (!style.stragglers && random.Chance(20) ? ", more\"" : "\"") : name;
    if (quoted && random.Chance(5)) line += " x";
    if (!quoted && random.Chance(5)) line += "  ";
    line += "," + SizeText(random) + "," + ChecksumText(random) + ",";
    if (style.pathColumn) line += path + ",";
    line += TailText(random);
    const size_t odd = random.Below(100);
    if (odd == 0) line = "broken line";
    if (odd == 1) line = "#" + line;
    if (odd == 2) line = "  \t" + line + " \t";
    if (odd == 3) line.insert(line.size() / 2, 1, '\0');
    if (odd == 4) line = "";
    lines.push_back(line);
  }
  return fixtures::Lines(lines);
}

void CompareWithReference(const std::string& bytes, bool earlierLoad) {
  TempFile file(bytes);
  const ShortStr name = S(fixtures::ModuleName(file));
  if (earlierLoad) {
    std::unique_ptr<ListingPlugin> earlier(new (std::nothrow) ListingPlugin);
    ASSERT_TRUE(earlier && earlier->Load(name));
  }
  std::unique_ptr<ListingPlugin> plugin(new (std::nothrow) ListingPlugin);
  ASSERT_TRUE(plugin);
  const bool loaded = plugin->Load(name);
  Reference reference;
  reference.Load(bytes);
  ASSERT_EQ(loaded, reference.loaded);
  ASSERT_EQ(plugin->code, reference.code);
  if (loaded) ExpectSameTree(*plugin, reference);
}

const Style Styles[] = {
    {"flat, in name order", false, 3000, 400, 95, false, 100, false},
    {"flat, in name order with stragglers", false, 3000, 10000, 99, true, 100, false},
    {"flat, in no order", false, 3000, 400, 0, false, 100, false},
    {"flat, few names in many letter cases", false, 3000, 12, 30, false, 100, false},
    {"path, directory by directory", true, 3000, 300, 90, false, 97, false},
    {"path, in order with stragglers", true, 3000, 10000, 99, true, 99, false},
    {"path, directories interleaved", true, 3000, 300, 50, false, 40, false},
    {"path, few names in many letter cases", true, 3000, 10, 20, false, 80, false},
    {"path, after an earlier load", true, 3000, 300, 50, false, 70, true},
    // Most entries noted: the sort of many notes splits them by directory and name bytes.
    {"path, in no order", true, 3000, 400, 0, false, 40, false},
    {"flat, many in no order", false, 12000, 3000, 0, false, 100, false},
    // Many directories: nearly every line makes new ones, at many levels or in no order.
    {"path, deep new paths", true, 3000, 300, 50, false, 10, false, Paths::Deep, 0, 1},
    {"path, deep new paths in runs", true, 3000, 300, 90, false, 80, false, Paths::Deep},
    {"path, directories of a tree in no order", true, 3000, 300, 50, false, 30, false, Paths::Tree,
     2000},
    {"path, many directories in no order", true, 60000, 20000, 30, false, 0, false, Paths::Tree,
     120000, 1},
};

void PrintTo(const Style& style, std::ostream* out) {
  *out << style.label;
}

class LoadReferenceTest : public testing::TestWithParam<Style> {};

// Each listing is loaded in the loading thread alone, with its noted entries sorted on
// several threads and its directories (where they came out of order) on one more, and with
// its lines read in small chunks by several threads; but for the first way, its directories
// are fetched ahead. While its directories come in order, the second way makes the index's
// table at the first lookup of an earlier key, the third searches every such lookup without
// the table.
TEST_P(LoadReferenceTest, TreeIsTheOneTheRulesMake) {
  for (uint64_t seed = 1; seed <= GetParam().seeds; ++seed) {
    for (const int mode : {0, 1, 2}) {
      const bool sortOnThreads = mode == 1;
      const bool inChunks = mode == 2;
      SCOPED_TRACE("seed " + std::to_string(seed) + (sortOnThreads ? ", sorted on threads" : "") +
                   (inChunks ? ", in chunks" : ""));
      {
        const ChunkedReadingHook chunks(inChunks ? 0 : INT32_MAX, 1000);
        const SharedNoteSortFromHook sorting(sortOnThreads ? 0 : INT32_MAX);
        const FetchingAheadFromHook fetching(mode != 0 ? 0 : UINT32_MAX);
        std::optional<SortBesideFromHook> beside;
        if (sortOnThreads) beside.emplace(0);
        std::optional<SearchesWithoutTableHook> searching;
        if (mode != 0) searching.emplace(mode == 1 ? 0 : UINT32_MAX);
        CompareWithReference(Listing(GetParam(), seed), GetParam().earlierLoad);
      }
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, LoadReferenceTest, testing::ValuesIn(Styles),
                         [](const testing::TestParamInfo<Style>& param) {
                           std::string label;
                           for (const char* c = param.param.label; *c; ++c) {
                             if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) label += *c;
                           }
                           return label;
                         });

// Names equal without letter case, in a hand-made order: an item equal to the first goes
// before it, one greater than the first and equal to the last goes after the last, any other
// before its equals.
TEST(LoadReferenceTest, EqualNamesTakeThePlaceOfTheSortedInsertion) {
  const std::vector<std::string> lines = {"b,1,00000001,1", "B,2,00000002,2", "a,3,00000003,3",
                                          "b,4,00000004,4", "A,5,00000005,5", "C,6,00000006,6",
                                          "c,7,00000007,7", "B,8,00000008,8"};
  fixtures::Loaded loaded(fixtures::Lines(lines));
  ASSERT_TRUE(loaded.ok);
  std::string order;
  for (int32_t i = 1; i <= loaded.plugin->entries.Count(); ++i) {
    order += Std(static_cast<const ListEntry*>(loaded.plugin->entries.At(i))->tail());
  }
  EXPECT_EQ(order, "53821467");
  Reference reference;
  reference.Load(fixtures::Lines(lines));
  ExpectSameTree(*loaded.plugin, reference);
}

// Runs of lines with one path text, each run after another spelling of the same directory
// (letter case, code page, a doubled root) or after a line that is skipped: every line of a
// run belongs to the directory that its text names.
TEST(LoadReferenceTest, RunsOfOnePathTextAfterOtherSpellings) {
  const std::string ansiDocs = Ansi("\\Документы\\");
  const std::string oemDocs = Oem("\\ДОКУМЕНТЫ\\");
  const std::vector<std::string> lines = {"a,1,00000001,\\Docs\\,1",
                                          "b,2,00000002,\\docs\\,2",
                                          "c,3,00000003,\\docs\\,3",
                                          "d,4,00000004,\\DOCS\\sub\\,4",
                                          "e,5,00000005,\\DOCS\\sub\\,5",
                                          "broken line",
                                          "f,6,00000006,\\DOCS\\sub\\,6",
                                          "g,7,00000007,\\\\,7",
                                          "h,8,00000008,\\\\,8",
                                          "i,9,00000009,\\,9",
                                          "j,10,0000000A,\\\\docs\\,10",
                                          "k,11,0000000B,\\\\docs\\,11",
                                          "l,12,0000000C," + ansiDocs + ",12",
                                          "m,13,0000000D," + ansiDocs + ",13",
                                          "n,14,0000000E," + oemDocs + ",14",
                                          "o,15,0000000F," + oemDocs + ",15",
                                          "p,16,00000010," + ansiDocs + ",16",
                                          "q,17,00000011,x,17",
                                          "r,18,00000012,\\Docs\\,18"};
  CompareWithReference(fixtures::Lines(lines), false);
}

// Any listing file, named by CSV_REFERENCE_LISTING, for checking a change against real data
// by hand (the reference inserts one entry after another: keep the file to some 50 000 lines).
TEST(LoadReferenceTest, ListingNamedByTheEnvironment) {
  const char* path = std::getenv("CSV_REFERENCE_LISTING");
  if (path == nullptr || *path == '\0') GTEST_SKIP() << "CSV_REFERENCE_LISTING is not set";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  CompareWithReference(std::string(std::istreambuf_iterator<char>(in), {}), false);
}

TEST(LoadReferenceTest, RefusedFirstLine) {
  CompareWithReference(fixtures::Lines({"# x", "name,12,ABC,short checksum", "ok,1,00000001,"}),
                       false);
}

}  // namespace
