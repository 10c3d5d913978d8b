// Directory records, list entries, their orderings and the search keys.
#include "listing/records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/collection.h"
#include "core/memory.h"
#include "support.h"

namespace {

// 'ты №1' in code page 1251 and in code page 866.
const std::string Ty1251 = "\xF2\xFB \xB9\x31";
const std::string Ty866 = "\xE2\xEB \xFC\x31";

std::unique_ptr<ListEntry> File(DirRecord* dir, const std::string& name, uint32_t checksum = 0,
                                const std::string& tail = "") {
  return std::unique_ptr<ListEntry>(ListEntry::Make(dir, false, 10, checksum, S(name), S(tail)));
}

std::unique_ptr<ListEntry> Folder(DirRecord* dir, const std::string& name,
                                  const std::string& tail = "") {
  return std::unique_ptr<ListEntry>(ListEntry::Make(dir, true, 0, 0, S(name), S(tail)));
}

// "\\" + count letters + "\\": a path of one component, built by appending (the 32-bit
// compiler warns about a concatenation of such long strings).
std::string OneComponent(char letter, size_t count) {
  std::string path = "\\";
  path.append(count, letter);
  return path.append("\\");
}

TEST(DirRecordTest, PathAndKey) {
  struct Case {
    std::string path;
    std::string wantPath;
    std::string wantKey;
  };
  const Case cases[] = {
      {"\\", "\\", "\\"},
      {"\\\\", "\\", "\\"},  // the doubled form is the root
      {"\\docs\\old\\", "\\docs\\old\\", "\\DOCS\\OLD\\"},
      {"\\a\\\\", "\\a\\\\", "\\A\\\\"},
      // 866 'папка' and 'ёж': upper-cased by the 866 table
      {"\\\xAF\xA0\xAF\xAA\xA0\\", "\\\xAF\xA0\xAF\xAA\xA0\\", "\\\x8F\x80\x8F\x8A\x80\\"},
      {"\\\xF1\xA6\\", "\\\xF1\xA6\\", "\\\xF0\x86\\"},
      // text in 866 already is taken as it is, even where it looks like 1251
      {"\\" + Ty866 + "\\", "\\" + Ty866 + "\\", "\\\x92\x9B \xFC\x31\\"},
      // a path that is its own key, and the longest paths, with and without a key of their own
      {"\\DOCS\\1_\\", "\\DOCS\\1_\\", "\\DOCS\\1_\\"},
      {OneComponent('q', 253), OneComponent('q', 253), OneComponent('Q', 253)},
      {OneComponent('Q', 253), OneComponent('Q', 253), OneComponent('Q', 253)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::unique_ptr<DirRecord> dir(DirRecord::Make(S(c.path)));
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(Std(dir->path()), c.wantPath);
    EXPECT_EQ(Std(dir->key()), c.wantKey);
    EXPECT_EQ(dir->entryCount, 0);
  }
}

// A directory made above another has the first bytes of its path and key, read where that
// one keeps them (a long path) or copied (a short one): whether the key below is kept apart
// from the path or is the path itself, and through a chain of directories made one above the
// other. Its block is given back whole.
TEST(DirRecordTest, MadeAboveHasTheFirstBytesOfTheTextsBelow) {
  struct Case {
    std::string below;
    std::vector<std::string> above;  // made one above the other, from below
  };
  const std::string lower = OneComponent('d', 70);
  const std::string upper = OneComponent('D', 70);
  const std::string longest = OneComponent('q', 126) + OneComponent('R', 126).substr(1);
  const Case cases[] = {
      {lower + "Old\\x\\", {lower + "Old\\", lower, "\\"}},
      {upper + "OLD\\x\\", {upper + "OLD\\", upper}},
      {upper + "OLD\\1_\\", {upper + "OLD\\", upper}},
      {upper + "a\\\\", {upper + "a\\"}},
      {upper + "\xAF\xA0\xAF\xAA\xA0\\\xF1\xA6\\", {upper + "\xAF\xA0\xAF\xAA\xA0\\"}},
      {longest, {OneComponent('q', 126)}},
      {"\\docs\\Old\\x\\", {"\\docs\\Old\\", "\\docs\\", "\\"}},
  };
  const size_t heapBefore = MemBytesInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    std::vector<std::unique_ptr<DirRecord>> made;
    made.emplace_back(DirRecord::Make(S(c.below)));
    ASSERT_NE(made.back(), nullptr);
    for (const std::string& path : c.above) {
      SCOPED_TRACE(path);
      made.emplace_back(DirRecord::MakeAbove(*made.back(), static_cast<uint8_t>(path.size())));
      ASSERT_NE(made.back(), nullptr);
      const DirRecord& dir = *made.back();
      const std::unique_ptr<DirRecord> alone(DirRecord::Make(S(path)));
      EXPECT_EQ(Std(dir.path()), path);
      EXPECT_EQ(Std(dir.key()), Std(alone->key()));
      EXPECT_TRUE(dir.PathIs(S(path)));
      EXPECT_TRUE(dir.KeyIs(alone->key()));
      EXPECT_EQ(dir.KeyLength(), path.size());
      EXPECT_EQ(CompareDirs(&dir, alone.get()), CompareEqual);
      EXPECT_EQ(CompareDirs(&dir, made.front().get()), CompareLess);
    }
  }
  EXPECT_EQ(MemBytesInUse(), heapBefore);
}

TEST(DirRecordTest, DefaultIsAnEmptySearchKey) {
  const DirRecord key;
  EXPECT_EQ(StrLength(key.path()), 0);
  EXPECT_EQ(StrLength(key.key()), 0);
  EXPECT_EQ(key.entryCount, 0);
}

TEST(ListEntryTest, Description) {
  struct Case {
    bool isFolder;
    uint32_t checksum;
    std::string tail;
    std::string want;
  };
  const std::string tail250(250, 't');
  const Case cases[] = {
      {false, 171, "abc", "[000000AB] abc"},
      {false, 171, "", "[000000AB] "},
      {false, 0xDEADBEEF, " x,y\\,z", "[DEADBEEF]  x,y\\,z"},
      {false, 0, tail250, "[00000000] " + tail250.substr(0, 244)},
      {true, 0, "", ""},
      {true, 0, "kept", "kept"},  // a folder's description is its tail
  };
  const std::unique_ptr<DirRecord> root(DirRecord::Make(S("\\")));
  DirRecord& dir = *root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const std::unique_ptr<ListEntry> made(
        ListEntry::Make(&dir, c.isFolder, 5, c.checksum, S("n"), S(c.tail)));
    ASSERT_NE(made, nullptr);
    const ListEntry& entry = *made;
    EXPECT_EQ(std::string(entry.description()), c.want);
    EXPECT_EQ(std::string(entry.description()).size(), c.want.size());
    EXPECT_EQ(entry.dir, &dir);
    EXPECT_EQ(entry.isFolder, c.isFolder);
    EXPECT_EQ(entry.size, 5u);
    EXPECT_EQ(entry.checksum(), c.checksum);
    EXPECT_EQ(Std(entry.tail()), c.tail);
  }
}

