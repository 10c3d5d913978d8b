// genlisting: writes a realistic listing file for the benchmarks, the same bytes on every
// machine for the same options (own random generator, no library distributions, stable
// sorting only).
//
// The file has a comment line at the top and one data line per file, ended by CR LF:
//   name,size,CHECKSUM,\dir\sub\,free text        (with a path column)
//   name,size,CHECKSUM,free text                  (without one)
// Names are 8 to 40 characters with an extension, in ASCII or in Cyrillic (code page 1251
// or 866); sizes go up to 10^9; paths are 1 to 5 levels deep and written directory by
// directory; tails are 0 to 60 characters. Without a path column every file is in the
// root, so the whole file is one directory.
//
// Other styles, with a path column (--style):
//   realistic  a tree shaped like a real file system: about one directory for every twelve
//              files (--dirs), up to 20 levels deep, skewed fan-out (a few directories hold
//              many subdirectories and files, most hold few), files and subdirectories in no
//              order, written as a walk that lists a directory's items in that order and
//              enters each subdirectory where it is met (so a directory's files are split
//              by its subtrees)
//   dirs       every file in a directory of its own (as many directories as files), ten
//              subdirectories to a directory; lines in the module's order of the
//              directories, or, with --unsorted, that share of them moved out of it
//   deep       every file in a directory --depth levels deep (default 115) of one-character
//              names drawn at random, so that nearly every directory is on one path only

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "splitmix.h"

namespace {

// Draws on splitmix64, so the output never depends on the library.
class Random : public SplitMix64 {
 public:
  explicit Random(uint64_t seed) : SplitMix64(seed) {}

  // 0 to n - 1 (the modulo bias is far below anything a benchmark could notice).
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
  // min to max, both included.
  int64_t Between(int64_t min, int64_t max) {
    return min + static_cast<int64_t>(Below(static_cast<uint64_t>(max - min + 1)));
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double share) { return Unit() < share; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }
};

enum class Style { Benchmark, Realistic, Dirs, Deep };

struct Options {
  Style style = Style::Benchmark;
  uint64_t seed = 1;
  uint64_t lines = 1000000;
  bool pathColumn = true;
  double quoted = 0.05;
  double cp1251 = 0.10;
  double cp866 = 0.10;
  double unsorted = 0.0;
  int minFiles = 20;
  int maxFiles = 400;
  uint64_t dirs = 0;  // of the realistic style; 0: one for every twelve files
  int depth = 115;    // of the deep style
  std::string output;
};

// ---- Text in three encodings ------------------------------------------------------------

enum class CodePage { Ascii, Cp1251, Cp866 };

// Text is built as Unicode code points (ASCII and the Russian letters only) and encoded at
// the end, so that one word list serves both Cyrillic code pages.
using Text = std::vector<char32_t>;

Text FromUtf8(const char* utf8) {
  Text text;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p != 0) {
    if (*p < 0x80) {
      text.push_back(*p++);
    } else {  // two-byte sequences are all that the word lists hold
      text.push_back(static_cast<char32_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
      p += 2;
    }
  }
  return text;
}

char32_t Capital(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c == 0x451) return 0x401;
  return c;
}

unsigned char Encode(char32_t c, CodePage page) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (page == CodePage::Cp1251) {
    if (c == 0x401) return 0xA8;
    if (c == 0x451) return 0xB8;
    return static_cast<unsigned char>(0xC0 + (c - 0x410));  // А..я run on from 0xC0
  }
  if (c == 0x401) return 0xF0;
  if (c == 0x451) return 0xF1;
  if (c <= 0x43F) return static_cast<unsigned char>(0x80 + (c - 0x410));  // А..п
  return static_cast<unsigned char>(0xE0 + (c - 0x440));                  // р..я
}

std::string EncodeText(const Text& text, CodePage page) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char32_t c : text) bytes.push_back(static_cast<char>(Encode(c, page)));
  return bytes;
}

