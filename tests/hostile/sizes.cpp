// Listings of hostile size: a line of 50 MB, a million lines that carry nothing, a million
// entries in one directory, 100 000 directories, the deepest paths and the longest names
// that a line can hold. Each loads to its documented tree in bounded time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hostile.h"

namespace {

using hostile::Items;
using hostile::ItemsIn;
using hostile::Load;
using hostile::Scaled;
using hostile::ScratchDir;
using hostile::TreeBytesBound;
using hostile::WriteFile;

// Generous bounds: they catch quadratic or endless work, not ordinary slowness.
constexpr double LoadSeconds = 30;

// Each of the format's conversions takes the same number.
std::string DataLine(const char* format, unsigned number) {
  char line[256];
  std::snprintf(line, sizeof line, format, number, number, number, number);
  return line;
}

// The data lines made from the format with each number below count, rising or falling.
void WriteNumberedLines(const std::filesystem::path& path, const char* format, unsigned count,
                        bool falling = false) {
  WriteFile(path, [&](const auto& write) {
    for (unsigned i = 0; i < count; ++i) write(DataLine(format, falling ? count - 1 - i : i));
  });
}

// Loads the listing; when it loads, checks the bounds of every big case: within the time,
// and no more heap at the peak than its tree may take.
hostile::Loaded LoadWithinBounds(const std::filesystem::path& path) {
  hostile::Loaded loaded = Load(path);
  if (loaded.ok) {
    EXPECT_LT(loaded.seconds, LoadSeconds) << path;
    EXPECT_LT(loaded.peakBytes, TreeBytesBound(*loaded.plugin)) << path;
  }
  return loaded;
}

// A line of 50 MB, then, when terminated, a short one.
void WriteBigLine(const std::filesystem::path& path, const std::string& start,
                  const std::string& after) {
  const size_t size = 50u << 20;
  WriteFile(path, [&](const auto& write) {
    std::string block = start;
    block.resize(1 << 20, 'x');
    write(block);
    block.assign(1 << 20, 'x');
    for (size_t written = block.size(); written < size; written += block.size()) write(block);
    write(after);
  });
}

TEST(HostileSizeTest, FiftyMegabyteLineCountsWithItsFirst255Characters) {
  // A line longer than the read chunk is cut: its first characters count, the rest is
  // passed over up to the line end, and the next line arrives intact.
  ScratchDir dir;
  const std::string start = "first.txt,1,00000001,only the start counts ";
  WriteBigLine(dir / "unterminated.csv", start, "");
  WriteBigLine(dir / "terminated.csv", start, "\r\nnext.txt,2,00000002,after it\r\n");
  std::string tail = start.substr(21);
  tail.resize(255 - 21, 'x');

  const auto unterminated = LoadWithinBounds(dir / "unterminated.csv");
  ASSERT_TRUE(unterminated.ok) << unterminated.plugin->code;
  EXPECT_GT(unterminated.peakBytes, 0u) << "the heap is counted";
  const auto one = Items(*unterminated.plugin);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "first.txt");
  EXPECT_EQ(one[0].size, 1u);
  EXPECT_EQ(one[0].description, "[00000001] " + tail);

  const auto terminated = Load(dir / "terminated.csv");
  ASSERT_TRUE(terminated.ok) << terminated.plugin->code;
  const auto two = Items(*terminated.plugin);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].description, "[00000001] " + tail);
  EXPECT_EQ(two[1].name, "next.txt");
  EXPECT_EQ(two[1].description, "[00000002] after it");
}

TEST(HostileSizeTest, MillionBlankAndCommentLinesLoadAsAnEmptyListing) {
  ScratchDir dir;
  const size_t lines = Scaled(1000000, 200000);
  const char* kinds[] = {"\r\n", "# comment, 1, 00000000,\r\n", " \t \x01\r\n", "#\r\n"};
  auto produce = [&](const auto& write) {
    for (size_t i = 0; i < lines; ++i) write(kinds[i % 4]);
  };
  WriteFile(dir / "empty.csv", produce);
  WriteFile(dir / "one.csv", [&](const auto& write) {
    produce(write);
    write("end.txt,1,00000001,after them all\r\n");
  });

  const auto empty = LoadWithinBounds(dir / "empty.csv");
  ASSERT_TRUE(empty.ok) << empty.plugin->code;
  EXPECT_EQ(empty.plugin->dirs.Count(), 1);
  EXPECT_EQ(empty.plugin->entries.Count(), 0);
  EXPECT_FALSE(empty.plugin->hasPathColumn);

  const auto one = Load(dir / "one.csv");
  ASSERT_TRUE(one.ok) << one.plugin->code;
  const auto items = Items(*one.plugin);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "end.txt");
}