TEST(ListEntryTest, CodePages) {
  struct Case {
    bool isFolder;
    std::string name;
    std::string tail;
    std::string wantName;
    std::string wantTail;
  };
  const Case cases[] = {
      // a file's name and tail in 1251 become 866, each by itself
      {false, Ty1251 + ".txt", "plain", Ty866 + ".txt", "plain"},
      {false, "plain.txt", "\xCF\xF0\xE8\xE2\xE5\xF2", "plain.txt", "\x8F\xE0\xA8\xA2\xA5\xE2"},
      // text in 866 stays
      {false, "\x8F\xE0\xA8\xA2\xA5\xE2", "", "\x8F\xE0\xA8\xA2\xA5\xE2", ""},
      // a folder's name is a component of a converted path: taken as it is
      {true, Ty866, "", Ty866, ""},
  };
  const std::unique_ptr<DirRecord> root(DirRecord::Make(S("\\")));
  DirRecord& dir = *root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantName);
    const std::unique_ptr<ListEntry> entry(
        ListEntry::Make(&dir, c.isFolder, 0, 0, S(c.name), S(c.tail)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Std(entry->name()), c.wantName);
    EXPECT_EQ(Std(entry->tail()), c.wantTail);
    const std::string prefix = c.isFolder ? "" : "[00000000] ";
    EXPECT_EQ(std::string(entry->description()), prefix + c.wantTail);
  }
}