// The order in which the module keeps the names of a directory: code page 866, letters
// upper-cased (Latin and Russian), then byte order. A 1251 name that starts with a capital
// is converted to 866 on loading, so the key is the same for both Cyrillic code pages.
std::string SortKey(const Text& text) {
  std::string key;
  key.reserve(text.size());
  for (char32_t c : text) key.push_back(static_cast<char>(Encode(Capital(c), CodePage::Cp866)));
  return key;
}

// ---- Word lists -------------------------------------------------------------------------

const std::vector<const char*> kLatinWords = {
    "report",  "photo",   "setup",    "readme",   "data",    "backup",  "invoice", "draft",
    "final",   "project", "music",    "track",    "image",   "scan",    "notes",   "config",
    "library", "driver",  "update",   "archive",  "letter",  "budget",  "summary", "chapter",
    "lesson",  "holiday", "family",   "contract", "manual",  "install", "patch",   "release",
    "version", "sample",  "test",     "main",     "index",   "style",   "script",  "module",
    "screen",  "export",  "import",   "video",    "movie",   "episode", "season",  "album",
    "cover",   "thumb",   "mail",     "account",  "bank",    "tax",     "plan",    "meeting",
    "minutes", "agenda",  "schedule", "price",    "catalog", "order",   "client",  "server",
    "network", "system",  "kernel",   "device",   "font",    "icon",    "theme",   "game",
    "save",    "level",   "map",      "texture",  "sound",   "voice",   "record",  "log"};

const std::vector<const char*> kRussianWords = {
    "отчёт",    "фото",    "договор", "письмо",     "музыка",    "проект",  "счёт",      "архив",
    "документ", "снимок",  "заметки", "таблица",    "бюджет",    "книга",   "глава",     "урок",
    "резюме",   "справка", "выписка", "отпуск",     "семья",     "дача",    "работа",    "план",
    "смета",    "приказ",  "акт",     "накладная",  "паспорт",   "анкета",  "заявление", "копия",
    "черновик", "итог",    "лекция",  "реферат",    "доклад",    "песня",   "альбом",    "фильм",
    "сезон",    "серия",   "карта",   "инструкция", "программа", "драйвер", "игра",      "шрифт"};

const std::vector<const char*> kExtensions = {
    "txt", "doc", "docx", "pdf", "jpg", "jpeg", "png",  "gif", "bmp", "exe", "dll",  "zip",
    "rar", "7z",  "mp3",  "ogg", "avi", "mkv",  "mp4",  "cpp", "h",   "c",   "py",   "html",
    "htm", "xml", "json", "ini", "cfg", "log",  "bak",  "tmp", "dat", "iso", "xls",  "xlsx",
    "ppt", "rtf", "odt",  "tar", "gz",  "wav",  "flac", "sys", "inf", "chm", "djvu", "fb2"};

const std::vector<const char*> kLatinDirs = {
    "bin",       "docs",    "Photos",  "Music",         "src",   "include", "lib",     "Projects",
    "backup",    "old",     "new",     "tmp",           "Work",  "Home",    "Games",   "Video",
    "Downloads", "Desktop", "data",    "share",         "etc",   "var",     "images",  "Archive",
    "Drivers",   "Fonts",   "system",  "Program Files", "Users", "public",  "release", "debug",
    "tests",     "tools",   "scripts", "assets",        "Books", "Mail",    "Letters", "Reports"};

const std::vector<const char*> kRussianDirs = {
    "Документы", "Фото",  "Музыка",   "Работа", "Архив",       "Проекты", "Книги",  "Письма",
    "Отчёты",    "Дача",  "Отпуск",   "Разное", "Учёба",       "Фильмы",  "Игры",   "Программы",
    "Старое",    "Новое", "Договоры", "Сканы",  "Бухгалтерия", "Семья",   "Лекции", "Черновики"};

const std::vector<const char*> kTailWords = {
    "copy",     "checked", "ok",    "scanned", "from",  "disk",  "backup", "old",
    "version",  "final",   "draft", "see",     "also",  "keep",  "delete", "later",
    "original", "broken",  "fixed", "review",  "by",    "John",  "Anna",   "for",
    "print",    "archive", "(2)",   "v1.2",    "rev.3", "-",     "[ok]",   "2019-03-12",
    "2021",     "#42",     "big",   "small",   "main",  "spare", "note:",  "todo"};

