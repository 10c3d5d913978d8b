// The listing loader: whole listing files read into trees, and the ways a load fails.
#include "listing/loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "filehold.h"
#include "fixtures/listings.h"
#include "support.h"
#include "treecheck.h"

namespace {

using fixtures::Ansi;
using fixtures::Lines;
using fixtures::Loaded;
using fixtures::ModuleName;
using fixtures::Oem;

// A loaded listing must be sound, and its host file text is its file name.
void ExpectLoaded(Loaded& loaded) {
  ASSERT_TRUE(loaded.ok) << "code " << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;
  EXPECT_EQ(plugin.code, ErrNone);
  EXPECT_EQ(treecheck::CheckTree(plugin), "");
  EXPECT_EQ(std::string(plugin.hostFileText), ModuleName(loaded.file));
  EXPECT_EQ(Std(plugin.fileName), ModuleName(loaded.file));
  ASSERT_NE(plugin.currentDir, nullptr);
  EXPECT_EQ(Std(plugin.currentDir->path()), "\\");
  EXPECT_EQ(std::string(plugin.curDirText), "");
}

struct Entry {
  bool isFolder;
  std::string name;
  uint32_t size;
  std::string description;
};

struct Directory {
  std::string path;
  int32_t entryCount;
  std::vector<Entry> entries;
};

// Enters each directory through ChangeDir and compares what the enumeration yields.
void ExpectDirectories(ListingPlugin& plugin, const std::vector<Directory>& want) {
  EXPECT_EQ(plugin.dirs.Count(), static_cast<int32_t>(want.size()));
  for (const Directory& dir : want) {
    SCOPED_TRACE(dir.path);
    ASSERT_TRUE(plugin.ChangeDir(S(dir.path)));
    EXPECT_EQ(Std(plugin.currentDir->path()), dir.path);
    EXPECT_EQ(plugin.DirEntryCount(), dir.entryCount);
    const std::vector<treecheck::Item> items = treecheck::Enumerate(plugin);
    ASSERT_EQ(items.size(), dir.entries.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].isFolder, dir.entries[i].isFolder) << i;
      EXPECT_EQ(items[i].name, dir.entries[i].name) << i;
      EXPECT_EQ(items[i].size, dir.entries[i].size) << i;
      EXPECT_EQ(items[i].description, dir.entries[i].description) << i;
    }
  }
}

TEST(LoaderTest, TreeExampleDirectoryByDirectory) {
  Loaded loaded(Lines(fixtures::TreeExample));
  ExpectLoaded(loaded);
  EXPECT_TRUE(loaded.plugin->hasPathColumn);
  EXPECT_EQ(loaded.plugin->entries.Count(), 6);
  ExpectDirectories(
      *loaded.plugin,
      {
          {"\\",
           2,
           {{false, "Read Me.txt", 512, "[00000000] top-level note"}, {true, "bin", 0, ""}}},
          {"\\bin\\",
           3,
           {{false, "lib.dll", 400, "[7B2E90D4] "},
            {false, "setup.exe", 900, "[5E1F0C3A] installer"},
            {true, "data", 0, ""}}},
          {"\\bin\\data\\", 1, {{false, "data.csv", 100, "[1234ABCD] sample, second part"}}},
      });
}

TEST(LoaderTest, FlatExample) {
  Loaded loaded(Lines(fixtures::FlatExample));
  ExpectLoaded(loaded);
  EXPECT_FALSE(loaded.plugin->hasPathColumn);
  ExpectDirectories(*loaded.plugin,
                    {
                        {"\\",
                         4,
                         {{false, "big.bin", 256, "[9F3C0A71] "},
                          {false, "my notes, old.txt", 20, "[0000ABCD]  kept for history"},
                          {false, "odd name.txt", 7, "[00000000] a\\,b"},
                          {false, "readme.txt", 1024, "[1A2B3C4D] first file"}}},
                    });
}