// The tail is read back whole, also where the 255-character cut keeps only its beginning in
// the description; a 1251 tail whose only telling letter lies past the cut is converted whole.
TEST(ListEntryTest, LongTailsAreKeptWhole) {
  std::string distinct;
  for (int i = 0; i < 255; ++i) distinct += static_cast<char>('!' + i % 90);
  // 1251 'При' (the 'П' tells) past the cut, and its 'П' before the cut with 'и' past it
  const auto around = [](const char* before, const char* after) {
    std::string text = before;
    text.append(250, 'a');
    return text.append(after);
  };
  const std::string ansiLate = around("", "\xCF\xF0\xE8");
  const std::string oemLate = around("", "\x8F\xE0\xA8");
  const std::string ansiSplit = around("\xCF", "\xE8");
  const std::string oemSplit = around("\x8F", "\xA8");
  struct Case {
    bool isFolder;
    std::string name;
    std::string tail;
    std::string wantTail;
  };
  const Case cases[] = {
      {false, "f", distinct.substr(0, 243), distinct.substr(0, 243)},
      {false, "f", distinct.substr(0, 244), distinct.substr(0, 244)},
      {false, "f", distinct.substr(0, 245), distinct.substr(0, 245)},
      {false, std::string(255, 'n'), distinct, distinct},
      {false, "", distinct, distinct},
      {false, "f", ansiLate, oemLate},
      {false, "f", ansiSplit, oemSplit},
      {true, "d", distinct, distinct},  // a folder's description is its whole tail
  };
  const std::unique_ptr<DirRecord> root(DirRecord::Make(S("\\")));
  DirRecord& dir = *root;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tail.size()) + (c.isFolder ? " folder" : " file"));
    const std::unique_ptr<ListEntry> entry(
        ListEntry::Make(&dir, c.isFolder, 1, 2, S(c.name), S(c.tail)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Std(entry->name()), c.name);
    EXPECT_EQ(Std(entry->tail()), c.wantTail);
    const std::string prefix = c.isFolder ? "" : "[00000002] ";
    EXPECT_EQ(std::string(entry->description()), (prefix + c.wantTail).substr(0, 255));
  }
}