const std::vector<const char*> kRussianTailWords = {
    "копия",    "проверено", "старое", "новое", "с",       "диска", "для",        "печати",
    "черновик", "итог",      "важно",  "не",    "удалять", "позже", "исправлено", "смотри"};

// ---- Names ------------------------------------------------------------------------------

struct Name {
  Text text;
  CodePage page;
  std::string key;
};

void AppendWord(Text& text, const char* utf8, bool capital) {
  Text word = FromUtf8(utf8);
  if (capital && !word.empty()) word[0] = Capital(word[0]);
  text.insert(text.end(), word.begin(), word.end());
}

void AppendNumber(Text& text, uint64_t value, int width) {
  std::string digits = std::to_string(value);
  while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), '0');
  for (char d : digits) text.push_back(static_cast<char32_t>(d));
}

char32_t Separator(Random& random) {
  static const char32_t kSeparators[] = {'_', '_', '-', ' ', '.'};
  return kSeparators[random.Below(5)];
}

bool IsSeparator(char32_t c) {
  return c == '_' || c == '-' || c == ' ' || c == '.' || c == ',';
}

// Name lengths lean to the short end, as in real trees: 8 + 32 * min(u1, u2).
int NameLength(Random& random) {
  double u = std::min(random.Unit(), random.Unit());
  return 8 + static_cast<int>(u * 33.0 - 1e-9);
}

// A stem of exactly `length` characters, words and numbers joined by separators. The
// first Russian letter is a capital, which is how the module tells the code pages apart.
Text MakeStem(Random& random, size_t length, bool russian, bool mayHoldComma) {
  Text stem;
  bool first = true;
  while (stem.size() < length) {
    if (!first) {
      if (mayHoldComma && random.Chance(0.3)) {
        stem.push_back(',');
        stem.push_back(' ');
        mayHoldComma = false;
      } else {
        stem.push_back(Separator(random));
      }
    }
    if (!first && random.Chance(0.25)) {
      if (random.Chance(0.5)) {
        AppendNumber(stem, 1990 + random.Below(35), 4);
      } else {
        // Two draws in one call would be taken in an order the compiler chooses.
        uint64_t value = random.Below(1000);
        int width = static_cast<int>(random.Between(1, 3));
        AppendNumber(stem, value, width);
      }
    } else {
      const char* word = russian ? random.Pick(kRussianWords) : random.Pick(kLatinWords);
      AppendWord(stem, word, russian ? first : (first && random.Chance(0.4)));
    }
    first = false;
  }
  stem.resize(length);
  // A cut can leave a separator at the end, where the name would end in a blank or dot.
  while (!stem.empty() && IsSeparator(stem.back())) stem.back() = '0';
  return stem;
}

Name MakeName(Random& random, const Options& options, bool quoted) {
  const Text extension = FromUtf8(random.Pick(kExtensions));
  const size_t length = static_cast<size_t>(NameLength(random));
  const size_t stemLength = std::max<size_t>(1, length - extension.size() - 1);

  Name name;
  double u = random.Unit();
  name.page = u < options.cp1251                   ? CodePage::Cp1251
              : u < options.cp1251 + options.cp866 ? CodePage::Cp866
                                                   : CodePage::Ascii;
  const bool russian = name.page != CodePage::Ascii;
  name.text = MakeStem(random, stemLength, russian, quoted);
  name.text.push_back('.');
  name.text.insert(name.text.end(), extension.begin(), extension.end());
  name.key = SortKey(name.text);
  return name;
}

// ---- Lines ------------------------------------------------------------------------------

