// GetFindData and FreeFindData: the item array read back at the host's byte offsets,
// short names, descriptions, the OpMode rule and empty directories.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>

#include "listings.h"
#include "plugin.h"

namespace {

// Sets the layout the compiler gives PluginPanelItem against HostItemLayout, field by field. The
// descriptions test below steps through the raw item array by the size in that table, so a type or
// packing change that moves one field shows up here first, under the name of that field.
TEST(GetFindDataTest, HostRecordsHaveTheOffsetsTheHostReads) {
  const ItemLayout& at = HostItemLayout;
  EXPECT_EQ(sizeof(PluginPanelItem), at.size);
  EXPECT_EQ(offsetof(PluginPanelItem, FindData.dwFileAttributes), at.attributes);
  EXPECT_EQ(offsetof(PluginPanelItem, FindData.ftCreationTime), at.times);
  EXPECT_EQ(offsetof(PluginPanelItem, FindData.nFileSizeHigh), at.sizeHigh);
  EXPECT_EQ(offsetof(PluginPanelItem, FindData.nFileSizeLow), at.sizeLow);
  EXPECT_EQ(offsetof(PluginPanelItem, FindData.dwReserved0), at.reserved0);
  EXPECT_EQ(offsetof(PluginPanelItem, FindData.dwReserved1), at.reserved1);
  EXPECT_EQ(offsetof(PluginPanelItem, FindData.cFileName), at.name);
  EXPECT_EQ(offsetof(PluginPanelItem, FindData.cAlternateFileName), at.shortName);
  EXPECT_EQ(offsetof(PluginPanelItem, PackSizeHigh), at.packSizeHigh);
  EXPECT_EQ(offsetof(PluginPanelItem, PackSize), at.packSize);
  EXPECT_EQ(offsetof(PluginPanelItem, Flags), at.flags);
  EXPECT_EQ(offsetof(PluginPanelItem, NumberOfLinks), at.numberOfLinks);
  EXPECT_EQ(offsetof(PluginPanelItem, Description), at.description);
  EXPECT_EQ(offsetof(PluginPanelItem, Owner), at.owner);
  EXPECT_EQ(offsetof(PluginPanelItem, CustomColumnData), at.customColumnData);
  EXPECT_EQ(offsetof(PluginPanelItem, CustomColumnNumber), at.customColumnNumber);
  EXPECT_EQ(offsetof(PluginPanelItem, UserData), at.userData);
  EXPECT_EQ(offsetof(PluginPanelItem, CRC32), at.crc32);
  EXPECT_EQ(offsetof(PluginPanelItem, Reserved), at.reserved);
  // The size follows the pointer width: 68 bytes with 4-byte pointers, 104 with 8-byte ones.
  EXPECT_EQ(sizeof(OpenPluginInfo), sizeof(void*) == 4 ? 68u : 104u);
}

// Holds just the fields that differ from item to item; ExpectItem requires fixed values for the
// rest.
struct ExpectedItem {
  const char* name;
  uint32_t attributes;
  uint32_t size;
  const char* shortName;
  const char* description;
};

// SCOPED_TRACE adds the expected name to each failure message, since the same checks run for every
// item of a directory.
void ExpectItem(const Item& item, const ExpectedItem& expected) {
  SCOPED_TRACE(expected.name);
  EXPECT_EQ(item.name, expected.name);
  EXPECT_TRUE(item.nameTerminated);
  EXPECT_EQ(item.attributes, expected.attributes);
  EXPECT_EQ(item.sizeLow, expected.size);
  EXPECT_EQ(item.shortName, expected.shortName);
  EXPECT_TRUE(item.shortNameTerminated);
  // A failed ASSERT leaves this function alone: the remaining checks of this item are skipped and
  // the caller's loop goes on with the next. A folder has to pass too, as its description is an
  // empty string and not null.
  ASSERT_NE(item.description, nullptr);
  EXPECT_STREQ(item.description, expected.description);
  // From here on come the fields a listing line has no value for. They must read as zero, so an
  // item array handed over with leftover bytes in them fails.
  for (uint32_t half : item.times) EXPECT_EQ(half, 0u);
  EXPECT_EQ(item.sizeHigh, 0u);
  EXPECT_EQ(item.reserved0, 0u);
  EXPECT_EQ(item.reserved1, 0u);
  EXPECT_EQ(item.packSizeHigh, 0u);
  EXPECT_EQ(item.packSize, 0u);
  EXPECT_EQ(item.flags, 0u);
  EXPECT_EQ(item.numberOfLinks, 0u);
  EXPECT_EQ(item.owner, 0u);
  EXPECT_EQ(item.customColumnData, 0u);
  EXPECT_EQ(item.customColumnNumber, 0);
  EXPECT_EQ(item.userData, 0u);
  EXPECT_EQ(item.crc32, 0u);
  EXPECT_EQ(item.reserved[0], 0u);
  EXPECT_EQ(item.reserved[1], 0u);
}

struct DirectoryCase {
  const char* request;
  std::vector<ExpectedItem> items;  // files first, then folders, each by upper-case name
};

class GetFindDataTest : public testing::TestWithParam<DirectoryCase> {};

TEST_P(GetFindDataTest, ItemsCarryTheirFieldsAtTheHostsOffsets) {
  Listing listing(TreeListing);
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  // Every case opens a session of its own, which starts in the root. The request "bin" is
  // therefore looked up from there, while the others begin with a backslash and give the full
  // path.
  ASSERT_EQ(session.Enter(GetParam().request), 1);
  const FindResult found = session.Find();
  ASSERT_EQ(found.result, 1);
  const auto& expected = GetParam().items;
  // Must be an ASSERT, because the loop indexes found.items by the expected count.
  ASSERT_EQ(found.count, static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) ExpectItem(found.items[i], expected[i]);
}

constexpr uint32_t File = 0x20;
// 0x30 is the archive bit 0x20 of a file plus the directory bit 0x10.
constexpr uint32_t Folder = 0x30;

// The root shows both sort rules. big.iso precedes Read Me.txt because names compare in upper
// case, B before R; by raw bytes "R" (0x52) would precede "b" (0x62). The folder bin comes after
// Read Me.txt because files go first. The size 0xFFFFFFFF is the largest that leaves sizeHigh at
// zero. lib.dll has no text of its own, yet its description keeps the space after the bracket.
INSTANTIATE_TEST_SUITE_P(
    Directories, GetFindDataTest,
    testing::Values(
        DirectoryCase{"\\",
                      {{"big.iso", File, 0xFFFFFFFF, "big.iso", "[FFFFFFFF] largest size"},
                       {"Read Me.txt", File, 512, "Read Me.txt", "[00000000] top-level note"},
                       {"bin", Folder, 0, "bin", ""},
                       {"docs", Folder, 0, "docs", ""}}},
        DirectoryCase{"bin",
                      {{"lib.dll", File, 400, "lib.dll", "[7B2E90D4] "},
                       {"setup.exe", File, 900, "setup.exe", "[5E1F0C3A] installer"},
                       {"data", Folder, 0, "data", ""}}},
        DirectoryCase{"\\bin\\data",
                      {{"data.csv", File, 100, "data.csv", "[1234ABCD] sample, second part"}}},
        DirectoryCase{"\\docs", {{"old", Folder, 0, "old", ""}}},
        DirectoryCase{"\\docs\\old",
                      {{"notes.txt", File, 5, "notes.txt", "[00000001] old notes"}}}));

// The base is cut to 8 characters and the extension, from the last dot on, to 4 with its dot.
// "archive.tar.gz" has the base "archive.tar", cut to "archive.", and ".gz" makes it
// "archive..gz". A lone final dot is dropped. In "x.y:zz" the base starts after the colon, "zz",
// but the extension is still looked for in the whole name: ".y:zz", cut to ".y:z".
TEST(GetFindDataTest, ShortNamesKeepTheLetterCaseAndCutBaseAndExtension) {
  const std::map<std::string, std::string> cases = {{"readme.txt", "readme.txt"},
                                                    {"verylongname.html", "verylong.htm"},
                                                    {"noext", "noext"},
                                                    {"archive.tar.gz", "archive..gz"},
                                                    {".profile", ".pro"},
                                                    {"MixedCase.Text", "MixedCas.Tex"},
                                                    {"name.", "name"},
                                                    {"a b+c;d.e f", "a b+c;d.e f"},
                                                    {"abcdefghijk", "abcdefgh"},
                                                    // a colon ends a path for the base name,
                                                    // a backslash alone for the extension
                                                    {"c:note.txt", "note.txt"},
                                                    {"x.y:zz", "zz.y:z"},
                                                    {"long.name:", ".nam"}};
  std::vector<std::string> lines;
  for (const auto& [name, shortName] : cases) lines.push_back("\"" + name + "\",1,00000001,");
  Listing listing(lines);
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  const FindResult found = session.Find();
  ASSERT_EQ(found.count, static_cast<int>(cases.size()));
  // Items arrive in upper-case order, while the map sorts by raw bytes and puts "MixedCase.Text"
  // before the lower-case names, so each item is looked up by name and not by position.
  for (const Item& item : found.items) {
    // Checked first because at() throws for a name the map does not hold.
    ASSERT_EQ(cases.count(item.name), 1u) << item.name;
    EXPECT_EQ(item.shortName, cases.at(item.name)) << item.name;
    EXPECT_TRUE(item.shortNameTerminated);
  }
}

TEST(GetFindDataTest, LongestNamesOfAListingLineAreCopiedWhole) {
  // A data line holds at most 255 characters: a file name at most 243 beside
  // ",0,00000000,", a folder name at most 239 in the path of "x,1,00000001,\...\,".
  const std::string name = std::string(239, 'n') + ".txt";
  const std::string folder = std::string(239, 'f');
  // 243 characters of name and the 12 of ",0,00000000," fill the 255 exactly.
  Listing files({name + ",0,00000000,"});
  // 14 characters stand before the folder name and 2 after it: 14 + 239 + 2 = 255.
  Listing folders({"x,1,00000001,\\" + folder + "\\,"});
  Session withFile(files.HostName());
  Session withFolder(folders.HostName());
  ASSERT_TRUE(withFile.IsOpen() && withFolder.IsOpen());

  const FindResult file = withFile.Find();
  ASSERT_EQ(file.count, 1);
  EXPECT_EQ(file.items[0].name, name);
  EXPECT_TRUE(file.items[0].nameTerminated);
  EXPECT_EQ(file.items[0].shortName, "nnnnnnnn.txt");

  const FindResult root = withFolder.Find();
  // The one file of this listing lies inside the folder, so the root holds nothing but the folder
  // entry made from the path.
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(root.items[0].name, folder);
  EXPECT_EQ(root.items[0].attributes, 0x30u);
  EXPECT_EQ(root.items[0].shortName, "ffffffff");
}

TEST(GetFindDataTest, DescriptionsPointIntoTheInstanceAndStayValidUntilClose) {
  Listing listing(TreeListing);
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  PluginPanelItem* items = nullptr;
  int count = 0;
  // Calls the export directly, since the test needs the address of the raw array and decides
  // itself when to give it back.
  ASSERT_EQ(Plugin().GetFindData(session.Handle(), &items, &count, 0), 1);
  ASSERT_EQ(count, 4);
  const auto* first = reinterpret_cast<const unsigned char*>(items);
  const auto* end = first + count * HostItemLayout.size;
  std::vector<const char*> descriptions;
  for (int i = 0; i < count; ++i) {
    const char* description = DecodeItem(first + i * HostItemLayout.size).description;
    const auto* at = reinterpret_cast<const unsigned char*>(description);
    // A description inside the array would be gone with FreeFindData, and the reads further down
    // would touch freed memory.
    EXPECT_FALSE(at >= first && at < end) << "a description inside the item array";
    descriptions.push_back(description);
  }
  Plugin().FreeFindData(session.Handle(), items, count);

  // Other calls in between change nothing behind those addresses.
  ASSERT_EQ(session.Enter("bin"), 1);
  EXPECT_EQ(session.Find().count, 3);
  ASSERT_EQ(session.Enter(".."), 1);
  EXPECT_STREQ(descriptions[0], "[FFFFFFFF] largest size");
  EXPECT_STREQ(descriptions[1], "[00000000] top-level note");
  EXPECT_STREQ(descriptions[2], "");
  const FindResult again = session.Find();
  ASSERT_EQ(again.count, 4);
  // Compares addresses, not texts: a later call has to hand out the same stored description for
  // the same entry.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(again.items[i].description, descriptions[i]) << i;
}

struct OpModeCase {
  int opMode;
  bool listed;
};

class GetFindDataOpModeTest : public testing::TestWithParam<OpModeCase> {};

TEST_P(GetFindDataOpModeTest, ListsForZeroOrFindAndLeavesTheOutputsOtherwise) {
  Listing listing(TreeListing);
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  // An address that is never dereferenced, used with the impossible count -77 so that a refused
  // call that still wrote null or 0 is noticed.
  auto* const untouched = reinterpret_cast<PluginPanelItem*>(static_cast<uintptr_t>(0x5A5A));
  PluginPanelItem* items = untouched;
  int count = -77;
  const int result = Plugin().GetFindData(session.Handle(), &items, &count, GetParam().opMode);
  if (GetParam().listed) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, 4);
    EXPECT_NE(items, untouched);
    // The EXPECT above does not stop the test, so after an unexpected refusal items still holds
    // the marker address, which must not be freed.
    if (result == 1) Plugin().FreeFindData(session.Handle(), items, count);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(items, untouched);
    EXPECT_EQ(count, -77);
  }
}

