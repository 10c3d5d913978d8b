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
// of size, comment, blank, broken, long and NUL-holding lines. The whole tree must be the
// same, entry by entry and in the same order, including entries that compare equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/shortstr.h"
#include "core/status.h"
#include "fixtures/listings.h"
#include "listing/loader.h"
#include "listing/records.h"
#include "support.h"

namespace {

using fixtures::Ansi;
using fixtures::Oem;

// ---- The reference, on std::string ----

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimBlank(std::string s) {
  while (!s.empty() && IsBlank(s.front())) s.erase(0, 1);
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

std::string TrimSpacesRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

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

// Normal form of integer text, then strtoul with base 0 on 32 bits.
bool ParseIntOf(std::string s, int32_t& value) {
  s = TrimBlank(s);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  const size_t sign = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  size_t x = s.find('x');
  x = x == std::string::npos ? 0 : x + 1;  // positions from 1
  if (x > 0) {
    for (size_t i = sign + 1; i < x; ++i) {
      if (s[i - 1] != '0') return false;
    }
    const size_t zeros = x - sign - 1;
    if (zeros >= 2) {
      s.erase(sign, zeros - 1);
      x -= zeros - 1;
    } else if (zeros == 0) {
      s.insert(sign, "0");
      x += 1;
    }
  }
  const size_t end = x > 0 ? x : sign;
  if (end + 1 > s.size()) return false;
  size_t leading = 0;
  bool digitSeen = false;
  for (size_t i = end + 1; i <= s.size(); ++i) {
    const char c = s[i - 1];
    if (c == '0') {
      if (!digitSeen) ++leading;
    } else if ((c >= '1' && c <= '9') || (x > 0 && c >= 'a' && c <= 'f')) {
      digitSeen = true;
    } else {
      return false;
    }
  }
  s.erase(end, leading);
  if (x == s.size()) s += '0';
  if (s == "0" || s == "0x0") {
    value = 0;
    return true;
  }
  size_t at = 0;
  const bool negative = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') ++at;
  const unsigned base = s.compare(at, 2, "0x") == 0 ? 16 : 10;
  if (base == 16) at += 2;
  uint64_t magnitude = 0;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    magnitude = magnitude * base + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    if (magnitude > UINT32_MAX) magnitude = UINT32_MAX + uint64_t{1};
  }
  uint32_t bits = magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(magnitude);
  if (magnitude <= UINT32_MAX && negative) bits = 0u - bits;
  if (bits == 0) return false;
  value = static_cast<int32_t>(bits);
  return true;
}

bool ChecksumOf(const std::string& text, uint32_t& checksum) {
  int32_t value = 0;
  if (text.size() != 8 || !ParseIntOf("0x" + text, value)) return false;
  checksum = static_cast<uint32_t>(value);
  return true;
}

// Takes the text before the next comma (trimmed) and erases it with the comma.
bool TakeField(std::string& rest, std::string& field) {
  const size_t comma = rest.find(',');
  if (comma == std::string::npos) return false;
  field = TrimBlank(rest.substr(0, comma));
  rest.erase(0, comma + 1);
  return true;
}

bool CheckFirstLineOf(const std::string& line, bool& hasPathColumn) {
  std::string rest = line;
  if (!rest.empty() && rest[0] == '"') {
    const size_t closing = rest.find('"', 1);
    if (closing == std::string::npos) return false;
    rest.erase(0, closing);
    if (rest.size() < 2 || rest[1] != ',') return false;
  }
  std::string name, size, checksum;
  int32_t sizeValue = 0;
  uint32_t checksumValue = 0;
  if (!TakeField(rest, name) || !TakeField(rest, size) || !ParseIntOf(size, sizeValue) ||
      !TakeField(rest, checksum) || !ChecksumOf(checksum, checksumValue)) {
    return false;
  }
  const size_t pathEnd = rest.find("\\,");
  if (pathEnd == std::string::npos) {
    hasPathColumn = false;
    return true;
  }
  const std::string path = TrimBlank(rest.substr(0, pathEnd + 1));
  hasPathColumn = !path.empty() && path.front() == '\\' && path.back() == '\\';
  return true;
}

struct Fields {
  std::string name;
  uint32_t size = 0;
  uint32_t checksum = 0;
  std::string path;
  std::string tail;
};

bool ParseDataLineOf(const std::string& line, bool hasPathColumn, Fields& fields) {
  std::string rest = line;
  if (!rest.empty() && rest[0] == '"') {
    const size_t closing = rest.find('"', 1);
    if (closing == std::string::npos) return false;
    fields.name = rest.substr(1, closing - 1);
    rest.erase(0, closing + 1);
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) return false;
    rest.erase(0, comma + 1);
  } else {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) return false;
    fields.name = TrimSpacesRight(rest.substr(0, comma));
    rest.erase(0, comma + 1);
  }
  std::string size, checksum, path = "\\";
  if (!TakeField(rest, size) || !TakeField(rest, checksum)) return false;
  if (hasPathColumn) {
    const size_t pathEnd = rest.find("\\,");
    if (pathEnd == std::string::npos) return false;
    path = TrimBlank(rest.substr(0, pathEnd + 1));
    rest.erase(0, pathEnd + 2);
    if (path.front() != '\\') path = "\\" + path;
  }
  int32_t sizeValue = 0;
  if (!ParseIntOf(size, sizeValue) || !ChecksumOf(checksum, fields.checksum)) return false;
  fields.size = static_cast<uint32_t>(sizeValue);
  fields.path = path;
  fields.tail = rest;
  return true;
}