uint32_t FileSize(Random& random) {
  if (random.Chance(0.02)) return 0;
  // About log-uniform up to 10^9: a number of digits, then a value with that many digits
  // (integers only, so no floating-point library can change the output).
  uint64_t low = 1;
  for (int64_t digits = random.Between(1, 9); digits > 1; --digits) low *= 10;
  return static_cast<uint32_t>(low + random.Below(low * 9 + (low == 100000000 ? 1 : 0)));
}

// 0 to 60 characters of free text in whole words (a first word that is too long is cut),
// about a third of the lines without any. No commas, so that a CSV importer sees the same
// fields on every line.
std::string MakeTail(Random& random, CodePage page) {
  if (random.Chance(0.35)) return std::string();
  const size_t limit = static_cast<size_t>(random.Between(1, 60));
  const bool russian = page != CodePage::Ascii && random.Chance(0.6);
  Text tail;
  for (;;) {
    Text word;
    AppendWord(word, russian ? random.Pick(kRussianTailWords) : random.Pick(kTailWords),
               russian && tail.empty());
    const size_t gap = tail.empty() ? 0 : 1;
    if (tail.size() + gap + word.size() > limit) {
      if (tail.empty()) tail.assign(word.begin(), word.begin() + static_cast<ptrdiff_t>(limit));
      break;
    }
    if (gap != 0) tail.push_back(' ');
    tail.insert(tail.end(), word.begin(), word.end());
  }
  return EncodeText(tail, russian ? page : CodePage::Ascii);
}

class Writer {
 public:
  explicit Writer(std::FILE* file) : file_(file) { buffer_.reserve(1 << 20); }
  ~Writer() { Flush(); }

  void Line(const std::string& text) {
    buffer_ += text;
    buffer_ += "\r\n";
    if (buffer_.size() >= (1 << 20)) Flush();
  }
  bool Ok() const { return ok_; }
  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      ok_ = false;
    buffer_.clear();
  }

 private:
  std::FILE* file_;
  std::string buffer_;
  bool ok_ = true;
};

void WriteFileLine(Writer& writer, Random& random, const Options& options, const Name& name,
                   bool quoted, const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(200);
  if (quoted) line += '"';
  line += EncodeText(name.text, name.page);
  if (quoted) line += '"';
  line += ',';
  line += std::to_string(FileSize(random));
  line += ',';
  uint32_t checksum = static_cast<uint32_t>(random.Next());
  for (int shift = 28; shift >= 0; shift -= 4) line += kHex[(checksum >> shift) & 15];
  line += ',';
  if (options.pathColumn) {
    line += path;
    line += ',';
  }
  line += MakeTail(random, name.page);
  writer.Line(line);
}

// Chooses about share * size positions (a partial Fisher-Yates draw) and shuffles the items
// standing there among themselves.
void MoveOutOfOrder(Random& random, std::vector<size_t>& order, double share) {
  const size_t count = order.size();
  const double wanted = share * static_cast<double>(count);
  size_t moved = static_cast<size_t>(wanted);
  if (random.Unit() < wanted - static_cast<double>(moved)) ++moved;
  moved = std::min<size_t>(moved, count);
  if (moved < 2) return;
  std::vector<size_t> positions(count);
  for (size_t i = 0; i < count; ++i) positions[i] = i;
  for (size_t i = 0; i < moved; ++i)
    std::swap(positions[i], positions[i + random.Below(count - i)]);
  positions.resize(moved);
  std::vector<size_t> picked;
  picked.reserve(moved);
  for (size_t position : positions) picked.push_back(order[position]);
  for (size_t i = moved - 1; i > 0; --i) std::swap(picked[i], picked[random.Below(i + 1)]);
  for (size_t i = 0; i < moved; ++i) order[positions[i]] = picked[i];
}