// Listed are 0 and the modes with bit 2 set, whatever else is set: 3 is 2 + 1, 0x12 is 16 + 2.
// 0x15 is 16 + 4 + 1 and lacks that bit, so it is refused like each of its parts.
INSTANTIATE_TEST_SUITE_P(OpModes, GetFindDataOpModeTest,
                         testing::Values(OpModeCase{0, true}, OpModeCase{2, true},
                                         OpModeCase{3, true}, OpModeCase{0x12, true},
                                         OpModeCase{1, false}, OpModeCase{4, false},
                                         OpModeCase{16, false}, OpModeCase{8, false},
                                         OpModeCase{0x15, false}));

TEST(GetFindDataTest, EmptyDirectoryGivesTrueNoItemsAndAnArrayToGiveBack) {
  const std::vector<std::vector<std::string>> empties = {{}, {"# nothing but a comment", ""}};
  for (const auto& lines : empties) {
    Listing listing(lines);
    Session session(listing.HostName());
    ASSERT_TRUE(session.IsOpen());
    PluginPanelItem* items = nullptr;
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int count = -1;
    ASSERT_EQ(Plugin().GetFindData(session.Handle(), &items, &count, 0), 1);
    EXPECT_EQ(count, 0);
    // Even with no items the array is not null, and it goes back through FreeFindData with a count
    // of 0.
    EXPECT_NE(items, nullptr);
    Plugin().FreeFindData(session.Handle(), items, count);
    EXPECT_EQ(session.CurDir(), "");
  }
}