TEST(HostileSizeTest, MillionEntriesInOneDirectory) {
  ScratchDir dir;
  const unsigned count = static_cast<unsigned>(Scaled(1000000, 100000));
  WriteNumberedLines(dir / "flat.csv", "f%07u.txt,%u,%08X,tail\r\n", count);
  const auto loaded = LoadWithinBounds(dir / "flat.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;
  EXPECT_EQ(plugin.DirEntryCount(), static_cast<int32_t>(count));
  const auto items = Items(plugin);
  ASSERT_EQ(items.size(), count);
  for (unsigned i : {0u, count / 2, count - 1}) {
    EXPECT_EQ(items[i].name, DataLine("f%07u.txt", i));
    EXPECT_EQ(items[i].size, i);
    EXPECT_EQ(items[i].description, DataLine("[%08X] tail", i));
  }
}

TEST(HostileSizeTest, EntriesInReverseOrderAreSorted) {
  ScratchDir dir;
  const unsigned count = 20000;
  WriteNumberedLines(dir / "reverse.csv", "f%07u.txt,%u,%08X,\r\n", count, true);
  const auto loaded = LoadWithinBounds(dir / "reverse.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  const auto items = Items(*loaded.plugin);
  ASSERT_EQ(items.size(), count);
  for (unsigned i = 0; i < count; ++i) ASSERT_EQ(items[i].name, DataLine("f%07u.txt", i));
}

TEST(HostileSizeTest, HundredThousandDirectories) {
  ScratchDir dir;
  const unsigned count = static_cast<unsigned>(Scaled(100000, 20000));
  WriteNumberedLines(dir / "dirs.csv", "f%u.txt,%u,%08X,\\d%06u\\,\r\n", count);
  const auto loaded = LoadWithinBounds(dir / "dirs.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;
  EXPECT_EQ(plugin.dirs.Count(), static_cast<int32_t>(count + 1));
  EXPECT_EQ(plugin.entries.Count(), static_cast<int32_t>(2 * count));
  const auto root = Items(plugin);
  ASSERT_EQ(root.size(), count);
  for (unsigned i = 0; i < count; ++i) {
    ASSERT_TRUE(root[i].isFolder);
    ASSERT_EQ(root[i].name, DataLine("d%06u", i));
  }
  const unsigned last = count - 1;
  const auto inside = ItemsIn(plugin, DataLine("\\d%06u", last));
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, DataLine("f%u.txt", last));
  EXPECT_STREQ(plugin.curDirText, DataLine("d%06u", last).c_str());
}

// A line holds at most 255 characters, so a path can have at most 120 one-letter levels
// after "f,1,00000001,": 13 + 241 + 1 characters.
TEST(HostileSizeTest, DeepestPathThatALineHolds) {
  ScratchDir dir;
  std::string path;
  for (int level = 0; level < 120; ++level) path += "\\a";
  path += "\\";
  const std::string line = "f,1,00000001," + path + ",";
  ASSERT_EQ(line.size(), 255u);
  // One level more makes the line too long: it is cut before its "\," and skipped.
  WriteFile(dir / "deep.csv", line + "\r\ng,1,00000001,\\a" + path + ",\r\n");

  const auto loaded = Load(dir / "deep.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;
  EXPECT_EQ(plugin.dirs.Count(), 121);
  EXPECT_EQ(plugin.entries.Count(), 121);
  for (int level = 0; level < 120; ++level) {
    const auto items = Items(plugin);
    ASSERT_EQ(items.size(), 1u) << level;
    ASSERT_TRUE(items[0].isFolder);
    ASSERT_TRUE(plugin.ChangeDir(S("a"))) << level;
  }
  const auto leaf = Items(plugin);
  ASSERT_EQ(leaf.size(), 1u);
  EXPECT_EQ(leaf[0].name, "f");
  EXPECT_EQ(std::string(plugin.curDirText), path.substr(1, path.size() - 2));
  for (int level = 0; level < 120; ++level) ASSERT_TRUE(plugin.ChangeDir(S(".."))) << level;
  EXPECT_STREQ(plugin.curDirText, "");
  EXPECT_FALSE(plugin.ChangeDir(S("..")));
  EXPECT_TRUE(plugin.ChangeDir(S(path)));
  EXPECT_EQ(plugin.DirEntryCount(), 1);
}

// The longest names a 255-character line can carry: 243 characters for a file in a listing
// without a path column, 239 for a folder.
TEST(HostileSizeTest, LongestNames) {
  ScratchDir dir;
  const std::string fileName(243, 'n');
  const std::string tooLong(244, 'o');  // its line is cut before the checksum's comma
  WriteFile(dir / "names.csv",
            "first,1,00000001,\r\n" + fileName + ",2,00000002,\r\n" + tooLong + ",3,00000003,\r\n");
  const auto names = Load(dir / "names.csv");
  ASSERT_TRUE(names.ok) << names.plugin->code;
  const auto root = Items(*names.plugin);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0].name, "first");
  EXPECT_EQ(root[1].name, fileName);
  EXPECT_EQ(root[1].description, "[00000002] ");

  const std::string folderName(239, 'd');
  WriteFile(dir / "folders.csv", "f,4,00000004,\\" + folderName + "\\,\r\n");
  const auto folders = Load(dir / "folders.csv");
  ASSERT_TRUE(folders.ok) << folders.plugin->code;
  ListingPlugin& plugin = *folders.plugin;
  const auto top = Items(plugin);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_TRUE(top[0].isFolder);
  EXPECT_EQ(top[0].name, folderName);
  const auto inside = ItemsIn(plugin, folderName);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, "f");
  EXPECT_EQ(std::string(plugin.curDirText), folderName);
}

}  // namespace