// The files of one directory: unique names, sorted as the module sorts them, then a share
// of them moved out of order (the chosen positions swap their names among themselves).
void WriteDirectory(Writer& writer, Random& random, const Options& options, uint64_t count,
                    const std::string& path) {
  std::vector<Name> names;
  std::vector<bool> quoted;
  names.reserve(count);
  std::unordered_set<std::string> seen;
  seen.reserve(count * 2);
  while (names.size() < count) {
    bool isQuoted = random.Chance(options.quoted);
    Name name = MakeName(random, options, isQuoted);
    if (!seen.insert(name.key).second) continue;
    names.push_back(std::move(name));
    quoted.push_back(isQuoted);
  }
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&names](size_t a, size_t b) { return names[a].key < names[b].key; });
  MoveOutOfOrder(random, order, options.unsorted);
  for (size_t index : order)
    WriteFileLine(writer, random, options, names[index], quoted[index], path);
}

// ---- The directory tree -----------------------------------------------------------------

// Directories are visited in pre-order: from the current one the walk goes down one level
// (now and then two, leaving a directory that holds only a folder), stays beside it, or
// climbs up, always between 1 and 5 levels deep. Each level remembers the names that its
// children already have, so no path repeats.
class TreeWalk {
 public:
  explicit TreeWalk(Random& random) : random_(random) {}

  std::string NextPath() {
    size_t depth = levels_.size();
    size_t target;
    double u = random_.Unit();
    if (depth == 0 || (depth < 5 && u < 0.35))
      target = depth + ((depth + 2 <= 5 && random_.Chance(0.1)) ? 2 : 1);
    else if (u < 0.6)
      target = depth;
    else
      target = static_cast<size_t>(random_.Between(1, static_cast<int64_t>(depth)));
    // Go up to the parent of the new directory, then down to the target level.
    while (levels_.size() >= target) levels_.pop_back();
    while (levels_.size() < target) Descend();
    std::string path = "\\";
    for (const Level& level : levels_) path += level.name + "\\";
    return path;
  }

 private:
  struct Level {
    std::string name;
    CodePage page;
    std::unordered_set<std::string> childKeys;
  };

  void Descend() {
    // A top-level directory picks the code page of its whole subtree, so that a path is
    // never written in two code pages at once.
    CodePage page = levels_.empty() ? TopLevelPage() : levels_.back().page;
    std::unordered_set<std::string>& siblings =
        levels_.empty() ? rootKeys_ : levels_.back().childKeys;
    Text text;
    std::string key;
    for (int attempt = 0;; ++attempt) {
      text.clear();
      bool russian = page != CodePage::Ascii && random_.Chance(0.5);
      AppendWord(text, russian ? random_.Pick(kRussianDirs) : random_.Pick(kLatinDirs), false);
      if (attempt > 0 || random_.Chance(0.3)) {
        text.push_back(random_.Chance(0.5) ? '_' : ' ');
        AppendNumber(text, random_.Below(attempt > 3 ? 100000 : 100), 0);
      }
      key = SortKey(text);
      if (siblings.insert(key).second) break;
    }
    levels_.push_back(Level{EncodeText(text, page), page, {}});
  }

  CodePage TopLevelPage() {
    double u = random_.Unit();
    return u < 0.1 ? CodePage::Cp1251 : u < 0.2 ? CodePage::Cp866 : CodePage::Ascii;
  }

  Random& random_;
  std::vector<Level> levels_;
  std::unordered_set<std::string> rootKeys_;
};

// A file name that no other file of the directory has (seen: the keys of those).
Name UniqueName(Random& random, const Options& options, bool quoted,
                std::unordered_set<std::string>& seen) {
  for (;;) {
    Name name = MakeName(random, options, quoted);
    if (seen.insert(name.key).second) return name;
  }
}

// ---- The realistic style ----------------------------------------------------------------

// A tree grown one directory at a time. A new directory goes into the one made just before
// it now and then (chains, as in source trees), or into any directory, but mostly into one
// drawn by the subdirectories it has already (the rich get richer: a few directories end up
// with thousands of subdirectories, most with none). Files go into directories drawn the same
// way by their files. Paths stay within 255 characters and 20 levels.
class RealisticTree {
 public:
  RealisticTree(Random& random, const Options& options) : random_(random), options_(options) {}

  void Write(Writer& writer) {
    Grow(std::max<uint64_t>(1, options_.dirs != 0 ? options_.dirs : options_.lines / 12));
    PlaceFiles();
    WalkFrom(writer, 0, "\\");
  }