struct RefDir {
  std::string path;
  int32_t entryCount = 0;
  const DirRecord* record = nullptr;  // the loaded record of the same key
};

struct RefEntry {
  std::string dirKey;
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
    made.push_back({parentKey, true, 0, 0, folder, ""});
    ++dirs[parentKey].entryCount;
  }

  void Load(const std::string& bytes) {
    AddDirectory("\\");
    std::string lastKey = "";
    bool seenDataLine = false;
    bool hasPathColumn = false;
    for (size_t start = 0; start < bytes.size();) {
      size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      std::string text = bytes.substr(start, end - start);
      start = end + 2;
      text = TrimBlank(text.substr(0, std::min<size_t>(text.find('\0'), 255)));
      if (text.empty() || text[0] == '#') continue;
      if (!seenDataLine) {
        seenDataLine = true;
        if (!CheckFirstLineOf(text, hasPathColumn)) {
          code = ErrBadFileFormat;
          return;
        }
      }
      Fields fields;
      if (!ParseDataLineOf(text, hasPathColumn, fields)) continue;
      std::string path = OemIfAnsiOf(fields.path);
      while (path.size() >= 2 && path[1] == '\\') path.erase(0, 1);
      const std::string key = Upper(path);
      if (key != lastKey) {
        if (dirs.count(RootOrKey(key)) == 0) AddDirectory(path);
        lastKey = key;
      }
      made.push_back({RootOrKey(key), false, fields.size, fields.checksum, OemIfAnsiOf(fields.name),
                      OemIfAnsiOf(fields.tail)});
      ++dirs[RootOrKey(key)].entryCount;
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

// Compares the loaded tree with the reference; the first difference fails the test.
void ExpectSameTree(ListingPlugin& plugin, Reference& reference) {
  ASSERT_EQ(plugin.dirs.Count(), static_cast<int32_t>(reference.dirs.size()));
  int32_t position = 1;
  for (auto& [key, dir] : reference.dirs) {
    const auto* record = static_cast<const DirRecord*>(plugin.dirs.At(position++));
    SCOPED_TRACE("directory " + dir.path);
    ASSERT_EQ(Std(record->key), key);
    ASSERT_EQ(Std(record->path), dir.path);
    ASSERT_EQ(record->entryCount, dir.entryCount);
    dir.record = record;
  }
  EXPECT_EQ(plugin.dirs.limit, GrownLimit(reference.dirs.size(), 50));

  std::vector<Placed> placed;
  placed.reserve(reference.made.size());
  for (const RefEntry& entry : reference.made) {
    const Placed item{&entry, reinterpret_cast<uintptr_t>(reference.dirs[entry.dirKey].record)};
    placed.insert(placed.begin() + static_cast<ptrdiff_t>(InsertPosition(placed, item)), item);
  }
  ASSERT_EQ(plugin.entries.Count(), static_cast<int32_t>(placed.size()));
  EXPECT_EQ(plugin.entries.limit, GrownLimit(placed.size(), 1000));
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto* loaded =
        static_cast<const ListEntry*>(plugin.entries.At(static_cast<int32_t>(i + 1)));
    const RefEntry& want = *placed[i].entry;
    SCOPED_TRACE("entry " + std::to_string(i + 1) + " " + want.dirKey + " " + want.name);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(loaded->dir), placed[i].dir);
    ASSERT_EQ(loaded->isFolder, want.isFolder);
    ASSERT_EQ(Std(loaded->name), want.name);
    ASSERT_EQ(loaded->size, want.size);
    ASSERT_EQ(loaded->checksum, want.checksum);
    ASSERT_EQ(Std(loaded->tail), want.tail);
    ASSERT_EQ(std::string(loaded->description), Description(want));
  }
}

// ---- Generated listings ----

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  uint64_t state_;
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

struct Style {
  const char* label;
  bool pathColumn;
  size_t lines;
  size_t names;      // names (before letter case) to draw from
  unsigned sorted;   // percent of lines that come in rising name order
  bool stragglers;   // the other lines come with a name from before, else with any name
  unsigned stay;     // percent of lines that stay in the directory of the line before
  bool earlierLoad;  // load and close another listing first, so records reuse freed blocks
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
  size_t rising = 0;
  for (size_t i = 0; i < style.lines; ++i) {
    if (!random.Chance(style.stay)) path = PathOf(random);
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
};

void PrintTo(const Style& style, std::ostream* out) {
  *out << style.label;
}

class LoadReferenceTest : public testing::TestWithParam<Style> {};

TEST_P(LoadReferenceTest, TreeIsTheOneTheRulesMake) {
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CompareWithReference(Listing(GetParam(), seed), GetParam().earlierLoad);
    if (HasFatalFailure()) return;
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
    order += Std(static_cast<const ListEntry*>(loaded.plugin->entries.At(i))->tail);
  }
  EXPECT_EQ(order, "53821467");
  Reference reference;
  reference.Load(fixtures::Lines(lines));
  ExpectSameTree(*loaded.plugin, reference);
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