TEST(CompareDirsTest, ByKeyInByteOrder) {
  struct Case {
    std::string a;
    std::string b;
    int want;
  };
  const Case cases[] = {
      {"\\", "\\", CompareEqual},         {"\\", "\\a\\", CompareLess},
      {"\\a\\", "\\", CompareGreater},    {"\\docs\\", "\\DOCS\\", CompareEqual},
      {"\\a\\", "\\a\\b\\", CompareLess}, {"\\b\\", "\\a\\b\\", CompareGreater},
      {"\\z\\", "\\\xA0\\", CompareLess},  // 'Z' 0x5A before 866 'А' 0x80
      {"\\\\", "\\", CompareEqual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    const std::unique_ptr<DirRecord> a(DirRecord::Make(S(c.a)));
    const std::unique_ptr<DirRecord> b(DirRecord::Make(S(c.b)));
    EXPECT_EQ(CompareDirs(a.get(), b.get()), c.want);
  }
}

TEST(CompareEntriesTest, ByDirKindAndUpperName) {
  DirRecord dirs[2];
  struct Case {
    int dirA;
    bool folderA;
    std::string nameA;
    int dirB;
    bool folderB;
    std::string nameB;
    int want;
  };
  const Case cases[] = {
      {0, false, "z", 1, false, "a", CompareLess},  // the directory decides first
      {1, false, "a", 0, true, "z", CompareGreater},
      {0, false, "z", 0, true, "a", CompareLess},  // files before folders
      {0, true, "a", 0, false, "z", CompareGreater},
      {0, false, "a", 0, false, "B", CompareLess},  // by upper case, not by bytes
      {0, false, "Readme", 0, false, "README", CompareEqual},
      {0, true, "bin", 0, true, "BIN", CompareEqual},
      {0, false, "\xA0", 0, false, "\x81", CompareLess},  // 866 'а' vs 'Б'
      {0, false, "ab", 0, false, "a", CompareGreater},
      // Eight bytes at a time: letter case differs before, within and after the first
      // difference of a word, and the deciding byte lies in any word.
      {0, false, "report_2021_Final.txt", 0, false, "REPORT_2021_final.TXT", CompareEqual},
      {0, false, "abcdefgHij", 0, false, "ABCDEFGhiK", CompareLess},
      {0, false, "aBcdefgh_x", 0, false, "Abcdefgh_w", CompareGreater},
      {0, false, "abcdefghijklmnop1", 0, false, "ABCDEFGHIJKLMNOP2", CompareLess},
      {0, false, "abcdefgh", 0, false, "ABCDEFGH1", CompareLess},
      {0, false, "abcdEfgh\xA0xyz", 0, false, "abcdefgh\x81xyz", CompareLess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameA + " " + c.nameB);
    const std::unique_ptr<ListEntry> a(
        ListEntry::Make(&dirs[c.dirA], c.folderA, 0, 0, S(c.nameA), EmptyStr));
    const std::unique_ptr<ListEntry> b(
        ListEntry::Make(&dirs[c.dirB], c.folderB, 0, 0, S(c.nameB), EmptyStr));
    EXPECT_EQ(CompareEntries(a.get(), b.get()), c.want);
  }
}

TEST(EntryInDirTest, MatchesTheDirPointer) {
  DirRecord dirs[2];
  const std::unique_ptr<ListEntry> entry(ListEntry::Make(&dirs[0], false, 0, 0, S("x"), EmptyStr));
  EXPECT_TRUE(EntryInDir(entry.get(), &dirs[0]));
  EXPECT_FALSE(EntryInDir(entry.get(), &dirs[1]));
  EXPECT_FALSE(EntryInDir(entry.get(), nullptr));
}

// Entries inserted into a collection in the loader's way; their names in collection order.
std::vector<std::string> SortedNames(std::vector<std::unique_ptr<ListEntry>> items) {
  Collection entries(10, 10, true);
  for (auto& item : items) EXPECT_GT(entries.InsertSorted(item.release(), CompareEntries), 0);
  std::vector<std::string> names;
  for (int32_t i = 1; i <= entries.Count(); ++i) {
    const auto* entry = static_cast<const ListEntry*>(entries.At(i));
    names.push_back((entry->isFolder ? "folder " : "file ") + Std(entry->name()));
  }
  return names;
}

TEST(CompareEntriesTest, CollectionKeepsEveryEntry) {
  const std::unique_ptr<DirRecord> root(DirRecord::Make(S("\\")));
  DirRecord& dir = *root;
  std::vector<std::unique_ptr<ListEntry>> items;
  items.push_back(Folder(&dir, "Docs"));
  items.push_back(File(&dir, "readme"));
  items.push_back(File(&dir, "Docs"));
  items.push_back(File(&dir, "README"));
  items.push_back(File(&dir, "apple"));
  // 1251 'ёж' and 'Аист': 866 upper case puts АИСТ (0x80) before ЁЖ (0xF0), unlike the raw
  // 1251 bytes (0xB8 before 0xC0)
  items.push_back(File(&dir, "\xB8\xE6"));
  items.push_back(File(&dir, "\xC0\xE8\xF1\xF2"));
  const std::vector<std::string> want = {
      "file apple",    "file Docs",   "file README", "file readme", "file \x80\xA8\xE1\xE2",
      "file \xF1\xA6", "folder Docs",
  };
  EXPECT_EQ(SortedNames(std::move(items)), want);
}

TEST(SearchKeyTest, OnePerOperationAndDoubledRoot) {
  DirRecord& addDirectory = AddDirectorySearchKey();
  DirRecord& addDataLine = AddDataLineSearchKey();
  DirRecord& changeDir = ChangeDirSearchKey();
  EXPECT_NE(&addDirectory, &addDataLine);
  EXPECT_NE(&addDirectory, &changeDir);
  EXPECT_NE(&addDataLine, &changeDir);
  EXPECT_EQ(&addDirectory, &AddDirectorySearchKey());
  EXPECT_EQ(StrLength(changeDir.path()), 0);

  DirSearchKey room;
  DirRecord& key = room.record;
  SetSearchKey(key, S("\\\\"));
  EXPECT_EQ(Std(key.key()), "\\");
  SetSearchKey(key, S("\\A\\\\"));
  EXPECT_EQ(Std(key.key()), "\\A\\\\");
  EXPECT_EQ(StrLength(key.path()), 0);
  const std::string longest = OneComponent('Z', 253);
  SetSearchKey(key, S(longest));
  EXPECT_EQ(Std(key.key()), longest);
  EXPECT_EQ(StrLength(key.path()), 0);
  SetSearchKey(key, S("\\A\\\\"));
  const std::unique_ptr<DirRecord> root(DirRecord::Make(S("\\")));
  EXPECT_EQ(CompareDirs(&key, root.get()), CompareGreater);
}

}  // namespace