 private:
  static constexpr int MostLevels = 20;
  static constexpr size_t LongestPath = 255;

  struct Dir {
    std::string name;  // encoded
    CodePage page;
    uint32_t parent;
    int depth;
    size_t pathLength;  // with both backslashes
    uint64_t files;
    std::vector<uint32_t> children;
  };

  bool Fits(uint32_t parent, size_t nameLength) const {
    return dirs_[parent].depth < MostLevels &&
           dirs_[parent].pathLength + nameLength + 1 <= LongestPath;
  }

  void Grow(uint64_t count) {
    dirs_.push_back(Dir{"", CodePage::Ascii, 0, 0, 1, 0, {}});
    std::vector<uint32_t> urn = {0};  // each directory once for each child, the root once more
    std::unordered_set<std::string> siblingKeys;
    while (dirs_.size() < count) {
      const auto last = static_cast<uint32_t>(dirs_.size() - 1);
      const double u = random_.Unit();
      const uint32_t parent = u < 0.2   ? last
                              : u < 0.5 ? static_cast<uint32_t>(random_.Below(dirs_.size()))
                                        : urn[random_.Below(urn.size())];
      const CodePage page = parent == 0 ? TopLevelPage() : dirs_[parent].page;
      Text text;
      const bool russian = page != CodePage::Ascii && random_.Chance(0.5);
      AppendWord(text, russian ? random_.Pick(kRussianDirs) : random_.Pick(kLatinDirs), false);
      if (random_.Chance(0.4)) {
        text.push_back(random_.Chance(0.5) ? '_' : ' ');
        AppendNumber(text, random_.Below(random_.Chance(0.9) ? 100 : 100000), 0);
      }
      if (!Fits(parent, text.size())) continue;
      if (!siblingKeys.insert(std::to_string(parent) + "\\" + SortKey(text)).second) continue;
      const auto made = static_cast<uint32_t>(dirs_.size());
      const Dir& above = dirs_[parent];
      dirs_.push_back(Dir{EncodeText(text, page),
                          page,
                          parent,
                          above.depth + 1,
                          above.pathLength + text.size() + 1,
                          0,
                          {}});
      dirs_[parent].children.push_back(made);
      urn.push_back(parent);
    }
  }

  CodePage TopLevelPage() {
    double u = random_.Unit();
    return u < 0.1 ? CodePage::Cp1251 : u < 0.2 ? CodePage::Cp866 : CodePage::Ascii;
  }

  void PlaceFiles() {
    std::vector<uint32_t> urn;  // each directory once for each file
    urn.reserve(options_.lines);
    for (uint64_t line = 0; line < options_.lines; ++line) {
      const uint32_t dir = urn.empty() || random_.Chance(0.3)
                               ? static_cast<uint32_t>(random_.Below(dirs_.size()))
                               : urn[random_.Below(urn.size())];
      ++dirs_[dir].files;
      urn.push_back(dir);
    }
  }

  // The directory's files and subdirectories in no order: a file is written where it comes,
  // a subdirectory is walked where it comes.
  void WalkFrom(Writer& writer, uint32_t index, const std::string& path) {
    const Dir& dir = dirs_[index];
    std::vector<int64_t> items;  // -1: a file, else a subdirectory
    items.reserve(dir.files + dir.children.size());
    items.insert(items.end(), dir.files, -1);
    items.insert(items.end(), dir.children.begin(), dir.children.end());
    for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[random_.Below(i)]);
    std::unordered_set<std::string> seen;
    for (const int64_t item : items) {
      if (item < 0) {
        const bool quoted = random_.Chance(options_.quoted);
        WriteFileLine(writer, random_, options_, UniqueName(random_, options_, quoted, seen),
                      quoted, path);
      } else {
        const auto child = static_cast<uint32_t>(item);
        WalkFrom(writer, child, path + dirs_[child].name + "\\");
      }
    }
  }

  Random& random_;
  const Options& options_;
  std::vector<Dir> dirs_;
};