TEST(GetFindDataTest, EveryCallListsTheWholeDirectoryAgain) {
  Listing listing(TreeListing);
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  const std::vector<std::string> names = {"big.iso", "Read Me.txt", "bin", "docs"};
  EXPECT_EQ(session.Names(), names);
  // The instance keeps a cursor for its enumeration; a call that went on from where the last one
  // stopped would miss entries here.
  EXPECT_EQ(session.Names(), names);
}

#if defined(__SANITIZE_ADDRESS__)
// A description read after ClosePlugin, whether another listing keeps the module's memory or
// not, is reported by the address sanitizer: the entries of a closed listing go back to the
// system at once, with the record space that held them.
void ReadDescriptionAfterClose(bool otherListingOpen) {
  Listing other({"other.txt,1,00000001,kept"});
  // Declared outside the inner block, so the other listing, if opened, stays open until after the
  // read.
  std::optional<Session> kept;
  if (otherListingOpen) kept.emplace(other.HostName());
  Listing listing({"readme.txt,1024,1A2B3C4D,first file"});
  const char* description = nullptr;
  {
    Session session(listing.HostName());
    // Only the pointer outlives the block; the session closes at its end.
    description = session.Find().items.at(0).description;
  }
  // The volatile read and the printed result keep the compiler from dropping the load, without
  // which there would be nothing to report.
  std::printf("%d\n", static_cast<volatile const char*>(description)[0]);
}
#endif

TEST(GetFindDataDeathTest, ADescriptionReadAfterClosePluginIsReported) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a build without the address sanitizer";
#else
  // The threadsafe style starts the test program anew for each death test instead of only forking
  // this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With another listing open the read must hit an address no longer mapped, hence the SEGV. With
  // none open, the next check accepts a report of whatever kind.
  EXPECT_DEATH(ReadDescriptionAfterClose(true), "AddressSanitizer: SEGV on unknown address");
  EXPECT_DEATH(ReadDescriptionAfterClose(false), "AddressSanitizer");
#endif
}

}  // namespace
