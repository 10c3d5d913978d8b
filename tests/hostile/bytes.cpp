// Every byte value, 0 to 255, in names, tails and paths. A NUL ends a line's text; a comma
// in a name splits the line differently; every other byte is kept (converted to code page
// 866 where the text is found to be in 1251) and each directory can be entered.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/charset.h"
#include "core/numtext.h"
#include "hostile.h"

namespace {

using hostile::Item;
using hostile::Items;
using hostile::Load;
using hostile::ScratchDir;
using hostile::WriteFile;

std::string Oem(const std::string& text) {
  ShortStr s = S(text);
  OemIfAnsi(s);
  return Std(s);
}

std::string Hex(unsigned value) {
  return Std(HexDword(value));
}

std::string Description(unsigned checksum, const std::string& tail) {
  std::string description = "[";
  description += Hex(checksum);
  description += "] ";
  return description + tail;
}

// The file items of the current directory by the checksum in their description.
std::map<unsigned, Item> FilesByChecksum(ListingPlugin& plugin) {
  std::map<unsigned, Item> files;
  for (const Item& item : Items(plugin)) {
    if (!item.isFolder) files[std::stoul(item.description.substr(1, 8), nullptr, 16)] = item;
  }
  return files;
}

TEST(HostileBytesTest, EveryByteInNamesAndTails) {
  ScratchDir dir;
  std::string listing = "first.txt,0,00000100,\r\n";
  for (unsigned b = 0; b < 256; ++b) {
    const std::string c(1, static_cast<char>(b));
    listing += "n" + c + "m.txt,1," + Hex(b) + ",t" + c + "u\r\n";
  }
  WriteFile(dir / "bytes.csv", listing);
  const auto loaded = Load(dir / "bytes.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;

  auto files = FilesByChecksum(*loaded.plugin);
  ASSERT_EQ(files.size(), 255u);  // the first line and 254 of the 256
  EXPECT_EQ(files.count(0), 0u) << "a NUL ends the line before its first comma";
  EXPECT_EQ(files.count(','), 0u) << "a comma ends the name, and 'm.txt' is no size";
  for (unsigned b = 1; b < 256; ++b) {
    if (b == ',') continue;
    const std::string c(1, static_cast<char>(b));
    ASSERT_EQ(files.count(b), 1u) << b;
    EXPECT_EQ(files[b].name, Oem("n" + c + "m.txt")) << b;
    EXPECT_EQ(files[b].size, 1u) << b;
    EXPECT_EQ(files[b].description, Description(b, Oem("t" + c + "u"))) << b;
  }
}

TEST(HostileBytesTest, EveryByteInPaths) {
  ScratchDir dir;
  std::string listing = "first.txt,0,00000100,\\,\r\n";
  // Paths that differ only in letter case are one directory: the checksums expected in
  // each directory, by its key.
  std::map<std::string, std::set<unsigned>> expected;
  for (unsigned b = 0; b < 256; ++b) {
    const std::string path = "\\p" + std::string(1, static_cast<char>(b)) + "q\\";
    listing += "f.txt,1," + Hex(b) + "," + path + ",\r\n";
    if (b != 0) expected[Std(StrUpper(S(Oem(path))))].insert(b);
  }
  WriteFile(dir / "paths.csv", listing);
  const auto loaded = Load(dir / "paths.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;

  for (const auto& [key, checksums] : expected) {
    ASSERT_TRUE(plugin.ChangeDir(S(key))) << key;
    std::set<unsigned> found;
    for (const auto& [checksum, item] : FilesByChecksum(plugin)) {
      found.insert(checksum);
      EXPECT_EQ(item.name, "f.txt");
    }
    EXPECT_EQ(found, checksums) << key;
  }
  // "\p\q\" (from the backslash) adds the directory "\p\" with the folder q.
  EXPECT_EQ(plugin.dirs.Count(), static_cast<int32_t>(1 + expected.size() + 1));

  // Every folder of the root can be entered by its name and leads to the directory of that
  // name; together they are every directory below the root.
  ASSERT_TRUE(plugin.ChangeDir(S("\\")));
  size_t folders = 0;
  for (const Item& item : Items(plugin)) {
    if (!item.isFolder) continue;
    ++folders;
    ASSERT_TRUE(plugin.ChangeDir(S("\\" + item.name + "\\"))) << item.name;
    EXPECT_EQ(Std(StrUpper(S(plugin.curDirText))), Std(StrUpper(S(item.name))));
    ASSERT_TRUE(plugin.ChangeDir(S("..")));
  }
  EXPECT_EQ(folders, expected.size());
}

}  // namespace