// ---- The dirs style ---------------------------------------------------------------------

// Directory k (from 1) is in directory (k - 1) / 10, the root being 0, and holds one file.
void WriteDirectoryPerFile(Writer& writer, Random& random, const Options& options) {
  constexpr uint64_t FanOut = 10;
  std::vector<std::string> paths = {"\\"};
  std::vector<std::string> keys = {"\\"};
  paths.reserve(options.lines + 1);
  keys.reserve(options.lines + 1);
  for (uint64_t k = 1; k <= options.lines; ++k) {
    const uint64_t parent = (k - 1) / FanOut;
    Text text;
    AppendWord(text, random.Pick(kLatinDirs), false);
    text.push_back(' ');
    AppendNumber(text, (k - 1) % FanOut, 0);  // unique among its siblings
    paths.push_back(paths[parent] + EncodeText(text, CodePage::Ascii) + "\\");
    keys.push_back(keys[parent] + SortKey(text) + "\\");
  }
  std::vector<size_t> order(options.lines);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i + 1;
  std::sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  MoveOutOfOrder(random, order, options.unsorted);
  for (const size_t k : order) {
    const bool quoted = random.Chance(options.quoted);
    WriteFileLine(writer, random, options, MakeName(random, options, quoted), quoted, paths[k]);
  }
}

// ---- The deep style ---------------------------------------------------------------------

// A line holds at most 255 characters, and a path of 115 levels takes 231 of them: the
// lines are short ("f1a,317,CHECKSUM,PATH,"), a name of the line's number in base 36, a size
// below 10 000 and no free text.
void WriteDeepPaths(Writer& writer, Random& random, const Options& options) {
  static const char kNameChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static const char kHex[] = "0123456789ABCDEF";
  for (uint64_t line = 0; line < options.lines; ++line) {
    std::string text = "f";
    for (uint64_t rest = line; rest > 0 || text.size() == 1; rest /= 36)
      text += kNameChars[rest % 36];
    text += "," + std::to_string(random.Below(10000)) + ",";
    const auto checksum = static_cast<uint32_t>(random.Next());
    for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(checksum >> shift) & 15];
    text += ",\\";
    for (int level = 0; level < options.depth; ++level) {
      text += kNameChars[random.Below(sizeof kNameChars - 1)];
      text += '\\';
    }
    writer.Line(text + ",");
  }
}

// ---- Options ----------------------------------------------------------------------------

void Usage(std::FILE* out) {
  std::fputs(
      "usage: genlisting [options] OUTPUT\n"
      "  --seed N              random seed (default 1)\n"
      "  --lines N             data lines (default 1000000)\n"
      "  --path-column         write a directory path on every line (default)\n"
      "  --no-path-column      every file in the root, no path column\n"
      "  --quoted SHARE        share of names in double quotes (default 0.05)\n"
      "  --cp1251 SHARE        share of Cyrillic names in code page 1251 (default 0.10)\n"
      "  --cp866 SHARE         share of Cyrillic names in code page 866 (default 0.10)\n"
      "  --unsorted SHARE      share of names of a directory out of sorted order (default 0)\n"
      "  --files-per-dir MIN-MAX  files of each directory (default 20-400)\n"
      "  --style STYLE         benchmark (default), realistic, dirs or deep (see the source)\n"
      "  --dirs N              directories of the realistic style (default lines / 12)\n"
      "  --depth N             levels of the deep style, 1 to 127 (default 115)\n",
      out);
}

bool ParseCount(const char* text, uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != 0) return false;
  value = parsed;
  return true;
}

bool ParseShare(const char* text, double& value) {
  char* end = nullptr;
  double parsed = std::strtod(text, &end);
  if (end == text || *end != 0 || !(parsed >= 0.0 && parsed <= 1.0)) return false;
  value = parsed;
  return true;
}