// Listings that load, with the tree they give (as DumpTree writes it).
TEST(LoaderTest, EdgeCases) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string wantDump;
  };
  const Case cases[] = {
      {"an empty file", "", "\\ 0\n"},
      {"blank and comment lines only", Lines({"", "   ", "# note", "\t#indented", "\x01"}),
       "\\ 0\n"},
      {"a last line without CR LF", "a,1,00000001,x\r\nb,2,00000002,y",
       "\\ 2\n  file a 1 | [00000001] x\n  file b 2 | [00000002] y\n"},
      {"every missing parent is made, with its folder entry",
       Lines({"f.txt,1,00000001,\\a\\b\\,t"}),
       "\\ 1\n  folder a\n\\a\\ 1\n  folder b\n\\a\\b\\ 1\n  file f.txt 1 | [00000001] t\n"},
      {"one directory in two letter cases, written as first met; \\\\ is the root",
       Lines({"x,1,00000001,\\Docs\\,", "y,2,00000002,\\DOCS\\,", "z,3,00000003,\\\\,root"}),
       "\\ 2\n  file z 3 | [00000003] root\n  folder Docs\n"
       "\\Docs\\ 2\n  file x 1 | [00000001] \n  file y 2 | [00000002] \n"},
      {"a name twice, and a file and a folder of one name",
       Lines({"a,1,00000001,\\,", "A,2,00000002,\\,", "x,3,00000003,\\a\\,"}),
       "\\ 3\n  file A 2 | [00000002] \n  file a 1 | [00000001] \n  folder a\n"
       "\\a\\ 1\n  file x 3 | [00000003] \n"},
      {"an empty path component is a folder without a name", Lines({"f,1,00000001,\\a\\\\,"}),
       "\\ 1\n  folder a\n\\a\\ 1\n  folder \n\\a\\\\ 1\n  file f 1 | [00000001] \n"},
      {"a directory left and met again is found, not made again",
       Lines({"a,1,00000001,\\x\\,", "b,2,00000002,\\y\\,", "c,3,00000003,\\X\\,"}),
       "\\ 2\n  folder x\n  folder y\n"
       "\\x\\ 2\n  file a 1 | [00000001] \n  file c 3 | [00000003] \n"
       "\\y\\ 1\n  file b 2 | [00000002] \n"},
      {"a bad later line is skipped",
       Lines({"a,1,00000001,x", "broken", "b,2,zz,y", "c,,00000003,z", "d,4,00000004,w"}),
       "\\ 2\n  file a 1 | [00000001] x\n  file d 4 | [00000004] w\n"},
      {"without a path column a later path stays in the tail",
       Lines({"a,1,00000001,plain", "b,2,00000002,\\bin\\,tail"}),
       "\\ 2\n  file a 1 | [00000001] plain\n  file b 2 | [00000002] \\bin\\,tail\n"},
      {"with a path column a line without one is skipped",
       Lines({"a,1,00000001,\\,x", "b,2,00000002,tail"}), "\\ 1\n  file a 1 | [00000001] x\n"},
      {"only the first 255 characters of a line count",
       Lines({"a,1,00000001," + std::string(300, 'x')}),
       "\\ 1\n  file a 1 | [00000001] " + std::string(255 - 13, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded loaded(c.bytes);
    ExpectLoaded(loaded);
    EXPECT_EQ(treecheck::DumpTree(*loaded.plugin), c.wantDump);
  }
}

TEST(LoaderTest, PathColumnOfTheFirstDataLine) {
  Loaded empty("");
  EXPECT_FALSE(empty.plugin->hasPathColumn);
  Loaded withPaths(Lines({"# x", "a,1,00000001, \\bin\\,t"}));
  EXPECT_TRUE(withPaths.plugin->hasPathColumn);
  Loaded tail(Lines({"a,1,00000001,bin\\,t"}));
  EXPECT_FALSE(tail.plugin->hasPathColumn);
}

// 'ты №1' written in 1251, as a directory and as a file in it: each is converted once, so
// both show the 866 bytes E2 EB 20 FC 31 (whose 0xFC, the 866 '№', is a 1251 letter).
TEST(LoaderTest, ListingTextIsConvertedOnce) {
  const std::string name = "\xE2\xEB \xFC\x31";
  ASSERT_EQ(Oem("ты №1"), name);
  Loaded loaded(Lines({Ansi("ты №1.txt,5,00000001,\\ты №1\\,ты")}));
  ExpectLoaded(loaded);
  const std::string shown = treecheck::Shown(name);
  EXPECT_EQ(treecheck::DumpTree(*loaded.plugin), "\\ 1\n  folder " + shown + "\n\\" + shown +
                                                     "\\ 1\n  file " + shown +
                                                     ".txt 5 | [00000001] \\xE2\\xEB\n");
  ListingPlugin& plugin = *loaded.plugin;
  ASSERT_TRUE(plugin.ChangeDir(S(name)));
  EXPECT_EQ(Std(plugin.currentDir->path()), "\\" + name + "\\");
  EXPECT_EQ(std::string(plugin.curDirText), name);
}

// Each line of the text as DumpTree shows its texts.
std::string ShownLines(const std::string& text) {
  std::string shown;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    shown += treecheck::Shown(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return shown;
}

// The names are chosen so that a byte of each tells its code page: a 1251 name such as
// 'ёж' holds none and would stay as written.
TEST(LoaderTest, ListingsIn1251And866ShowTheSameNames) {
  const std::vector<std::string> lines = {
      "Привет.txt,1,00000001,\\Документы\\Отчёт\\,Заметка",
      "Шкаф,2,00000002,\\Документы\\,Ящик",
      "readme,3,00000003,\\,Полка",
  };
  std::vector<std::string> ansi;
  std::vector<std::string> oem;
  for (const std::string& line : lines) {
    ansi.push_back(Ansi(line));
    oem.push_back(Oem(line));
  }
  Loaded fromAnsi(Lines(ansi));
  Loaded fromOem(Lines(oem));
  ExpectLoaded(fromAnsi);
  ExpectLoaded(fromOem);
  const std::string want =
      ShownLines(Oem("\\ 2\n  file readme 3 | [00000003] Полка\n  folder Документы\n"
                     "\\Документы\\ 2\n  file Шкаф 2 | [00000002] Ящик\n  folder Отчёт\n"
                     "\\Документы\\Отчёт\\ 1\n  file Привет.txt 1 | [00000001] Заметка\n"));
  EXPECT_EQ(treecheck::DumpTree(*fromAnsi.plugin), want);
  EXPECT_EQ(treecheck::DumpTree(*fromOem.plugin), want);

  // One directory written in both code pages is one directory.
  Loaded mixed(Lines({ansi[1], oem[1]}));
  ExpectLoaded(mixed);
  EXPECT_EQ(mixed.plugin->dirs.Count(), 2);
  ASSERT_TRUE(mixed.plugin->ChangeDir(S(Oem("\\ДОКУМЕНТЫ"))));
  EXPECT_EQ(mixed.plugin->DirEntryCount(), 2);
}

// A load that fails leaves the code and the file name as detail, the root alone in dirs,
// and no host file text.
void ExpectFailed(ListingPlugin& plugin, const std::string& name, int32_t wantCode) {
  EXPECT_EQ(plugin.code, wantCode);
  EXPECT_EQ(Std(plugin.detail), name);
  EXPECT_EQ(std::string(plugin.hostFileText), "");
  EXPECT_EQ(plugin.dirs.Count(), 1);
  EXPECT_EQ(plugin.entries.Count(), 0);
}

TEST(LoaderFailureTest, MissingFile) {
  TempFile file("");
  std::string name = ModuleName(file);
  name.replace(name.size() - 8, 8, "missing.csv");
  ListingPlugin plugin;
  EXPECT_FALSE(plugin.Load(S(name)));
  ExpectFailed(plugin, name, ENOENT);
}

TEST(LoaderFailureTest, LockedFile) {
  TempFile file(Lines(fixtures::TreeExample));
  FileHold hold(file.Name());
  ASSERT_TRUE(hold.Holds());
  ListingPlugin plugin;
  EXPECT_FALSE(plugin.Load(S(ModuleName(file))));
  EXPECT_GT(plugin.code, 0);
  ExpectFailed(plugin, ModuleName(file), plugin.code);
}

TEST(LoaderFailureTest, RefusedFirstDataLine) {
  const std::vector<std::string> firstLines = {
      "\"Read Me.txt\" ,512,00000000,\\,top-level note",  // a blank after the closing quote
      "short.txt,3,ABC,three", "broken line",
      "big.bin,,9F3C0A71,",  // an empty size
  };
  for (const std::string& first : firstLines) {
    SCOPED_TRACE(first);
    std::vector<std::string> lines = {"# listing", ""};
    lines.push_back(first);
    lines.insert(lines.end(), fixtures::TreeExample.begin(), fixtures::TreeExample.end());
    Loaded loaded(Lines(lines));
    EXPECT_FALSE(loaded.ok);
    ExpectFailed(*loaded.plugin, ModuleName(loaded.file), ErrBadFileFormat);
  }
}

// Load makes the name absolute before it opens the file.
TEST(LoaderTest, NameIsExpanded) {
  TempFile file(Lines(fixtures::TreeExample));
  std::string name = ModuleName(file);
  const size_t cut = name.find_last_of('\\');
  const std::string dotted = name.substr(0, cut) + "\\.\\sub\\..\\" + name.substr(cut + 1);
  ListingPlugin plugin;
  ASSERT_TRUE(plugin.Load(S(dotted)));
  EXPECT_EQ(Std(plugin.fileName), name);
  EXPECT_EQ(std::string(plugin.hostFileText), name);
}

// A listing loaded as far as its first data line, and the lines after it as Load hands
// them to AddDataLine: trimmed, and neither empty nor comments.
struct LoadedToFirstDataLine {
  explicit LoadedToFirstDataLine(const std::vector<std::string>& lines) {
    size_t first = 0;
    while (first < lines.size() && IsSkipped(lines[first])) ++first;
    const std::vector<std::string> head(lines.begin(), lines.begin() + first + 1);
    loaded = std::make_unique<Loaded>(Lines(head));
    for (size_t i = first + 1; i < lines.size(); ++i) {
      if (!IsSkipped(lines[i])) rest.push_back(StrTrimBlankC(lines[i].c_str()));
    }
  }
  static bool IsSkipped(const std::string& line) {
    const ShortStr trimmed = StrTrimBlankC(line.c_str());
    return StrLength(trimmed) == 0 || trimmed.data[1] == '#';
  }
  std::unique_ptr<Loaded> loaded;
  std::vector<ShortStr> rest;
};

// Line by line, AddDataLine builds the tree that Load builds of the whole file: a line that
// does not fit the grammar is passed over, with true and the status left at 0.
TEST(LoaderTest, AddDataLineAddsOrSkipsAsTheLoadDoes) {
  const std::vector<std::string> listings[] = {
      fixtures::TreeExample,
      fixtures::FlatExample,
      {Ansi("Привет.txt,1,00000001,\\Документы\\Отчёт\\,Заметка"), "broken",
       Oem("Шкаф,2,00000002,\\ДОКУМЕНТЫ\\,Ящик"), "z,3,00000003,\\\\,root", "a,1,00000001,\\x\\,",
       "b,2,zz,\\y\\,", "b,2,00000002,\\y\\,", "c,3,00000003,\\X\\,",
       "\"Read Me.txt\",4,00000004,\\,"},
  };
  for (const std::vector<std::string>& lines : listings) {
    SCOPED_TRACE(lines.front());
    Loaded whole(Lines(lines));
    ExpectLoaded(whole);
    LoadedToFirstDataLine byLine(lines);
    ExpectLoaded(*byLine.loaded);
    ListingPlugin& plugin = *byLine.loaded->plugin;
    int skipped = 0;
    for (const ShortStr& line : byLine.rest) {
      SCOPED_TRACE(Std(line));
      const int32_t entriesBefore = plugin.entries.Count();
      EXPECT_TRUE(plugin.AddDataLine(line));
      EXPECT_EQ(plugin.code, ErrNone);
      EXPECT_EQ(StrLength(plugin.detail), 0);
      if (plugin.entries.Count() == entriesBefore) ++skipped;
    }
    EXPECT_GE(skipped, 1) << "each listing has lines that are skipped";
    EXPECT_EQ(treecheck::CheckTree(plugin), "");
    EXPECT_EQ(treecheck::DumpTree(plugin), treecheck::DumpTree(*whole.plugin));
  }
}

// Every allocation of AddDataLine (a new directory, its folder entry, the file entry) made
// to fail in turn: false, with ErrNoMemory and no detail, until none fails.
TEST(LoaderFailureTest, AddDataLineStopsOnAFailedAllocation) {
  const ShortStr line = S("f.txt,1,00000001,\\new\\,t");
  int failed = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    LoadedToFirstDataLine loaded({"a,1,00000001,\\,"});
    ListingPlugin& plugin = *loaded.loaded->plugin;
    MemFailNth(n);
    const bool added = plugin.AddDataLine(line);
    MemFailNth(0);
    if (added) {
      EXPECT_EQ(plugin.code, ErrNone);
      EXPECT_EQ(treecheck::CheckTree(plugin), "");
      EXPECT_EQ(plugin.entries.Count(), 3);
      break;
    }
    ++failed;
    EXPECT_EQ(plugin.code, ErrNoMemory);
    EXPECT_EQ(StrLength(plugin.detail), 0);
    ASSERT_LT(n, 10u);
  }
  EXPECT_GE(failed, 3);
}

// A closed listing gives back every byte: the entries of its own record space at once, and
// an entry made elsewhere (a record of the shared pool put in the place of one of its own)
// on its own, as a listing that was never loaded does with every entry.
TEST(LoaderTest, AClosedListingGivesBackEveryByte) {
  const size_t before = MemBytesInUse();
  {
    Loaded loaded(Lines(fixtures::TreeExample));
    ASSERT_TRUE(loaded.ok);
    ListingPlugin& plugin = *loaded.plugin;
    for (int32_t position : {1, plugin.entries.Count() / 2, plugin.entries.Count()}) {
      ListEntry* own = treecheck::EntryAt(plugin, position);
      ListEntry* elsewhere = ListEntry::Make(own->dir, own->isFolder, own->size, own->checksum(),
                                             own->name(), own->tail());
      ASSERT_NE(elsewhere, nullptr);
      plugin.entries.items[position - 1] = elsewhere;
      delete own;
    }
    EXPECT_EQ(treecheck::CheckTree(plugin), "");
  }
  EXPECT_EQ(MemBytesInUse(), before);
  {
    ListingPlugin plugin;
    ASSERT_TRUE(plugin.AddDirectory(StrRoot, plugin.currentDir));
    plugin.hasPathColumn = true;
    EXPECT_TRUE(plugin.AddDataLine(S("f.txt,1,00000001,\\new\\,t")));
    EXPECT_EQ(plugin.entries.Count(), 2);
  }
  EXPECT_EQ(MemBytesInUse(), before);
}

DirRecord* DirOf(ListingPlugin& plugin, const char* path) {
  EXPECT_TRUE(plugin.ChangeDir(S(path)));
  return plugin.currentDir;
}

// The tree check itself: each broken invariant is reported.
TEST(TreeCheckTest, FindsBrokenInvariants) {
  struct Case {
    const char* what;
    void (*breakTree)(ListingPlugin& plugin);
    std::string wantPart;
  };
  const Case cases[] = {
      {"a wrong entryCount", [](ListingPlugin& p) { ++DirOf(p, "\\bin\\")->entryCount; },
       "directory \\bin\\: entryCount 4 but 3"},
      {"a wrong key",
       [](ListingPlugin& p) {
         // A record's key is never written after it is made: its bytes are changed in place,
         // "\\BIN\\" to "\\BIX\\".
         const_cast<unsigned char*>(DirOf(p, "\\bin\\")->KeyBytes())[3] = 'X';
       },
       "directory \\bin\\: key"},
      {"a renamed folder entry",
       [](ListingPlugin& p) {
         for (int32_t i = 1; i <= p.entries.Count(); ++i) {
           ListEntry* entry = treecheck::EntryAt(p, i);
           if (!entry->isFolder || Std(entry->name()) != "data") continue;
           // A record does not change: the folder entry is replaced by one named otherwise.
           p.entries.items[i - 1] = ListEntry::Make(entry->dir, true, 0, 0, S("Data"), EmptyStr);
           delete entry;
         }
       },
       "directory \\bin\\data\\: its folder entry is named Data"},
      {"an entry moved to another directory",
       [](ListingPlugin& p) {
         DirRecord* root = DirOf(p, "\\");
         for (int32_t i = 1; i <= p.entries.Count(); ++i) {
           ListEntry* entry = treecheck::EntryAt(p, i);
           if (Std(entry->name()) == "setup.exe") entry->dir = root;
         }
       },
       "entries point to it"},
      {"a changed description",
       [](ListingPlugin& p) {
         char* description = treecheck::EntryAt(p, p.entries.Count())->description();
         description[0] = '?';
         description[1] = '\0';
       },
       "description ?"},
      {"a description without its NUL",
       [](ListingPlugin& p) {
         ListEntry* entry = treecheck::EntryAt(p, 1);
         std::memset(entry->description(), 'x', std::strlen(entry->description()) + 1);
       },
       "a description without its NUL"},
      {"two entries out of order",
       [](ListingPlugin& p) {
         DirRecord* bin = DirOf(p, "\\bin\\");
         for (int32_t i = 1; i < p.entries.Count(); ++i) {
           if (treecheck::EntryAt(p, i)->dir == bin) {
             std::swap(p.entries.items[i - 1], p.entries.items[i]);
             break;
           }
         }
       },
       "directory \\bin\\: lib.dll after setup.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded loaded(Lines(fixtures::TreeExample));
    ASSERT_TRUE(loaded.ok);
    ASSERT_EQ(treecheck::CheckTree(*loaded.plugin), "");
    c.breakTree(*loaded.plugin);
    const std::string problem = treecheck::CheckTree(*loaded.plugin);
    EXPECT_NE(problem.find(c.wantPart), std::string::npos) << problem;
  }
}

}  // namespace