bool ParseRange(const char* text, int& min, int& max) {
  uint64_t low = 0, high = 0;
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr) return false;
  std::string first(text, dash);
  if (!ParseCount(first.c_str(), low) || !ParseCount(dash + 1, high)) return false;
  if (low < 1 || high < low || high > 10000000) return false;
  min = static_cast<int>(low);
  max = static_cast<int>(high);
  return true;
}

bool ParseStyle(const char* text, Style& style) {
  static const std::pair<const char*, Style> kStyles[] = {{"benchmark", Style::Benchmark},
                                                          {"realistic", Style::Realistic},
                                                          {"dirs", Style::Dirs},
                                                          {"deep", Style::Deep}};
  for (const auto& [name, value] : kStyles) {
    if (std::strcmp(text, name) == 0) {
      style = value;
      return true;
    }
  }
  return false;
}

// A path of so many one-character levels still fits into 255 characters.
bool ParseDepth(const char* text, int& depth) {
  uint64_t value = 0;
  if (!ParseCount(text, value) || value < 1 || value > 127) return false;
  depth = static_cast<int>(value);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (arg == "--path-column") {
      options.pathColumn = true;
      continue;
    }
    if (arg == "--no-path-column") {
      options.pathColumn = false;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      if (!options.output.empty()) return false;
      options.output = arg;
      continue;
    }
    if (value == nullptr) return false;
    ++i;
    if (arg == "--seed")
      ok = ParseCount(value, options.seed);
    else if (arg == "--lines")
      ok = ParseCount(value, options.lines);
    else if (arg == "--quoted")
      ok = ParseShare(value, options.quoted);
    else if (arg == "--cp1251")
      ok = ParseShare(value, options.cp1251);
    else if (arg == "--cp866")
      ok = ParseShare(value, options.cp866);
    else if (arg == "--unsorted")
      ok = ParseShare(value, options.unsorted);
    else if (arg == "--files-per-dir")
      ok = ParseRange(value, options.minFiles, options.maxFiles);
    else if (arg == "--style")
      ok = ParseStyle(value, options.style);
    else if (arg == "--dirs")
      ok = ParseCount(value, options.dirs) && options.dirs <= UINT32_MAX;
    else if (arg == "--depth")
      ok = ParseDepth(value, options.depth);
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "genlisting: bad value for %s: %s\n", arg.c_str(), value);
      return false;
    }
  }
  if (options.style != Style::Benchmark) options.pathColumn = true;
  return !options.output.empty() && options.cp1251 + options.cp866 <= 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage(stderr);
    return 2;
  }
  std::FILE* file = std::fopen(options.output.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "genlisting: cannot write %s: %s\n", options.output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  Random random(options.seed);
  bool ok;
  {
    Writer writer(file);
    char header[256];
    static const char* const kStyleNames[] = {"", ", realistic style", ", dirs style",
                                              ", deep style"};
    std::snprintf(header, sizeof header, "# file listing: %llu files, %s path column%s, seed %llu",
                  static_cast<unsigned long long>(options.lines),
                  options.pathColumn ? "with" : "without",
                  kStyleNames[static_cast<int>(options.style)],
                  static_cast<unsigned long long>(options.seed));
    writer.Line(header);
    if (options.style == Style::Realistic) {
      RealisticTree(random, options).Write(writer);
    } else if (options.style == Style::Dirs) {
      WriteDirectoryPerFile(writer, random, options);
    } else if (options.style == Style::Deep) {
      WriteDeepPaths(writer, random, options);
    } else if (!options.pathColumn) {
      WriteDirectory(writer, random, options, options.lines, "\\");
    } else {
      TreeWalk tree(random);
      uint64_t left = options.lines;
      while (left > 0) {
        uint64_t count = static_cast<uint64_t>(random.Between(options.minFiles, options.maxFiles));
        count = std::min(count, left);
        WriteDirectory(writer, random, options, count, tree.NextPath());
        left -= count;
      }
    }
    writer.Flush();
    ok = writer.Ok();
  }
  if (std::fclose(file) != 0 || !ok) {
    std::fprintf(stderr, "genlisting: writing %s failed\n", options.output.c_str());
    return 1;
  }
  return 0;
}
